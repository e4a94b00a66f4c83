/*
 * Checks how a process is recognised as a unit test host and which defaults store it gets as a
 * result. The recognition rule runs on hand-built environments, and the shared store is checked
 * inside this process. Whether values last is checked by starting this same program again as a
 * child, which gets its role, mode and expected result through environment variables and is judged
 * by its exit code and output. Separate processes are needed because host status and store are
 * settled at first use, so one process cannot play both kinds.
 */
#include "model/ParvelAppContext.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace parvel;

namespace {

// A null name means that no marker is inserted, so the environment holds only HOME and the value
// is ignored.
struct EnvironmentCase {
    const char *name;
    const char *value;
    bool testHost;
};

// Googletest finds this overload by argument type and uses it in failure messages. The null check
// matters because streaming a null C string is undefined.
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

// An empty value still marks a host, so the rule cannot be a test for non-empty text. Names must
// match in full: XCTestCase shares the prefix and does not count.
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
    // The probe written below must land outside the standard file, or running the tests would
    // change real settings.
    EXPECT_NE(defaults->filePath(), DefaultsStore::standardFilePath());
    EXPECT_TRUE(defaults->setString(QStringLiteral("probe"), QStringLiteral("1")).has_value());
    EXPECT_EQ(defaults->string(QStringLiteral("probe")), QStringLiteral("1"));
}

TEST(ParvelAppContext, IsComputedOnceEvenUnderConcurrentFirstUse)
{
    // Sized before the threads start, so no slot moves while a thread holds a reference to it.
    // Each thread writes its own slot, which needs no lock.
    std::vector<std::shared_ptr<DefaultsStore>> seen(8);
    std::vector<std::thread> threads;
    for (auto &slot : seen)
        threads.emplace_back([&slot] { slot = ParvelAppContext::defaults(); });
    for (auto &thread : threads)
        thread.join();
    for (const auto &store : seen)
        EXPECT_EQ(store, seen.front());
}

// Runs in a child copy of this test program: writes or reads one value through the shared
// defaults, as a test host or, with the markers removed before first use, as a plain process.
TEST(ParvelAppContextChild, WritesOrReadsTheSharedDefaults)
{
    const QByteArray role = qgetenv("PARVEL_CONTEXT_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "only runs as the child of ValuesLastAcrossProcessesOnlyOutsideATestHost";
    const bool plain = qEnvironmentVariableIsSet("PARVEL_CONTEXT_PLAIN");
    if (plain) {
        // The child has to clear these itself: the shared test main marks the process again at
        // startup, so leaving them out of its environment would not help.
        qunsetenv("XCTestBundlePath");
        qunsetenv("XCTestConfigurationFilePath");
    }
    ASSERT_EQ(ParvelAppContext::isUnitTestHost(), !plain);
    const std::shared_ptr<DefaultsStore> defaults = ParvelAppContext::defaults();
    const QString key = QStringLiteral("carried-over");
    if (role == "write") {
        ASSERT_TRUE(defaults->setString(key, QStringLiteral("kept")).has_value());
    } else {
        const bool expectStored = qgetenv("PARVEL_CONTEXT_EXPECT") == "stored";
        // The outer result says whether the read worked, the inner one whether a value exists.
        // Checking the outer one first keeps a failed read from passing as an absent value.
        const DefaultsRead<QString> stored = defaults->string(key);
        ASSERT_TRUE(stored.has_value()) << stored.error().message.toStdString();
        EXPECT_EQ(stored->has_value(), expectStored);
    }
}

class ParvelAppContextAcrossProcesses : public ::testing::Test {
protected:
    // True when the child ran its one test and it passed.
    bool runChild(const char *role, bool plain, bool expectStored = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both children of a pair get the same temporary folder, so the reader looks where the
        // writer wrote, away from the user's own configuration.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        environment.insert(QStringLiteral("PARVEL_TEST_KEEP_CONFIG"), QStringLiteral("1"));
        environment.insert(QStringLiteral("PARVEL_CONTEXT_CHILD"), QString::fromUtf8(role));
        environment.insert(QStringLiteral("PARVEL_CONTEXT_EXPECT"),
                           expectStored ? QStringLiteral("stored") : QStringLiteral("absent"));
        if (plain)
            environment.insert(QStringLiteral("PARVEL_CONTEXT_PLAIN"), QStringLiteral("1"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    { QStringLiteral("--gtest_filter=ParvelAppContextChild.*") });
        // Also false when the child could not start. After a timeout the QProcess destructor kills
        // the child that is still running.
        if (!child.waitForFinished(30'000))
            return false;
        const QByteArray output = child.readAllStandardOutput();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // Exit code 0 is not enough: a skipped test or a filter that matches nothing also exits
        // with 0, but then the summary counts 0 passed tests.
        return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
            && output.contains("[  PASSED  ] 1 test");
    }

    QTemporaryDir m_home;
};

TEST_F(ParvelAppContextAcrossProcesses, ValuesLastAcrossProcessesOnlyOutsideATestHost)
{
    // Keeps a child from starting children of its own if it is ever run with a wider filter.
    if (qEnvironmentVariableIsSet("PARVEL_CONTEXT_CHILD"))
        GTEST_SKIP();
    ASSERT_TRUE(m_home.isValid());

    // The writes are asserted because an absent value after a failed write would prove nothing
    // about the read.
    ASSERT_TRUE(runChild("write", false));
    EXPECT_TRUE(runChild("read", false, false)) << "a test host starts with empty defaults";

    ASSERT_TRUE(runChild("write", true));
    EXPECT_TRUE(runChild("read", true, true)) << "the standard defaults keep their values";
}

} // namespace
