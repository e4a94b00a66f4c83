/*
 * Drives a workspace store through training, stopping, recovering and resuming a run, and checks
 * the requests it sends and the state, progress, notices and log it leaves. Each test scripts the
 * fixture's engine before it presses a button on the store, because a reply must be queued by the
 * time the store asks for it. A reply can be held, which lets a test look at the store midway
 * before it releases the request. Tests that hold a request release it before they end, so that
 * the store gets back to idle. The parameterized suites run one flow over a table of cases.
 */
#include "JourneyTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::journey {
namespace {

// The earlier run is run-1 and the run the scripted engine creates is run-2, so the recorded path
// alone tells which of the two an update has touched.
const QString project = u"/projects/demo"_s;
const QString previousRun = u"/projects/demo/.quorvane/runs/run-1"_s;
const QString newRun = u"/projects/demo/.quorvane/runs/run-2"_s;

class TrainingTest : public ::testing::Test {
protected:
    // A workspace ready to train whose earlier run is recorded in `runState`.
    std::shared_ptr<WorkspaceStore> storeWithRun(std::optional<QString> runState)
    {
        // The state is completed before the store is made, so the store starts with run-1 already
        // recorded. Passing no run state leaves the path set with no state beside it, which the
        // None case of RunFlagTest uses.
        PersistedWorkspace state = readyForTraining(project);
        state.activeRunPath = previousRun;
        state.activeRunState = std::move(runState);
        return fixture.make(state);
    }

    // A workspace ready to train whose earlier run is recorded as completed.
    std::shared_ptr<WorkspaceStore> trainingStore() { return storeWithRun(u"completed"_s); }

    // Scripts the two replies that follow a successful train.run or a completed run.resume: the
    // predictions path, then the evaluation. Without them the flow would have no candidate
    // evidence to save.
    void queueEvaluation()
    {
        fixture.engine->queueResult(
            u"predict.run"_s, object({ { u"path"_s, JSONValue(u"/p/candidate-9.jsonl"_s) } }));
        fixture.engine->queueResult(u"eval.run"_s, evaluationResult(u"/p/eval-c"_s, 0.75));
    }

    // train.run reports `events` and then waits for the test.
    void holdTraining(std::vector<ProtocolFrame> events)
    {
        // The last member of the reply holds it back until release() is called. The empty object
        // is a placeholder, as tests that use this helper pass the real outcome, a result or an
        // error, to release().
        fixture.engine->queue(
            u"train.run"_s, JourneyEngine::Reply { std::move(events), object({}), true });
    }

    // The event that ties a training to its run. Until it arrives the store still records run-1,
    // and several tests below differ only in whether this event is sent. Its state, "preparing",
    // is what the store then records.
    static ProtocolFrame runCreated(const QString &path)
    {
        return event(u"training.run-created"_s,
            object({ { u"path"_s, JSONValue(path) }, { u"state"_s, JSONValue(u"preparing"_s) } }));
    }

    // The path and state sit inside a "run" member here, whereas the replies to run.resume and
    // run.recover carry "state" at the top level.
    static JSONValue trainResult(const QString &path)
    {
        return object({ { u"run"_s,
            object(
                { { u"path"_s, JSONValue(path) }, { u"state"_s, JSONValue(u"completed"_s) } }) } });
    }

    // Waits for both sides: the engine must be holding the request, and the store must have
    // published its request ID. cancelTraining() refuses while there is no ID, so a stop pressed
    // after just one of the two could fail by timing.
    bool waitForTrainingRequest(const std::shared_ptr<WorkspaceStore> &store)
    {
        return waitFor([&] {
            return fixture.engine->isHeld(u"train.run"_s)
                && store->execution().requestID().has_value();
        });
    }

