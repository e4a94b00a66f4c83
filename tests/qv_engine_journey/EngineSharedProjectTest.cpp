// Two engine processes on one project, as a project folder opened from two places gets: a run
// one engine trains is never taken over by the other, and neither undoes the other's manifest
// changes.

#include "JourneyProject.h"
#include "support/HeldFileLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace parvel::test;

namespace {

// Holds the project's manifest lock from this process, as a third engine would.
class HeldManifestLock : public HeldFileLock {
public:
    // O_CREAT lets the lock be taken even before an engine has made the lock file, and LOCK_EX
    // asks for it exclusively, so a test must still check held() before relying on it.
    explicit HeldManifestLock(const QString &project)
        : HeldFileLock(project + QStringLiteral("/.quorvane/manifest.lock"), O_RDWR | O_CREAT,
            LOCK_EX)
    {
    }
};

// The inherited project drives the first engine and other is a second process on the same files.
// Requests go to whichever of the two a test wants to act, and the results are read back through
// replies or straight from the project folder.
class EngineSharedProjectTest : public JourneyProjectTest {
protected:
    void SetUp() override
    {
        JourneyProjectTest::SetUp();
        // A failed ASSERT in the base SetUp just returns from that function, so without this check
        // the second engine would be started for a project that was not set up.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(other.start());
        // The project shakes hands for its own engine alone, so the second process needs its own
        // handshake before the tests send it requests.
        ASSERT_TRUE(other
                        .request(QStringLiteral("handshake"),
                            { { QStringLiteral("min_version"), 1 },
                                { QStringLiteral("max_version"), 1 } })
                        .isResult());
    }
    void TearDown() override
    {
        JourneyProjectTest::TearDown();
        // The base TearDown looks at the first engine's output, so the second engine's is checked
        // here.
        EXPECT_TRUE(other.malformedLines().isEmpty());
    }

    // Asks the project on each call instead of keeping a reference, because restartEngine()
    // replaces the driver and a stored reference would dangle.
    EngineProcessDriver &first() { return project.engine(); }

    // The other engine's attempts on a run the first engine is training.
    void expectLeftToItsEngine(const QString &runPath)
    {
        // Kept for the failure message alone, to show whether the run had already left training
        // before the attempts.
        const QString before = stateOf(other, runPath);
        const EngineReply recovered = other.request(
            QStringLiteral("run.recover"), { { QStringLiteral("run_path"), runPath } });
        EXPECT_EQ(recovered.errorCode(), QStringLiteral("run.in_use"));
        EXPECT_TRUE(recovered.errorMessage().contains(QStringLiteral("left as it is")))
            << recovered.errorMessage().toStdString();
        const EngineReply resumed = other.request(
            QStringLiteral("run.resume"), project.resumeParams(runPath), resumeId());
        EXPECT_EQ(resumed.errorCode(), QStringLiteral("run.in_use"));
        // A refused resume must not have reported any progress for the request, which would mean
        // work on the run had begun.
        EXPECT_TRUE(resumed.events.isEmpty());
        const QString after = stateOf(other, runPath);
        // Either state is fine, since the first engine may be writing a checkpoint at the moment
        // of asking. The run has to be still in training here, so callers need one long enough to
        // outlast these requests.
        EXPECT_TRUE(after == QStringLiteral("running") || after == QStringLiteral("checkpointing"))
            << before.toStdString() << " then " << after.toStdString();
    }

    // The metrics of a run folder read forward: every measured step once, rising.
    static void expectStepsRise(const QString &runPath, qint64 lastStep)
    {
        // Starting at 0 requires the first measured step to be at least 1. Steps 10, 20, 20 fail
        // at the second 20, and 10, 30, 20 fail at the last one.
        qint64 previous = 0;
        for (const QByteArray &line :
            readFile(runPath + QStringLiteral("/metrics.jsonl")).split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            // Lines without values are not measurements. The empty piece after a final newline
            // parses to an empty object and is passed over here too.
            if (!entry.contains(QStringLiteral("values")))
                continue;
            const qint64 step = entry.value(QStringLiteral("step")).toInteger();
            EXPECT_GT(step, previous) << line.toStdString();
            previous = step;
        }
        // Also catches a file without measurements, where previous is still 0.
        EXPECT_EQ(previous, lastStep);
    }

    // Starts a training of the first engine and waits for its first metrics; the run folder.
    QString startTraining(int iterations, QString &id)
    {
        // Failure is reported as an empty path, which callers must assert on before using id or
        // the folder.
        if (!project.configureTraining(iterations).isResult())
            return {};
        id = first().send(QStringLiteral("train.run"), project.trainParams(), trainId());
        // The creation event has to be awaited before the metrics: waitForEvent drops the frames
        // it passes over, so asking for metrics first would lose the run's path.
        const auto created = waitForEvent(
            first(), id, [](const QJsonObject &f) { return isEvent(f, "training.run-created"); });
        if (!created
            || !waitForEvent(first(), id,
                [](const QJsonObject &f) { return isEvent(f, "training.metrics"); }))
            return {};
        return created->value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("path"))
            .toString();
    }

