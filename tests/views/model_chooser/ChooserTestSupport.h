#pragma once

#include "support/ModelChooserFixtures.h"
#include "support/TestOutput.h"

namespace parvel::chooser_test {

using parvel::test::CaseName;

} // namespace parvel::chooser_test
