/*
 * Checks the life of an operation record in the workspace store, first through the single steps
 * and then through the runner that joins them. beginOperation opens an active record and marks the
 * workspace as running, frames and phase changes update it, and finishOperation or recordFailure
 * closes it. Closing the record does not free the workspace; that is left to the caller, and
 * perform does it once the engine has answered. Many tests count repository saves relative to a
 * value read just before the step, because each step is expected to cost a fixed number of writes.
 */
#include "StoreTestSupport.h"
#include "workspace/OperationProgressMapper.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::test {
namespace {

// The store and the expected records share these texts, and they are compared in full, so any
// change of wording in the store has to be repeated here.
const QUrl projectURL = QUrl::fromLocalFile(u"/projects/demo"_s);
const QString generalSafety
    = u"Project evidence already committed to disk remains safe if the app closes."_s;
const QString downloadSafety
    = u"Keep the app open. Protocol v1 downloads cannot be cancelled and an incomplete cache will not pass preflight."_s;
const QString rerunSafety
    = u"The source files are unchanged. Closing the app may require this operation to be run again."_s;
// Expected for training and resume alone, the two operations whose text promises that a stored run
// can be recovered after closing.
const QString runSafety
    = u"Run state and checkpoints are stored in the project. If the app closes, reopen it and recover the interrupted run."_s;

// Each test gets a store loaded from a state with full evidence. The store is declared after the
// fixture, so its reference is dropped before the fixture with its engine, clock and repository
// goes away.
class OperationTest : public testing::Test {
protected:
    void SetUp() override { store = fixture.make(fullEvidenceState(), projectURL); }

    StoreFixture fixture;
    std::shared_ptr<WorkspaceStore> store;
};

// ---- Beginning an operation -------------------------------------------------------------------

struct BeginCase {
    WorkspaceOperation operation;
    QString phase;
    bool cancellable;
    QString closeSafety;
};

// The parameter comes in through WithParamInterface because OperationTest already derives from
// testing::Test. TestWithParam would bring in a second Test base.
class BeginOperation : public OperationTest, public testing::WithParamInterface<BeginCase> { };

TEST_P(BeginOperation, StartsAFreshActiveRecord)
{
    // Taken after loading, so writes made while the store was set up do not count.
    const std::size_t saves = fixture.repository->saveCount();
    const BeginCase &c = GetParam();

    store->beginOperation(c.operation);

    // The first begin on a newly loaded store gives generation 1.
    EXPECT_EQ(store->operationGeneration(), 1);
    EXPECT_EQ(store->execution(), WorkspaceExecution::running(c.operation));
    // The whole record is compared, so the fields not set here, such as the counts, the loss and
    // the end time, must come out at their defaults. That is how a value left over from an earlier
    // record would be noticed.
    OperationProgress expected;
    expected.operation = c.operation;
    expected.phase = c.phase;
    expected.cancellable = c.cancellable;
    expected.closeSafety = c.closeSafety;
    expected.status = OperationProgressStatus::active;
    expected.startedAt = fixtureTime();
    expected.lastUpdatedAt = fixtureTime();
    EXPECT_EQ(store->state().operationProgress, expected);
    EXPECT_EQ(fixture.repository->saveCount(), saves + 1);
    // No notice of its own.
    EXPECT_TRUE(store->activity().empty());
}

// Only the model probe, training and resume are cancellable. The cases have no name generator, so
// GoogleTest names them by position, and a case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(EveryOperation, BeginOperation,
    testing::Values(BeginCase { WorkspaceOperation::projectCreation, u"Creating project"_s, false,
                        generalSafety },
        BeginCase {
            WorkspaceOperation::dataInspection, u"Validating dataset"_s, false, generalSafety },
        BeginCase { WorkspaceOperation::modelDownload, u"Downloading pinned model"_s, false,
            downloadSafety },
        BeginCase {
            WorkspaceOperation::modelSelection, u"Inspecting model"_s, false, generalSafety },
        BeginCase { WorkspaceOperation::modelProbe, u"Testing compatibility on this computer"_s, true,
            generalSafety },
        BeginCase { WorkspaceOperation::documentModelDownload, u"Downloading visual model"_s, false,
            downloadSafety },
        BeginCase { WorkspaceOperation::documentExtraction, u"Extracting document fields"_s, false,
            rerunSafety },
        BeginCase {
            WorkspaceOperation::baseline, u"Preparing baseline inference"_s, false, rerunSafety },
        BeginCase { WorkspaceOperation::training, u"Preparing training"_s, true, runSafety },
        BeginCase { WorkspaceOperation::recovery, u"Recovering run state"_s, false, generalSafety },
        BeginCase { WorkspaceOperation::resume, u"Preparing resumed training"_s, true, runSafety },
        BeginCase { WorkspaceOperation::comparison, u"Comparing evidence"_s, false, generalSafety },
        BeginCase {
            WorkspaceOperation::export_, u"Building portable package"_s, false, generalSafety }));

