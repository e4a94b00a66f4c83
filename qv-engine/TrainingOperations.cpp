// Training runs: "train.run", "run.status", "run.recover", "run.resume" and "run.list".

#include "EngineCore.h"
#include "FileLock.h"
#include "ModelFolder.h"
#include "ProjectFiles.h"
#include "RunStore.h"
#include "TextModel.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>
#include <algorithm>

namespace qv {

namespace {

// The stand-in spends about this long on a whole run, whatever its iteration count, so the
// journey shows real progress without keeping anyone waiting.
constexpr qint64 kRunDurationMs = 4000;
// Bounds on the sleep per step. 100 iterations give 4000 / 100 = 40 ms, the ceiling, so shorter
// runs end sooner than the target. 2000 iterations give 2 ms, the floor, so longer runs take more
// time than the target.
constexpr qint64 kMinStepMs = 2;
constexpr qint64 kMaxStepMs = 40;
constexpr qint64 kMetricsIntervalMs = 250;
// A divisor for the checkpoint interval, not an exact count. 100 iterations save at 20, 40, 60 and
// 80, since the last step is left out; 7 iterations give an interval of 1 and save at steps 1 to
// 6.
constexpr int kCheckpointsPerRun = 5;

OperationError trainingFailed(const QString &message)
{
    return OperationError { QStringLiteral("training.failed"), message };
}


// Keeps the order of the split. Training visits examples in that order by step number, so a
// resumed run depends on getting the same list again.
QList<DatasetExample> scorableOnly(const QList<DatasetExample> &examples)
{
    QList<DatasetExample> out;
    for (const DatasetExample &example : examples) {
        if (example.scorable)
            out.append(example);
    }
    return out;
}

// The examples a run learns from and is measured on.
struct RunData {
    // Not empty once loadRunData has succeeded.
    QList<DatasetExample> train;
    QList<DatasetExample> lossSlice; // the records the reported loss is measured on
    QString lossSplit; // the split they come from
    // Counted before the slice is cut, so a metric can report, say, 50 records of 120.
    qsizetype lossOf = 0; // the scorable records of that split
};

// Both splits are verified before either is read, and the reads are given the result of that
// check. Any failure ends the load with no partial data returned.
Expected<RunData> loadRunData(const QString &manifest, const QString &revision)
{
    const auto verified
        = verifyRevision(manifest, revision, { QStringLiteral("train"), QStringLiteral("valid") });
    if (!verified)
        return std::unexpected(verified.error());
    auto train = readRevisionSplit(manifest, revision, QStringLiteral("train"), *verified);
    if (!train)
        return std::unexpected(train.error());
    auto valid = readRevisionSplit(manifest, revision, QStringLiteral("valid"), *verified);
    if (!valid)
        return std::unexpected(valid.error());
    RunData data;
    data.train = scorableOnly(*train);
    if (data.train.isEmpty())
        return std::unexpected(trainingFailed(
            QStringLiteral("The train split has no prompt and answer examples to learn from.")));
    // Loss needs answers to compare with; without scorable validation examples the train
    // split stands in.
    QList<DatasetExample> measured = scorableOnly(*valid);
    data.lossSplit = QStringLiteral("valid");
    if (measured.isEmpty()) {
        // The loss then measures how well the run recalls what it learns from; lossSplit is
        // switched too, so the metrics say where the number comes from.
        measured = data.train;
        data.lossSplit = QStringLiteral("train");
    }
    data.lossOf = measured.size();
    data.lossSlice = measured.mid(0, kLossRecords);
    return data;
}

// Ties the published adapter to the run, base model, dataset revision and recipe it came from, so
// that the folder can be understood without the run record.
QJsonObject adapterConfig(const RunRecord &record)
{
    return QJsonObject { { QStringLiteral("format"), QStringLiteral("qv-retrieval-adapter") },
        { QStringLiteral("format_version"), 1 }, { QStringLiteral("run_id"), record.runId },
        { QStringLiteral("base_model_identity"), record.modelIdentity },
        { QStringLiteral("dataset_revision"), record.datasetRevision },
        { QStringLiteral("recipe"), record.recipe.toJson() },
        { QStringLiteral("token_rule"), QStringLiteral("whitespace-separated words") } };
}

// Drives one stretch of training, from a given step to the end of the recipe, and keeps the saved
// record in line with it. It holds references to the context, the memory meter and the record, so
// those must outlive it. The caller's record is changed in place and holds the final state after
// run() returns.
class TrainingSession {
public:
    TrainingSession(OperationContext &context, OperationMemory &memory, RunStore store,
        RunRecord &record, RunData data)
        : m_context(context)
        , m_memory(memory)
        , m_store(std::move(store))
        , m_record(record)
        , m_data(std::move(data))
    {
    }

