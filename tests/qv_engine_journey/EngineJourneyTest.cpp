// The training journey through the real engine over pipes: baseline, training with its run
// record, cancellation, recovery after a kill, comparison, example pages, packages and the
// run history.

#include "JourneyProject.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

using namespace parvel::test;

namespace {

// Gives the digest as 64 lowercase hex characters, the form the tests expect in the engine's JSON.
// The callers compare it as plain text, so an uppercase digest of the same bytes would count as a
// difference.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Walks the frames in the order they arrived and keeps the target state of each `run.transition`,
// skipping other events. The order matters to callers, who check the first state, the last one and
// neighbours. A transition without a `to` would show up as an empty string and not vanish.
QStringList transitions(const EngineReply &reply)
{
    QStringList out;
    for (const QJsonObject &frame : reply.events) {
        if (frame.value(QStringLiteral("event")).toString() == QStringLiteral("run.transition"))
            out.append(frame.value(QStringLiteral("data"))
                           .toObject()
                           .value(QStringLiteral("to"))
                           .toString());
    }
    return out;
}

// Shared helpers for tests that drive the engine. Those that return a value report trouble through
// an empty path or `nullopt`, because the fatal ASSERT macros work only in functions returning
// void; the test body makes the fatal check itself.
class EngineJourneyTest : public JourneyProjectTest {
protected:
    // Configures and trains to completion; returns the run folder, or empty on failure.
    QString trainRun(int iterations, EngineReply *replyOut = nullptr, double learningRate = 1e-5)
    {
        // When configuring fails, nothing is sent and `replyOut` keeps what the caller put in it,
        // so an empty path together with an untouched reply points to the configuration and not
        // the training.
        if (!project.configureTraining(iterations, learningRate).isResult())
            return {};
        const EngineReply reply = engine().request(
            QStringLiteral("train.run"), project.trainParams(), trainId(), kTrainTimeoutMs);
        // The reply is copied out before the path is looked up, so a test that gets an empty path
        // can still print the error code behind it.
        if (replyOut)
            *replyOut = reply;
        // A missing key at one level of this chain yields an empty object or string, so a reply
        // that names no run ends as the empty path that callers test for.
        return reply.result()
            .value(QStringLiteral("run"))
            .toObject()
            .value(QStringLiteral("path"))
            .toString();
    }

    // Configures and starts a training without waiting for its end; the run folder the engine
    // names first, or nothing when it never named one. `id` receives the request id.
    std::optional<QString> startTraining(int iterations, QString &id)
    {
        if (!project.configureTraining(iterations).isResult())
            return std::nullopt;
        // `send` returns with the training still to come. The id stored here is what later calls
        // use to wait for further events, to cancel, or to collect the final reply.
        id = engine().send(QStringLiteral("train.run"), project.trainParams(), trainId());
        // Once this event is in, the run folder has a name and the training goes on in the engine.
        // Whatever a test does next, such as a kill or a closed input, therefore lands while the
        // run is under way.
        const auto created = waitForEvent(
            engine(), id, [](const QJsonObject &f) { return isEvent(f, "training.run-created"); });
        if (!created)
            return std::nullopt;
        return created->value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("path"))
            .toString();
    }

    // Starts a training long enough to stop on purpose and waits until it reports its first
    // metrics; the run folder, or nothing when either did not happen.
    std::optional<QString> startLongTraining(QString &id)
    {
        // 400 iterations leave the run with plenty of work at its first metrics, so a stop sent
        // then interrupts it and does not race with its completion.
        const auto started = startTraining(400, id);
        if (!started)
            return std::nullopt;
        // Metrics show that the training loop has taken measured steps, so a stop after this point
        // has progress to save. A stop straight after `startTraining` may still find the run being
        // prepared.
        const auto metrics = waitForEvent(
            engine(), id, [](const QJsonObject &f) { return isEvent(f, "training.metrics"); });
        return metrics ? started : std::nullopt;
    }

    // Asks the engine to settle a run from what is on disk. Tests call it after a kill, where it
    // changes the recorded state, and on runs that are already settled, where the state has to
    // stay as it was.
    EngineReply recover(const QString &runPath)
    {
        return engine().request(
            QStringLiteral("run.recover"), { { QStringLiteral("run_path"), runPath } });
    }

    QJsonObject resumeParams(const QString &runPath) const { return project.resumeParams(runPath); }

    // A failed evaluation is recorded as a non-fatal failure and the result is still returned, so
    // tests that build on it check `evaluationFile` before going on. Leaving `adapter` empty
    // measures the base model, which is how the baselines here are made.
    Evaluation evaluate(const QString &label, const QString &adapter = {})
    {
        QString failure;
        Evaluation evaluation = project.evaluate(label, adapter, &failure);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        return evaluation;
    }

    QJsonObject compareParams(const Evaluation &baseline, const Evaluation &candidate) const
    {
        return project.compareParams(baseline, candidate);
    }

    // Extends the comparison parameters with both predictions files and the page position. The
    // offset is a `QJsonValue` and not an integer so that tests can also send values the engine
    // has to refuse, such as -1 or 0.5.
    QJsonObject exampleParams(
        const Evaluation &baseline, const Evaluation &candidate, const QJsonValue &offset) const
    {
        QJsonObject params = compareParams(baseline, candidate);
        params.insert(QStringLiteral("baseline_predictions"), baseline.predictions);
        params.insert(QStringLiteral("candidate_predictions"), candidate.predictions);
        params.insert(QStringLiteral("offset"), offset);
        return params;
    }

    QJsonObject packageParams(const QString &adapter, const QString &evaluation) const
    {
        return project.packageParams(adapter, evaluation);
    }
};

// ---------------------------------------------------------------------------- training

TEST_F(EngineJourneyTest, TrainingRecordsItsRunAndReportsAFallingLoss)
{
    ASSERT_TRUE(project.configureTraining(40).isResult());
    // The clock spans the whole request, since its time limits how many metrics events may have
    // arrived. Starting it later would make that limit too tight.
    QElapsedTimer clock;
    clock.start();
    const EngineReply reply = engine().request(
        QStringLiteral("train.run"), project.trainParams(), trainId(), kTrainTimeoutMs);
    const double seconds = double(clock.elapsed()) / 1000.0;
    ASSERT_TRUE(reply.isResult()) << reply.errorCode().toStdString()
                                  << reply.errorMessage().toStdString();

    // The run path comes first, before any long work, with the state the run was created in.
    ASSERT_FALSE(reply.events.isEmpty());
    const QJsonObject created = reply.events.first();
    ASSERT_TRUE(isEvent(created, "training.run-created"));
    const QJsonObject run = reply.result().value(QStringLiteral("run")).toObject();
    const QString runPath = run.value(QStringLiteral("path")).toString();
    // The path announced in the first event has to equal the one in the final result, because a
    // client that loses the engine midway has nothing but the announced path to recover with.
    EXPECT_EQ(
        created.value(QStringLiteral("data")).toObject().value(QStringLiteral("path")).toString(),
        runPath);
    EXPECT_EQ(
        created.value(QStringLiteral("data")).toObject().value(QStringLiteral("state")).toString(),
        QStringLiteral("preparing"));
    // `\A` and `\z` tie the pattern to the exact ends of the name, whereas `$` would also accept a
    // trailing newline. The name is `run_` plus a lowercase UUID in groups of 8, 4, 4, 4 and 12
    // hex digits.
    static const QRegularExpression runId(
        QStringLiteral("\\Arun_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"));
    EXPECT_TRUE(runId.match(QFileInfo(runPath).fileName()).hasMatch()) << runPath.toStdString();
    // `absolutePath` of a folder path gives its parent, so this checks that the run sits directly
    // in the runs folder and not deeper down.
    EXPECT_EQ(QFileInfo(runPath).absolutePath(), project.runsFolder());
    EXPECT_EQ(run.value(QStringLiteral("state")).toString(), QStringLiteral("completed"));
    EXPECT_TRUE(QFileInfo(runPath + QStringLiteral("/adapter/adapter.json")).isFile());

    // running, then checkpoints that always return to running, then completed.
    const QStringList states = transitions(reply);
    // `running` and `completed` are two entries, the least a finished run can report. The check is
    // fatal because `first` and `last` on an empty list are undefined.
    ASSERT_GE(states.size(), 2);
    EXPECT_EQ(states.first(), QStringLiteral("running"));
    EXPECT_EQ(states.last(), QStringLiteral("completed"));
    EXPECT_TRUE(states.contains(QStringLiteral("checkpointing")));
    // Stopping at `i + 1 < size` keeps the look at the next state inside the list. A sequence such
    // as running, checkpointing, running, completed passes; a checkpoint leading straight to
    // completed does not.
    for (qsizetype i = 0; i + 1 < states.size(); ++i) {
        if (states.at(i) == QStringLiteral("checkpointing")) {
            EXPECT_EQ(states.at(i + 1), QStringLiteral("running"));
        }
    }

    const QList<QJsonObject> metrics = metricsOf(reply);
    // Two measurements are needed for the loss comparison further down. With one, the first and
    // the last would be the same entry and a strict decrease could not hold.
    ASSERT_GE(metrics.size(), 2);
    // The bound is eight events per second of measured time, cut to a whole number, plus two. A
    // request of 1.5 seconds gives 12 + 2, so at most 14 metrics events.
    EXPECT_LE(metrics.size(), int(seconds * 8) + 2) << "metrics are throttled";
    // Starting from 0 with a strict comparison means the first reported step is at least 1, and a
    // step that is repeated or goes backwards fails.
    qint64 lastStep = 0;
    for (const QJsonObject &m : metrics) {
        const qint64 step = m.value(QStringLiteral("step")).toInteger();
        EXPECT_GT(step, lastStep);
        lastStep = step;
        EXPECT_EQ(m.value(QStringLiteral("total")).toInteger(), 40);
        const QJsonObject values = m.value(QStringLiteral("values")).toObject();
        EXPECT_TRUE(values.value(QStringLiteral("train_loss")).isDouble());
        EXPECT_GT(values.value(QStringLiteral("iterations_per_second")).toDouble(), 0.0);
        EXPECT_TRUE(values.value(QStringLiteral("peak_memory_gb")).isDouble());
    }
    // The final step must be reported even if throttling would have held it back, because
    // otherwise a client would see the run stop short of its total.
    EXPECT_EQ(lastStep, 40);
    const double firstLoss = metrics.first()
                                 .value(QStringLiteral("values"))
                                 .toObject()
                                 .value(QStringLiteral("train_loss"))
                                 .toDouble();
    const double lastLoss = metrics.last()
                                .value(QStringLiteral("values"))
                                .toObject()
                                .value(QStringLiteral("train_loss"))
                                .toDouble();
    // The two ends are compared and not each neighbouring pair, so a loss that rises for a while
    // in between does not fail the test.
    EXPECT_LT(lastLoss, firstLoss);

    // The state is read twice, from the file and through the engine. Agreement shows that the
    // result sent over the pipe, the saved record and the engine's own answer describe the same
    // ending.
    const QJsonObject record = readJson(runPath + QStringLiteral("/run.json"));
    EXPECT_EQ(record.value(QStringLiteral("state")).toString(), QStringLiteral("completed"));
    EXPECT_EQ(stateOf(engine(), runPath), QStringLiteral("completed"));
}