// Only begins are counted: begin, finish, begin gives 2. The second begin is accepted although
// finishOperation has left the execution running, so the refusal of a busy workspace belongs to
// perform and not to beginOperation.
TEST_F(OperationTest, EveryBeginCountsAndReplacesTheLastRecord)
{
    store->beginOperation(WorkspaceOperation::baseline);
    store->finishOperation(OperationProgressStatus::failed);
    // The clock counts in milliseconds, so 1000 moves the new start one second past the fixture
    // time.
    fixture.clock->advance(1000);
    store->beginOperation(WorkspaceOperation::export_);
    EXPECT_EQ(store->operationGeneration(), 2);
    EXPECT_EQ(store->state().operationProgress->operation, WorkspaceOperation::export_);
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::active);
    EXPECT_EQ(store->state().operationProgress->startedAt, fixtureTime().addSecs(1));
}

// ---- Phases and finishing -----------------------------------------------------------------------

TEST_F(OperationTest, ANewPhaseResetsTheFiguresOnlyWhenAsked)
{
    // The metrics frame supplies the figures that the phase changes then keep or clear: step 5
    // becomes the completed count, total 10 the total, and train_loss 1.5 the latest loss.
    store->beginOperation(WorkspaceOperation::training);
    store->updateOperation(eventFrame(u"training.metrics"_s,
        JSONValue(JSONValue::Object {
            { u"step"_s, JSONValue(5) },
            { u"total"_s, JSONValue(10) },
            { u"values"_s, JSONValue(JSONValue::Object { { u"train_loss"_s, JSONValue(1.5) } }) },
        })));
    fixture.clock->advance(2000);
    std::size_t saves = fixture.repository->saveCount();

    store->updateOperationPhase(u"Evaluating candidate"_s, false);
    // A copy, so that the later reset cannot change what is compared here.
    const OperationProgress kept = *store->state().operationProgress;
    EXPECT_EQ(kept.phase, u"Evaluating candidate"_s);
    EXPECT_EQ(kept.completed, 5);
    EXPECT_EQ(kept.latestLoss, 1.5);
    EXPECT_EQ(kept.lastUpdatedAt, fixtureTime().addSecs(2));
    // Changing the phase while keeping the figures costs two writes, where a frame or a begin
    // costs one.
    EXPECT_EQ(fixture.repository->saveCount(), saves + 2);

    saves = fixture.repository->saveCount();
    store->updateOperationPhase(u"Scoring"_s, true);
    const OperationProgress reset = *store->state().operationProgress;
    EXPECT_FALSE(reset.completed);
    EXPECT_FALSE(reset.total);
    EXPECT_FALSE(reset.unit);
    EXPECT_FALSE(reset.latestLoss);
    EXPECT_FALSE(reset.iterationsPerSecond);
    EXPECT_FALSE(reset.peakMemoryGB);
    // Six writes more than the change that kept the figures, the same number as the six figures
    // checked above. Putting the reset into a single write would be sound behaviour but would
    // break this count.
    EXPECT_EQ(fixture.repository->saveCount(), saves + 8);
}

// Every case starts from a completed count of 12, so expectedCompleted shows whether finishing
// left the count alone or raised it to the total. An empty phase asks finishOperation to keep the
// phase that is there.
struct FinishCase {
    const char *name;
    std::optional<qint64> total;
    OperationProgressStatus startStatus;
    OperationProgressStatus finish;
    std::optional<QString> phase;
    std::optional<qint64> expectedCompleted;
    OperationProgressStatus expectedStatus;
    QString expectedPhase;
};