    // GoogleTest builds a new test object for each test, so queued replies, recorded requests and
    // cancellations never carry over from one test to the next.
    JourneyFixture fixture;
};

// The full path with nothing held: the engine names run-2, reports it running, returns it as
// completed, and the prediction and evaluation replies follow at once.
TEST_F(TrainingTest, SuccessfulTrainingRecordsRunAndCandidateEvidence)
{
    auto store = trainingStore();
    fixture.engine->queue(u"train.run"_s,
        JourneyEngine::Reply {
            { runCreated(newRun),
                event(u"run.transition"_s, object({ { u"to"_s, JSONValue(u"running"_s) } })) },
            trainResult(newRun), false });
    queueEvaluation();

    store->startTraining();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    const PersistedWorkspace &state = store->state();
    EXPECT_EQ(state.activeRunPath, newRun);
    EXPECT_EQ(state.activeRunState, u"completed"_s);
    EXPECT_EQ(state.candidatePredictionsPath, u"/p/candidate-9.jsonl"_s);
    // The evaluation reply names the folder /p/eval-c, and the store records the file inside it,
    // /p/eval-c/evaluation.json.
    EXPECT_EQ(state.candidateEvaluationPath, u"/p/eval-c/evaluation.json"_s);
    ASSERT_TRUE(state.candidateEvidence);
    EXPECT_EQ(state.selectedSection, WorkspaceSection::compare);
    ASSERT_TRUE(state.operationProgress);
    EXPECT_EQ(state.operationProgress->status, OperationProgressStatus::complete);
    EXPECT_EQ(state.operationProgress->phase, u"Candidate evidence saved"_s);
    EXPECT_EQ(store->notice().title, u"Training complete"_s);

    // project.configure is sent twice, once before the training and once before the candidate
    // evaluation. The order matters, since TrainingSendsValues picks a request by its occurrence.
    const std::vector<QString> expected { u"project.configure"_s, u"train.run"_s,
        u"project.configure"_s, u"predict.run"_s, u"eval.run"_s };
    EXPECT_EQ(fixture.engine->operations(), expected);
    const JourneyEngine::Request *train = fixture.engine->last(u"train.run"_s);
    ASSERT_TRUE(train && train->requestID);
    EXPECT_TRUE(train->requestID->startsWith(u"train-"_s));
    // Comparing the ID with its own lower-case form rejects any upper-case letter in it.
    EXPECT_EQ(*train->requestID, train->requestID->toLower());
    // "train-" takes 6 characters and 36 must follow it, so the whole ID has 42.
    EXPECT_EQ(train->requestID->size(), 6 + 36);
}

// Every recipe and budget value of the saved state, each distinct, and where it must arrive.
struct SentValueCase {
    const char *name;
    const char *operation;
    // Which request of that operation (0 = the first).
    std::size_t occurrence;
    const char *member;
    JSONValue expected;
};

class TrainingSendsValues : public TrainingTest,
                            public ::testing::WithParamInterface<SentValueCase> { };

TEST_P(TrainingSendsValues, ToTheirOwnMember)
{
    PersistedWorkspace state = readyForTraining(project);
    // Different numbers expose a mix-up between members. If the two token limits were swapped,
    // EvaluationInputBudget would find 55 where it expects 444.
    state.learningRate = 0.00031;
    state.iterations = 77;
    state.trainingSequenceLength = 333;
    state.generationTokenLimit = 55;
    state.inputTokenLimit = 444;
    auto store = fixture.make(state);
    // No run-created event is sent here, so the store can learn of run-2 only from the result. The
    // PredictionAdapter case, which expects run-2's adapter folder, therefore also covers that
    // route.
    fixture.engine->queueResult(u"train.run"_s, trainResult(newRun));
    queueEvaluation();

    store->startTraining();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    // The flow must have succeeded first. A training that failed early would never send the second
    // project.configure, and the case would then report a missing request rather than the real
    // cause.
    ASSERT_EQ(store->notice().title, u"Training complete"_s);

    const SentValueCase &c = GetParam();
    // Collects pointers into the engine's own record of requests. This is done after the store is
    // idle, when the flow sends nothing more.
    std::vector<const JourneyEngine::Request *> sent;
    for (const JourneyEngine::Request &request : fixture.engine->requests()) {
        if (request.operation == QString::fromLatin1(c.operation))
            sent.push_back(&request);
    }
    // Guards the index below: occurrence 1 needs at least two requests of that operation.
    ASSERT_GT(sent.size(), c.occurrence);
    const JSONValue::Object &params = sent[c.occurrence]->params;
    const auto found = params.find(QString::fromLatin1(c.member));
    // Stops the test before the iterator is dereferenced if the member is absent, and prints which
    // member was looked for.
    ASSERT_NE(found, params.end()) << c.member;
    EXPECT_EQ(found->second, c.expected) << found->second.toJsonBytes().toStdString();
}

// Occurrence 0 of project.configure belongs to the training and occurrence 1 to the candidate
// evaluation. The response budget of 55 is checked in both, while the input budget of 444 is
// checked in the second one and in predict.run, where the member is called max_input_tokens.
INSTANTIATE_TEST_SUITE_P(Members, TrainingSendsValues,
    ::testing::Values(
        SentValueCase { "LearningRate", "project.configure", 0, "learning_rate", JSONValue(0.00031) },
        SentValueCase { "Iterations", "project.configure", 0, "max_iterations", JSONValue(77) },
        SentValueCase { "SequenceLength", "project.configure", 0, "max_sequence_length",
            JSONValue(333) },
        SentValueCase { "TrainingResponseBudget", "project.configure", 0, "generation_max_tokens",
            JSONValue(55) },
        SentValueCase { "EvaluationResponseBudget", "project.configure", 1,
            "generation_max_tokens", JSONValue(55) },
        SentValueCase { "EvaluationInputBudget", "project.configure", 1, "input_max_tokens",
            JSONValue(444) },
        SentValueCase { "PredictionResponseBudget", "predict.run", 0, "max_tokens", JSONValue(55) },
        SentValueCase { "PredictionInputBudget", "predict.run", 0, "max_input_tokens",
            JSONValue(444) },
        SentValueCase { "PredictionAdapter", "predict.run", 0, "adapter",
            JSONValue(newRun + u"/adapter"_s) },
        SentValueCase { "TrainingDataset", "train.run", 0, "dataset_revision",
            JSONValue(u"rev-1"_s) },
        SentValueCase { "PredictionDataset", "predict.run", 0, "dataset_revision",
            JSONValue(u"rev-1"_s) },
        SentValueCase { "TrainingModelFolder", "train.run", 0, "model_cache",
            JSONValue(project + u"/.quorvane/models/alpha"_s) },
        SentValueCase { "PredictionModelFolder", "predict.run", 0, "model_cache",
            JSONValue(project + u"/.quorvane/models/alpha"_s) }),
    CaseName());

TEST_F(TrainingTest, EvaluatingTheAdapterStartsAFreshCountAndSaysSo)
{
    auto store = trainingStore();
    fixture.engine->queueResult(u"train.run"_s, trainResult(newRun));
    // Prediction reports 4 of 4 before it answers. That gives the progress a count which would
    // still be there during the evaluation if the store did not clear it.
    fixture.engine->queue(u"predict.run"_s,
        JourneyEngine::Reply {
            { event(u"prediction.progress"_s,
                object({ { u"completed"_s, JSONValue(4) }, { u"total"_s, JSONValue(4) } })) },
            object({ { u"path"_s, JSONValue(u"/p/candidate-9.jsonl"_s) } }), false });
    // This reply is held but already carries its result, so release() can later be called with the
    // operation alone.
    fixture.engine->queue(
        u"eval.run"_s, JourneyEngine::Reply { {}, evaluationResult(u"/p/eval-c"_s, 0.75), true });

    store->startTraining();
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"eval.run"_s); }));

    // A reference into the live state, so it has to be read before the evaluation is released and
    // the progress moves on.
    const OperationProgress &progress = *store->state().operationProgress;
    EXPECT_EQ(progress.phase, u"Evaluating the trained adapter"_s);
    EXPECT_FALSE(progress.completed);
    EXPECT_FALSE(progress.total);
    EXPECT_FALSE(progress.unit);
    EXPECT_FALSE(progress.cancellable);
    // The whole notice is compared, so a wrong kind fails as well as a wrong title or message.
    EXPECT_EQ(store->notice(),
        (WorkspaceNotice { WorkspaceNoticeKind::information, u"Workspace update"_s,
            u"Training completed. Evaluating the trained adapter…"_s }));
    // Both notices of the training are in the log, in order.
    const std::vector<QString> &log = store->activity();
    const auto started = std::ranges::find(log, u"Training started…"_s);
    const auto evaluating
        = std::ranges::find(log, u"Training completed. Evaluating the trained adapter…"_s);
    // Both searches must succeed before the positions are compared. If the second message were
    // missing, its iterator would be end(), and the order check below would pass anyway.
    ASSERT_NE(started, log.end());
    ASSERT_NE(evaluating, log.end());
    EXPECT_LT(started, evaluating);

    fixture.engine->release(u"eval.run"_s);
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    EXPECT_EQ(store->notice().title, u"Training complete"_s);
}

