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

std::shared_ptr<DefaultsStore> defaults()
{
    static const std::shared_ptr<DefaultsStore> store = [] {
        if (isUnitTestHost())
            return DefaultsStore::openErased(DefaultsStore::testHostFilePath());
        return std::make_shared<DefaultsStore>(DefaultsStore::standardFilePath());
    }();
    return store;
}

} // namespace parvel::ParvelAppContext