class FinishOperation : public OperationTest, public testing::WithParamInterface<FinishCase> { };

TEST_P(FinishOperation, EndsOnlyAnActiveRecord)
{
    const FinishCase &c = GetParam();
    store->beginOperation(WorkspaceOperation::baseline);
    // Writes the status straight into the state, past finishOperation. This yields a record that
    // is already failed but has no end time, so a second finish that wrongly went through would
    // show in endedAt.
    store->mutateStateField([&](PersistedWorkspace &state) {
        state.operationProgress->completed = 12;
        state.operationProgress->total = c.total;
        state.operationProgress->status = c.startStatus;
    });
    fixture.clock->advance(5000);
    // Copied after the begin, so the comparison at the end covers finishOperation alone.
    const WorkspaceNotice notice = store->notice();

    store->finishOperation(c.finish, c.phase);

    const OperationProgress &progress = *store->state().operationProgress;
    EXPECT_EQ(progress.completed, c.expectedCompleted);
    EXPECT_EQ(progress.status, c.expectedStatus);
    EXPECT_EQ(progress.phase, c.expectedPhase);
    if (c.startStatus == OperationProgressStatus::active) {
        // Five seconds after the start, from the advance of 5000 milliseconds. The end and the
        // last update are stamped with the same time.
        EXPECT_EQ(progress.endedAt, fixtureTime().addSecs(5));
        EXPECT_EQ(progress.lastUpdatedAt, fixtureTime().addSecs(5));
    } else {
        EXPECT_FALSE(progress.endedAt);
    }
    // Neither the execution nor the notice is its business.
    EXPECT_TRUE(store->execution().isRunning(WorkspaceOperation::baseline));
    EXPECT_EQ(store->notice(), notice);
}

// With a total of 40, completing raises the count from 12 to 40. Without a total there is nothing
// to raise it to and it stays at 12, and a failure keeps 12 even though the total is known. In the
// last case the record has already failed, so the later "complete" changes neither status, count
// nor phase.
INSTANTIATE_TEST_SUITE_P(Cases, FinishOperation,
    testing::Values(FinishCase { "CompleteFillsTheCount", 40, OperationProgressStatus::active,
                        OperationProgressStatus::complete, std::nullopt, 40,
                        OperationProgressStatus::complete, u"Preparing baseline inference"_s },
        FinishCase { "CompleteWithoutTotalKeepsTheCount", std::nullopt,
            OperationProgressStatus::active, OperationProgressStatus::complete, std::nullopt, 12,
            OperationProgressStatus::complete, u"Preparing baseline inference"_s },
        FinishCase { "FailedKeepsTheCount", 40, OperationProgressStatus::active,
            OperationProgressStatus::failed, u"Baseline failed"_s, 12,
            OperationProgressStatus::failed, u"Baseline failed"_s },
        FinishCase { "AFinishedRecordStaysAsItIs", 40, OperationProgressStatus::failed,
            OperationProgressStatus::complete, u"Baseline completed"_s, 12,
            OperationProgressStatus::failed, u"Preparing baseline inference"_s }),
    CaseName());

// The number of saves tells two kinds of idle frame apart. On an active record a frame that
// carries no event still costs a write, but on a finished record the frame is dropped before any
// write takes place.
TEST_F(OperationTest, FramesChangeOnlyAnActiveRecordAndSaveOncePerFrame)
{
    store->beginOperation(WorkspaceOperation::baseline);
    std::size_t saves = fixture.repository->saveCount();
    store->updateOperation(eventFrame(u"prediction.progress"_s,
        JSONValue(JSONValue::Object {
            { u"completed"_s, JSONValue(3) }, { u"total"_s, JSONValue(10) } })));
    EXPECT_EQ(store->state().operationProgress->completed, 3);
    EXPECT_EQ(fixture.repository->saveCount(), saves + 1);

    // A frame without an event changes nothing, but is still one write.
    ProtocolFrame result;
    result.type = u"result"_s;
    store->updateOperation(result);
    EXPECT_EQ(fixture.repository->saveCount(), saves + 2);

    store->finishOperation(OperationProgressStatus::complete);
    saves = fixture.repository->saveCount();
    // The copy is taken after finishing, so the comparison covers every field of the closed
    // record, its last update time included.
    const OperationProgress finished = *store->state().operationProgress;
    store->updateOperation(eventFrame(u"evaluation.started"_s));
    EXPECT_EQ(*store->state().operationProgress, finished);
    EXPECT_EQ(fixture.repository->saveCount(), saves);
}