TEST_F(TrainingTest, BlockedTrainingKeepsTheCandidateAndSendsNothing)
{
    // The same state without its missing baseline does train, as the next test shows, so the
    // absent baseline evaluation is what blocks it here.
    PersistedWorkspace state = compared(project);
    state.baselineEvaluationPath.reset();
    auto store = fixture.make(state);
    // A copy, not a reference, so the check below compares with the value from before the press.
    const auto candidate = store->state().candidateEvaluationPath;

    store->startTraining();

    // Read without any wait: the refusal is complete when startTraining() returns, and no
    // operation was begun.
    EXPECT_EQ(store->notice().title, u"Training blocked"_s);
    EXPECT_EQ(store->state().candidateEvaluationPath, candidate);
    EXPECT_TRUE(fixture.engine->requests().empty());
    EXPECT_TRUE(store->execution().isIdle());
}

// Holding the very first request freezes the flow at its earliest visible point. What has been
// cleared by then was cleared without any answer from the engine.
TEST_F(TrainingTest, StartingClearsTheCandidateAndComparisonBeforeAnyEngineTraffic)
{
    auto store = fixture.make(compared(project));
    fixture.engine->queue(u"project.configure"_s, JourneyEngine::Reply { {}, object({}), true });

    store->startTraining();

    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"project.configure"_s); }));
    const PersistedWorkspace &state = store->state();
    EXPECT_FALSE(state.candidateEvaluationPath);
    EXPECT_FALSE(state.candidateEvidence);
    EXPECT_FALSE(state.candidatePredictionsPath);
    EXPECT_EQ(state.comparisonCompleted, false);
    EXPECT_FALSE(state.exportEvidence);
    // Only what depends on the candidate goes. The baseline evaluation stays, since the new
    // candidate is to be compared with it and training is blocked without it.
    EXPECT_TRUE(state.baselineEvaluationPath);
    // No stop while the recipe is being configured: there is no request to stop yet.
    EXPECT_FALSE(store->cancelTraining());
    // The press is refused with a notice and an empty return value, and the engine sees no
    // cancellation.
    EXPECT_EQ(store->notice().title, u"Cancellation unavailable"_s);
    EXPECT_TRUE(fixture.engine->cancelled.empty());
    fixture.engine->release(u"project.configure"_s, JSONValue(object({})));
    // The training runs on to its end (it fails: nothing names a run), so no task is left.
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
}

// Once train.run has ended, the rest of the operation has no request ID, so there is nothing a
// stop could name. The progress says the same through its cancellable flag, and the two must
// agree.
TEST_F(TrainingTest, CandidateEvaluationCannotBeStopped)
{
    auto store = trainingStore();
    fixture.engine->queueResult(u"train.run"_s, trainResult(newRun));
    fixture.engine->queue(u"predict.run"_s, JourneyEngine::Reply { {}, object({}), true });
    store->startTraining();
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"predict.run"_s); }));

    EXPECT_FALSE(store->execution().requestID());
    EXPECT_FALSE(store->state().operationProgress->cancellable);
    EXPECT_EQ(
        store->state().operationProgress->phase, u"Generating candidate evaluation answers"_s);
    EXPECT_FALSE(store->cancelTraining());
    EXPECT_EQ(store->notice().title, u"Cancellation unavailable"_s);
    EXPECT_TRUE(fixture.engine->cancelled.empty());

    // The error passed here takes the place of the empty object queued with the held reply.
    fixture.engine->release(
        u"predict.run"_s, std::unexpected(EngineClientError::invalidFrame(u"bad"_s)));
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    // The run the training made stays recorded, so it can be looked after.
    EXPECT_EQ(store->state().activeRunPath, newRun);
    // The operation covers the training and its evaluation, so a failed prediction fails all of
    // it, although train.run itself succeeded.
    EXPECT_EQ(store->notice().title, u"Training failed"_s);
}