TEST_F(EngineJourneyTest, TheLossIsMeasuredOnAFixedSliceOfTheValidationSplitItNames)
{
    // More validation records than one measurement takes: its cost must not grow with them.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // The train and test splits come from the sample data, so the project stays a normal one.
    // `valid.jsonl` is left out here because the test writes its own with a known number of
    // records.
    for (const char *split : { "train", "test" })
        ASSERT_TRUE(QFile::copy(sampleDatasetFolder() + QLatin1Char('/') + QLatin1String(split)
                + QStringLiteral(".jsonl"),
            data.filePath(QLatin1String(split) + QStringLiteral(".jsonl"))));
    QByteArray valid;
    // `arg` fills both places marked `%1` with the same number, so record 7 asks for item 7 and
    // answers "value 7". The 300 records exceed the 256 expected in one measurement, so the slice
    // and the split differ in size.
    for (int i = 0; i < 300; ++i)
        valid += QStringLiteral(R"({"prompt":"Which value has item %1?","answer":"value %1"})")
                     .arg(i)
                     .toUtf8()
            + '\n';
    ASSERT_TRUE(writeFile(data.filePath(QStringLiteral("valid.jsonl")), valid));
    // `useDataset` returns the error as text, and the empty string means success. Comparing with
    // `QString()` makes a failure print its reason.
    ASSERT_EQ(project.useDataset(data.path()), QString());

    EngineReply reply;
    const QString runPath = trainRun(20, &reply);
    ASSERT_FALSE(runPath.isEmpty()) << reply.errorCode().toStdString();
    const QList<QJsonObject> metrics = metricsOf(reply);
    ASSERT_FALSE(metrics.isEmpty());
    // The whole object is compared, so besides the values a missing or additional member fails
    // too. 256 of 300 with selection `first` says that the measurement covers the start of the
    // split and leaves 44 records out.
    const QJsonObject expected { { QStringLiteral("split"), QStringLiteral("valid") },
        { QStringLiteral("records"), 256 }, { QStringLiteral("of"), 300 },
        { QStringLiteral("selection"), QStringLiteral("first") } };
    for (const QJsonObject &m : metrics)
        EXPECT_EQ(m.value(QStringLiteral("loss_on")).toObject(), expected);
    // The saved record says the same for every measurement.
    for (const QByteArray &line :
        readFile(runPath + QStringLiteral("/metrics.jsonl")).split('\n')) {
        // The text after the last newline is an empty piece, which parses to an empty object. It
        // has no `values` and so falls out of the check below.
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        // The file also holds entries that are no measurements, such as warnings, and those say
        // nothing about what a loss was measured on.
        if (entry.contains(QStringLiteral("values"))) {
            EXPECT_EQ(entry.value(QStringLiteral("loss_on")).toObject(), expected);
        }
    }
}

TEST_F(EngineJourneyTest, CancelSavesTheRunAsCancelledAndEndsTheRequestPromptly)
{
    QString id;
    const auto started = startLongTraining(id);
    ASSERT_TRUE(started);
    const QString runPath = *started;

    QElapsedTimer clock;
    clock.start();
    engine().sendCancel(id);
    // This waits for the reply to the training request itself, not for an answer to the cancel.
    // The limit of 5000 is above the 3000 checked below, so a cancel that is somewhat slow fails
    // on the measured time and not on a missing reply.
    const EngineReply reply = engine().waitForReply(id, 5000);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("execution.cancelled"));
    // Well under the few seconds the run would otherwise take, with room for a loaded machine.
    EXPECT_LT(clock.elapsed(), 3000);
    // The state is on disk before the error frame is sent.
    ASSERT_FALSE(reply.events.isEmpty());
    // The transition has to be the last frame before the error. A client that has read the error
    // has then already been told the run's final state.
    EXPECT_TRUE(isTransitionTo(reply.events.last(), "cancelled"));
    EXPECT_EQ(
        readJson(runPath + QStringLiteral("/run.json")).value(QStringLiteral("state")).toString(),
        QStringLiteral("cancelled"));

    // Cancelled is a final state: the engine still reports it, recovery leaves it alone, and
    // resuming is refused. An interrupted run differs in just this, since it can go on.
    EXPECT_EQ(stateOf(engine(), runPath), QStringLiteral("cancelled"));
    EXPECT_EQ(recover(runPath).result().value(QStringLiteral("state")).toString(),
        QStringLiteral("cancelled"));
    const EngineReply resumed
        = engine().request(QStringLiteral("run.resume"), resumeParams(runPath), resumeId());
    EXPECT_EQ(resumed.errorCode(), QStringLiteral("run.not_resumable"));
}

TEST_F(EngineJourneyTest, KilledRunRecoversToInterruptedAndResumesToTheSameAdapter)
{
    QString id;
    // 60 iterations are enough for a checkpoint before the end, which leaves work both before and
    // after the kill. The unbroken run at the end uses the same number, or the two adapters could
    // not be compared.
    const auto started = startTraining(60, id);
    ASSERT_TRUE(started);
    const QString runPath = *started;
    // Both waits come before the kill. The test needs a checkpoint for recovery to return to, and
    // measured steps from the first segment to look for in the record afterwards.
    ASSERT_TRUE(waitForEvent(
        engine(), id, [](const QJsonObject &f) { return isTransitionTo(f, "checkpointing"); }));
    ASSERT_TRUE(waitForEvent(
        engine(), id, [](const QJsonObject &f) { return isEvent(f, "training.metrics"); }));
    // A kill gives the engine no chance to write a closing state, unlike a closed input. Waiting
    // for the exit ensures that the old process is gone before a new one opens the same project.
    engine().kill();
    ASSERT_TRUE(engine().waitForExit());

    // `restartEngine` returns an error text, empty on success. From here on `engine()` talks to a
    // new process that knows the run just from what is on disk.
    ASSERT_TRUE(project.restartEngine().isEmpty());
    // The recorded state, not a liveness check: the dead run still reads as running.
    const QString left = stateOf(engine(), runPath);
    // Which of the two states is left depends on whether the kill landed during a checkpoint
    // write, so both are accepted.
    EXPECT_TRUE(left == QStringLiteral("running") || left == QStringLiteral("checkpointing"))
        << left.toStdString();
    // Resuming needs the state `interrupted`, and a dead run does not have it until recovery sets
    // it. The order is therefore recover first, then resume, and this refusal holds callers to it.
    EXPECT_EQ(engine()
                  .request(QStringLiteral("run.resume"), resumeParams(runPath), resumeId())
                  .errorCode(),
        QStringLiteral("run.not_resumable"));

    const EngineReply recovered = recover(runPath);
    ASSERT_TRUE(recovered.isResult());
    EXPECT_EQ(recovered.result().value(QStringLiteral("state")).toString(),
        QStringLiteral("interrupted"));
    // The step the checkpoint was taken at, kept for comparison with the resumed run. `toInteger`
    // gives 0 for a missing value, so the check for more than 0 also proves that a checkpoint was
    // reported.
    const qint64 checkpointStep = recovered.result()
                                      .value(QStringLiteral("checkpoint"))
                                      .toObject()
                                      .value(QStringLiteral("step"))
                                      .toInteger();
    EXPECT_GT(checkpointStep, 0);
    EXPECT_EQ(stateOf(engine(), runPath), QStringLiteral("interrupted"));

    const EngineReply resumed = engine().request(
        QStringLiteral("run.resume"), resumeParams(runPath), resumeId(), kTrainTimeoutMs);
    ASSERT_TRUE(resumed.isResult()) << resumed.errorCode().toStdString();
    EXPECT_EQ(
        resumed.result().value(QStringLiteral("state")).toString(), QStringLiteral("completed"));
    const QList<QJsonObject> metrics = metricsOf(resumed);
    ASSERT_FALSE(metrics.isEmpty());
    // With a checkpoint at step 20, for example, the first resumed measurement must be at step 21
    // or later. A run that started over would report a lower step first.
    EXPECT_GT(metrics.first().value(QStringLiteral("step")).toInteger(), checkpointStep)
        << "continues, not restarts";
    EXPECT_EQ(metrics.last().value(QStringLiteral("step")).toInteger(), 60);
    EXPECT_EQ(stateOf(engine(), runPath), QStringLiteral("completed"));
    // The record reads forward: the killed segment's steps past its checkpoint are not kept
    // beside the resumed segment's.
    qint64 previous = 0;
    int measured = 0;
    for (const QByteArray &line :
        readFile(runPath + QStringLiteral("/metrics.jsonl")).split('\n')) {
        // Splitting at newlines leaves an empty piece after the last one. Skipping it here lets
        // the next check insist that the remaining lines parse, so a line the kill cut in half
        // would be caught.
        if (line.isEmpty())
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        ASSERT_FALSE(entry.isEmpty()) << line.toStdString();
        if (!entry.contains(QStringLiteral("values")))
            continue;
        const qint64 step = entry.value(QStringLiteral("step")).toInteger();
        // Had the killed segment reached step 30 with its checkpoint at 20, keeping its later
        // lines would put 30 before the resumed segment's 21, and this comparison would fail.
        EXPECT_GT(step, previous) << line.toStdString();
        previous = step;
        ++measured;
    }
    EXPECT_GT(measured, metrics.size()) << "the first segment's steps before its checkpoint stay";

    // Resuming from a checkpoint gives exactly what an unbroken run gives.
    const QString unbroken = trainRun(60);
    ASSERT_FALSE(unbroken.isEmpty());
    // The adapter files are compared byte for byte. The check that the first is not empty comes
    // before it, because two empty reads would be equal and prove nothing.
    const QByteArray resumedAdapter = readFile(runPath + QStringLiteral("/adapter/adapter.json"));
    ASSERT_FALSE(resumedAdapter.isEmpty());
    EXPECT_EQ(resumedAdapter, readFile(unbroken + QStringLiteral("/adapter/adapter.json")));
}

