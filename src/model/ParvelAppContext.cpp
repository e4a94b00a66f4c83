/*
 * Opens the user defaults once per process and hands out what that one opening gave. Whichever of
 * the three accessors at the end runs first triggers it, and the others read the same kept result,
 * so the store, the recovery note and the busy error belong together.
 */
#include "model/ParvelAppContext.h"

namespace parvel::ParvelAppContext {

namespace {
const QString configurationVariable = QStringLiteral("XCTestConfigurationFilePath");
const QString bundleVariable = QStringLiteral("XCTestBundlePath");
} // namespace

bool isUnitTestHostEnvironment(const QProcessEnvironment &environment)
{
    return environment.contains(configurationVariable) || environment.contains(bundleVariable);
}

bool isUnitTestHost()
{
    // There is no run-time class lookup here; the environment is the whole test.
    static const bool testHost = isUnitTestHostEnvironment(QProcessEnvironment::systemEnvironment());
    return testHost;
}

namespace {

const DefaultsStore::Recovering &opened()
{
    // A local static is initialized once even when several threads arrive together, so the file is
    // not opened twice.
    static const DefaultsStore::Recovering store = []() -> DefaultsStore::Recovering {
        // This must be decided before any opening, or a test run would touch the standard file.
        if (isUnitTestHost())
            return { DefaultsStore::openErased(DefaultsStore::testHostFilePath()), std::nullopt, std::nullopt };
        return DefaultsStore::openRecovering(DefaultsStore::standardFilePath(), startupBusyTimeout);
    }();
    return store;
}

} // namespace

std::shared_ptr<DefaultsStore> defaults()
{
    return opened().store;
}

std::optional<DefaultsRecovery> defaultsRecovery()
{
    return opened().recovery;
}

std::optional<DefaultsError> defaultsBusyAtStart()
{
    return opened().busy;
}

} // namespace parvel::ParvelAppContext