    // Compares raw bytes, so even a rewrite with equal content but different formatting counts as
    // a change.
    QByteArray manifestBytes() { return readFile(project.manifest()); }

    EngineProcessDriver other;
};

// -------------------------------------------------------------------------- run locks

TEST_F(EngineSharedProjectTest, ARunInTrainingIsNeitherRecoveredNorResumedByAnotherEngine)
{
    QString id;
    // 2000 iterations are meant to keep the run going while the other engine makes its four
    // requests.
    const QString runPath = startTraining(2000, id);
    ASSERT_FALSE(runPath.isEmpty());
    expectLeftToItsEngine(runPath);

    const EngineReply trained = first().waitForReply(id, kTrainTimeoutMs);
    ASSERT_TRUE(trained.isResult()) << trained.errorMessage().toStdString();
    EXPECT_EQ(stateOf(other, runPath), QStringLiteral("completed"));
    expectStepsRise(runPath, 2000);
    // Once its engine is done, the run is anyone's to look at: recovery reports it as it is.
    const EngineReply settled = other.request(
        QStringLiteral("run.recover"), { { QStringLiteral("run_path"), runPath } });
    EXPECT_EQ(settled.result().value(QStringLiteral("state")).toString(),
        QStringLiteral("completed"));
}

TEST_F(EngineSharedProjectTest, AResumedRunIsLeftToTheEngineThatResumedIt)
{
    QString id;
    const QString runPath = startTraining(2000, id);
    ASSERT_FALSE(runPath.isEmpty());
    // A graceful stop leaves the run interrupted with a checkpoint.
    first().terminate();
    // The old process must be gone before a new one is started, so that the interrupted state is
    // settled when the other engine reads it.
    ASSERT_TRUE(first().waitForExit());
    ASSERT_TRUE(project.restartEngine().isEmpty());
    ASSERT_EQ(stateOf(other, runPath), QStringLiteral("interrupted"));

    const QString resumeRequest
        = first().send(QStringLiteral("run.resume"), project.resumeParams(runPath), resumeId());
    // Metrics show that the resumed run is really training, which expectLeftToItsEngine relies on.
    ASSERT_TRUE(waitForEvent(
        first(), resumeRequest, [](const QJsonObject &f) { return isEvent(f, "training.metrics"); }));
    expectLeftToItsEngine(runPath);

    const EngineReply resumed = first().waitForReply(resumeRequest, kTrainTimeoutMs);
    ASSERT_TRUE(resumed.isResult()) << resumed.errorMessage().toStdString();
    EXPECT_EQ(stateOf(other, runPath), QStringLiteral("completed"));
    // The file now spans the interruption. If a run measured at step 510 went on from a checkpoint
    // at 500 and kept the old line, the second 510 would fail the check.
    expectStepsRise(runPath, 2000);
}

// ---------------------------------------------------------------------- manifest lock

struct ManifestChange {
    // Becomes the last part of the test's name, so it has to be unique within the suite and made
    // of characters googletest accepts there.
    const char *name;
    std::function<EngineReply(JourneyProject &project)> send;
};

class ManifestLockTest : public EngineSharedProjectTest,
                         public ::testing::WithParamInterface<ManifestChange> { };

TEST_P(ManifestLockTest, AChangeWaitsOnlyBrieflyForAHeldLockAndThenRefusesChangingNothing)
{
    const HeldManifestLock lock(project.projectPath());
    ASSERT_TRUE(lock.held());
    // Read after the lock is taken, so the comparison covers just the time in which the change was
    // attempted.
    const QByteArray before = manifestBytes();
    QElapsedTimer clock;
    clock.start();
    const EngineReply reply = GetParam().send(project);
    // Bounds the whole exchange, including the writing of the dataset in the inspection case, so
    // an engine that waits on the lock without limit fails here.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(reply.errorCode(), QStringLiteral("project.busy"));
    EXPECT_FALSE(reply.errorMessage().isEmpty());
    EXPECT_EQ(manifestBytes(), before);
}

TEST_P(ManifestLockTest, AChangeWaitsForALockHeldAMomentAndIsMade)
{
    HeldManifestLock lock(project.projectPath());
    ASSERT_TRUE(lock.held());
    const QByteArray before = manifestBytes();
    // send blocks this thread until the reply arrives, so the lock has to be released from a
    // second one, 300 ms later.
    std::thread releaser([&lock] {
        QThread::msleep(300);
        lock.release();
    });
    const EngineReply reply = GetParam().send(project);
    // Joined before the checks and before lock leaves scope, because the thread holds a reference
    // to it and destroying a joinable std::thread ends the process.
    releaser.join();
    EXPECT_TRUE(reply.isResult()) << reply.errorCode().toStdString();
    EXPECT_NE(manifestBytes(), before);
}

QJsonObject otherIdentity()
{
    return hubIdentity(kDefaultRepository, QString(40, QLatin1Char('e')));
}

