/*
 * Drives runBaseline() against a scripted engine and checks what the store keeps, saves and tells
 * the user. A run sends predict.run and then eval.run, and its result reaches the state as the
 * predictions path and the evaluation evidence. Tests queue the replies, start the run and wait
 * until the execution is idle before they read the outcome; a held reply lets them look at the
 * state midway. Runs refused at the start need no wait, as their notice is there when the call
 * returns.
 */
#include "JourneyTestSupport.h"

#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::journey {
namespace {

// The test framework creates a new object for each test, so queued replies, recorded requests and
// saves do not carry over.
class BaselineTest : public ::testing::Test {
protected:
    JourneyFixture fixture;
};

// Both obstacles are present at once, so the notice shows which check comes first. Waiting for the
// other operation would not help a user whose model is unresolved.
TEST_F(BaselineTest, ModelWarningComesBeforeTheBusyWarning)
{
    PersistedWorkspace state = readyForBaseline();
    state.selectedModelIdentity.reset();
    state.selectedModelID = u"someone/unknown"_s;
    auto store = fixture.make(state);
    store->beginOperation(WorkspaceOperation::comparison);

    store->runBaseline();

    EXPECT_EQ(store->notice().title, u"Model selection required"_s);
}

// The dataset revision is missing as well, but the running operation is reported first.
TEST_F(BaselineTest, BusyWarningComesBeforeMissingPrerequisites)
{
    PersistedWorkspace state = readyForBaseline();
    state.datasetRevision.reset();
    auto store = fixture.make(state);
    store->beginOperation(WorkspaceOperation::comparison);

    store->runBaseline();

    EXPECT_EQ(store->notice().title, u"Operation in progress"_s);
    EXPECT_EQ(store->notice().message, u"Wait for the active engine operation to finish."_s);
}

TEST_F(BaselineTest, MissingModelFolderBlocksTheBaseline)
{
    PersistedWorkspace state = readyForBaseline();
    state.modelCachePath.reset();
    auto store = fixture.make(state);

    store->runBaseline();

    EXPECT_EQ(store->notice().title, u"Baseline blocked"_s);
    // The refusal happens before any engine work, including the configuration request.
    EXPECT_TRUE(fixture.engine->requests().empty());
}

TEST_F(BaselineTest, BaselineRecordsTheEvaluationAndTheReportedPredictions)
{
    // Starts with a finished comparison so that there is old evidence for the run to clear.
    auto store = fixture.make(compared());
    // The empty result is a filler: the real outcome is handed over at release, after the state
    // during the run has been checked.
    fixture.engine->queue(u"predict.run"_s, JourneyEngine::Reply { {}, object({}), true });

    store->runBaseline();
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"predict.run"_s); }));
    // Everything measured before is gone before the engine answers.
    EXPECT_FALSE(store->state().baselineEvaluationPath);
    EXPECT_FALSE(store->state().candidateEvaluationPath);
    // The comparison flag is reset to a stored false, while the paths are emptied.
    EXPECT_EQ(store->state().comparisonCompleted, false);
    // The clearing is saved too, not just made in memory, so a run cut short here leaves no old
    // baseline in the last saved state.
    EXPECT_FALSE(fixture.repository->saves().back().baselineEvaluationPath);

    // Must be queued before predict.run is released, because scoring follows it without another
    // pause for the test.
    fixture.engine->queueResult(u"eval.run"_s, evaluationResult(u"/p/eval-b2"_s, 0.4));
    // Moves away from the baseline page first, so that ending on Configure proves the finished run
    // changes the section.
    store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::project);
    // The engine reports another path than the one requested, which tells the two apart in the
    // checks below.
    fixture.engine->release(
        u"predict.run"_s, JSONValue(object({ { u"path"_s, JSONValue(u"/elsewhere/b.jsonl"_s) } })));
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    const JourneyEngine::Request *predict = fixture.engine->last(u"predict.run"_s);
    ASSERT_TRUE(predict);
    const QString destination = *JSONValue(predict->params).stringMember(u"destination"_s);
    // The 36 characters of hex digits and dashes are the text form of a UUID, which keeps the file
    // names of separate runs apart.
    EXPECT_TRUE(QRegularExpression(
        u"^/projects/demo/\\.quorvane/predictions/baseline-[0-9a-f-]{36}\\.jsonl$"_s)
                    .match(destination)
                    .hasMatch())
        << destination.toStdString();
    // A baseline measures the model without an adapter, so the parameter must be absent.
    EXPECT_FALSE(predict->params.contains(u"adapter"_s));

    const PersistedWorkspace &state = store->state();
    // The reported path wins over the requested destination.
    EXPECT_EQ(state.predictionsPath, u"/elsewhere/b.jsonl"_s);
    EXPECT_EQ(state.baselineEvaluationPath, u"/p/eval-b2/evaluation.json"_s);
    ASSERT_TRUE(state.baselineEvidence);
    EXPECT_EQ(state.selectedSection, WorkspaceSection::configure);
    EXPECT_EQ(state.operationProgress->phase, u"Baseline evidence saved"_s);
    EXPECT_EQ(store->notice().title, u"Baseline complete"_s);
}