// train.run and predict.run succeed and only the last step fails. The test looks at how that one
// failure is told and at what is kept from the steps before it.
TEST_F(TrainingTest, AFailedCandidateEvaluationEndsTheTrainingFailedOnce)
{
    auto store = trainingStore();
    fixture.engine->queue(u"train.run"_s,
        JourneyEngine::Reply { { runCreated(newRun) }, trainResult(newRun), false });
    fixture.engine->queueResult(
        u"predict.run"_s, object({ { u"path"_s, JSONValue(u"/p/candidate-9.jsonl"_s) } }));
    fixture.engine->queue(u"eval.run"_s,
        JourneyEngine::Reply {
            {}, std::unexpected(engineFailure(u"eval.failed"_s, u"No metrics."_s)), false });

    store->startTraining();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    // Failed, not completed: the training's own success must neither follow nor precede it.
    const OperationProgress &progress = *store->state().operationProgress;
    EXPECT_EQ(progress.status, OperationProgressStatus::failed);
    EXPECT_EQ(progress.phase, u"Training failed"_s);
    // The text is built from the engine's message, its error code in brackets and a closing
    // advice: "No metrics." and "eval.failed" give the sentence expected here.
    const QString failure = u"No metrics. [eval.failed] Review the inputs and try again."_s;
    EXPECT_EQ(store->notice(),
        (WorkspaceNotice { WorkspaceNoticeKind::error, u"Training failed"_s, failure }));
    const std::vector<QString> &log = store->activity();
    // The log keeps earlier notices that the current one has replaced. Counting there catches a
    // failure reported twice, or a success notice that was shown and then overwritten.
    EXPECT_EQ(std::ranges::count(log, failure), 1);
    EXPECT_EQ(std::ranges::count(log,
                  u"Training and candidate evaluation completed. Compare with the baseline."_s),
        0);
    // The run the training made stays recorded; no candidate evidence is.
    EXPECT_EQ(store->state().activeRunPath, newRun);
    // The run and its evaluation are recorded apart: the run is completed even though the
    // operation around it failed.
    EXPECT_EQ(store->state().activeRunState, u"completed"_s);
    EXPECT_FALSE(store->state().candidateEvaluationPath);
    EXPECT_FALSE(store->state().candidateEvidence);
    EXPECT_NE(store->state().selectedSection, WorkspaceSection::compare);
}

TEST_F(TrainingTest, TheRunningTrainingKeepsItsStoreUntilItEnds)
{
    auto store = trainingStore();
    holdTraining({ runCreated(newRun) });
    queueEvaluation();
    store->startTraining();
    ASSERT_TRUE(waitForTrainingRequest(store));
    const std::weak_ptr<WorkspaceStore> weak = store;
    // Drops the only strong pointer the test has. The store living on means that the running
    // operation holds one of its own.
    store.reset();
    EXPECT_FALSE(weak.expired());

    // The training goes on through its candidate evaluation, then lets the store go.
    fixture.engine->release(u"train.run"_s, trainResult(newRun));
    // Idleness cannot be asked of a store that may be gone, so the end is seen through the weak
    // pointer, and the outcome is then read from what the repository saved.
    ASSERT_TRUE(waitFor([&] { return weak.expired(); }));
    const std::optional<PersistedWorkspace> &saved = fixture.repository->stored();
    ASSERT_TRUE(saved && saved->operationProgress);
    EXPECT_EQ(saved->operationProgress->status, OperationProgressStatus::complete);
    EXPECT_EQ(saved->operationProgress->phase, u"Candidate evidence saved"_s);
    EXPECT_EQ(saved->candidateEvaluationPath, u"/p/eval-c/evaluation.json"_s);
}

TEST_F(TrainingTest, SecondPressWhileTheStopIsBeingSentSendsNothing)
{
    auto store = trainingStore();
    holdTraining({ runCreated(newRun) });
    // Keeps the stop itself in flight, separately from the held train.run. This opens the short
    // time between the first press and its delivery in which the second press falls.
    fixture.engine->holdCancellation = true;
    store->startTraining();
    ASSERT_TRUE(waitForTrainingRequest(store));

    // The returned task is kept here so that its presence can be tested by name. Other tests drop
    // it at the end of the statement, and the stop is still carried through.
    std::optional<QCoro::Task<>> first = store->cancelTraining();
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isCancellationHeld(); }));
    const WorkspaceNotice before = store->notice();
    // This press is turned down silently. The notice must stay as it was, unlike the refusal
    // during configuring or evaluation, which sets "Cancellation unavailable".
    EXPECT_FALSE(store->cancelTraining());
    EXPECT_EQ(store->notice(), before);

    fixture.engine->releaseCancellation();
    // The run state changes to "cancellation-requested" after the stop is let through, and becomes
    // "cancelled" further down, when train.run ends with the code execution.cancelled.
    ASSERT_TRUE(
        waitFor([&] { return store->state().activeRunState == u"cancellation-requested"_s; }));
    EXPECT_EQ(fixture.engine->cancelled.size(), 1u);
    EXPECT_EQ(store->state().operationProgress->phase, u"Stopping safely"_s);

    fixture.engine->release(
        u"train.run"_s, std::unexpected(engineFailure(u"execution.cancelled"_s)));
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    EXPECT_EQ(store->state().activeRunPath, newRun);
    EXPECT_EQ(store->state().activeRunState, u"cancelled"_s);
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::cancelled);
    EXPECT_EQ(store->notice().title, u"Training cancelled"_s);
}

// With no run-created event the recorded run is still run-1, which this training does not own.
// Neither the stop request nor the cancelled ending may write a state to it.
TEST_F(TrainingTest, StopBeforeTheNewRunExistsLeavesThePreviousRunAsItWas)
{
    auto store = trainingStore();
    holdTraining({});
    store->startTraining();
    ASSERT_TRUE(waitForTrainingRequest(store));

    ASSERT_TRUE(store->cancelTraining());
    // The progress phase is awaited because the run state, which other tests wait on, must not
    // change in this case.
    ASSERT_TRUE(
        waitFor([&] { return store->state().operationProgress->phase == u"Stopping safely"_s; }));
    EXPECT_EQ(store->state().activeRunState, u"completed"_s);

    fixture.engine->release(
        u"train.run"_s, std::unexpected(engineFailure(u"execution.cancelled"_s)));
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    EXPECT_EQ(store->state().activeRunPath, previousRun);
    EXPECT_EQ(store->state().activeRunState, u"completed"_s);
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::cancelled);
    EXPECT_EQ(store->notice().message, u"Training stopped before it started. The run is unchanged."_s);
}