// ---- Failure reporting ------------------------------------------------------------------------

struct FailureCase {
    const char *name;
    WorkspaceOperation running;
    std::function<EngineClientError()> error;
    bool withRunPath;
    OperationProgressStatus status;
    QString phase;
    WorkspaceNoticeKind kind;
    QString title;
    QString message;
    std::optional<QString> runState;
};

// Begins with a space because it is appended directly to the description of the error.
const QString reviewSuffix = u" Review the inputs and try again."_s;

// Does not build on OperationTest, because each case has to alter the stored state before the
// store is loaded.
class RecordFailure : public testing::TestWithParam<FailureCase> { };

TEST_P(RecordFailure, EndsTheRecordAndPostsTheNoticeForTheError)
{
    const FailureCase &c = GetParam();
    StoreFixture fixture;
    PersistedWorkspace stored = fullEvidenceState();
    if (!c.withRunPath)
        stored.activeRunPath.reset();
    // Starting every case at "running" makes the outcome readable: "cancelled" afterwards means
    // the failure wrote to the run, and "running" means it left the run alone.
    stored.activeRunState = u"running"_s;
    auto store = fixture.make(stored, projectURL);
    store->beginOperation(c.running);

    store->recordFailure(c.error(), title(c.running));

    const OperationProgress &progress = *store->state().operationProgress;
    EXPECT_EQ(progress.status, c.status);
    EXPECT_EQ(progress.phase, c.phase);
    // The notice is compared as a whole, so kind, title and message must all match. The extra
    // parentheses keep the commas of the braced list from being taken as separators between macro
    // arguments.
    EXPECT_EQ(store->notice(), (WorkspaceNotice { c.kind, c.title, c.message }));
    EXPECT_EQ(store->state().activeRunState, c.runState);
    // The caller returns the workspace to idle.
    EXPECT_TRUE(store->execution().isRunning(c.running));
}