TEST_F(BaselineTest, EachBaselineWritesAFreshPredictionsFile)
{
    auto store = fixture.make(readyForTraining());
    std::vector<QString> destinations;
    // The engine reports the same path both times, so only the requested destinations can differ.
    for (int run = 0; run < 2; ++run) {
        fixture.engine->queueResult(
            u"predict.run"_s, object({ { u"path"_s, JSONValue(u"/p/b.jsonl"_s) } }));
        fixture.engine->queueResult(u"eval.run"_s, evaluationResult(u"/p/eval-b"_s, 0.4));
        store->runBaseline();
        // The second run would be refused as busy if the first had not finished.
        ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
        ASSERT_EQ(store->notice().title, u"Baseline complete"_s);
        destinations.push_back(*JSONValue(fixture.engine->last(u"predict.run"_s)->params)
                                    .stringMember(u"destination"_s));
    }
    EXPECT_NE(destinations[0], destinations[1]);
}

TEST_F(BaselineTest, ABaselineWhoseEvidenceCannotBeSavedEndsOnTheSaveWarning)
{
    auto store = fixture.make(readyForBaseline());
    // Set after the store is built and before the run, so the saves made during the run fail while
    // the engine work succeeds.
    fixture.repository->setFailure(u"disk full"_s);
    fixture.engine->queueResult(
        u"predict.run"_s, object({ { u"path"_s, JSONValue(u"/p/b.jsonl"_s) } }));
    fixture.engine->queueResult(u"eval.run"_s, evaluationResult(u"/p/eval-b"_s, 0.4));

    store->runBaseline();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    // The evidence exists in memory only; the outcome must not read as kept.
    EXPECT_TRUE(store->state().baselineEvaluationPath);
    EXPECT_EQ(store->saveFailure(), WorkspaceSaveError { u"disk full"_s });
    // The save warning has to be the last notice; a later success notice would replace it and hide
    // the loss.
    EXPECT_EQ(store->notice(),
        (WorkspaceNotice { WorkspaceNoticeKind::warning, u"Workspace not saved"_s,
            u"The project state could not be saved: disk full"_s }));
    // The success line must be missing from the activity as well, not only from the notice.
    EXPECT_EQ(std::ranges::count(store->activity(),
                  u"Baseline inference and evaluation are frozen. Review Configure, then train."_s),
        0);
}

TEST_F(BaselineTest, EvaluationWithoutEvidenceFailsAndRecordsNoPredictions)
{
    auto store = fixture.make(readyForTraining());
    fixture.engine->queueResult(
        u"predict.run"_s, object({ { u"path"_s, JSONValue(u"/p/b.jsonl"_s) } }));
    // The evaluation succeeds as a request but names no evidence, so the store itself has to turn
    // the result into a failure.
    fixture.engine->queueResult(u"eval.run"_s, object({ { u"metrics"_s, object({}) } }));

    store->runBaseline();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    // Prediction had succeeded by then, yet its path is dropped: predictions are recorded together
    // with their evaluation or not at all.
    EXPECT_FALSE(store->state().predictionsPath);
    EXPECT_FALSE(store->state().baselineEvaluationPath);
    // A failed run does not move on to Configure as a successful one does.
    EXPECT_EQ(store->state().selectedSection, WorkspaceSection::train);
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::failed);
    EXPECT_EQ(store->notice().title, u"Baseline failed"_s);
    EXPECT_EQ(store->notice().message,
        u"The engine returned an invalid protocol frame: evaluation result omitted its "
        u"evidence path Review the inputs and try again."_s);
}

