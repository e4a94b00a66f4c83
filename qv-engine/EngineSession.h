#pragma once

// The engine's session over its standard streams, and its one entry point for a single
// request line.

#include "EngineCore.h"

#include <QByteArray>
#include <functional>

namespace qv {

// Handles one request line exactly as the engine reads it from standard input (without its
// line feed), runs whatever it queued to its end on the calling thread, and hands each frame
// written meanwhile, line feed included, to `sink` instead of standard output. For harnesses
// that feed the engine line by line, such as a fuzzer; not for use beside runEngine().
void serveRequestLine(
    const QByteArray &line, const std::function<void(const QByteArray &frame)> &sink);

// Runs the request loop until standard input closes or the terminate signal arrives.
int runEngine();

} // namespace qv