    // Runs iterations after `fromStep` up to the recipe's end and settles the run.
    OperationResult run(RetrievalAdapter adapter, qint64 fromStep)
    {
        const TrainingRecipe &recipe = m_record.recipe;
        const qint64 total = recipe.maxIterations;
        // The lower bound of 1 on the divisor guards against a division by zero.
        const qint64 stepMs
            = std::clamp(kRunDurationMs / std::max<qint64>(1, total), kMinStepMs, kMaxStepMs);
        // Integer division gives 0 for fewer than five iterations; raising it to 1 keeps the
        // modulo below valid.
        const qint64 checkpointEvery = std::max<qint64>(1, total / kCheckpointsPerRun);
        // The fields are set by position: the response limit first, then the prompt limit.
        const GenerationBudget budget { recipe.generationMaxTokens, recipe.maxSequenceLength };

        // The running state is saved before the first step, so an engine that dies while training
        // leaves a record that recovery can recognise as unfinished.
        if (auto moved = transition(kRunRunning); !moved)
            return fail(moved.error().message);

        QElapsedTimer clock;
        clock.start();
        // Starting one interval in the past makes the first step that gets this far report at
        // once: 0 - (-250) already meets the 250 ms limit.
        qint64 lastMetricsAt = -kMetricsIntervalMs;
        bool warnedCut = false;
        // Steps count from 1, and fromStep is the last one already learned: a run resumed from
        // checkpoint 40 continues with step 41.
        for (qint64 step = fromStep + 1; step <= total; ++step) {
            // Checked before learning, so the adapter holds exactly the first step - 1 steps and
            // that number can be recorded as done.
            if (auto stop = stopIfAsked(adapter, step - 1))
                return *stop;
            // The call to learnStep must stay on the left of the &&. With the flag first,
            // short-circuiting would skip the learning itself once the warning had been given.
            if (adapter.learnStep(m_data.train, step) && !warnedCut) {
                warnedCut = true;
                m_store.appendMetrics(QJsonObject { { QStringLiteral("step"), double(step) },
                    { QStringLiteral("warning"),
                        QStringLiteral("A training example was longer than max_sequence_length (%1 "
                                       "tokens) and was cut.")
                            .arg(recipe.maxSequenceLength) } });
            }
            if (!pace(stepMs))
                continue; // the stop is handled at the top of the next step

            // The last step gets no checkpoint here because the finished adapter is published
            // right after the loop.
            if (step % checkpointEvery == 0 && step < total) {
                if (auto saved = checkpoint(adapter, step); !saved)
                    return fail(saved.error().message);
            }
            // The interval runs from the end of the last measurement, so a slow measurement
            // never takes over the run.
            if (clock.elapsed() - lastMetricsAt >= kMetricsIntervalMs || step == total) {
                // The floor of one millisecond avoids dividing by zero on a very fast first step.
                // The clock starts with this session, so the rate counts steps since fromStep: at
                // step 60 of a run resumed at 40, two seconds give 10 per second.
                const double seconds = std::max<double>(1e-3, double(clock.elapsed()) / 1000.0);
                // The model only points at the adapter, so it answers with what has been learned
                // up to this step. Learning changes the adapter, so the first recall of a
                // measurement may have to rebuild its index.
                const TextModel model(&adapter);
                const QJsonObject values { { QStringLiteral("train_loss"),
                                               validationLoss(model, m_data.lossSlice, budget) },
                    { QStringLiteral("iterations_per_second"), double(step - fromStep) / seconds },
                    // In GB of 10^9 bytes, the unit its name and the application's label give.
                    { QStringLiteral("peak_memory_gb"), double(m_memory.peakBytes()) / 1e9 } };
                const QJsonObject lossOn { { QStringLiteral("split"), m_data.lossSplit },
                    { QStringLiteral("records"), double(m_data.lossSlice.size()) },
                    { QStringLiteral("of"), double(m_data.lossOf) },
                    { QStringLiteral("selection"), QStringLiteral("first") } };
                // Written to the run's metrics before the event goes out. The step number stored
                // here is what lets a resume drop entries recorded past its checkpoint.
                m_store.appendMetrics(QJsonObject { { QStringLiteral("step"), double(step) },
                    { QStringLiteral("total"), double(total) },
                    { QStringLiteral("values"), values }, { QStringLiteral("loss_on"), lossOn },
                    { QStringLiteral("at"), nowRfc3339() } });
                m_context.sendEvent(QStringLiteral("training.metrics"),
                    QJsonObject { { QStringLiteral("step"), double(step) },
                        { QStringLiteral("total"), double(total) },
                        { QStringLiteral("values"), values },
                        { QStringLiteral("loss_on"), lossOn } });
                // Read again after the measurement, not reused from the test above, so the
                // measuring time does not count towards the next interval.
                lastMetricsAt = clock.elapsed();
            }
        }
        // Catches a stop asked during the last step, which has no next pass of the loop to handle
        // it. On shutdown this can leave a checkpoint at the final step; resuming from it skips
        // the loop and goes straight to publishing.
        if (auto stop = stopIfAsked(adapter, total))
            return *stop;

        // Published before the state becomes completed, so a record saved as completed implies
        // that its adapter was written. The other order could leave a completed run without one.
        if (auto published = m_store.publishAdapter(adapter.toJson(), adapterConfig(m_record));
            !published)
            return fail(QStringLiteral("The trained adapter could not be saved."));
        m_record.step = total;
        if (auto moved = transition(kRunCompleted); !moved)
            return std::unexpected(trainingFailed(moved.error().message));
        return QJsonObject { { QStringLiteral("run"),
                                 QJsonObject { { QStringLiteral("run_id"), m_record.runId },
                                     { QStringLiteral("path"), m_store.path() },
                                     { QStringLiteral("state"), m_record.state },
                                     { QStringLiteral("adapter"), m_store.adapterPath() } } },
            { QStringLiteral("state"), m_record.state },
            { QStringLiteral("path"), m_store.path() } };
    }