// The expected identity is the one setUp() created the project with, so this request fits a
// project whose model has not been changed yet.
EngineReply selectOtherModel(EngineProcessDriver &engine, const QString &manifest)
{
    return engine.request(QStringLiteral("project.select-model"),
        { { QStringLiteral("manifest"), manifest },
            { QStringLiteral("model_identity"), otherIdentity() },
            { QStringLiteral("expected_identity"), defaultIdentity() } });
}

// A dataset folder of its own, so the inspection records a new revision.
QString writeDataset(const QString &folder, int records)
{
    QDir().mkpath(folder);
    for (const char *split : { "train", "valid", "test" }) {
        QByteArray bytes;
        bytes.reserve(records * 80);
        // The first arg fills %1 with the split and the second fills both %2 with the record
        // number. Record 0 of train becomes a line of 51 bytes, so the 80 reserved per record
        // leave room for longer numbers.
        for (int i = 0; i < records; ++i)
            bytes += QStringLiteral("{\"prompt\":\"%1 question %2?\",\"answer\":\"answer %2\"}\n")
                         .arg(QString::fromLatin1(split))
                         .arg(i)
                         .toUtf8();
        writeFile(folder + QLatin1Char('/') + QString::fromLatin1(split) + QStringLiteral(".jsonl"),
            bytes);
    }
    return folder;
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestLockTest,
    ::testing::Values(ManifestChange { "Configure",
                          [](JourneyProject &project) { return project.configureTraining(20); } },
        ManifestChange { "SelectModel",
            [](JourneyProject &project) {
                return selectOtherModel(project.engine(), project.manifest());
            } },
        ManifestChange { "Inspection",
            [](JourneyProject &project) {
                // The folder lies beside the project, not in it, and has a fresh name for each
                // call, so two cases cannot share files.
                return inspectDataset(project.engine(), project.projectPath(),
                    writeDataset(QFileInfo(project.projectPath()).path()
                            + QStringLiteral("/data-") + lowerUuid(),
                        20));
            } }),
    [](const ::testing::TestParamInfo<ManifestChange> &c) { return std::string(c.param.name); });

TEST_F(EngineSharedProjectTest, AnInspectionKeepsTheChangesAnotherEngineMadeWhileItRan)
{
    // 60000 records in each of three splits make the inspection long enough for the other engine
    // to finish two changes meanwhile.
    const QString data = writeDataset(
        QFileInfo(project.projectPath()).path() + QStringLiteral("/large-data"), 60000);
    const QString staging = project.projectPath() + QStringLiteral("/.quorvane/staging");
    // Sent without waiting for the reply, which leaves this thread free to use the other engine
    // while the inspection runs.
    const QString id = first().send(QStringLiteral("data.inspect"),
        { { QStringLiteral("splits"), splitsOf(data) },
            { QStringLiteral("destination"),
                QString(project.projectPath() + QStringLiteral("/.quorvane/datasets")) },
            { QStringLiteral("source"), QStringLiteral("macos-import") },
            { QStringLiteral("manifest"), project.manifest() } });
    // The inspection has read the manifest once it builds its snapshot.
    QElapsedTimer clock;
    clock.start();
    // Polls every 2 ms so that little of the inspection's time is lost, and gives up after 20
    // seconds.
    while (entriesOf(staging).isEmpty() && clock.elapsed() < 20000)
        QThread::msleep(2);
    ASSERT_FALSE(entriesOf(staging).isEmpty());

    ASSERT_TRUE(selectOtherModel(other, project.manifest()).isResult());
    ASSERT_TRUE(other
                    .request(QStringLiteral("project.configure"),
                        { { QStringLiteral("manifest"), project.manifest() },
                            { QStringLiteral("learning_rate"), 0.002 } })
                    .isResult());
    // Counted after the other engine's changes and before the inspection records its own, so
    // exactly one more is expected at the end.
    const int recordedBefore
        = int(readJson(project.manifest()).value(QStringLiteral("datasets")).toArray().size());
    // Still inspecting: it has not written its revision into the manifest yet.
    ASSERT_TRUE(entriesOf(staging).size() > 0) << "the inspection ended too early to tell";

    const EngineReply inspected = first().waitForReply(id, 60000);
    ASSERT_TRUE(inspected.isResult()) << inspected.errorMessage().toStdString();
    const QJsonObject manifest = readJson(project.manifest());
    // Both changes were made after the inspection read the manifest. Writing that earlier copy
    // back with the revision added would bring the old model and learning rate back and fail here.
    EXPECT_EQ(manifest.value(QStringLiteral("model_identity")).toObject(), otherIdentity());
    EXPECT_EQ(manifest.value(QStringLiteral("training_parameters"))
                  .toObject()
                  .value(QStringLiteral("learning_rate"))
                  .toDouble(),
        0.002);
    const QJsonArray datasets = manifest.value(QStringLiteral("datasets")).toArray();
    EXPECT_EQ(datasets.size(), recordedBefore + 1);
    // The new revision has to be the one the reply names, appended after the existing ones.
    EXPECT_EQ(datasets.last().toObject().value(QStringLiteral("revision_id")).toString(),
        inspected.result().value(QStringLiteral("revision_id")).toString());
}

} // namespace