// Pairs the one input, whether the run was created before the engine died, with the four outcomes
// that depend on it.
struct EngineDeathCase {
    const char *name;
    bool runCreated;
    OperationProgressStatus status;
    const char *title;
    const char *runPath;
    const char *runState;
};

// GoogleTest finds this overload through the namespace of the type and prints the case name in
// failure messages. Without it, the values of a case would be dumped as raw bytes.
void PrintTo(const EngineDeathCase &c, std::ostream *out)
{
    *out << c.name;
}

class TrainingEngineDeathTest : public TrainingTest,
                                public ::testing::WithParamInterface<EngineDeathCase> { };

// The same process death has two meanings. Before run-2 is named it is a plain failure and run-1
// stays completed. Afterwards the operation is interrupted, because there is a run that may be
// recovered.
TEST_P(TrainingEngineDeathTest, InterruptionBelongsOnlyToTheRunThisTrainingCreated)
{
    const EngineDeathCase &c = GetParam();
    auto store = trainingStore();
    std::vector<ProtocolFrame> events;
    if (c.runCreated)
        events.push_back(runCreated(newRun));
    fixture.engine->queue(u"train.run"_s,
        JourneyEngine::Reply { events, std::unexpected(EngineClientError::processEnded()), false });

    store->startTraining();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    EXPECT_EQ(store->state().operationProgress->status, c.status);
    EXPECT_EQ(store->notice().title, QString::fromUtf8(c.title));
    EXPECT_EQ(store->state().activeRunPath, QString::fromUtf8(c.runPath));
    EXPECT_EQ(store->state().activeRunState, QString::fromUtf8(c.runState));
}

// In the second case run-2 keeps the state "preparing" from its creation event, even though the
// operation is marked interrupted. RunFlagTest shows that a run in that state can be recovered.
INSTANTIATE_TEST_SUITE_P(Cases, TrainingEngineDeathTest,
    ::testing::Values(EngineDeathCase { "BeforeRunCreated", false, OperationProgressStatus::failed,
                          "Training failed", "/projects/demo/.quorvane/runs/run-1", "completed" },
        EngineDeathCase { "AfterRunCreated", true, OperationProgressStatus::interrupted,
            "Training interrupted", "/projects/demo/.quorvane/runs/run-2", "preparing" }),
    CaseName());

TEST_F(TrainingTest, TransitionBeforeTheRunIsNamedDoesNotTouchThePreviousRun)
{
    auto store = trainingStore();
    // The order of these events is the point: a transition to "running", then the creation of
    // run-2, then a transition that carries no "to" value.
    holdTraining({ event(u"run.transition"_s, object({ { u"to"_s, JSONValue(u"running"_s) } })),
        runCreated(newRun), event(u"run.transition"_s) });
    store->startTraining();
    ASSERT_TRUE(waitForTrainingRequest(store));

    // The first transition came before the run existed; the last one, without data, clears
    // the new run's state.
    EXPECT_EQ(store->state().activeRunPath, newRun);
    EXPECT_EQ(store->state().activeRunState, std::nullopt);
    const std::vector<QString> &activity = store->activity();
    // Both transitions are logged under the event's own name, whatever they did to the run state.
    EXPECT_EQ(std::count(activity.begin(), activity.end(), u"run.transition"_s), 2);
    fixture.engine->release(u"train.run"_s, std::unexpected(engineFailure(u"training.failed"_s)));
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
}

// The stop is overtaken: it is held on its way out while the training request ends, the evaluation
// runs and the store goes idle. Its late outcome must not overwrite the finished result.
TEST_F(TrainingTest, StopOutcomeIsDroppedOnceTheTrainingHasMovedOn)
{
    auto store = trainingStore();
    holdTraining({ runCreated(newRun) });
    queueEvaluation();
    fixture.engine->holdCancellation = true;
    store->startTraining();
    ASSERT_TRUE(waitForTrainingRequest(store));

    ASSERT_TRUE(store->cancelTraining());
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isCancellationHeld(); }));
    // The training request ends before the stop was delivered; the training moves on to its
    // candidate evaluation and finishes.
    fixture.engine->release(u"train.run"_s, trainResult(newRun));
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    // The failure is set while the stop is still held, so the release delivers an error. Had the
    // store acted on it, the notice would no longer say "Training complete".
    fixture.engine->cancellationFailure = engineFailure(u"engine.busy"_s);
    fixture.engine->releaseCancellation();
    ASSERT_TRUE(waitFor([&] { return !fixture.engine->isCancellationHeld(); }));
    // Gives the store a turn to handle the late outcome. Without it the checks below could pass
    // merely because the outcome had not been looked at yet.
    QCoreApplication::processEvents();

    EXPECT_EQ(store->notice().title, u"Training complete"_s);
    EXPECT_EQ(store->state().activeRunState, u"completed"_s);
    EXPECT_EQ(store->state().operationProgress->phase, u"Candidate evidence saved"_s);
}

TEST_F(TrainingTest, FailedStopIsReportedWhileTheOperationIsStillRunning)
{
    auto store = trainingStore();
    holdTraining({ runCreated(newRun) });
    // No hold is set, so the stop fails as soon as it is sent, while train.run is still waiting.
    fixture.engine->cancellationFailure = EngineClientError::processUnavailable();
    store->startTraining();
    ASSERT_TRUE(waitForTrainingRequest(store));

    ASSERT_TRUE(store->cancelTraining());
    ASSERT_TRUE(waitFor([&] { return store->notice().title == u"Cancellation not sent"_s; }));
    // The run state stays "preparing": a stop that was not sent must not be recorded as requested.
    EXPECT_EQ(store->state().activeRunState, u"preparing"_s);
    fixture.engine->release(u"train.run"_s, std::unexpected(engineFailure(u"training.failed"_s)));
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
}