    // The state changes in memory even when the save fails, but the event is sent only after a
    // successful save, so listeners do not hear of a state that is not on disk.
    Expected<void> transition(const char *state)
    {
        m_record.state = QString::fromLatin1(state);
        auto saved = m_store.save(m_record);
        if (saved)
            m_context.sendEvent(QStringLiteral("run.transition"),
                QJsonObject { { QStringLiteral("to"), m_record.state } });
        return saved;
    }

private:
    // Sleeps one step's worth in short slices; false when a stop was asked meanwhile.
    bool pace(qint64 ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            if (m_context.shouldStop())
                return false;
            QThread::msleep(std::min<qint64>(10, ms - timer.elapsed() + 1));
        }
        // Asks once more, because a stop may have arrived during the last sleep, after the check
        // inside the loop.
        return !m_context.shouldStop();
    }

    // Saves the record twice around the write: as checkpointing before it, then as running with
    // the new checkpoint named. The record therefore names a checkpoint only after its write has
    // succeeded. On an error the earlier checkpoint stays in the record and run() settles the run
    // as failed.
    Expected<void> checkpoint(const RetrievalAdapter &adapter, qint64 step)
    {
        if (auto moved = transition(kRunCheckpointing); !moved)
            return moved;
        auto written = m_store.writeCheckpoint(step, adapter.toJson());
        if (!written)
            return std::unexpected(written.error());
        m_record.checkpoint = *written;
        m_record.step = step;
        return transition(kRunRunning);
    }

