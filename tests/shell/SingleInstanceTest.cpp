#include "shell/SingleInstance.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace parvel;

namespace {

TEST(SingleInstanceTest, ASecondStartAsksTheFirstToComeForward)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), SingleInstance::Outcome::primary);
    QSignalSpy activated(&first, &SingleInstance::activationRequested);

    SingleInstance second(dir.path());
    EXPECT_EQ(second.claim(), SingleInstance::Outcome::handedOver);
    EXPECT_TRUE(activated.wait(2000));
}

TEST(SingleInstanceTest, ALockLeftByAKilledInstanceIsTakenOver)
{
    QTemporaryDir dir;
    {
        // The lock format of a process that no longer exists, and its socket file.
        QFile lock(dir.path() + QStringLiteral("/instance.lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("2147480000\nquorvane-parvel\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        QFile socket(dir.path() + QStringLiteral("/instance.socket"));
        ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(dir.path());
    EXPECT_EQ(instance.claim(), SingleInstance::Outcome::primary);
    QSignalSpy activated(&instance, &SingleInstance::activationRequested);
    SingleInstance later(dir.path());
    EXPECT_EQ(later.claim(), SingleInstance::Outcome::handedOver);
    EXPECT_TRUE(activated.wait(2000));
}

} // namespace
