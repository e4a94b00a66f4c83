#include "model/ParvelAppContext.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace parvel;

namespace {

struct EnvironmentCase {
    const char *name;
    const char *value;
    bool testHost;
};

void PrintTo(const EnvironmentCase &c, std::ostream *os)
{
    *os << (c.name ? c.name : "(none)") << "=\"" << c.value << "\"";
}

class TestHostRule : public ::testing::TestWithParam<EnvironmentCase> { };

TEST_P(TestHostRule, PresenceOfTheVariableCounts)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
    if (GetParam().name)
        environment.insert(QString::fromUtf8(GetParam().name), QString::fromUtf8(GetParam().value));
    EXPECT_EQ(ParvelAppContext::isUnitTestHostEnvironment(environment), GetParam().testHost);
}

INSTANTIATE_TEST_SUITE_P(Table, TestHostRule,
                         ::testing::Values(EnvironmentCase { nullptr, "", false },
                                           EnvironmentCase { "XCTestBundlePath", "", true },
                                           EnvironmentCase { "XCTestBundlePath", "/x", true },
                                           EnvironmentCase { "XCTestConfigurationFilePath", "", true },
                                           EnvironmentCase { "xctestbundlepath", "/x", false },
                                           EnvironmentCase { "XCTestCase", "1", false }));

TEST(ParvelAppContext, TestProcessesAreTestHostsWithTheirOwnSuite)
{
    // The shared test main marks every test process as a host.
    EXPECT_TRUE(ParvelAppContext::isUnitTestHost());
    const auto defaults = ParvelAppContext::defaults();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults, ParvelAppContext::defaults());
    EXPECT_EQ(defaults->filePath(), DefaultsStore::testHostFilePath());
    EXPECT_NE(defaults->filePath(), DefaultsStore::standardFilePath());
    EXPECT_TRUE(defaults->setString(QStringLiteral("probe"), QStringLiteral("1")).has_value());
    EXPECT_EQ(defaults->string(QStringLiteral("probe")), QStringLiteral("1"));
}

TEST(ParvelAppContext, IsComputedOnceEvenUnderConcurrentFirstUse)
{
    std::vector<std::shared_ptr<DefaultsStore>> seen(8);
    std::vector<std::thread> threads;
    for (auto &slot : seen)
        threads.emplace_back([&slot] { slot = ParvelAppContext::defaults(); });
    for (auto &thread : threads)
        thread.join();
    for (const auto &store : seen)
        EXPECT_EQ(store, seen.front());
}

} // namespace