TEST_F(EngineJourneyTest, KilledRunWithoutACheckpointRecoversToFailed)
{
    QString id;
    // The kill follows as soon as the run is named, and 400 iterations keep the first regular
    // checkpoint far away. Recovery then finds no checkpoint to return to.
    const auto started = startTraining(400, id);
    ASSERT_TRUE(started);
    const QString runPath = *started;
    engine().kill();
    ASSERT_TRUE(engine().waitForExit());

    ASSERT_TRUE(project.restartEngine().isEmpty());
    const EngineReply recovered = recover(runPath);
    ASSERT_TRUE(recovered.isResult());
    EXPECT_EQ(
        recovered.result().value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
    // Without a checkpoint there is nothing to continue from, so recovery settles on `failed` and
    // resuming stays refused. The killed run with a checkpoint becomes `interrupted` instead.
    EXPECT_EQ(engine()
                  .request(QStringLiteral("run.resume"), resumeParams(runPath), resumeId())
                  .errorCode(),
        QStringLiteral("run.not_resumable"));
    // Recovery of a settled run changes nothing.
    EXPECT_EQ(recover(runPath).result().value(QStringLiteral("state")).toString(),
        QStringLiteral("failed"));
}

// A kill can land anywhere: inside a record write, a checkpoint, or the adapter's
// publication. The run must stay readable and settle through recovery every time.
class KillAtAnyMomentTest : public EngineJourneyTest, public ::testing::WithParamInterface<int> { };

TEST_P(KillAtAnyMomentTest, LeavesARunThatRecoversAndSettles)
{
    QString id;
    const auto started = startTraining(30, id);
    ASSERT_TRUE(started);
    const QString runPath = *started;
    // The delay counts from the moment the run was named, not from the start of the request, so a
    // delay of 0 hits the run at its very beginning.
    QThread::msleep(GetParam());
    engine().kill();
    ASSERT_TRUE(engine().waitForExit());

    ASSERT_TRUE(project.restartEngine().isEmpty());
    const QString left = stateOf(engine(), runPath);
    // These are the states a run passes through by itself. `interrupted`, `failed` or `cancelled`
    // would mean that the killed process had still settled the run. `completed` is allowed because
    // a long delay can outlast 30 iterations.
    ASSERT_TRUE(left == QStringLiteral("preparing") || left == QStringLiteral("running")
        || left == QStringLiteral("checkpointing") || left == QStringLiteral("completed"))
        << left.toStdString();
    const EngineReply recovered = recover(runPath);
    ASSERT_TRUE(recovered.isResult()) << recovered.errorCode().toStdString();
    // Whatever the kill left half-built (run folder, checkpoint, adapter) is gone once the
    // project was touched again, and nothing half-built sits beside the finished items.
    EXPECT_EQ(
        entriesOf(project.projectPath() + QStringLiteral("/.quorvane/staging")), QStringList());
    // A leading dot marks an item still being built. The three folders are the places where
    // finished runs, records and checkpoints are published, so a hidden name there would be a
    // leftover of the kill.
    for (const QString &folder :
        QStringList { project.runsFolder(), runPath, runPath + QStringLiteral("/checkpoints") }) {
        for (const QString &name : entriesOf(folder))
            EXPECT_FALSE(name.startsWith(QLatin1Char('.')))
                << QString(folder + QLatin1Char('/') + name).toStdString();
    }
    const QString settled = recovered.result().value(QStringLiteral("state")).toString();
    // The run finished before the kill reached it. Recovery must leave it completed with its
    // adapter in place, and the test ends here as there is nothing to resume.
    if (left == QStringLiteral("completed")) {
        EXPECT_EQ(settled, QStringLiteral("completed"));
        EXPECT_TRUE(QFileInfo(runPath + QStringLiteral("/adapter/adapter.json")).isFile());
        return;
    }
    // Either outcome is right, depending on whether the kill came after a usable checkpoint. The
    // test follows the reported state and does not predict it from the delay.
    ASSERT_TRUE(settled == QStringLiteral("interrupted") || settled == QStringLiteral("failed"))
        << settled.toStdString();
    if (settled == QStringLiteral("interrupted")) {
        // `interrupted` is a promise that the run can go on, so it is put to the test by resuming
        // to the end and looking for the adapter.
        const EngineReply resumed = engine().request(
            QStringLiteral("run.resume"), resumeParams(runPath), resumeId(), kTrainTimeoutMs);
        ASSERT_TRUE(resumed.isResult()) << resumed.errorCode().toStdString();
        EXPECT_TRUE(QFileInfo(runPath + QStringLiteral("/adapter/adapter.json")).isFile());
    }
}

// The delays in milliseconds are spread from the start of a short training to around its end. How
// far the run gets within a delay depends on the machine, which is why the test accepts several
// states.
INSTANTIATE_TEST_SUITE_P(
    AfterMilliseconds, KillAtAnyMomentTest, ::testing::Values(0, 130, 250, 480, 700, 1000, 1250));

// A kill between naming a finished write and renaming it into place leaves the hidden file
// behind; whoever holds the run next removes it, and nothing else of the folder.
TEST_F(EngineJourneyTest, TheNextHolderOfARunRemovesTheWritesAKillLeftUnfinished)
{
    QString id;
    const auto started = startTraining(30, id);
    ASSERT_TRUE(started);
    const QString runPath = *started;
    engine().kill();
    ASSERT_TRUE(engine().waitForExit());
    ASSERT_TRUE(project.restartEngine().isEmpty());

    const QString checkpoints = runPath + QStringLiteral("/checkpoints");
    // `mkpath` also succeeds when the folder exists, so this works whether or not the killed run
    // had come far enough to make its checkpoints folder.
    ASSERT_TRUE(QDir().mkpath(checkpoints));
    // Names of the kind an unfinished write leaves: a dot, the name of the target file, `.tmp-`
    // and a UUID. One lies in the run folder and one among the checkpoints, so cleaning a single
    // level would not be enough.
    const QString unfinished[] = {
        runPath + QStringLiteral("/.run.json.tmp-0b7e9c44-1d2f-4a8b-9c3e-5f6a7b8c9d0e"),
        checkpoints + QStringLiteral("/.latest.json.tmp-5f0c2a1e-3b7d-4c9a-8e21-6d4f0b9a7c35"),
    };
    for (const QString &path : unfinished)
        ASSERT_TRUE(writeFile(path, "{\"half\": "));
    // Not the engine's: another name, and a link with the engine's kind of name.
    const QString notes = runPath + QStringLiteral("/.notes");
    ASSERT_TRUE(writeFile(notes, "mine"));
    // The link's name fits the pattern but it points at the user's notes. A cleanup going by the
    // name alone would remove it, and one that followed links could reach the notes as well.
    const QString link = runPath + QStringLiteral("/.adapter.json.tmp-9d1e2f7a-0b3c-4d5e-8f70-8192a3b4c5d6");
    ASSERT_TRUE(QFile::link(notes, link));

    // Recovery is the request that takes hold of the run here. The files were planted after the
    // restart, so a cleanup done when the engine starts could not account for their removal.
    const EngineReply recovered = recover(runPath);
    ASSERT_TRUE(recovered.isResult()) << recovered.errorCode().toStdString();
    for (const QString &path : unfinished)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo(notes).isFile());
    // `isSymLink` looks at the link itself, while `exists` follows it to its target. This way the
    // test sees that the link survived and not merely that the notes did.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// One way of ending the engine in good order. The lambdas given for `stop` capture nothing, so
// they convert to a plain function pointer.
struct GracefulStop {
    const char *name;
    void (*stop)(EngineProcessDriver &);
};

class GracefulStopTest : public EngineJourneyTest,
                         public ::testing::WithParamInterface<GracefulStop> { };

// GoogleTest finds this overload through the namespace of its argument and prints the case's name.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const GracefulStop &c, std::ostream *os)
{
    *os << c.name;
}

TEST_P(GracefulStopTest, LeavesTheRunInterruptedAndResumable)
{
    QString id;
    const auto started = startLongTraining(id);
    ASSERT_TRUE(started);
    const QString runPath = *started;

    // The time runs from the stop to the exit. The wait allows 5000 ms and the check 3000, so an
    // engine that stops late is reported by its time, while one that trains on fails the wait.
    QElapsedTimer clock;
    clock.start();
    GetParam().stop(engine());
    ASSERT_TRUE(engine().waitForExit(5000));
    EXPECT_LT(clock.elapsed(), 3000) << "the engine never trains on as an orphan";

    ASSERT_TRUE(project.restartEngine().isEmpty());
    // The state is read without a recovery in between. On an orderly stop the engine has to write
    // the checkpoint and the state itself before it exits, which is what makes the direct resume
    // below possible.
    EXPECT_EQ(stateOf(engine(), runPath), QStringLiteral("interrupted"));
    const EngineReply resumed = engine().request(
        QStringLiteral("run.resume"), resumeParams(runPath), resumeId(), kTrainTimeoutMs);
    ASSERT_TRUE(resumed.isResult()) << resumed.errorCode().toStdString();
    EXPECT_EQ(
        resumed.result().value(QStringLiteral("state")).toString(), QStringLiteral("completed"));
}

// The last argument names the generated tests after the case. GoogleTest accepts letters, digits
// and underscores in such names, so a new case needs a name without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Stops, GracefulStopTest,
    ::testing::Values(
        GracefulStop { "InputClosed", [](EngineProcessDriver &e) { e.closeStdin(); } },
        GracefulStop { "TerminateSignal", [](EngineProcessDriver &e) { e.terminate(); } }),
    [](const ::testing::TestParamInfo<GracefulStop> &c) { return std::string(c.param.name); });