// The outcome depends on the error, the operation and the run path together. An engine cancel
// marks the run only for training or resume with a run path; the same code on a baseline is an
// ordinary failure. An ended engine leaves training "interrupted" if a run path exists and
// "failed" if not. Known package and download codes get their own title and advice, while the rest
// use the error's description plus the suffix: "Stopped." with code execution.cancelled becomes
// "Stopped. [execution.cancelled] Review the inputs and try again."
INSTANTIATE_TEST_SUITE_P(Rules, RecordFailure,
    testing::Values(
        FailureCase { "CancelledTraining", WorkspaceOperation::training,
            [] { return protocolFailure(u"execution.cancelled"_s); }, true,
            OperationProgressStatus::cancelled, u"Training cancelled safely"_s,
            WorkspaceNoticeKind::warning, u"Training cancelled"_s,
            u"The run is safely marked cancelled. Existing project evidence is unchanged."_s,
            u"cancelled"_s },
        FailureCase { "CancelledResume", WorkspaceOperation::resume,
            [] { return protocolFailure(u"execution.cancelled"_s); }, true,
            OperationProgressStatus::cancelled, u"Training cancelled safely"_s,
            WorkspaceNoticeKind::warning, u"Training cancelled"_s,
            u"The run is safely marked cancelled. Existing project evidence is unchanged."_s,
            u"cancelled"_s },
        // Nothing was marked: no run of this operation existed, or the engine never saw it.
        FailureCase { "CancelledTrainingWithoutRun", WorkspaceOperation::training,
            [] { return protocolFailure(u"execution.cancelled"_s); }, false,
            OperationProgressStatus::cancelled, u"Training stopped before it started"_s,
            WorkspaceNoticeKind::warning, u"Training cancelled"_s,
            u"Training stopped before it started. The run is unchanged."_s, u"running"_s },
        FailureCase { "CancelledBeforeStarting", WorkspaceOperation::resume,
            [] { return EngineClientError::cancelledBeforeStarting(); }, true,
            OperationProgressStatus::cancelled, u"Training stopped before it started"_s,
            WorkspaceNoticeKind::warning, u"Training cancelled"_s,
            u"Training stopped before it started. The run is unchanged."_s, u"running"_s },
        FailureCase { "CancelledBaseline", WorkspaceOperation::baseline,
            [] { return protocolFailure(u"execution.cancelled"_s, u"Stopped."_s); }, true,
            OperationProgressStatus::failed, u"Baseline failed"_s, WorkspaceNoticeKind::error,
            u"Baseline failed"_s, u"Stopped. [execution.cancelled]"_s % reviewSuffix,
            u"running"_s },
        FailureCase { "EngineEndedDuringTraining", WorkspaceOperation::training,
            [] { return EngineClientError::processEnded(); }, true,
            OperationProgressStatus::interrupted, u"Engine stopped during training"_s,
            WorkspaceNoticeKind::warning, u"Training interrupted"_s,
            u"Saved run state is intact. Restart recovery, then resume only if Parvel validates a complete checkpoint."_s,
            u"running"_s },
        FailureCase { "EngineEndedDuringTrainingWithoutRun", WorkspaceOperation::training,
            [] { return EngineClientError::processEnded(); }, false,
            OperationProgressStatus::failed, u"Training failed"_s, WorkspaceNoticeKind::error,
            u"Training failed"_s, EngineClientError::processEnded().description() % reviewSuffix,
            u"running"_s },
        FailureCase { "EngineEndedDuringBaseline", WorkspaceOperation::baseline,
            [] { return EngineClientError::processEnded(); }, true, OperationProgressStatus::failed,
            u"Baseline failed"_s, WorkspaceNoticeKind::error, u"Baseline failed"_s,
            EngineClientError::processEnded().description() % reviewSuffix, u"running"_s },
        FailureCase { "DestinationUnavailable", WorkspaceOperation::export_,
            [] { return protocolFailure(u"package.destination_unavailable"_s); }, true,
            OperationProgressStatus::failed, u"Export failed"_s, WorkspaceNoticeKind::error,
            u"Export not created"_s,
            u"No partial package was published. Check the destination and choose Retry."_s,
            u"running"_s },
        FailureCase { "PackageFailed", WorkspaceOperation::export_,
            [] { return protocolFailure(u"package.failed"_s); }, true,
            OperationProgressStatus::failed, u"Export failed"_s, WorkspaceNoticeKind::error,
            u"Export not created"_s,
            u"No partial package was published. Check the destination and choose Retry."_s,
            u"running"_s },
        FailureCase { "PackageDisk", WorkspaceOperation::export_,
            [] { return protocolFailure(u"package.insufficient_disk"_s); }, true,
            OperationProgressStatus::failed, u"Export failed"_s, WorkspaceNoticeKind::error,
            u"Free space required"_s,
            u"No partial export was published. Free disk space, then choose Retry."_s,
            u"running"_s },
        FailureCase { "DownloadDisk", WorkspaceOperation::modelDownload,
            [] { return protocolFailure(u"model.download.insufficient_disk"_s); }, true,
            OperationProgressStatus::failed, u"Model download failed"_s, WorkspaceNoticeKind::error,
            u"Free space required"_s,
            u"The model cache was not changed. Free disk space, then choose Retry to start the verified download again."_s,
            u"running"_s },
        FailureCase { "DownloadFailed", WorkspaceOperation::modelDownload,
            [] { return protocolFailure(u"model.download.failed"_s); }, true,
            OperationProgressStatus::failed, u"Model download failed"_s, WorkspaceNoticeKind::error,
            u"Download interrupted"_s,
            u"The incomplete download was removed and the existing model cache is unchanged. Check the connection, then choose Retry."_s,
            u"running"_s },
        // Codes are whole texts: a longer code is an ordinary failure.
        FailureCase { "CodeWithSuffix", WorkspaceOperation::export_,
            [] { return protocolFailure(u"package.failed.partially"_s, u"Oops."_s); }, true,
            OperationProgressStatus::failed, u"Export failed"_s, WorkspaceNoticeKind::error,
            u"Export failed"_s, u"Oops. [package.failed.partially]"_s % reviewSuffix,
            u"running"_s },
        FailureCase { "InvalidFrame", WorkspaceOperation::comparison,
            [] { return EngineClientError::invalidFrame(u"missing summary"_s); }, true,
            OperationProgressStatus::failed, u"Comparison failed"_s, WorkspaceNoticeKind::error,
            u"Comparison failed"_s,
            u"The engine returned an invalid protocol frame: missing summary"_s % reviewSuffix,
            u"running"_s }),
    CaseName());

