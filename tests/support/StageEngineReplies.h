#pragma once

#include "model/JSONValue.h"

#include <QtGlobal>

namespace parvel::pagetest {

// The results the engine gives the stage pages' own requests, small enough to read in a test.

// One page of `compare.examples` at `offset` of three: a single record in which the candidate
// answers as expected and the baseline does not.
JSONValue examplePageReply(qint64 offset);
// A `data.preview` of one record, line 1 of the train split.
JSONValue previewReply();

} // namespace parvel::pagetest