// ---- Recovery -------------------------------------------------------------------------------

TEST_F(TrainingTest, RecoveryRefusalsComeInTheirOrder)
{
    auto store = storeWithRun(u"interrupted"_s);
    // Makes the store busy without any engine traffic, so that the empty request list at the end
    // shows that both refusals sent nothing.
    store->beginOperation(WorkspaceOperation::comparison);
    // Two reasons to refuse hold at once, as the store is busy and an interrupted run cannot be
    // recovered. The reason that concerns the run is given first.
    store->recoverRun();
    EXPECT_EQ(store->notice().title, u"Recovery unavailable"_s);

    // A running state can be recovered, so being busy is the only reason left.
    store->setStateField(&PersistedWorkspace::activeRunState, std::optional<QString>(u"running"_s));
    store->recoverRun();
    EXPECT_EQ(store->notice().title, u"Operation in progress"_s);
    EXPECT_TRUE(fixture.engine->requests().empty());
}

// Recovery sends a single run.recover for the recorded path and takes the run's new state from the
// reply. Here that moves the run from "running" to "interrupted", which in turn makes it
// resumable.
TEST_F(TrainingTest, RecoveryRunsOneRequestAndEndsIdle)
{
    auto store = storeWithRun(u"running"_s);
    fixture.engine->queueResult(
        u"run.recover"_s, object({ { u"state"_s, JSONValue(u"interrupted"_s) } }));

    store->recoverRun();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    ASSERT_EQ(fixture.engine->requests().size(), 1u);
    EXPECT_EQ(fixture.engine->requests()[0].params.at(u"run_path"_s), JSONValue(previousRun));
    EXPECT_EQ(store->state().activeRunState, u"interrupted"_s);
    EXPECT_EQ(store->state().operationProgress->operation, WorkspaceOperation::recovery);
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::complete);
    EXPECT_EQ(store->state().operationProgress->phase, u"Run recovery completed"_s);
    EXPECT_EQ(store->notice().title, u"Run recovered"_s);
    EXPECT_TRUE(store->canResumeRun());
}

// ---- Resume ---------------------------------------------------------------------------------

class ResumeTest : public TrainingTest {
protected:
    std::shared_ptr<WorkspaceStore> interruptedStore() { return storeWithRun(u"interrupted"_s); }
};

TEST_F(ResumeTest, ResumedRunCanBeStoppedFromItsStart)
{
    auto store = interruptedStore();
    fixture.engine->queue(u"run.resume"_s, JourneyEngine::Reply { {}, object({}), true });

    store->resumeRun();

    // Read straight after resumeRun() with no wait: a resume has no configuring step before it, so
    // the ID must exist at once and a stop is possible from the start.
    const std::optional<QString> requestID = store->execution().requestID();
    ASSERT_TRUE(requestID);
    EXPECT_TRUE(requestID->startsWith(u"resume-"_s));
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"run.resume"_s); }));
    // The ID shown by the store and the one sent to the engine must match, since a cancellation
    // names the request by it.
    EXPECT_EQ(fixture.engine->last(u"run.resume"_s)->requestID, requestID);
    ASSERT_TRUE(store->cancelTraining());
    ASSERT_TRUE(
        waitFor([&] { return store->state().activeRunState == u"cancellation-requested"_s; }));
    EXPECT_EQ(fixture.engine->cancelled, std::vector<QString> { *requestID });

    fixture.engine->release(
        u"run.resume"_s, std::unexpected(engineFailure(u"execution.cancelled"_s)));
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    EXPECT_EQ(store->state().activeRunState, u"cancelled"_s);
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::cancelled);
}

// cancelTraining() also stops other operations that have a request ID. The run state may change
// only when the stopped operation is the recorded run, so the checks compare it before and after
// the probe ends.
TEST_F(ResumeTest, StoppingACompatibilityTestLeavesTheRecordedRunAlone)
{
    auto store = interruptedStore();
    fixture.engine->queue(u"model.probe"_s, JourneyEngine::Reply { {}, object({}), true });
    // The ID "probe-1" is chosen by the test, so the cancellation can be compared with an exact
    // value.
    store->perform(u"model.probe"_s, {}, u"probe-1"_s, WorkspaceOperation::modelProbe,
        u"Testing compatibility…"_s, {});
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"model.probe"_s); }));

    ASSERT_TRUE(store->cancelTraining());
    ASSERT_TRUE(
        waitFor([&] { return store->state().operationProgress->phase == u"Stopping safely"_s; }));
    EXPECT_EQ(fixture.engine->cancelled, std::vector<QString> { u"probe-1"_s });
    // The probe is not a run; the interrupted run stays ready to resume.
    EXPECT_EQ(store->state().activeRunState, u"interrupted"_s);

    fixture.engine->release(
        u"model.probe"_s, std::unexpected(engineFailure(u"execution.cancelled"_s)));
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    EXPECT_EQ(store->state().activeRunState, u"interrupted"_s);
    EXPECT_TRUE(store->canResumeRun());
}