TEST_F(BaselineTest, ScoringPhaseClearsThePredictionCounts)
{
    auto store = fixture.make(readyForBaseline());
    // Reports 3 of 3 before replying, so there are counts that could wrongly remain in the next
    // phase.
    fixture.engine->queue(u"predict.run"_s,
        JourneyEngine::Reply {
            { event(u"prediction.progress"_s,
                object({ { u"completed"_s, JSONValue(3) }, { u"total"_s, JSONValue(3) } })) },
            object({ { u"path"_s, JSONValue(u"/p/b.jsonl"_s) } }), false });
    // Holding the evaluation freezes the run in its scoring phase, which would otherwise pass
    // unseen.
    fixture.engine->queue(
        u"eval.run"_s, JourneyEngine::Reply { {}, evaluationResult(u"/p/e"_s, 0.1), true });

    store->runBaseline();
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"eval.run"_s); }));

    // A reference into the live state, so it is read only while the evaluation is held and the run
    // cannot go on.
    const OperationProgress &progress = *store->state().operationProgress;
    EXPECT_EQ(progress.phase, u"Scoring generated answers"_s);
    EXPECT_FALSE(progress.completed);
    EXPECT_FALSE(progress.unit);
    EXPECT_EQ(store->activity().back(), u"prediction.progress"_s);
    // Lets the run finish before the fixture is destroyed, so no held request is left behind.
    fixture.engine->release(u"eval.run"_s);
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
}

struct InputBudgetCase {
    const char *name;
    std::optional<qint64> inputTokenLimit;
};

// The test framework finds this overload by argument type and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const InputBudgetCase &c, std::ostream *out)
{
    *out << c.name;
}

// Takes the parameter interface alone, since BaselineTest already derives from Test and
// TestWithParam would bring in a second copy of that base.
class BaselineInputBudgetTest : public BaselineTest,
                                public ::testing::WithParamInterface<InputBudgetCase> { };

TEST_P(BaselineInputBudgetTest, SavedInputBudgetReachesTheEngineAsItStands)
{
    PersistedWorkspace state = readyForBaseline();
    state.inputTokenLimit = GetParam().inputTokenLimit;
    // Fixed in both cases, so a missing input limit is shown not to disturb the response limit.
    state.generationTokenLimit = 128;
    auto store = fixture.make(state);
    fixture.engine->queueResult(
        u"predict.run"_s, object({ { u"path"_s, JSONValue(u"/p/b.jsonl"_s) } }));
    fixture.engine->queueResult(u"eval.run"_s, evaluationResult(u"/p/e"_s, 0.1));

    store->runBaseline();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    const JSONValue configure(fixture.engine->last(u"project.configure"_s)->params);
    const JSONValue predict(fixture.engine->last(u"predict.run"_s)->params);
    EXPECT_EQ(configure.integerMember(u"generation_max_tokens"_s), 128);
    EXPECT_EQ(predict.integerMember(u"max_tokens"_s), 128);
    if (GetParam().inputTokenLimit) {
        EXPECT_EQ(configure.integerMember(u"input_max_tokens"_s), GetParam().inputTokenLimit);
        EXPECT_EQ(predict.integerMember(u"max_input_tokens"_s), GetParam().inputTokenLimit);
    } else {
        // Without a limit the two requests differ. The configuration sends an explicit null,
        // whereas the prediction request omits the member. The member's presence is asserted first
        // because the next line dereferences it.
        ASSERT_TRUE(configure.member(u"input_max_tokens"_s));
        EXPECT_TRUE(configure.member(u"input_max_tokens"_s)->isNull());
        EXPECT_FALSE(predict.member(u"max_input_tokens"_s));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BaselineInputBudgetTest,
    ::testing::Values(InputBudgetCase { "None", std::nullopt }, InputBudgetCase { "Set", 300 }),
    CaseName());

} // namespace
} // namespace parvel::journey