    // Returns nothing when training should go on, otherwise the result run() must return, with the
    // run already settled. `done` must be the number of steps the adapter holds, as it becomes the
    // checkpoint's step.
    std::optional<OperationResult> stopIfAsked(const RetrievalAdapter &adapter, qint64 done)
    {
        // Cancelling is tested first, so it wins when the engine is shutting down as well. No
        // checkpoint is written here, and the cancelled state cannot be resumed.
        if (m_context.cancelRequested()) {
            m_record.step = done;
            transition(kRunCancelled);
            return std::unexpected(cancelledError());
        }
        if (m_context.terminating()) {
            // Shutting down: keep the work done so far, so the run can be resumed.
            // Even with no step done, a checkpoint is what makes the run resumable.
            if (!m_record.checkpoint || done > m_record.checkpoint->step) {
                // Reached only when there is work past the recorded checkpoint. If this write
                // fails, the older checkpoint stays recorded: with 47 steps done and a checkpoint
                // at 40, the run can still be resumed from 40 and repeats the last seven.
                if (auto written = m_store.writeCheckpoint(done, adapter.toJson()))
                    m_record.checkpoint = *written;
            }
            // This is the progress reached, which may be ahead of the checkpoint; resuming starts
            // from the checkpoint's own step.
            m_record.step = done;
            // "interrupted" promises a resume, so it needs a checkpoint that validates; without
            // one the run could neither resume nor be recovered.
            const auto complete = m_store.lastCompleteCheckpoint(m_record.recipe.maxIterations);
            if (!complete || !m_record.checkpoint || complete->step != m_record.checkpoint->step) {
                // Cleared before the failure is saved, so the failed record does not name a
                // checkpoint that cannot be used.
                m_record.checkpoint.reset();
                return fail(QStringLiteral(
                    "The engine stopped before the run could save a complete checkpoint."));
            }
            // Set and saved directly, not through transition(), so no "run.transition" event is
            // sent on this path; the caller learns of it from the error code.
            m_record.state = QString::fromLatin1(kRunInterrupted);
            m_store.save(m_record);
            return std::unexpected(OperationError { QStringLiteral("training.interrupted"),
                QStringLiteral("Training stopped because the engine is shutting down.") });
        }
        return std::nullopt;
    }

    // The reason is stored before the transition, so one save carries both the failed state and
    // its cause. The original reason is returned even if that save fails.
    OperationResult fail(const QString &reason)
    {
        m_record.failure = reason;
        transition(kRunFailed);
        return std::unexpected(trainingFailed(reason));
    }