TEST_F(EngineJourneyTest, AStopWhoseCheckpointCannotBeWrittenRecordsAFailedRun)
{
    QString id;
    const auto started = startTraining(400, id);
    ASSERT_TRUE(started);
    const QString runPath = *started;
    // A file where the checkpoints belong makes every checkpoint write fail, as a full disk
    // would; the stop comes long before the first regular checkpoint.
    const QString checkpoints = runPath + QStringLiteral("/checkpoints");
    // `removeRecursively` also reports success for a folder that does not exist, so this holds
    // however far the run has come. The path must be free before a file can take its place.
    ASSERT_TRUE(QDir(checkpoints).removeRecursively());
    ASSERT_TRUE(writeFile(checkpoints, "not a folder"));
    // The input is closed after the file is in place, so the checkpoint the engine tries to write
    // on its way out is the one that meets the obstacle.
    engine().closeStdin();
    ASSERT_TRUE(engine().waitForExit(5000));

    ASSERT_TRUE(project.restartEngine().isEmpty());
    // An `interrupted` state would promise a checkpoint that could not be written. The run has to
    // be recorded as failed, with a reason in `failure`, and a later recovery must not turn it
    // into something else.
    EXPECT_EQ(stateOf(engine(), runPath), QStringLiteral("failed"));
    EXPECT_FALSE(readJson(runPath + QStringLiteral("/run.json"))
                     .value(QStringLiteral("failure"))
                     .toString()
                     .isEmpty());
    EXPECT_EQ(recover(runPath).result().value(QStringLiteral("state")).toString(),
        QStringLiteral("failed"));
}