// ---- The common runner ------------------------------------------------------------------------

TEST_F(OperationTest, ABusyWorkspaceRefusesWithoutTouchingAnything)
{
    // Makes the workspace busy without involving the engine, so any request found later could only
    // come from the refused perform.
    store->beginOperation(WorkspaceOperation::baseline);
    const std::optional<OperationProgress> progress = store->state().operationProgress;
    bool completed = false;

    store->perform(u"data.inspect"_s, {}, std::nullopt, WorkspaceOperation::dataInspection,
        u"Inspecting…"_s, [&](const EngineResponse &) -> EngineResult<void> {
            completed = true;
            return {};
        });

    EXPECT_EQ(store->notice(),
        (WorkspaceNotice { WorkspaceNoticeKind::warning, u"Operation in progress"_s,
            u"Wait for the active engine operation or cancel it."_s }));
    // Still 1, so the refusal came before a second begin. Otherwise the record of the running
    // baseline would have been replaced.
    EXPECT_EQ(store->operationGeneration(), 1);
    EXPECT_EQ(store->state().operationProgress, progress);
    // The condition is never true, so this waits out its full time and gives a request that was
    // wrongly started the chance to show up before the checks below.
    waitUntil([] { return false; }, 20);
    EXPECT_TRUE(fixture.engine->requests().empty());
    EXPECT_FALSE(completed);
}

// The order matters because the completion stores the results while the record is still active. If
// the record were finished first, it would read as complete even when the completion then refused
// the reply.
TEST_F(OperationTest, ASuccessfulRequestRunsTheCompletionBeforeTheFinish)
{
    StoreTestEngine::Reply reply;
    // The progress frame leaves the count at 2 of 4. The final value of 4 therefore comes from the
    // successful finish and not from a frame.
    reply.events = { eventFrame(u"data.inspect.started"_s),
        eventFrame(u"prediction.progress"_s,
            JSONValue(JSONValue::Object {
                { u"completed"_s, JSONValue(2) }, { u"total"_s, JSONValue(4) } })) };
    reply.result = JSONValue(JSONValue::Object { { u"revision"_s, JSONValue(u"rev-2"_s) } });
    fixture.engine->queue(u"data.inspect"_s, reply);
    std::optional<OperationProgressStatus> statusInCompletion;
    std::optional<JSONValue> result;

    store->perform(u"data.inspect"_s, { { u"folder"_s, JSONValue(u"/data"_s) } }, std::nullopt,
        WorkspaceOperation::dataInspection, u"Inspecting the dataset…"_s,
        [&](const EngineResponse &response) -> EngineResult<void> {
            // Read inside the completion, since the status has already moved on to complete by the
            // time the test can look again.
            statusInCompletion = store->state().operationProgress->status;
            result = response.result;
            store->recordNotice(WorkspaceNoticeKind::success, u"Data Health complete"_s, u"ok"_s);
            return {};
        });
    ASSERT_TRUE(waitUntil([&] { return store->execution().isIdle(); }));

    EXPECT_EQ(statusInCompletion, OperationProgressStatus::active);
    EXPECT_EQ(result, reply.result.value());
    const OperationProgress &progress = *store->state().operationProgress;
    EXPECT_EQ(progress.status, OperationProgressStatus::complete);
    EXPECT_EQ(progress.phase, u"Data inspection completed"_s);
    EXPECT_EQ(progress.completed, 4);
    // The completion's notice is not replaced by the runner.
    EXPECT_EQ(store->notice().title, u"Data Health complete"_s);
    // The log holds the opening message, then the event names in the order they arrived, then the
    // message of the notice and not its title. The successful finish adds no entry of its own.
    const std::vector<QString> expectedActivity { u"Inspecting the dataset…"_s,
        u"data.inspect.started"_s, u"prediction.progress"_s, u"ok"_s };
    EXPECT_EQ(store->activity(), expectedActivity);
    ASSERT_EQ(fixture.engine->requests().size(), 1u);
    EXPECT_EQ(fixture.engine->requests().front().operation, u"data.inspect"_s);
    // A request started without an id reaches the engine without one; the runner does not make one
    // up.
    EXPECT_FALSE(fixture.engine->requests().front().requestID);
}

