#include "shell/SingleInstance.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLockFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

using namespace parvel;

namespace {

// The first instance, on a thread of its own so that it answers while a later start waits for
// it, as another process would. It ends after `lifetimeMs` when given one.
class RunningInstance {
public:
    explicit RunningInstance(const QString &directory, bool closing = false, int lifetimeMs = -1)
    {
        m_thread.reset(QThread::create([this, directory, closing, lifetimeMs] {
            SingleInstance instance(directory);
            m_primary = instance.claim() == SingleInstance::Outcome::primary;
            instance.setClosing(closing);
            QObject::connect(&instance, &SingleInstance::activationRequested, [this] { ++m_activations; });
            QEventLoop loop;
            if (lifetimeMs >= 0)
                QTimer::singleShot(lifetimeMs, &loop, &QEventLoop::quit);
            m_ready.release();
            loop.exec();
        }));
        m_thread->start();
        m_ready.acquire();
    }
    ~RunningInstance()
    {
        m_thread->quit();
        m_thread->wait();
    }

    bool isPrimary() const { return m_primary; }
    int activations() const { return m_activations; }

private:
    std::unique_ptr<QThread> m_thread;
    QSemaphore m_ready;
    std::atomic<bool> m_primary = false;
    std::atomic<int> m_activations = 0;
};

void writeLock(const QString &directory, const QByteArray &pid, const QByteArray &host)
{
    QFile lock(directory + QStringLiteral("/instance.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(pid + "\nquorvane-parvel\n" + host + "\n");
}

TEST(SingleInstanceTest, ASecondStartAsksTheFirstToComeForwardAndLeavesOnItsAnswer)
{
    QTemporaryDir dir;
    RunningInstance first(dir.path());
    ASSERT_TRUE(first.isPrimary());

    SingleInstance second(dir.path());
    EXPECT_EQ(second.claim(), SingleInstance::Outcome::handedOver);
    EXPECT_EQ(first.activations(), 1);
}

TEST(SingleInstanceTest, ALockLeftByAKilledInstanceIsTakenOver)
{
    QTemporaryDir dir;
    // The lock format of a process that no longer exists, and its socket file.
    writeLock(dir.path(), "2147480000", QSysInfo::machineHostName().toUtf8());
    {
        QFile socket(dir.path() + QStringLiteral("/instance.socket"));
        ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(dir.path());
    EXPECT_EQ(instance.claim(), SingleInstance::Outcome::primary);
}

// A host renamed since, or a home folder shared with another machine: no process here holds
// that lock, and once it is old it no longer blocks every start.
TEST(SingleInstanceTest, AnOldLockUnderAnotherHostNameIsTakenOver)
{
    QTemporaryDir dir;
    writeLock(dir.path(), QByteArray::number(QCoreApplication::applicationPid()), "a-host-renamed-since");
    {
        QFile lock(dir.path() + QStringLiteral("/instance.lock"));
        ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
        ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
    }
    SingleInstance instance(dir.path());
    EXPECT_EQ(instance.claim(), SingleInstance::Outcome::primary);
}

// A live holder that takes the request but never answers brought nothing forward: the second
// start must not leave silently as if it had.
TEST(SingleInstanceTest, AHolderThatNeverAnswersIsUnreachableNotAHandOver)
{
    QTemporaryDir dir;
    QLockFile held(dir.path() + QStringLiteral("/instance.lock"));
    ASSERT_TRUE(held.tryLock(0));
    QLocalServer deaf;
    ASSERT_TRUE(deaf.listen(dir.path() + QStringLiteral("/instance.socket")));

    QElapsedTimer clock;
    clock.start();
    SingleInstance second(dir.path());
    EXPECT_EQ(second.claim(), SingleInstance::Outcome::unreachable);
    EXPECT_LT(clock.elapsed(), 8000);
}

// A start during the first instance's quit waits for it to let go and then runs.
TEST(SingleInstanceTest, AStartWhileTheFirstIsClosingRunsOnceItHasGone)
{
    QTemporaryDir dir;
    RunningInstance closing(dir.path(), true, 800);
    ASSERT_TRUE(closing.isPrimary());

    SingleInstance second(dir.path());
    EXPECT_EQ(second.claim(), SingleInstance::Outcome::primary);
    EXPECT_EQ(closing.activations(), 0);
}

} // namespace