TEST_F(ResumeTest, StopThatNeverReachedTheEngineLeavesTheRunInterrupted)
{
    auto store = interruptedStore();
    fixture.engine->queue(u"run.resume"_s, JourneyEngine::Reply { {}, object({}), true });
    store->resumeRun();
    // Pressed right after the resume, without waiting for the engine to hold the request, which is
    // the situation the error released below describes.
    ASSERT_TRUE(store->cancelTraining());
    ASSERT_TRUE(
        waitFor([&] { return store->state().activeRunState == u"cancellation-requested"_s; }));

    // This error and execution.cancelled both end a stopped resume, but with different run states.
    // Here "cancellation-requested" goes back to "interrupted", so the run can be resumed again,
    // whereas a stop the engine carried out leaves "cancelled".
    fixture.engine->release(u"run.resume"_s, std::unexpected(cancelledBeforeStarting()));
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    EXPECT_EQ(store->state().activeRunState, u"interrupted"_s);
    EXPECT_TRUE(store->canResumeRun());
    EXPECT_EQ(store->notice().message, u"Training stopped before it started. The run is unchanged."_s);
}

// A case gives the raw reply to run.resume and the run state the store should derive from it,
// which need not be present in the reply.
struct ResumeResultCase {
    const char *name;
    JSONValue result;
    const char *runState;
    // A completed run is evaluated as after a training.
    bool evaluated;
};

void PrintTo(const ResumeResultCase &c, std::ostream *out)
{
    *out << c.name;
}

class ResumeResultTest : public ResumeTest,
                         public ::testing::WithParamInterface<ResumeResultCase> { };

TEST_P(ResumeResultTest, ACompletedRunGetsItsCandidateEvidenceAsAfterATraining)
{
    const ResumeResultCase &c = GetParam();
    auto store = interruptedStore();
    fixture.engine->queueResult(u"run.resume"_s, c.result);
    // Queued for all cases, though the failed one must not use it. The request count checked below
    // shows that these replies stayed untouched.
    queueEvaluation();

    store->resumeRun();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    const PersistedWorkspace &state = store->state();
    const JourneyEngine::Request &request = fixture.engine->requests()[0];
    EXPECT_EQ(request.operation, u"run.resume"_s);
    EXPECT_EQ(request.params.at(u"run_path"_s), JSONValue(previousRun));
    EXPECT_EQ(request.params.at(u"model_cache"_s), JSONValue(*state.modelCachePath));
    EXPECT_EQ(state.activeRunPath, previousRun);
    EXPECT_EQ(state.activeRunState, QString::fromUtf8(c.runState));
    EXPECT_EQ(state.operationProgress->operation, WorkspaceOperation::resume);
    // The progress tells about the request, not the run. A reply that says the run failed is still
    // an answered resume, so the status is complete while the run state is "failed".
    EXPECT_EQ(state.operationProgress->status, OperationProgressStatus::complete);
    if (!c.evaluated) {
        EXPECT_EQ(fixture.engine->requests().size(), 1u);
        EXPECT_FALSE(state.candidateEvaluationPath);
        EXPECT_EQ(store->notice().title, u"Training resumed"_s);
        EXPECT_EQ(state.operationProgress->phase, u"Training resume completed"_s);
        return;
    }
    // Only one project.configure is expected, the one before the candidate evaluation. The resume
    // itself sends none, unlike a new training.
    const std::vector<QString> expected { u"run.resume"_s, u"project.configure"_s, u"predict.run"_s,
        u"eval.run"_s };
    EXPECT_EQ(fixture.engine->operations(), expected);
    const JourneyEngine::Request *predict = fixture.engine->last(u"predict.run"_s);
    ASSERT_TRUE(predict);
    EXPECT_EQ(predict->params.at(u"adapter"_s), JSONValue(previousRun + u"/adapter"_s));
    // asString() gives a pointer, which is checked before use. The comparison then covers only the
    // start of the path, up to "candidate-".
    const QString *destination = predict->params.at(u"destination"_s).asString();
    ASSERT_TRUE(destination);
    EXPECT_TRUE(destination->startsWith(project + u"/.quorvane/predictions/candidate-"_s));
    EXPECT_EQ(state.candidatePredictionsPath, u"/p/candidate-9.jsonl"_s);
    EXPECT_EQ(state.candidateEvaluationPath, u"/p/eval-c/evaluation.json"_s);
    EXPECT_TRUE(state.candidateEvidence);
    EXPECT_EQ(state.selectedSection, WorkspaceSection::compare);
    EXPECT_EQ(state.operationProgress->phase, u"Candidate evidence saved"_s);
    EXPECT_EQ(store->notice(),
        (WorkspaceNotice { WorkspaceNoticeKind::success, u"Training complete"_s,
            u"Training and candidate evaluation completed. Compare with the baseline."_s }));
    // With the candidate evidence in place the train stage is done and the comparison, not yet
    // made, is open.
    EXPECT_EQ(store->readiness(WorkspaceSection::train).status, WorkflowStageStatus::complete);
    EXPECT_EQ(store->readiness(WorkspaceSection::compare).status, WorkflowStageStatus::ready);
}

// A reply without a state, or with one that is not text such as the number 3, counts as completed
// and leads to the evaluation. The explicit "failed" is recorded as it is and ends the flow after
// one request.
INSTANTIATE_TEST_SUITE_P(Cases, ResumeResultTest,
    ::testing::Values(
        ResumeResultCase {
            "Completed", object({ { u"state"_s, JSONValue(u"completed"_s) } }), "completed", true },
        ResumeResultCase { "NoState", object({}), "completed", true },
        ResumeResultCase {
            "NumericState", object({ { u"state"_s, JSONValue(3) } }), "completed", true },
        ResumeResultCase {
            "Failed", object({ { u"state"_s, JSONValue(u"failed"_s) } }), "failed", false }),
    CaseName());