// Takes the failure through the whole runner: the error ends the record, the completion is
// skipped, and the execution still becomes idle so that the next operation can start.
TEST_F(OperationTest, AFailedRequestReportsAndReturnsToIdleWithoutTheCompletion)
{
    StoreTestEngine::Reply reply;
    reply.result = std::unexpected(protocolFailure(u"data.invalid"_s, u"Bad lines."_s));
    fixture.engine->queue(u"data.inspect"_s, reply);
    // A copy of the state, kept to show that the evidence from earlier operations outlives the
    // failure.
    const PersistedWorkspace before = store->state();
    bool completed = false;

    store->perform(u"data.inspect"_s, {}, std::nullopt, WorkspaceOperation::dataInspection,
        u"Inspecting…"_s, [&](const EngineResponse &) -> EngineResult<void> {
            completed = true;
            return {};
        });
    ASSERT_TRUE(waitUntil([&] { return store->execution().isIdle(); }));

    EXPECT_FALSE(completed);
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::failed);
    EXPECT_EQ(store->state().operationProgress->phase, u"Data inspection failed"_s);
    EXPECT_EQ(store->notice().title, u"Data inspection failed"_s);
    // Built from the engine's message, its code in brackets and the general advice.
    EXPECT_EQ(
        store->notice().message, u"Bad lines. [data.invalid] Review the inputs and try again."_s);
    EXPECT_EQ(store->state().baselineEvaluationPath, before.baselineEvaluationPath);
}

// Here the engine reports success and it is the completion that rejects the content. Its returned
// error must take the same path as an engine failure, so a completion reports a bad reply by
// returning the error and does not need to call recordFailure itself.
TEST_F(OperationTest, ACompletionThatRefusesTheReplyFailsTheOperationInTheRunner)
{
    StoreTestEngine::Reply reply;
    // A valid but empty object, so the request itself succeeds and the completion gets called.
    reply.result = JSONValue(JSONValue::Object {});
    fixture.engine->queue(u"data.inspect"_s, reply);
    const PersistedWorkspace before = store->state();

    store->perform(u"data.inspect"_s, {}, std::nullopt, WorkspaceOperation::dataInspection,
        u"Inspecting…"_s, [](const EngineResponse &) -> EngineResult<void> {
            return std::unexpected(EngineClientError::invalidFrame(u"no revision"_s));
        });
    ASSERT_TRUE(waitUntil([&] { return store->execution().isIdle(); }));

    // Failed, not completed: the runner's success finish must not follow the failure.
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::failed);
    EXPECT_EQ(store->state().operationProgress->phase, u"Data inspection failed"_s);
    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::error);
    EXPECT_EQ(store->notice().title, u"Data inspection failed"_s);
    // Only the beginning is compared, because the general advice follows the description.
    EXPECT_TRUE(store->notice().message.startsWith(
        u"The engine returned an invalid protocol frame: no revision"_s));
    EXPECT_EQ(store->state().datasetRevision, before.datasetRevision);
}

TEST(OperationRunner, ARequestWithAnIdCanBeStoppedWhileItRuns)
{
    StoreFixture fixture;
    StoreTestEngine::Reply reply;
    // A held reply keeps the operation running until release(), which gives the test time to look
    // at the state in between.
    reply.hold = true;
    fixture.engine->queue(u"run.resume"_s, reply);
    auto store = fixture.make(fullEvidenceState(), projectURL);

    // The last argument is an empty completion, which perform accepts when there is nothing to
    // store.
    store->perform(
        u"run.resume"_s, {}, u"resume-1"_s, WorkspaceOperation::resume, u"Resuming…"_s, {});
    ASSERT_TRUE(waitUntil([&] { return !fixture.engine->requests().empty(); }));
    // The execution carries the request id as well as the operation. The engine gets the same id,
    // so a stop can name the request that is running.
    EXPECT_EQ(
        store->execution(), WorkspaceExecution::running(WorkspaceOperation::resume, u"resume-1"_s));
    EXPECT_EQ(fixture.engine->requests().front().requestID, u"resume-1"_s);

    fixture.engine->release();
    ASSERT_TRUE(waitUntil([&] { return store->execution().isIdle(); }));
    // The id goes away with the operation, so an idle workspace has no request left to name.
    EXPECT_FALSE(store->execution().requestID());
}

