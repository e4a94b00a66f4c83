// Working folders outlive a hard kill only until the engine next touches their project, and
// never go while a live request owns them.

#include "support/BuiltEngineProjectTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace parvel::test;

namespace {

// Fixed so that the reply can be awaited by this id after the request was sent, and so that the
// result file, named after the id, can be predicted.
const QString kProbeId = QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA");

class StagingTest : public BuiltEngineProjectTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside a called function ends that function but not its caller, so the
        // base set-up is checked explicitly before its folders are used.
        BuiltEngineProjectTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        model = temp.filePath(QStringLiteral("model"));
        ASSERT_TRUE(copyBundledModel(model));
    }

    QString checks() const { return project + QStringLiteral("/.quorvane/model-checks"); }

    QJsonObject probeParams() const
    {
        return { { QStringLiteral("directory"), model },
            { QStringLiteral("destination"), checks() },
            { QStringLiteral("memory_limit_mib"), 8192 },
            { QStringLiteral("timeout_seconds"), 120 } };
    }

    // Starts a probe that holds its copy of the model for the given time; waits until the copy
    // is under way in the staging area.
    bool startHeldProbe(EngineProcessDriver &driver, int seconds)
    {
        // Set before start(), because a process receives its environment when it is launched.
        driver.setEnvironment(
            QStringLiteral("QV_ENGINE_PROBE_MIN_SECONDS"), QString::number(seconds));
        if (!driver.isRunning() && !driver.start())
            return false;
        // send() does not wait for the answer, which leaves the test free to act while the probe
        // is held. A test that wants the reply collects it later by the id.
        driver.send(QStringLiteral("model.probe"), probeParams(), kProbeId);
        QElapsedTimer clock;
        clock.start();
        // Polls every 20 ms for up to ten seconds and then gives up, so an engine that never
        // starts copying fails the test instead of hanging it.
        while (clock.elapsed() < 10000) {
            // An entry alone is not enough, as the folder exists before its content does. The file
            // inside shows that the probe has really begun to fill it.
            if (!entriesOf(staging()).isEmpty()
                && QFileInfo(staging() + QLatin1Char('/') + entriesOf(staging()).first()
                    + QStringLiteral("/adapter.bin"))
                       .isFile())
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    // Validation is used because it changes nothing itself: whatever disappears from the staging
    // area was removed by the sweep.
    EngineReply touch(EngineProcessDriver &driver)
    {
        return driver.request(QStringLiteral("project.validate"),
            { { QStringLiteral("manifest"),
                QString(project + QStringLiteral("/quorvane.yaml")) } });
    }

    // A copy made for each test, so that permissions can be changed without touching the bundled
    // model.
    QString model;
};

TEST_F(StagingTest, AKilledRequestsFolderIsSweptWhenTheProjectIsNextTouched)
{
    EngineProcessDriver held;
    // Thirty seconds is far longer than the steps up to the kill need, so the probe cannot finish
    // first and tidy up after itself.
    ASSERT_TRUE(startHeldProbe(held, 30));
    ASSERT_EQ(entriesOf(staging()).size(), 1);
    held.kill();
    // The process must be gone before the next steps; while it lives it still owns the folder.
    ASSERT_TRUE(held.waitForExit());
    ASSERT_EQ(entriesOf(staging()).size(), 1) << "a kill leaves the model copy behind";

    // A request on anything of the project sweeps what nobody owns any more.
    ASSERT_TRUE(touch(engine).isResult());
    EXPECT_EQ(entriesOf(staging()), QStringList());
    EXPECT_EQ(entriesOf(checks()), QStringList());
}

TEST_F(StagingTest, ALiveRequestsFolderSurvivesAnotherEnginesSweep)
{
    EngineProcessDriver other;
    // Two seconds leaves time for the other engine's request and lets the probe end well within
    // the wait below.
    ASSERT_TRUE(startHeldProbe(other, 2));
    // This engine has not swept the project yet: its first touch does.
    ASSERT_TRUE(touch(engine).isResult());
    EXPECT_EQ(entriesOf(staging()).size(), 1);
    const EngineReply probed = other.waitForReply(kProbeId, 30000);
    ASSERT_TRUE(probed.isResult()) << probed.errorCode().toStdString();
    EXPECT_EQ(entriesOf(staging()), QStringList());
    // The finished probe leaves its result file and nothing else.
    EXPECT_EQ(entriesOf(checks()), QStringList { kProbeId + QStringLiteral(".json") });
}

TEST_F(StagingTest, TheTestsCopyOfAPrivateModelIsNoMoreReadableThanTheModel)
{
    for (const QString &name : entriesOf(model))
        ASSERT_TRUE(QFile::setPermissions(
            model + QLatin1Char('/') + name, QFile::ReadOwner | QFile::WriteOwner));
    EngineProcessDriver held;
    ASSERT_TRUE(startHeldProbe(held, 30));
    const QString snapshot
        = staging() + QLatin1Char('/') + entriesOf(staging()).first() + QStringLiteral("/snapshot");
    const QStringList copied = entriesOf(snapshot);
    // The counts are compared so that the loop below cannot pass over an empty or incomplete
    // snapshot.
    EXPECT_EQ(copied.size(), entriesOf(model).size());
    for (const QString &name : copied) {
        struct stat info { };
        ASSERT_EQ(
            ::stat(QFile::encodeName(snapshot + QLatin1Char('/') + name).constData(), &info), 0);
        // The mask drops the file type and keeps the permission bits. A copy made with 0644 would
        // give 0644 here and fail, because group and others could read it.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name.toStdString();
    }
    held.kill();
    EXPECT_TRUE(held.waitForExit());
}

TEST_F(StagingTest, ProjectCreationSweepsOnlyItsOwnUnownedLeftovers)
{
    // Builds names such as ".Earlier Project.tmp-" followed by a UUID, with the engine's folder
    // inside, in the parent where the new project will be created.
    const auto leftover = [&](const QString &name) {
        const QString path = temp.filePath(QStringLiteral(".") + name + QStringLiteral(".tmp-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces));
        EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/.quorvane")));
        return path;
    };
    const QString killed = leftover(QStringLiteral("Earlier Project"));
    const QString live = leftover(QStringLiteral("Being Created"));
    // A creation still running holds its folder locked.
    const int liveLock = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(liveLock, 0);
    // LOCK_NB makes a lock that is already taken fail at once instead of blocking the test. The
    // lock belongs to this descriptor, so it lasts until the close further down.
    ASSERT_EQ(::flock(liveLock, LOCK_EX | LOCK_NB), 0);
    // Has the same shape up to "tmp-" but no UUID after it and no engine folder inside, so it is
    // not the engine's to remove.
    const QString foreign = temp.filePath(QStringLiteral(".notes.tmp-kept"));
    ASSERT_TRUE(QDir().mkpath(foreign));

    const EngineReply created = engine.request(QStringLiteral("project.init"),
        { { QStringLiteral("directory"), temp.filePath(QStringLiteral("second")) },
            { QStringLiteral("name"), QStringLiteral("Second") },
            { QStringLiteral("model_identity"), defaultIdentity() } });
    ::close(liveLock);
    // The lock was held until the reply arrived and is released before this assertion, which could
    // otherwise leave the test with the descriptor open.
    ASSERT_TRUE(created.isResult()) << created.errorCode().toStdString();
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_TRUE(QFileInfo::exists(live));
    EXPECT_TRUE(QFileInfo::exists(foreign));
}

} // namespace