// Holds both evaluation steps in turn. During the first, the store still runs the resume
// operation, but the request ID of run.resume is gone, and with it the chance to stop.
TEST_F(ResumeTest, TheCandidateEvaluationOfAResumedRunCannotBeStopped)
{
    auto store = interruptedStore();
    fixture.engine->queueResult(
        u"run.resume"_s, object({ { u"state"_s, JSONValue(u"completed"_s) } }));
    fixture.engine->queue(u"predict.run"_s,
        JourneyEngine::Reply {
            {}, object({ { u"path"_s, JSONValue(u"/p/candidate-9.jsonl"_s) } }), true });
    fixture.engine->queue(
        u"eval.run"_s, JourneyEngine::Reply { {}, evaluationResult(u"/p/eval-c"_s, 0.75), true });
    store->resumeRun();
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"predict.run"_s); }));

    EXPECT_FALSE(store->execution().requestID());
    EXPECT_TRUE(store->execution().isRunning(WorkspaceOperation::resume));
    EXPECT_FALSE(store->state().operationProgress->cancellable);
    EXPECT_EQ(
        store->state().operationProgress->phase, u"Generating candidate evaluation answers"_s);
    EXPECT_FALSE(store->cancelTraining());
    EXPECT_TRUE(fixture.engine->cancelled.empty());

    fixture.engine->release(u"predict.run"_s);
    // Prediction is released without a new value and so returns its queued path, which lets the
    // flow reach the held evaluation.
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"eval.run"_s); }));
    EXPECT_EQ(store->state().operationProgress->phase, u"Evaluating the trained adapter"_s);
    EXPECT_EQ(store->notice().message, u"Training completed. Evaluating the trained adapter…"_s);
    fixture.engine->release(u"eval.run"_s);
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    EXPECT_EQ(store->notice().title, u"Training complete"_s);
}

TEST_F(ResumeTest, ResumingClearsAnEarlierCandidateAndComparison)
{
    // Starts from a finished comparison and turns its run into an interrupted one, so there is old
    // evidence to clear and a run that can be resumed.
    PersistedWorkspace state = compared(project);
    state.activeRunPath = previousRun;
    state.activeRunState = u"interrupted"_s;
    // Set explicitly so that the later check on the package path has a value to see removed.
    state.packagePath = project + u"/exports/demo-1"_s;
    auto store = fixture.make(state);
    fixture.engine->queue(u"run.resume"_s, JourneyEngine::Reply { {}, object({}), true });

    store->resumeRun();
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"run.resume"_s); }));
    // Checked while run.resume is still held, so the clearing does not wait for the engine's
    // answer. The refusal released afterwards only ends the operation.
    EXPECT_FALSE(store->state().candidateEvaluationPath);
    EXPECT_FALSE(store->state().candidateEvidence);
    EXPECT_FALSE(store->state().candidatePredictionsPath);
    EXPECT_EQ(store->state().comparisonCompleted, false);
    EXPECT_FALSE(store->state().packagePath);
    fixture.engine->release(
        u"run.resume"_s, std::unexpected(engineFailure(u"run.not_resumable"_s)));
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    EXPECT_EQ(store->notice().title, u"Training resume failed"_s);
}

TEST_F(ResumeTest, BusyWorkspaceKeepsItsRunningOperationUntouched)
{
    auto store = trainingStore();
    holdTraining({ runCreated(newRun) });
    store->startTraining();
    ASSERT_TRUE(waitForTrainingRequest(store));
    // A resume pressed now is refused; the stop still concerns the training's own run.
    store->setStateField(
        &PersistedWorkspace::activeRunState, std::optional<QString>(u"interrupted"_s));
    // The state was just set to "interrupted", so the run alone would allow a resume. The refusal
    // can then come only from the training that is still going on.
    store->resumeRun();
    EXPECT_EQ(store->notice().title, u"Operation in progress"_s);
    EXPECT_TRUE(store->execution().requestID()->startsWith(u"train-"_s));

    fixture.engine->release(u"train.run"_s, std::unexpected(EngineClientError::processEnded()));
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    // The training had created run-2 before the engine ended, so it closes as interrupted, as in
    // the AfterRunCreated case. The refused resume has not changed that.
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::interrupted);
    // The two requests are project.configure and train.run. A third would mean that the refused
    // resume had reached the engine.
    EXPECT_EQ(fixture.engine->operations().size(), 2u);
}

struct RunFlagCase {
    const char *name;
    // Empty stands for a workspace that has a run path but no recorded state.
    std::optional<QString> runState;
    bool cache;
    bool canRecover;
    bool canResume;
};

void PrintTo(const RunFlagCase &c, std::ostream *out)
{
    *out << c.name;
}

class RunFlagTest : public TrainingTest, public ::testing::WithParamInterface<RunFlagCase> { };

TEST_P(RunFlagTest, FlagsFollowTheRecordedRunState)
{
    auto store = storeWithRun(GetParam().runState);
    // The workspace is made with a model folder, so the case without one removes it afterwards.
    if (!GetParam().cache)
        store->setStateField(&PersistedWorkspace::modelCachePath, std::nullopt);
    EXPECT_EQ(store->canRecoverRun(), GetParam().canRecover);
    EXPECT_EQ(store->canResumeRun(), GetParam().canResume);
}

// Recovery is offered for states of a run under way, such as "preparing", but not for "queued".
// Resuming needs exactly "interrupted" and a model folder: "Interrupted" with a capital letter
// matches neither flag, and a missing folder turns the resume off. In no case here are both flags
// true.
INSTANTIATE_TEST_SUITE_P(Cases, RunFlagTest,
    ::testing::Values(RunFlagCase { "Preparing", u"preparing"_s, true, true, false },
        RunFlagCase { "Checkpointing", u"checkpointing"_s, true, true, false },
        RunFlagCase { "Queued", u"queued"_s, true, false, false },
        RunFlagCase { "Interrupted", u"interrupted"_s, true, false, true },
        RunFlagCase { "InterruptedCapital", u"Interrupted"_s, true, false, false },
        RunFlagCase { "InterruptedNoCache", u"interrupted"_s, false, false, false },
        RunFlagCase { "None", std::nullopt, true, false, false }),
    CaseName());

} // namespace
} // namespace parvel::journey