// Closes the record while the engine is still working and then lets a progress frame and the
// successful reply come in. Neither may reopen or alter the record: the count does not become 9,
// and the runner's own finish does not turn "failed" into "complete".
TEST(OperationRunner, LateFramesOfAFinishedRecordAreOnlyLogged)
{
    StoreFixture fixture;
    StoreTestEngine::Reply reply;
    reply.hold = true;
    reply.lateEvents = { eventFrame(u"prediction.progress"_s,
        JSONValue(JSONValue::Object { { u"completed"_s, JSONValue(9) } })) };
    fixture.engine->queue(u"compare"_s, reply);
    auto store = fixture.make(fullEvidenceState(), projectURL);

    store->perform(
        u"compare"_s, {}, std::nullopt, WorkspaceOperation::comparison, u"Comparing…"_s, {});
    ASSERT_TRUE(waitUntil([&] { return !fixture.engine->requests().empty(); }));
    // Ends the record only. The execution stays running until the held reply is released, which is
    // what the wait for idle below relies on.
    store->finishOperation(OperationProgressStatus::failed, u"Stopped"_s);
    const OperationProgress finished = *store->state().operationProgress;
    fixture.engine->release();
    ASSERT_TRUE(waitUntil([&] { return store->execution().isIdle(); }));

    EXPECT_EQ(*store->state().operationProgress, finished);
    // The late event is the last entry, so it was logged even though the record ignored it.
    EXPECT_EQ(store->activity().back(), u"prediction.progress"_s);
}

// The failure occurs before a request can be sent, so no reply is queued. It must still end the
// record and return the workspace to idle, or every later operation would be refused as busy.
TEST(OperationRunner, AnEngineThatCannotStartFailsTheOperation)
{
    StoreFixture fixture;
    fixture.connectFailure = EngineClientError::executableMissing();
    auto store = fixture.make(fullEvidenceState(), projectURL);

    store->perform(
        u"compare"_s, {}, std::nullopt, WorkspaceOperation::comparison, u"Comparing…"_s, {});
    ASSERT_TRUE(waitUntil([&] { return store->execution().isIdle(); }));

    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::failed);
    EXPECT_EQ(store->notice().message,
        EngineClientError::executableMissing().description()
            % u" Review the inputs and try again."_s);
}

// Covers both sides of ownership. While a request is running, its task must keep the store alive
// even if nobody else does, and once it has ended nothing may hold on to the store. A handler that
// captured a strong reference could keep the store from ever being released, and the last wait
// would fail.
TEST(OperationRunner, TheRunningTaskKeepsItsStoreAndHandlersDoNot)
{
    StoreFixture fixture;
    StoreTestEngine::Reply reply;
    reply.hold = true;
    fixture.engine->queue(u"compare"_s, reply);
    auto store = fixture.make(fullEvidenceState(), projectURL);
    std::weak_ptr<WorkspaceStore> weak = store;

    store->perform(
        u"compare"_s, {}, std::nullopt, WorkspaceOperation::comparison, u"Comparing…"_s, {});
    // Drops the test's own reference while the request is under way. From here on only the running
    // task can keep the store alive, and the weak pointer observes it without adding an owner.
    store.reset();
    ASSERT_TRUE(waitUntil([&] { return !fixture.engine->requests().empty(); }));
    EXPECT_FALSE(weak.expired());

    fixture.engine->release();
    ASSERT_TRUE(waitUntil([&] { return weak.expired(); }));
    // The store is gone by now, so the result is read from the repository. This also shows that
    // the final status was saved before the store was released.
    EXPECT_EQ(
        fixture.repository->stored()->operationProgress->status, OperationProgressStatus::complete);
}

} // namespace
} // namespace parvel::test