TEST_F(EngineJourneyTest, RecoverySettlesAnInterruptedRunWhoseCheckpointWasDamaged)
{
    QString id;
    const auto started = startLongTraining(id);
    ASSERT_TRUE(started);
    const QString runPath = *started;
    engine().closeStdin();
    ASSERT_TRUE(engine().waitForExit(5000));
    ASSERT_TRUE(project.restartEngine().isEmpty());
    // Checks the starting point: until the damage below, this is an interrupted run that could be
    // resumed. Without it the refusal could have another cause.
    ASSERT_EQ(stateOf(engine(), runPath), QStringLiteral("interrupted"));

    // The stop's checkpoint is the only one; a truncated weights file no longer validates.
    const QString checkpoint = readJson(runPath + QStringLiteral("/run.json"))
                                   .value(QStringLiteral("checkpoint"))
                                   .toObject()
                                   .value(QStringLiteral("path"))
                                   .toString();
    ASSERT_FALSE(checkpoint.isEmpty());
    const QString weights = checkpoint + QStringLiteral("/adapter.json");
    // Keeping the first 10 bytes leaves a file that exists but is cut off. A check that merely
    // looked for the file would accept it, so the engine has to examine the content.
    ASSERT_TRUE(writeFile(weights, readFile(weights).left(10)));
    // The recorded state still says interrupted, yet the resume is refused. The engine therefore
    // looks at the checkpoint when asked to resume and does not rely on the state alone.
    EXPECT_EQ(engine()
                  .request(QStringLiteral("run.resume"), resumeParams(runPath), resumeId())
                  .errorCode(),
        QStringLiteral("run.not_resumable"));

    const EngineReply recovered = recover(runPath);
    ASSERT_TRUE(recovered.isResult()) << recovered.errorCode().toStdString();
    EXPECT_EQ(
        recovered.result().value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
    // The reply must not offer a checkpoint that cannot be used. Recovery moves the run from
    // `interrupted` to `failed`, which tells a client to stop offering to resume it.
    EXPECT_FALSE(recovered.result().contains(QStringLiteral("checkpoint")));
    EXPECT_EQ(stateOf(engine(), runPath), QStringLiteral("failed"));
}

TEST_F(EngineJourneyTest, InterruptedRunResumesAfterItsProjectWasMoved)
{
    QString id;
    const auto started = startLongTraining(id);
    ASSERT_TRUE(started);
    // The folder name is what survives the move; the full path stops being valid. The new path is
    // put together below from the project's new runs folder and this name.
    const QString runName = QFileInfo(*started).fileName();
    engine().closeStdin();
    ASSERT_TRUE(engine().waitForExit(5000));

    // The project is moved after the engine has exited and before the next one starts, so no
    // process works in the folder while it changes place.
    ASSERT_TRUE(project.moveProject(QStringLiteral("moved-project")));
    ASSERT_TRUE(project.restartEngine().isEmpty());
    const QString runPath = project.runsFolder() + QLatin1Char('/') + runName;
    // The run's record holds a path to its checkpoint, written before the move. Resuming has to
    // find the checkpoint at the new place all the same, and no recovery is needed in between.
    const EngineReply resumed = engine().request(
        QStringLiteral("run.resume"), resumeParams(runPath), resumeId(), kTrainTimeoutMs);
    ASSERT_TRUE(resumed.isResult()) << resumed.errorCode().toStdString();
    EXPECT_EQ(stateOf(engine(), runPath), QStringLiteral("completed"));
}

// A case changes one parameter of a request that is otherwise in order, so the refusal and its
// code can be put down to that parameter.
struct RefusedTraining {
    const char *name;
    const char *key; // the parameter changed
    QJsonValue value; // its new value
    const char *code;
};

class RefusedTrainingTest : public EngineJourneyTest,
                            public ::testing::WithParamInterface<RefusedTraining> { };

void PrintTo(const RefusedTraining &c, std::ostream *os)
{
    *os << c.name;
}

TEST_P(RefusedTrainingTest, IsRefusedWithoutCreatingARun)
{
    // Configuring has to succeed first. Otherwise the training might be refused for its recipe,
    // and the case would pass or fail for the wrong reason.
    ASSERT_TRUE(project.configureTraining(10).isResult());
    QJsonObject params = project.trainParams();
    // `insert` replaces the value already stored under the key, so the request keeps its set of
    // parameters and differs in one value.
    params.insert(QString::fromLatin1(GetParam().key), GetParam().value);
    const EngineReply reply = engine().request(QStringLiteral("train.run"), params, trainId());
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QString::fromLatin1(GetParam().code));
    // The refusal has to come before a run folder is made, because a folder left behind would turn
    // up in the run history as a training that never began.
    EXPECT_TRUE(QDir(project.runsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

// The repeated letters give values of the right length and alphabet for a SHA-256 digest, which
// match nothing in the project. The cases thus reach the comparison with the real model or dataset
// and are not turned away for their form.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedTrainingTest,
    ::testing::Values(RefusedTraining { "OtherModel", "model_identity",
                          QJsonObject { { QStringLiteral("schema_version"), 1 },
                              { QStringLiteral("kind"), QStringLiteral("local") },
                              { QStringLiteral("content_sha256"), QString(64, QLatin1Char('a')) } },
                          "model.identity.mismatch" },
        RefusedTraining { "UnknownRevision", "dataset_revision", QString(64, QLatin1Char('b')),
            "dataset.revision_missing" },
        RefusedTraining { "MissingModelFolder", "model_cache", QStringLiteral("/nonexistent/model"),
            "model.cache_unavailable" }),
    [](const ::testing::TestParamInfo<RefusedTraining> &c) { return std::string(c.param.name); });

TEST_F(EngineJourneyTest, EveryRequestNamingAModelRefusesAMalformedIdentityTheSameWay)
{
    // A revision that names a branch, not a commit, is no identity the client accepts.
    QJsonObject malformed = defaultIdentity();
    malformed.insert(QStringLiteral("revision"), QStringLiteral("main"));
    const QString predictions
        = project.projectPath() + QStringLiteral("/.quorvane/predictions/x.jsonl");
    // An existing file is given wherever a request wants one. Its content does not matter, because
    // the identity is expected to be refused before the files are used.
    const QString file = project.manifest();
    const QList<std::pair<QString, QJsonObject>> requests {
        { QStringLiteral("train.run"), project.trainParams() },
        { QStringLiteral("predict.run"), project.predictParams(predictions, 16) },
        { QStringLiteral("compare"),
            { { QStringLiteral("baseline"), file }, { QStringLiteral("candidate"), file },
                { QStringLiteral("dataset_revision"), project.datasetRevision() } } },
        { QStringLiteral("compare.examples"),
            { { QStringLiteral("baseline"), file }, { QStringLiteral("candidate"), file },
                { QStringLiteral("baseline_predictions"), file },
                { QStringLiteral("candidate_predictions"), file },
                { QStringLiteral("dataset_revision"), project.datasetRevision() },
                { QStringLiteral("offset"), 0 } } },
        { QStringLiteral("package"),
            packageParams(project.runsFolder() + QStringLiteral("/none/adapter"), file) },
        { QStringLiteral("project.select-model"),
            { { QStringLiteral("manifest"), file },
                { QStringLiteral("expected_identity"), defaultIdentity() } } },
    };
    // The structured binding copies the pair, which is needed because the list is const and
    // `params` is changed. `insert` adds the identity or replaces the one already there.
    for (auto [operation, params] : requests) {
        params.insert(QStringLiteral("model_identity"), malformed);
        const EngineReply reply = engine().request(operation, params);
        EXPECT_EQ(reply.errorCode(), QStringLiteral("request.invalid_params"))
            << operation.toStdString();
        // The error code is shared by different parameter mistakes, so the details must name
        // `model_identity`. This also guards against a request being refused for another of its
        // parameters.
        EXPECT_EQ(reply.errorDetails().toObject().value(QStringLiteral("parameter")).toString(),
            QStringLiteral("model_identity"))
            << operation.toStdString();
    }
    // Of these requests, a training would leave a run folder and a prediction its output file.
    // Finding neither shows that the refusal came before the work.
    EXPECT_TRUE(entriesOf(project.runsFolder()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(predictions));
}

TEST_F(EngineJourneyTest, TrainingRefusesARecipeOutOfRangeInTheManifest)
{
    // "Retry" can replay a recipe the form would not allow; the engine checks it itself.
    QJsonObject manifest = readJson(project.manifest());
    // `value` and `toObject` hand out copies, so the changed parameters have to be put back into
    // the manifest before it is written.
    QJsonObject parameters = manifest.value(QStringLiteral("training_parameters")).toObject();
    // 5 is below what the engine accepts, while other tests train with 10. It is written straight
    // into the file because going through `configureTraining` would meet the same limit earlier.
    parameters.insert(QStringLiteral("max_iterations"), 5);
    manifest.insert(QStringLiteral("training_parameters"), parameters);
    ASSERT_TRUE(writeJson(project.manifest(), manifest));

    const EngineReply reply
        = engine().request(QStringLiteral("train.run"), project.trainParams(), trainId());
    // The code speaks of the configuration and not of the request's parameters, since the request
    // itself is well formed and the bad value is in the manifest.
    EXPECT_EQ(reply.errorCode(), QStringLiteral("config.invalid"));
    EXPECT_TRUE(QDir(project.runsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(EngineJourneyTest, TrainingAcceptsEveryBudgetConfigureStored)
{
    // Without a declared context the budgets have no upper limit; what configure took must
    // train.
    const int huge = 2000000000;
    // Both budgets are 2000000000. Each fits a signed 32-bit integer, but their sum of 4000000000
    // exceeds its maximum of 2147483647, so a training that adds them in that type would go wrong.
    ASSERT_TRUE(project.configureTraining(10, 1e-5, huge, huge).isResult());
    const EngineReply reply = engine().request(
        QStringLiteral("train.run"), project.trainParams(), trainId(), kTrainTimeoutMs);
    ASSERT_TRUE(reply.isResult()) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.result()
                  .value(QStringLiteral("run"))
                  .toObject()
                  .value(QStringLiteral("state"))
                  .toString(),
        QStringLiteral("completed"));
}

TEST_F(EngineJourneyTest, TrainingCutsExamplesToTheSequenceBudgetAndSaysSo)
{
    // The third argument is the sequence budget, here 3. It covers prompt and answer together, so
    // the sample examples have to be cut to fit.
    ASSERT_TRUE(project.configureTraining(10, 1e-4, 3).isResult());
    const EngineReply reply = engine().request(
        QStringLiteral("train.run"), project.trainParams(), trainId(), kTrainTimeoutMs);
    ASSERT_TRUE(reply.isResult()) << reply.errorCode().toStdString();
    const QString runPath = reply.result()
                                .value(QStringLiteral("run"))
                                .toObject()
                                .value(QStringLiteral("path"))
                                .toString();

    const QJsonArray entries = readJson(runPath + QStringLiteral("/adapter/adapter.json"))
                                   .value(QStringLiteral("entries"))
                                   .toArray();
    ASSERT_FALSE(entries.isEmpty());
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        // Prompt and answer are joined with a space so that the last word of one and the first of
        // the other are counted separately. A prompt of two words and an answer of one make 3 and
        // just fit.
        const QString text = entry.value(QStringLiteral("prompt")).toString() + QLatin1Char(' ')
            + entry.value(QStringLiteral("answer")).toString();
        // Empty parts are skipped, so an answer cut down to nothing does not add to the count
        // through the space that joins it.
        EXPECT_LE(
            text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size(), 3);
    }
    // One warning among the lines is enough. The `||` stops parsing once it is found, and the
    // empty piece after the last newline counts as an object without a warning.
    bool warned = false;
    for (const QByteArray &line : readFile(runPath + QStringLiteral("/metrics.jsonl")).split('\n'))
        warned
            = warned || QJsonDocument::fromJson(line).object().contains(QStringLiteral("warning"));
    EXPECT_TRUE(warned);
}

// ------------------------------------------------------------------- evaluation, compare

TEST_F(EngineJourneyTest, TrainedCandidateBeatsTheBaselineOnTheSampleData)
{
    const Evaluation baseline = evaluate(QStringLiteral("baseline"));
    ASSERT_FALSE(baseline.evaluationFile.isEmpty());
    // With the default recipe, as a first project would train.
    const QString runPath = trainRun(100);
    ASSERT_FALSE(runPath.isEmpty());
    const Evaluation candidate
        = evaluate(QStringLiteral("candidate"), runPath + QStringLiteral("/adapter"));
    ASSERT_FALSE(candidate.evaluationFile.isEmpty());

    // Pointers are used so that the loop looks at the two evaluations without copying them into
    // the list.
    for (const Evaluation *e : { &baseline, &candidate }) {
        const QJsonObject evaluation = readJson(e->evaluationFile);
        EXPECT_EQ(evaluation.value(QStringLiteral("dataset_revision")).toString(),
            project.datasetRevision());
        // The evaluation carries the digest of the predictions it was scored from. Recomputing it
        // from the file shows that the score and the evidence still belong together.
        EXPECT_EQ(evaluation.value(QStringLiteral("predictions"))
                      .toObject()
                      .value(QStringLiteral("sha256"))
                      .toString(),
            sha256(readFile(e->predictions)));
        for (auto it = e->metrics.begin(); it != e->metrics.end(); ++it) {
            // `records` is a count and may exceed 1; the other metrics are rates from 0 to 1. A
            // new metric with another range would need its own exception here.
            if (it.key() != QStringLiteral("records")) {
                EXPECT_GE(it.value().toDouble(), 0.0) << it.key().toStdString();
                EXPECT_LE(it.value().toDouble(), 1.0) << it.key().toStdString();
            }
        }
    }

    const EngineReply compared
        = engine().request(QStringLiteral("compare"), compareParams(baseline, candidate));
    ASSERT_TRUE(compared.isResult()) << compared.errorCode().toStdString();
    const QJsonObject result = compared.result();
    EXPECT_EQ(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("improved"));
    const QJsonObject delta = result.value(QStringLiteral("delta")).toObject();
    EXPECT_GT(delta.value(QStringLiteral("exact_match")).toDouble(), 0.0);
    EXPECT_GT(delta.value(QStringLiteral("token_f1")).toDouble(), 0.0);
    // Both evaluations cover the same test split, so their record counts must cancel out. A
    // difference would mean that the rates were taken over different examples.
    EXPECT_EQ(delta.value(QStringLiteral("records")).toDouble(), 0.0);
    // `QJsonObject` returns its keys in sorted order, which puts `exact_match` ahead of `records`
    // and `token_f1`. A new metric that sorts before it would take the first place and break this
    // check.
    const QStringList names = result.value(QStringLiteral("baseline")).toObject().keys();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.first(), QStringLiteral("exact_match")) << "the primary metric sorts first";
    for (const QString &name : names) {
        // The delta is the candidate minus the baseline, so 0.75 against 0.25 gives +0.5 and a
        // positive value means the candidate did better. Swapping the two would turn an
        // improvement into a regression.
        EXPECT_DOUBLE_EQ(delta.value(name).toDouble(),
            result.value(QStringLiteral("candidate")).toObject().value(name).toDouble()
                - result.value(QStringLiteral("baseline")).toObject().value(name).toDouble());
    }
    EXPECT_EQ(result.value(QStringLiteral("model_identity")).toObject(), defaultIdentity());

    // The outcome follows the deltas the way the application reads them.
    struct Pairing {
        const Evaluation *baseline;
        const Evaluation *candidate;
        const char *outcome;
    };
    // The same two evaluations in reverse must read as a regression, and one evaluation against
    // itself as unchanged. The three outcomes are thus covered without another training.
    for (const Pairing &pairing : { Pairing { &candidate, &baseline, "regression" },
             Pairing { &baseline, &baseline, "unchanged" } }) {
        const EngineReply reply = engine().request(
            QStringLiteral("compare"), compareParams(*pairing.baseline, *pairing.candidate));
        EXPECT_EQ(reply.result().value(QStringLiteral("outcome")).toString(),
            QLatin1String(pairing.outcome));
    }
}

TEST_F(EngineJourneyTest, ExamplePagesPairBothAnswersWithTheirMatch)
{
    const Evaluation baseline = evaluate(QStringLiteral("baseline"));
    const QString runPath = trainRun(60, nullptr, 1e-4);
    ASSERT_FALSE(runPath.isEmpty());
    const Evaluation candidate
        = evaluate(QStringLiteral("candidate"), runPath + QStringLiteral("/adapter"));
    ASSERT_FALSE(candidate.evaluationFile.isEmpty());
    // The number of scored records is also the number of pages the loop asks for, and the first
    // offset that is out of range. A total of 0 would let the loop pass without checking a thing.
    const qint64 total = baseline.metrics.value(QStringLiteral("records")).toInteger();
    ASSERT_GT(total, 0);

    const QJsonArray baselineRecords
        = readJson(baseline.evaluationFile).value(QStringLiteral("records")).toArray();
    const QJsonArray candidateRecords
        = readJson(candidate.evaluationFile).value(QStringLiteral("records")).toArray();
    int improved = 0;
    // One request is sent for each position and the first record of the page is examined. That
    // record must be the one at `offset`, which is why the scored records can be read with the
    // same index.
    for (qint64 offset = 0; offset < total; ++offset) {
        const EngineReply page = engine().request(
            QStringLiteral("compare.examples"), exampleParams(baseline, candidate, double(offset)));
        ASSERT_TRUE(page.isResult()) << offset << page.errorCode().toStdString();
        EXPECT_EQ(page.result().value(QStringLiteral("offset")).toInteger(), offset);
        EXPECT_EQ(page.result().value(QStringLiteral("total")).toInteger(), total);
        const QJsonObject record
            = page.result().value(QStringLiteral("records")).toArray().first().toObject();
        // `isString` is used because a missing text read with `toString` would look like an empty
        // answer, and an empty answer is a legitimate one.
        for (const char *key : { "reference", "expected", "baseline", "candidate" })
            EXPECT_TRUE(record.value(QLatin1String(key))
                            .toObject()
                            .value(QStringLiteral("text"))
                            .isString())
                << key;
        // The page agrees with the scored evidence.
        EXPECT_EQ(record.value(QStringLiteral("baseline_match")).toBool(),
            baselineRecords.at(offset).toObject().value(QStringLiteral("match")).toBool());
        EXPECT_EQ(record.value(QStringLiteral("candidate_match")).toBool(),
            candidateRecords.at(offset).toObject().value(QStringLiteral("match")).toBool());
        // Counts the examples the baseline missed and the candidate got right. At least one is
        // needed to show that the pages can present a difference and not just two equal answers.
        if (record.value(QStringLiteral("candidate_match")).toBool()
            && !record.value(QStringLiteral("baseline_match")).toBool())
            ++improved;
    }
    EXPECT_GT(improved, 0);

    struct BadPage {
        const char *name;
        QJsonObject params;
    };
    // The baseline evaluation is paired with the candidate's predictions. Both files are real, so
    // the engine has to notice that they do not belong together.
    QJsonObject swapped = exampleParams(baseline, candidate, 0);
    swapped.insert(QStringLiteral("baseline_predictions"), candidate.predictions);
    QJsonObject otherRevision = exampleParams(baseline, candidate, 0);
    otherRevision.insert(QStringLiteral("dataset_revision"), QString(64, QLatin1Char('c')));
    // Valid offsets run from 0 to `total` - 1: with 8 records, 7 is the last page and 8 is
    // refused. The fractional offset shows that a number is not simply rounded to a page.
    const BadPage bad[] = {
        { "negative offset", exampleParams(baseline, candidate, -1) },
        { "offset at total", exampleParams(baseline, candidate, double(total)) },
        { "fractional offset", exampleParams(baseline, candidate, 0.5) },
        { "predictions of the other evaluation", swapped },
        { "another dataset revision", otherRevision },
    };
    for (const BadPage &c : bad) {
        const EngineReply page = engine().request(QStringLiteral("compare.examples"), c.params);
        EXPECT_TRUE(page.isError()) << c.name;
    }
}

TEST_F(EngineJourneyTest, AnExampleHoldingALoneSurrogateReachesTheClientAsValidText)
{
    // A user's line may escape half of a surrogate pair; JSON readers take it, UTF-8 has no
    // form for it.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    for (const char *split : { "train", "valid", "test" }) {
        const QString name = QString::fromLatin1(split) + QStringLiteral(".jsonl");
        ASSERT_TRUE(
            QFile::copy(sampleDatasetFolder() + QLatin1Char('/') + name, data.filePath(name)));
    }
    QByteArray test = readFile(data.filePath(QStringLiteral("test.jsonl")));
    // Without a final newline the added record would run into the last one, and the file would
    // hold one broken line in place of two good ones.
    if (!test.endsWith('\n'))
        test += '\n';
    test += R"({"prompt":"Which sign is \ud800 here?","answer":"half \udc00 pair"})"
            "\n";
    ASSERT_TRUE(writeFile(data.filePath(QStringLiteral("test.jsonl")), test));
    ASSERT_EQ(project.useDataset(data.path()), QString());

    const Evaluation baseline = evaluate(QStringLiteral("baseline"));
    // Both evaluations measure the base model, since a page needs a pair and this test is about
    // text, not about improvement. No training is required.
    const Evaluation again = evaluate(QStringLiteral("candidate"));
    ASSERT_FALSE(baseline.evaluationFile.isEmpty());
    ASSERT_FALSE(again.evaluationFile.isEmpty());
    // The record was added at the end of the test split, so it is the last one scored. With 9
    // records its offset is 8.
    const qint64 last = baseline.metrics.value(QStringLiteral("records")).toInteger() - 1;
    const EngineReply page = engine().request(
        QStringLiteral("compare.examples"), exampleParams(baseline, again, double(last)));
    ASSERT_TRUE(page.isResult()) << page.errorCode().toStdString();
    const QJsonObject record
        = page.result().value(QStringLiteral("records")).toArray().first().toObject();
    // The lone half is replaced by U+FFFD, the Unicode replacement character, and the text around
    // it stays as it was. Dropping the character or cutting the text at it would fail the
    // comparison.
    const QString replacement(QChar(QChar::ReplacementCharacter));
    EXPECT_EQ(record.value(QStringLiteral("reference")).toObject().value(QStringLiteral("text")),
        QString(QStringLiteral("Which sign is ") + replacement + QStringLiteral(" here?")));
    EXPECT_EQ(record.value(QStringLiteral("expected")).toObject().value(QStringLiteral("text")),
        QString(QStringLiteral("half ") + replacement + QStringLiteral(" pair")));
    EXPECT_TRUE(engine().malformedLines().isEmpty());
}

TEST_F(EngineJourneyTest, CompareRefusesEvaluationsOfAnotherRevision)
{
    const Evaluation baseline = evaluate(QStringLiteral("baseline"));
    const Evaluation other = evaluate(QStringLiteral("baseline"));
    // An evaluation file edited to claim another revision no longer belongs with the other.
    QJsonObject evaluation = readJson(other.evaluationFile);
    // 64 repeated letters have the form of a real revision, so the comparison is refused because
    // the revisions differ and not because one is unreadable.
    evaluation.insert(QStringLiteral("dataset_revision"), QString(64, QLatin1Char('d')));
    ASSERT_TRUE(writeJson(other.evaluationFile, evaluation));

    const EngineReply compared
        = engine().request(QStringLiteral("compare"), compareParams(baseline, other));
    EXPECT_EQ(compared.errorCode(), QStringLiteral("compare.mismatch"));
}

TEST_F(EngineJourneyTest, PredictionsKeepToTheTokenBudgets)
{
    // The name contains a new UUID because a prediction refuses a destination that already exists.
    const QString destination = project.projectPath()
        + QStringLiteral("/.quorvane/predictions/baseline-") + lowerUuid()
        + QStringLiteral(".jsonl");
    // The second argument limits the answer, here to one token. The input limit is added
    // separately on the next line, so the test can tell the effects of the two apart.
    QJsonObject params = project.predictParams(destination, 1);
    params.insert(QStringLiteral("max_input_tokens"), 2);
    const EngineReply reply = engine().request(QStringLiteral("predict.run"), params);
    ASSERT_TRUE(reply.isResult()) << reply.errorCode().toStdString();
    EXPECT_EQ(reply.result().value(QStringLiteral("path")).toString(), destination);
    ASSERT_FALSE(reply.events.isEmpty());
    // The last event has to report as many completed records as the total. Otherwise a progress
    // display would stop short although the prediction is done.
    const QJsonObject last = reply.events.last().value(QStringLiteral("data")).toObject();
    EXPECT_EQ(last.value(QStringLiteral("completed")), last.value(QStringLiteral("total")));

    int lines = 0;
    for (const QByteArray &line : readFile(destination).split('\n')) {
        if (line.isEmpty())
            continue;
        ++lines;
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        const QString reference = record.value(QStringLiteral("reference")).toString();
        EXPECT_LE(record.value(QStringLiteral("response"))
                      .toString()
                      .split(QLatin1Char(' '), Qt::SkipEmptyParts)
                      .size(),
            1);
        // The flag must agree in both directions: a prompt of three words is over the limit of 2
        // and must be marked, one of two words must not be. `reference` has to hold the full
        // prompt for this to work, even when the model saw less of it.
        EXPECT_EQ(record.value(QStringLiteral("input_truncated")).toBool(),
            reference.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size()
                > 2);
    }
    EXPECT_EQ(lines, last.value(QStringLiteral("total")).toInteger());
    // The description lies beside the predictions under the same name plus `.meta.json`. It
    // records the budget used, without which the answers could not be told from ones made with
    // full prompts.
    const QJsonObject meta = readJson(destination + QStringLiteral(".meta.json"));
    EXPECT_EQ(meta.value(QStringLiteral("dataset_revision")).toString(), project.datasetRevision());
    EXPECT_EQ(meta.value(QStringLiteral("max_input_tokens")).toInteger(), 2);
}

TEST_F(EngineJourneyTest, PredictionNeverWritesOverAnExistingFile)
{
    const QString folder = project.projectPath() + QStringLiteral("/.quorvane/predictions");
    const QString destination
        = folder + QStringLiteral("/baseline-") + lowerUuid() + QStringLiteral(".jsonl");
    ASSERT_TRUE(writeFile(destination, "earlier evidence\n"));
    // The listing is taken after the existing file is written and before the request, so whatever
    // the refused prediction leaves behind shows up as a difference.
    const QStringList before = entriesOf(folder);

    const EngineReply reply
        = engine().request(QStringLiteral("predict.run"), project.predictParams(destination, 16));
    EXPECT_EQ(reply.errorCode(), QStringLiteral("io.exists"));
    EXPECT_EQ(readFile(destination), QByteArray("earlier evidence\n"));
    // Neither a description of the refused predictions nor a temporary file is left.
    EXPECT_EQ(entriesOf(folder), before);
}

TEST_F(EngineJourneyTest, PredictionRefusesAModelFolderHoldingAnotherModel)
{
    const QString other = project.projectPath() + QStringLiteral("/.quorvane/models/other");
    ASSERT_TRUE(QDir().mkpath(other));
    QJsonObject identity = defaultIdentity();
    // 40 repeated letters have the form of a commit id, so this identity is well formed and simply
    // belongs to another model. A malformed one would be refused earlier with a different code.
    identity.insert(QStringLiteral("revision"), QString(40, QLatin1Char('e')));
    // The folder contains just the note that says which model it holds. The refusal must therefore
    // come from reading that note, before the model itself is needed.
    ASSERT_TRUE(writeJson(other + QStringLiteral("/.qv-source.json"),
        QJsonObject { { QStringLiteral("source_identity"), identity } }));

    QJsonObject params = project.predictParams(project.projectPath()
            + QStringLiteral("/.quorvane/predictions/baseline-") + lowerUuid()
            + QStringLiteral(".jsonl"),
        16);
    // The request still asks for the project's own model and only the folder changes, so the
    // mismatch is between what was asked for and what the folder says it holds.
    params.insert(QStringLiteral("model_cache"), other);
    EXPECT_EQ(engine().request(QStringLiteral("predict.run"), params).errorCode(),
        QStringLiteral("model.identity.mismatch"));
}

// ---------------------------------------------------------------------------- packages

TEST_F(EngineJourneyTest, PackageHoldsTheAdapterEvidenceAndProvenance)
{
    const QString runPath = trainRun(20, nullptr, 1e-4);
    ASSERT_FALSE(runPath.isEmpty());
    const Evaluation candidate
        = evaluate(QStringLiteral("candidate"), runPath + QStringLiteral("/adapter"));
    ASSERT_FALSE(candidate.evaluationFile.isEmpty());

    const EngineReply reply = engine().request(QStringLiteral("package"),
        packageParams(runPath + QStringLiteral("/adapter"), candidate.evaluationFile));
    ASSERT_TRUE(reply.isResult()) << reply.errorCode().toStdString()
                                  << reply.errorMessage().toStdString();
    const QString package = reply.result().value(QStringLiteral("package")).toString();
    EXPECT_EQ(
        QFileInfo(package).absolutePath(), project.projectPath() + QStringLiteral("/exports"));
    // The set a receiver needs: the adapter with its configuration, the experiment, its
    // evaluation, a manifest, instructions and checksums. A file added to or dropped from the
    // package should be reflected here.
    for (const char *name : { "adapter/adapter.json", "adapter/adapter_config.json",
             "experiment.yaml", "evaluation.json", "package.json", "USAGE.md", "SHA256SUMS" })
        EXPECT_TRUE(QFileInfo(package + QLatin1Char('/') + QLatin1String(name)).isFile()) << name;
    EXPECT_EQ(readFile(package + QStringLiteral("/adapter/adapter.json")),
        readFile(runPath + QStringLiteral("/adapter/adapter.json")));
    // The evaluation names its files relative to the package; everything else is as recorded.
    QJsonObject evaluation = readJson(candidate.evaluationFile);
    const QString predictions = evaluation.value(QStringLiteral("predictions"))
                                    .toObject()
                                    .value(QStringLiteral("path"))
                                    .toString();
    // The recorded path must lie inside the project, as otherwise the rewriting to a bare file
    // name checked below would not show that the location was removed.
    ASSERT_TRUE(predictions.startsWith(project.projectPath()));
    // The expected evaluation is built from the recorded one by replacing two members. Comparing
    // the whole object afterwards shows that nothing else was added, lost or altered.
    evaluation.insert(QStringLiteral("predictions"),
        QJsonObject { { QStringLiteral("path"), QFileInfo(predictions).fileName() },
            { QStringLiteral("sha256"), sha256(readFile(predictions)) } });
    evaluation.insert(QStringLiteral("adapter"), QStringLiteral("./adapter"));
    EXPECT_EQ(readJson(package + QStringLiteral("/evaluation.json")), evaluation);
    // Nothing in the package shows where the sender keeps the project.
    QDirIterator packaged(package, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // The search includes hidden files and subfolders, since a path could just as well remain in a
    // file that a plain listing does not show.
    while (packaged.hasNext()) {
        const QString file = packaged.next();
        EXPECT_FALSE(readFile(file).contains(project.projectPath().toUtf8())) << file.toStdString();
    }

    const QJsonObject manifest = readJson(package + QStringLiteral("/package.json"));
    const QJsonObject provenance = manifest.value(QStringLiteral("provenance")).toObject();
    EXPECT_EQ(provenance.value(QStringLiteral("model_identity")).toObject(), defaultIdentity());
    EXPECT_EQ(
        provenance.value(QStringLiteral("dataset_revision")).toString(), project.datasetRevision());
    // The run's folder name doubles as its id, which lets someone with the package find the run it
    // came from without a path.
    EXPECT_EQ(provenance.value(QStringLiteral("run_id")).toString(), QFileInfo(runPath).fileName());
    EXPECT_EQ(provenance.value(QStringLiteral("evaluation_id")).toString(),
        readJson(candidate.evaluationFile).value(QStringLiteral("evaluation_id")).toString());
    const QJsonObject licenses = manifest.value(QStringLiteral("licenses")).toObject();
    EXPECT_EQ(
        licenses.value(QStringLiteral("base_model")).toString(), QStringLiteral("Apache-2.0"));
    // `isNull` also holds neither for a missing key nor for an empty string, so the manifest has
    // to say openly that the licence is not known. Copying the base model's licence would claim
    // too much.
    EXPECT_TRUE(licenses.value(QStringLiteral("adapter")).isNull())
        << "the base licence does not cover the adapter";
    EXPECT_TRUE(licenses.value(QStringLiteral("dataset")).isNull());
    // Every listed digest is the file's real digest.
    const QJsonArray files = manifest.value(QStringLiteral("files")).toArray();
    EXPECT_GE(files.size(), 5);
    for (const QJsonValue &value : files) {
        const QJsonObject entry = value.toObject();
        // The listed paths are relative to the package, so they stay valid wherever the folder is
        // copied to.
        const QByteArray bytes
            = readFile(package + QLatin1Char('/') + entry.value(QStringLiteral("path")).toString());
        EXPECT_EQ(entry.value(QStringLiteral("sha256")).toString(), sha256(bytes))
            << entry.value(QStringLiteral("path")).toString().toStdString();
        EXPECT_EQ(entry.value(QStringLiteral("bytes")).toInteger(), bytes.size());
    }
    // Said plainly, once in one sentence: the adapter holds the training examples, the package
    // goes only where they may, and no other runtime loads it.
    EXPECT_TRUE(manifest.value(QStringLiteral("training_data_notice"))
                    .toString()
                    .contains(QStringLiteral("share this package only where the training data "
                                             "may go")));
    const QString usage = QString::fromUtf8(readFile(package + QStringLiteral("/USAGE.md")));
    EXPECT_TRUE(usage.contains(QStringLiteral(
        "The adapter stores the training examples it learned (each prompt and answer, as text, "
        "in `adapter/adapter.json`) in the `qv-retrieval-adapter` format, which only the engine "
        "that trained it loads, so share this package only where the training data may go, and "
        "do not expect MLX-LM or any other runtime to run it.")))
        << usage.toStdString();
    // The instructions have to show how to run the base model and say plainly that this leaves the
    // adapter out, or a reader could take the base model's answers for the trained ones.
    EXPECT_TRUE(usage.contains(QStringLiteral("python -m mlx_lm generate")));
    EXPECT_TRUE(usage.contains(QStringLiteral("It does not load this package's adapter")));
    EXPECT_TRUE(usage.contains(QStringLiteral("--adapter-path ./adapter \\\n")));
    EXPECT_FALSE(usage.contains(QStringLiteral("The package does not include the dataset,")));

    // A second export is a new folder; nothing is overwritten.
    const EngineReply again = engine().request(QStringLiteral("package"),
        packageParams(runPath + QStringLiteral("/adapter"), candidate.evaluationFile));
    ASSERT_TRUE(again.isResult());
    // Both exports use the same adapter and evaluation, so the package folder's name cannot depend
    // on those alone.
    EXPECT_NE(again.result().value(QStringLiteral("package")).toString(), package);
}

TEST_F(EngineJourneyTest, PackageWithoutAnAdapterFailsAndPublishesNothing)
{
    const Evaluation baseline = evaluate(QStringLiteral("baseline"));
    // The adapter path has the usual form but names a run that was never made. The evaluation is a
    // real one, so the request gets past reading it or fails on the adapter, and in both cases
    // must publish nothing.
    const EngineReply reply = engine().request(QStringLiteral("package"),
        packageParams(project.runsFolder() + QStringLiteral("/run_") + lowerUuid()
                + QStringLiteral("/adapter"),
            baseline.evaluationFile));
    EXPECT_EQ(reply.errorCode(), QStringLiteral("package.failed"));
    // Hidden entries are listed too, so a package left half-built would be noticed. A folder that
    // does not exist gives an empty list, which is fine here.
    EXPECT_TRUE(QDir(project.projectPath() + QStringLiteral("/exports"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// An evaluation file as a user may pick it: a copy of a real one, changed.
struct ForgedEvaluation {
    // Besides labelling the case, the name becomes the folder of the forged file, and the error
    // message is searched for it. It has to be unique and usable as a folder name.
    const char *name;
    const char *code;
    // What the refusal says is wrong, beside the file's name.
    const char *says;
    // A `std::function` and not a plain pointer, because several cases capture paths and
    // evaluations made earlier in the test.
    std::function<void(QJsonObject &evaluation, const QString &folder)> forge;
};

// Replaces one metric and leaves the rest. `value` returns a copy, so the changed metrics must be
// inserted again for the evaluation to see them. The value may be of another type, which the tests
// use to send text for a number.
void setMetric(QJsonObject &evaluation, const char *name, const QJsonValue &value)
{
    QJsonObject metrics = evaluation.value(QStringLiteral("metrics")).toObject();
    metrics.insert(QLatin1String(name), value);
    evaluation.insert(QStringLiteral("metrics"), metrics);
}

// Points the evaluation at a copy of its predictions (and their description) that `edit`
// changes.
void usePredictionsCopy(QJsonObject &evaluation, const QString &folder,
    const std::function<void(QByteArray &, QJsonObject &)> &edit)
{
    QJsonObject predictions = evaluation.value(QStringLiteral("predictions")).toObject();
    const QString original = predictions.value(QStringLiteral("path")).toString();
    const QString copy = folder + QStringLiteral("/copied.jsonl");
    QByteArray bytes = readFile(original);
    QJsonObject meta = readJson(original + QStringLiteral(".meta.json"));
    // The edit works on the bytes and the description in memory, so the original files stay intact
    // for the cases that follow.
    edit(bytes, meta);
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ASSERT_TRUE(writeJson(copy + QStringLiteral(".meta.json"), meta));
    // Just the path is changed and the recorded digest stays. An edit of the bytes therefore no
    // longer matches it, while an edit of the description alone leaves the digest correct and
    // tests a different check.
    predictions.insert(QStringLiteral("path"), copy);
    evaluation.insert(QStringLiteral("predictions"), predictions);
}

TEST_F(EngineJourneyTest, PackageRefusesAnEvaluationThatDoesNotCertifyItsAdapter)
{
    const Evaluation baseline = evaluate(QStringLiteral("baseline"));
    const QString runPath = trainRun(20, nullptr, 1e-4);
    ASSERT_FALSE(runPath.isEmpty());
    const QString adapter = runPath + QStringLiteral("/adapter");
    const Evaluation candidate = evaluate(QStringLiteral("candidate"), adapter);
    ASSERT_FALSE(candidate.evaluationFile.isEmpty());
    // The same adapter, kept in another project.
    QTemporaryDir elsewhere;
    // The path lies outside the project and the files copied into it are identical, so an engine
    // that compared contents alone would take this for the adapter being packaged.
    const QString foreignAdapter = elsewhere.filePath(QStringLiteral("other/.quorvane/adapter"));
    ASSERT_TRUE(QDir().mkpath(foreignAdapter));
    for (const QString &name : QDir(adapter).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(
            adapter + QLatin1Char('/') + name, foreignAdapter + QLatin1Char('/') + name));
    const QString baselinePredictions = baseline.predictions;

    const std::vector<ForgedEvaluation> cases {
        { "TheBaselineItself", "package.evaluation_not_candidate", "measures the base model",
            [&](QJsonObject &e, const QString &) { e = readJson(baseline.evaluationFile); } },
        { "AdapterOfAnotherProject", "package.evaluation_mismatch", "another adapter",
            [&](QJsonObject &e, const QString &) {
                // The package request still names the project's own adapter. The mismatch comes
                // from the evaluation, which now claims to have measured the copy elsewhere.
                e.insert(QStringLiteral("adapter"), foreignAdapter);
            } },
        { "AdapterMissing", "package.evaluation_mismatch", "another adapter",
            [&](QJsonObject &e, const QString &) {
                // A path that leads nowhere is reported like a different adapter. The evaluation
                // cannot vouch for the one being packaged in either case.
                e.insert(QStringLiteral("adapter"), elsewhere.filePath(QStringLiteral("gone")));
            } },
        { "BaselinePredictionsUnderTheCandidateName", "package.evaluation_mismatch",
            "not generated with the adapter",
            [&](QJsonObject &e, const QString &) {
                // Path and digest are replaced together, so the digest is right for the file. What
                // gives the forgery away is that these predictions were made without the adapter.
                e.insert(QStringLiteral("predictions"),
                    QJsonObject { { QStringLiteral("path"), baselinePredictions },
                        { QStringLiteral("sha256"), sha256(readFile(baselinePredictions)) } });
            } },
        { "PredictionsChangedAfterScoring", "package.evaluation_mismatch", "has changed",
            [&](QJsonObject &e, const QString &folder) {
                usePredictionsCopy(e, folder, [](QByteArray &bytes, QJsonObject &) {
                    // `replace` changes all the matches, putting an `x` in front of the answers.
                    // It depends on the file being written without a space after the colon; with
                    // one, nothing would change and the case would package successfully.
                    bytes.replace("\"response\":\"", "\"response\":\"x");
                });
            } },
        { "PredictionsDescribedWithoutTheAdapter", "package.evaluation_mismatch",
            "not generated with the adapter",
            [&](QJsonObject &e, const QString &folder) {
                usePredictionsCopy(e, folder, [](QByteArray &, QJsonObject &meta) {
                    // The answers and their digest stay correct and the description now names no
                    // adapter, so the engine has to read the description and not stop at the
                    // digest.
                    meta.insert(QStringLiteral("adapter"), QJsonValue());
                });
            } },
        { "RateAboveOne", "evaluation.metrics_invalid", "exact_match as 1.5",
            [](QJsonObject &e, const QString &) { setMetric(e, "exact_match", 1.5); } },
        { "RateBelowZero", "evaluation.metrics_invalid", "token_f1 as -0.2",
            [](QJsonObject &e, const QString &) { setMetric(e, "token_f1", -0.2); } },
        { "FractionalRecordCount", "evaluation.metrics_invalid", "2.5 records",
            [](QJsonObject &e, const QString &) { setMetric(e, "records", 2.5); } },
        { "NegativeRecordCount", "evaluation.metrics_invalid", "-1 records",
            [](QJsonObject &e, const QString &) { setMetric(e, "records", -1); } },
        { "MetricThatIsNoNumber", "evaluation.metrics_invalid", "exact_match that is not a number",
            [](QJsonObject &e, const QString &) {
                // The text "1" would be a valid rate if it were converted. The engine has to
                // refuse it for its type.
                setMetric(e, "exact_match", QStringLiteral("1"));
            } },
        { "NoMetrics", "evaluation.metrics_invalid", "holds no metrics",
            [](QJsonObject &e, const QString &) { e.remove(QStringLiteral("metrics")); } },
    };
    for (const ForgedEvaluation &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder
            = project.projectPath() + QStringLiteral("/chosen/") + QLatin1String(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        // The forgery starts from a fresh reading of the real evaluation, so changes do not pile
        // up from one case to the next.
        QJsonObject evaluation = readJson(candidate.evaluationFile);
        c.forge(evaluation, folder);
        const QString file = folder + QStringLiteral("/evaluation.json");
        ASSERT_TRUE(writeJson(file, evaluation));

        const EngineReply reply
            = engine().request(QStringLiteral("package"), packageParams(adapter, file));
        EXPECT_EQ(reply.errorCode(), QLatin1String(c.code));
        // The message has to show the folder and the file name. Since the forged files are all
        // called `evaluation.json`, the folder is what tells the user which one was picked.
        EXPECT_TRUE(reply.errorMessage().contains(
            QLatin1String(c.name) + QStringLiteral("/evaluation.json")))
            << reply.errorMessage().toStdString();
        EXPECT_TRUE(reply.errorMessage().contains(QLatin1String(c.says)))
            << reply.errorMessage().toStdString();
        EXPECT_TRUE(reply.errorMessage().endsWith(QLatin1Char('.')));
        // Checked inside the loop so that a package published by mistake is traced to its case.
        // The export that is meant to succeed comes after the loop, because it would fill this
        // folder.
        EXPECT_TRUE(QDir(project.projectPath() + QStringLiteral("/exports"))
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty());
    }
    // The untouched candidate still packages.
    EXPECT_TRUE(
        engine()
            .request(QStringLiteral("package"), packageParams(adapter, candidate.evaluationFile))
            .isResult());
}

TEST_F(EngineJourneyTest, CompareRefusesMetricsOutOfTheirRange)
{
    const Evaluation baseline = evaluate(QStringLiteral("baseline"));
    struct Case {
        const char *metric;
        QJsonValue value;
        const char *says;
    };
    for (const Case &c : { Case { "exact_match", 1.5, "exact_match as 1.5" },
             Case { "token_f1", -0.2, "token_f1 as -0.2" }, Case { "records", -3, "-3 records" },
             Case { "records", 0.5, "0.5 records" } }) {
        SCOPED_TRACE(c.says);
        // The bad file is sent once as the candidate and once as the baseline, since checking one
        // side alone would let the other through.
        for (const bool asCandidate : { true, false }) {
            // Metric, value and side make the folder name unique, for example `exact_match1.5c`
            // for the candidate and `exact_match1.5b` for the baseline. The message is searched
            // for this name to see that it blames the right file.
            const QString folder = project.projectPath() + QStringLiteral("/chosen/")
                + QLatin1String(c.metric) + QString::number(c.value.toDouble())
                + (asCandidate ? QStringLiteral("c") : QStringLiteral("b"));
            ASSERT_TRUE(QDir().mkpath(folder));
            QJsonObject evaluation = readJson(baseline.evaluationFile);
            setMetric(evaluation, c.metric, c.value);
            // The copy keeps the baseline's predictions and changes just the evaluation file, so
            // the metrics are the one thing that sets the two sides apart.
            Evaluation forged = baseline;
            forged.evaluationFile = folder + QStringLiteral("/evaluation.json");
            ASSERT_TRUE(writeJson(forged.evaluationFile, evaluation));

            const EngineReply reply = engine().request(QStringLiteral("compare"),
                asCandidate ? compareParams(baseline, forged) : compareParams(forged, baseline));
            EXPECT_EQ(reply.errorCode(), QStringLiteral("evaluation.metrics_invalid"));
            EXPECT_TRUE(reply.errorMessage().contains(QFileInfo(folder).fileName()))
                << reply.errorMessage().toStdString();
            EXPECT_TRUE(reply.errorMessage().contains(QLatin1String(c.says)))
                << reply.errorMessage().toStdString();
        }
    }
    // Metrics at the very ends of their ranges are measurements like any other.
    const QString folder = project.projectPath() + QStringLiteral("/chosen/edges");
    ASSERT_TRUE(QDir().mkpath(folder));
    QJsonObject evaluation = readJson(baseline.evaluationFile);
    // The limits themselves are allowed: a rate of exactly 1, a rate of exactly 0 and a count of
    // 0. A check written with the wrong comparison would refuse one of them.
    setMetric(evaluation, "exact_match", 1);
    setMetric(evaluation, "token_f1", 0);
    setMetric(evaluation, "records", 0);
    Evaluation edges = baseline;
    edges.evaluationFile = folder + QStringLiteral("/evaluation.json");
    ASSERT_TRUE(writeJson(edges.evaluationFile, evaluation));
    const EngineReply accepted
        = engine().request(QStringLiteral("compare"), compareParams(baseline, edges));
    EXPECT_TRUE(accepted.isResult()) << accepted.errorMessage().toStdString();
}

TEST_F(EngineJourneyTest, RetiredDocumentExtractionIsRefused)
{
    // The request has its parameters filled in, so the expected code says that the operation is
    // not offered and not that something is missing from it.
    const EngineReply reply = engine().request(QStringLiteral("document.extract"),
        { { QStringLiteral("image"),
              QString(project.projectPath() + QStringLiteral("/receipt.png")) },
            { QStringLiteral("model_cache"), project.modelCache() },
            { QStringLiteral("output"),
                QString(project.projectPath() + QStringLiteral("/.quorvane/documents/")
                    + lowerUuid() + QStringLiteral(".json")) } });
    EXPECT_EQ(reply.errorCode(), QStringLiteral("operation.unsupported"));
}

// ------------------------------------------------------------------------- run history

TEST_F(EngineJourneyTest, RunHistoryListsNewestFirstAndCountsForeignEntries)
{
    QStringList created;
    for (int i = 0; i < 3; ++i) {
        const QString runPath = trainRun(10);
        ASSERT_FALSE(runPath.isEmpty());
        // Prepending puts the latest run first: runs A, B and C give C, B, A. This is the order
        // the history is expected to return, so the two lists can be compared by index.
        created.prepend(QFileInfo(runPath).fileName());
    }
    // Entries the history cannot show: a stray folder, a file, a run folder without its
    // record and a link to a real run.
    const QString runs = project.runsFolder();
    QDir().mkpath(runs + QStringLiteral("/notes"));
    // Opening for writing creates an empty file, and the temporary object closes it at the end of
    // the statement.
    QFile(runs + QStringLiteral("/README")).open(QIODevice::WriteOnly);
    // The name is that of a proper run, but the folder is empty. The history has to look for the
    // record inside and cannot go by the name.
    QDir().mkpath(runs + QStringLiteral("/run_") + lowerUuid());
    // The link has a proper name and leads to a complete record, so following it would list the
    // newest run twice.
    QFile::link(
        runs + QLatin1Char('/') + created.first(), runs + QStringLiteral("/run_") + lowerUuid());

    const EngineReply reply = engine().request(
        QStringLiteral("run.list"), { { QStringLiteral("project"), project.projectPath() } });
    ASSERT_TRUE(reply.isResult());
    // The four are the `notes` folder, the `README` file, the run folder without a record and the
    // link. They are counted and not silently dropped, so a client can say that something was left
    // out.
    EXPECT_EQ(reply.result().value(QStringLiteral("skipped")).toInteger(), 4);
    const QJsonArray records = reply.result().value(QStringLiteral("records")).toArray();
    ASSERT_EQ(records.size(), 3);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject record = records.at(i).toObject();
        EXPECT_EQ(record.value(QStringLiteral("run_id")).toString(), created.at(i));
        // The path has to be the one in the runs folder, ready to be used in later requests about
        // the run.
        EXPECT_EQ(record.value(QStringLiteral("path")).toString(),
            runs + QLatin1Char('/') + created.at(i));
        EXPECT_EQ(record.value(QStringLiteral("state")).toString(), QStringLiteral("completed"));
        // A missing or malformed time parses to an invalid `QDateTime`, so this covers both the
        // presence of the field and its ISO format with milliseconds.
        EXPECT_TRUE(QDateTime::fromString(
            record.value(QStringLiteral("updated_at")).toString(), Qt::ISODateWithMs)
                        .isValid());
    }
}

} // namespace