    OperationContext &m_context;
    OperationMemory &m_memory; // from the start of the request, data loading included
    RunStore m_store;
    RunRecord &m_record;
    RunData m_data;
};

// Starts a new run. Parameters, manifest, recipe, data and model folder are all checked before the
// run folder is created, so a request refused for any of these leaves no run behind.
OperationResult trainRun(OperationContext &context)
{
    OperationMemory memory;
    ParamReader read(context.params());
    const QString manifestPath = read.path(QStringLiteral("manifest"));
    const QString modelCache = read.path(QStringLiteral("model_cache"));
    const QString runs = read.path(QStringLiteral("runs"));
    const QString revision = read.string(QStringLiteral("dataset_revision"));
    const QJsonObject identity = read.identity(QStringLiteral("model_identity"));
    // One check after all the reads is enough, since the reader keeps the error; none of the
    // values may be used before it.
    if (read.error())
        return std::unexpected(*read.error());

    auto manifest = readManifestPinning(manifestPath, identity);
    if (!manifest)
        return std::unexpected(manifest.error());
    auto recipe = TrainingRecipe::fromManifest(*manifest);
    if (!recipe)
        return std::unexpected(recipe.error());
    auto data = loadRunData(manifestPath, revision);
    if (!data)
        return std::unexpected(data.error());
    if (auto ok = checkModelFolder(modelCache, identity, stopCheck(context)); !ok)
        return std::unexpected(ok.error());
    // Loading and checking can take a while, so a stop asked meanwhile is handled here. No run
    // exists yet, which is why there is no state to settle.
    if (context.cancelRequested())
        return std::unexpected(cancelledError());
    if (context.terminating())
        return std::unexpected(OperationError { QStringLiteral("training.interrupted"),
            QStringLiteral("The engine is shutting down.") });

    RunRecord record;
    record.manifest = manifestPath;
    record.datasetRevision = revision;
    record.modelIdentity = identity;
    record.recipe = *recipe;
    const QString runsFolder = withoutTrailingSlashes(runs);
    FileLock runLock; // held until the run is settled and this request ends
    auto store = RunStore::create(runsFolder, record, runLock);
    if (!store)
        return std::unexpected(
            trainingFailed(QStringLiteral("The run folder could not be created.")));
    // Sent before the first step, so a client knows the run's path while training is still going
    // on and can ask for its status.
    context.sendEvent(QStringLiteral("training.run-created"),
        QJsonObject {
            { QStringLiteral("path"), store->path() }, { QStringLiteral("state"), record.state } });

    // The session works on this function's own record, lock and context, all of which live until
    // run() returns.
    TrainingSession session(context, memory, *store, record, std::move(*data));
    return session.run(RetrievalAdapter(recipe->learningRate, recipe->maxSequenceLength), 0);
}

// A snapshot read without the run's lock; an engine that is still training may change the saved
// record at any moment after.
struct LoadedRun {
    RunStore store;
    RunRecord record;
};

// The run a request names by "run_path", with its saved record.
Expected<LoadedRun> loadRunParam(const QJsonObject &params)
{
    // The store is built from the path before the error check, but nothing is loaded through it
    // until the check has passed.
    ParamReader read(params);
    const RunStore store(withoutTrailingSlashes(read.path(QStringLiteral("run_path"))));
    if (read.error())
        return std::unexpected(*read.error());
    auto record = store.load();
    if (!record)
        return std::unexpected(record.error());
    return LoadedRun { store, std::move(*record) };
}

QJsonObject statusResult(const RunStore &store, const RunRecord &record)
{
    QJsonObject result { { QStringLiteral("run_id"), record.runId },
        { QStringLiteral("path"), store.path() }, { QStringLiteral("state"), record.state },
        { QStringLiteral("updated_at"), record.updatedAt },
        { QStringLiteral("step"), double(record.step) },
        { QStringLiteral("total"), double(record.recipe.maxIterations) } };
    if (record.checkpoint)
        result.insert(QStringLiteral("checkpoint"), record.checkpoint->toJson());
    // Both tests are needed: an adapter folder may already exist while the record is not yet
    // completed, and a completed run may have lost its folder since.
    if (QFileInfo(store.adapterPath()).isDir() && record.state == QLatin1String(kRunCompleted))
        result.insert(QStringLiteral("adapter"), store.adapterPath());
    return result;
}

// The recorded state, not a liveness check: a run whose engine died stays as it was
// recorded until recovery settles it.
OperationResult runStatus(OperationContext &context)
{
    // Takes no lock, so the status can be read while another engine is training the run.
    auto run = loadRunParam(context.params());
    if (!run)
        return std::unexpected(run.error());
    return statusResult(run->store, run->record);
}

// The lock lasts as long as this value, so a caller must keep it alive for as long as it changes
// the run.
struct HeldRun {
    FileLock lock;
    RunRecord record;
};

// The run's lock with its record read under it, so what another engine settled before it let
// go is seen. Refused with "run.in_use" while another engine trains the run: it is alive, not
// stopped.
Expected<HeldRun> holdRun(const RunStore &store, const QString &inUse)
{
    FileLock lock = store.tryLock();
    if (lock.busy())
        return std::unexpected(OperationError { QStringLiteral("run.in_use"), inUse });
    // Done only with the lock in hand; without it, this could remove files that a training engine
    // is still writing.
    store.removeUnfinishedWrites();
    auto record = store.load();
    if (!record)
        return std::unexpected(record.error());
    return HeldRun { std::move(lock), std::move(*record) };
}

// Interrupted runs count too, because the checkpoint they rely on may have been damaged after the
// state was saved.
bool needsSettling(const RunRecord &record)
{
    return isUnsettledRunState(record.state) || record.state == QLatin1String(kRunInterrupted);
}

OperationResult runRecover(OperationContext &context)
{
    // Settles a run whose engine stopped: as interrupted when a complete checkpoint exists,
    // otherwise as failed. The first look is made without the lock, so a run that is already
    // settled is answered at once.
    auto run = loadRunParam(context.params());
    if (!run)
        return std::unexpected(run.error());
    const RunStore &store = run->store;
    if (!needsSettling(run->record))
        return statusResult(store, run->record);
    auto held = holdRun(store,
        QStringLiteral("Another engine is still training this run, so it was left as it is. "
                       "Recover it after that training has ended."));
    if (!held)
        return std::unexpected(held.error());
    RunRecord &record = held->record;
    // Tested again on the record read under the lock, as the other engine may have completed or
    // settled the run since the first look.
    if (!needsSettling(record))
        return statusResult(store, record);

    const bool interrupted = record.state == QLatin1String(kRunInterrupted);
    const auto checkpoint = store.lastCompleteCheckpoint(record.recipe.maxIterations);
    // An interrupted run stays as it is while the checkpoint it names still validates; when
    // that checkpoint was damaged since, it is settled again like an unfinished run.
    if (interrupted && checkpoint && record.checkpoint
        && checkpoint->step == record.checkpoint->step)
        return statusResult(store, record);
    // Progress is set back to what can be restored: a record at step 47 whose last complete
    // checkpoint is 40 becomes interrupted at step 40.
    if (checkpoint) {
        record.checkpoint = *checkpoint;
        record.step = checkpoint->step;
        record.state = QString::fromLatin1(kRunInterrupted);
    } else {
        // With nothing to restore, the run ends as failed, which runResume refuses.
        record.checkpoint.reset();
        record.state = QString::fromLatin1(kRunFailed);
        record.failure = QStringLiteral("The run stopped before it saved a complete checkpoint.");
    }
    if (auto saved = store.save(record); !saved)
        return std::unexpected(saved.error());
    return statusResult(store, record);
}

OperationResult runResume(OperationContext &context)
{
    // Continues an interrupted run from its checkpoint. Until the cancel check further down
    // nothing is saved to the record, so an error in the model, checkpoint or data leaves the run
    // interrupted and the request can be tried again.
    OperationMemory memory;
    ParamReader read(context.params());
    const QString runPath = read.path(QStringLiteral("run_path"));
    const QString modelCache = read.path(QStringLiteral("model_cache"));
    if (read.error())
        return std::unexpected(*read.error());
    const RunStore store(withoutTrailingSlashes(runPath));
    // Only tests that the run can be loaded; the copy worked on is the one holdRun reads under the
    // lock.
    if (auto exists = store.load(); !exists)
        return std::unexpected(exists.error());
    // Held for the whole resumed training, as the training that made the run held it.
    auto held = holdRun(store,
        QStringLiteral("Another engine is still training this run. Resume it after that "
                       "training has ended."));
    if (!held)
        return std::unexpected(held.error());
    RunRecord *record = &held->record;
    // A run still recorded as running after its engine died is refused here too; recovery must
    // first turn it into an interrupted one.
    if (record->state != QLatin1String(kRunInterrupted))
        return std::unexpected(OperationError { QStringLiteral("run.not_resumable"),
            QStringLiteral("Only an interrupted run with a complete checkpoint can be resumed.") });
    // Checked against the identity stored in the run, not one from the request, so training cannot
    // continue on a different base model.
    if (auto ok = checkModelFolder(modelCache, record->modelIdentity, stopCheck(context)); !ok)
        return std::unexpected(ok.error());

    // Resume only from a checkpoint that still validates and is the one recorded.
    const auto checkpoint = store.lastCompleteCheckpoint(record->recipe.maxIterations);
    if (!checkpoint || !record->checkpoint || checkpoint->step != record->checkpoint->step)
        return std::unexpected(OperationError { QStringLiteral("run.not_resumable"),
            QStringLiteral(
                "The run's checkpoint is missing or incomplete. Recover the run first.") });
    auto state = store.readCheckpointAdapter(*checkpoint);
    if (!state)
        return std::unexpected(state.error());
    auto adapter = RetrievalAdapter::fromJson(*state);
    if (!adapter)
        return std::unexpected(adapter.error());
    // A project folder that was moved still holds its runs under ".quorvane/runs"; its
    // manifest is then found beside them rather than where it was when training began.
    const QString besideRuns
        = QDir::cleanPath(store.path() + QStringLiteral("/../../../quorvane.yaml"));
    // A run at /p/.quorvane/runs/r1 gives /p/quorvane.yaml. A manifest found there takes
    // precedence over the recorded path even when that one still exists, and the new path is saved
    // with the session's first transition.
    if (QFileInfo(besideRuns).isFile())
        record->manifest = besideRuns;
    // Uses the recorded dataset revision, so the batches that follow the checkpoint come from the
    // same data as before.
    auto data = loadRunData(record->manifest, record->datasetRevision);
    if (!data)
        return std::unexpected(data.error());
    // Cancelling here settles the run for good. A shutdown needs no check of its own: the session
    // sees it before its first step and marks the run interrupted again, with the checkpoint it
    // already has.
    if (context.cancelRequested()) {
        record->state = QString::fromLatin1(kRunCancelled);
        store.save(*record);
        return std::unexpected(cancelledError());
    }

    // What the stopped segment recorded past its checkpoint is done again now.
    if (auto cut = store.cutMetricsAfter(checkpoint->step); !cut)
        return std::unexpected(cut.error());

    // The session updates this copy, so the final state below must be read from it and not from
    // the held record.
    RunRecord running = *record;
    TrainingSession session(context, memory, store, running, std::move(*data));
    auto result = session.run(std::move(*adapter), checkpoint->step);
    // The session has already settled the run, so its error is passed on unchanged.
    if (!result)
        return result;
    return QJsonObject { { QStringLiteral("state"), running.state },
        { QStringLiteral("run_id"), running.runId }, { QStringLiteral("path"), store.path() },
        { QStringLiteral("adapter"), store.adapterPath() } };
}

OperationResult runList(OperationContext &context)
{
    ParamReader read(context.params());
    const QString projectPath = withoutTrailingSlashes(read.path(QStringLiteral("project")));
    if (read.error())
        return std::unexpected(*read.error());
    // Paths are built from the project text as given, not from a resolved real path.
    const QString runsText = projectPath + QStringLiteral("/.quorvane/runs");

    // Keeps the time both as saved, for the answer, and parsed, for sorting.
    struct Listed {
        QString runId;
        QString state;
        QString updatedAt;
        QDateTime when;
    };
    QList<Listed> listed;
    // Counts entries that are not runs, runs that cannot be read and runs beyond the limit, so
    // that records plus skipped equals the entries found.
    qint64 skipped = 0;
    const QDir runs(runsText);
    // Hidden entries are the engine's own temporary folders, never runs.
    const QFileInfoList entries
        = runs.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        // The link test comes in addition to isDir(), which follows links and would accept one
        // that points to a folder.
        if (entry.isSymLink() || !entry.isDir() || !isRunId(name)) {
            ++skipped;
            continue;
        }
        auto record = RunStore(runsText + QLatin1Char('/') + name).load();
        // The saved id must match the folder name, so a run folder copied under another name is
        // not listed as a second run with the same id.
        if (!record || record->runId != name) {
            ++skipped;
            continue;
        }
        // Sorting needs the moment, not the text: 10:00+02:00 is earlier than 09:00Z although it
        // sorts later as a string.
        const QDateTime when = QDateTime::fromString(record->updatedAt, Qt::ISODateWithMs);
        if (!when.isValid()) {
            ++skipped;
            continue;
        }
        listed.append({ name, record->state, record->updatedAt, when });
    }
    // Newest first. Equal times fall back to the run id, which is unique within the folder, so the
    // order is the same on each call.
    std::sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) {
        if (a.when != b.when)
            return a.when > b.when;
        return a.runId < b.runId;
    });
    // Cut after sorting, so the oldest runs are the ones left out. Three stray files and two runs
    // over the limit give a skipped count of 5.
    if (listed.size() > kRunListLimit) {
        skipped += listed.size() - kRunListLimit;
        listed.resize(kRunListLimit);
    }
    QJsonArray records;
    for (const Listed &run : listed) {
        records.append(QJsonObject { { QStringLiteral("run_id"), run.runId },
            { QStringLiteral("state"), run.state },
            { QStringLiteral("path"), QString(runsText + QLatin1Char('/') + run.runId) },
            { QStringLiteral("updated_at"), run.updatedAt } });
    }
    return QJsonObject { { QStringLiteral("records"), records },
        { QStringLiteral("skipped"), double(skipped) } };
}

} // namespace

QV_ENGINE_OPERATION("train.run", trainRun);
QV_ENGINE_OPERATION("run.status", runStatus);
QV_ENGINE_OPERATION("run.recover", runRecover);
QV_ENGINE_OPERATION("run.resume", runResume);
QV_ENGINE_OPERATION("run.list", runList);

} // namespace qv
