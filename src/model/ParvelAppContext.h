#pragma once

#include "platform/DefaultsStore.h"

#include <QProcessEnvironment>

#include <memory>

namespace parvel::ParvelAppContext {

// Whether this process is a unit-test host. Worked out once, on first use (thread-safe),
// and never again.
bool isUnitTestHost();

// The process-wide user defaults, the same object for the whole process: the standard
// file, or under a test host a suite of its own that is erased when first opened.
std::shared_ptr<DefaultsStore> defaults();
// What opening them did with a damaged file, if the file was damaged.
std::optional<DefaultsRecovery> defaultsRecovery();
// Why they could not be opened, when another program held the file.
std::optional<DefaultsError> defaultsBusyAtStart();
// Until the window is shown the defaults wait only this long for a busy file, so a file held
// by another program delays the first window by moments, not by a full wait for every read.
inline constexpr std::chrono::milliseconds startupBusyTimeout { 200 };

// The test-host rule on a given environment: "XCTestConfigurationFilePath" or
// "XCTestBundlePath" is present, whatever its value (an empty one counts).
bool isUnitTestHostEnvironment(const QProcessEnvironment &environment);

} // namespace parvel::ParvelAppContext
