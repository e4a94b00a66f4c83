/*
 * Checks how an opened project is brought back in line with what the engine reports. For the
 * model, project.validate names the identity in the manifest, and model.inspect follows when the
 * folder is unknown but the library remembers one; for a saved run, run.status gives its state.
 * Since the workspace can change while a reply is out, many tests hold a reply, alter the store,
 * release the reply and check that nothing from it lands. Snapshots of notices or state are taken
 * after the alteration, so that they include its own effects.
 */
#include "JourneyTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::journey {
namespace {

// Expected both as the reconciliation issue and as the readiness message of the baseline section.
// The cause of a failure goes into the notice instead.
const QString issue = u"The project model could not be verified. Reopen the project to retry; "
                      u"your saved selection and files are preserved."_s;

// Builds a project.validate reply. Without parameters the reply names no budgets, so the store's
// limits have nothing to be filled from.
JSONValue validation(const ModelIdentity &identity, JSONValue::Object parameters = {})
{
    return object({ { u"model_identity"_s, identity.toJson() },
        { u"training_parameters"_s, JSONValue(std::move(parameters)) } });
}

// Builds a model.inspect reply. The tests vary the status and the identity, because both decide
// whether a folder is adopted; the fixed 4096 comes back later as the store's context limit.
JSONValue inspection(const QString &status, const ModelIdentity &source)
{
    return object({ { u"status"_s, JSONValue(status) }, { u"source_identity"_s, source.toJson() },
        { u"context_capability"_s, object({ { u"max_context_tokens"_s, JSONValue(4096) } }) } });
}

class ReconcileTest : public ::testing::Test {
protected:
    // An opened project whose model folder is not known yet.
    std::shared_ptr<WorkspaceStore> openedProject()
    {
        PersistedWorkspace state = readyForBaseline();
        // Without a known folder the store may go on to model.inspect after validation. With the
        // folder left in place it would stop after project.validate.
        state.modelCachePath.reset();
        return fixture.make(state);
    }

    // A reconciliation whose validation (of another model, with a response budget) waits.
    QCoro::Task<> reconcileWithHeldValidation(const std::shared_ptr<WorkspaceStore> &store)
    {
        // The reply names the hub model and a budget of 64, while the store has the built-in model
        // and no budget. Either value would show up in the state if the late reply were applied.
        // The task comes back unfinished: the caller has to release project.validate and then
        // finish it.
        fixture.engine->queue(u"project.validate"_s,
            JourneyEngine::Reply { {},
                validation(hubIdentity(), { { u"generation_max_tokens"_s, JSONValue(64) } }),
                true });
        return store->reconcileProjectModel();
    }

    JourneyFixture fixture;
};

struct BudgetCase {
    const char *name;
    JSONValue value;
    // Empty when the value must be ignored and the limit stays unset.
    std::optional<qint64> expected;
};

void PrintTo(const BudgetCase &c, std::ostream *out)
{
    *out << c.name;
}

class ReconcileBudgetTest : public ReconcileTest,
                            public ::testing::WithParamInterface<BudgetCase> { };

TEST_P(ReconcileBudgetTest, AbsentBudgetsAreFilledOnlyFromWholeNumbers)
{
    auto store = openedProject();
    // One value feeds two parameters, so both limits are checked against the same rule in each
    // case.
    fixture.engine->queueResult(u"project.validate"_s,
        validation(builtInIdentity(),
            { { u"generation_max_tokens"_s, GetParam().value },
                { u"max_sequence_length"_s, GetParam().value } }));

    ASSERT_TRUE(finish(store->reconcileProjectModel()));

    EXPECT_EQ(store->state().generationTokenLimit, GetParam().expected);
    EXPECT_EQ(store->state().trainingSequenceLength, GetParam().expected);
    // The input budget counts as configured even though this reply has no input_max_tokens. A
    // later reconciliation relies on that mark to leave the input limit alone.
    EXPECT_EQ(store->state().inputBudgetConfigured, true);
    // A budget that cannot be used is skipped; it does not make the reconciliation fail.
    EXPECT_FALSE(store->modelReconciliationIssue());
    EXPECT_EQ(JSONValue(fixture.engine->requests()[0].params).stringMember(u"manifest"_s),
        u"/projects/demo/quorvane.yaml"_s);
}

// Zero is a whole number and is stored as 0, not taken for an absent value. 512.5 is not rounded,
// and the text "512" is not parsed, so both leave the limits unset.
INSTANTIATE_TEST_SUITE_P(Cases, ReconcileBudgetTest,
    ::testing::Values(BudgetCase { "Whole", JSONValue(512), 512 },
        BudgetCase { "Zero", JSONValue(0), 0 },
        BudgetCase { "Fractional", JSONValue(512.5), std::nullopt },
        BudgetCase { "Text", JSONValue(u"512"_s), std::nullopt }),
    CaseName());

TEST_F(ReconcileTest, ExistingBudgetsAreKeptAndTheInputBudgetIsTakenOnlyOnce)
{
    PersistedWorkspace state = readyForBaseline();
    // The stored 256 must win over the 100 in the reply, while the input limit, still unset, takes
    // the 300.
    state.generationTokenLimit = 256;
    auto store = fixture.make(state);
    const JSONValue::Object parameters { { u"generation_max_tokens"_s, JSONValue(100) },
        { u"input_max_tokens"_s, JSONValue(300) } };
    fixture.engine->queueResult(u"project.validate"_s, validation(builtInIdentity(), parameters));
    ASSERT_TRUE(finish(store->reconcileProjectModel()));
    EXPECT_EQ(store->state().generationTokenLimit, 256);
    EXPECT_EQ(store->state().inputTokenLimit, 300);

    // Clears the limit after the first pass has taken it. The same reply arrives again, and the
    // 300 must not return, or a limit removed by the user would reappear at the next
    // reconciliation.
    store->setStateField(&PersistedWorkspace::inputTokenLimit, std::nullopt);
    fixture.engine->queueResult(u"project.validate"_s, validation(builtInIdentity(), parameters));
    ASSERT_TRUE(finish(store->reconcileProjectModel()));
    EXPECT_FALSE(store->state().inputTokenLimit);
}

TEST_F(ReconcileTest, RememberedFolderIsReinspectedAndAdopted)
{
    const ModelIdentity pinned = hubIdentity();
    // The library entry is found through the identity that validation returns, since the workspace
    // below has neither an identity nor a known id.
    fixture.savedModels.push_back(SavedModel { pinned, u"/library/tiny"_s, u"MIT"_s });
    PersistedWorkspace state = readyForBaseline();
    state.selectedModelIdentity.reset();
    state.selectedModelID = u"someone/unknown"_s;
    state.modelCachePath.reset();
    auto store = fixture.make(state);
    // Building the store from an unknown id already raises this notice. Asserting it here shows
    // that the later title replaced it.
    ASSERT_EQ(store->notice().title, u"Model selection needs attention"_s);
    fixture.engine->queueResult(u"project.validate"_s, validation(pinned));
    fixture.engine->queueResult(u"model.inspect"_s, inspection(u"inspected"_s, pinned));

    ASSERT_TRUE(finish(store->reconcileProjectModel()));

    // The order matters: the identity from project.validate decides which remembered folder
    // model.inspect is sent.
    EXPECT_EQ(fixture.engine->operations(),
        (std::vector<QString> { u"project.validate"_s, u"model.inspect"_s }));
    EXPECT_EQ(JSONValue(fixture.engine->requests()[1].params).stringMember(u"directory"_s),
        u"/library/tiny"_s);
    EXPECT_EQ(store->state().selectedModelIdentity, pinned);
    // The id follows from the adopted identity and replaces the unknown one that was stored.
    EXPECT_EQ(store->state().selectedModelID, u"acme/tiny-chat"_s);
    EXPECT_EQ(store->state().modelCachePath, u"/library/tiny"_s);
    ASSERT_TRUE(store->state().selectedModelDetails);
    EXPECT_EQ(store->state().selectedModelDetails->folder, u"/library/tiny"_s);
    EXPECT_EQ(store->modelContextLimit(), 4096);
    EXPECT_EQ(store->notice().title, u"Project model restored"_s);
}

// A stored id that lags behind its identity (saved by an older build, say): the manifest
// confirms the identity, and nothing measured with that model is lost.
TEST_F(ReconcileTest, AConfirmedIdentityIsKeptWhenOnlyTheIdCatchesUp)
{
    PersistedWorkspace state = readyForTraining();
    state.selectedModelIdentity = hubIdentity();
    state.selectedModelID = u"acme/old-name"_s;
    auto store = fixture.make(state);
    // Makes sure the evidence survived the building of the store. Otherwise a loss found at the
    // end could not be put down to the reconciliation.
    ASSERT_TRUE(store->state().baselineEvaluationPath);
    fixture.engine->queueResult(u"project.validate"_s, validation(hubIdentity()));

    ASSERT_TRUE(finish(store->reconcileProjectModel()));

    EXPECT_EQ(store->state().selectedModelIdentity, hubIdentity());
    EXPECT_EQ(store->state().selectedModelID, u"acme/tiny-chat"_s);
    // Compared with the local copy from before the store was built, so a cleared or changed value
    // fails.
    EXPECT_EQ(store->state().baselineEvaluationPath, state.baselineEvaluationPath);
    EXPECT_EQ(store->state().baselineEvidence, state.baselineEvidence);
    EXPECT_EQ(store->state().modelCachePath, state.modelCachePath);
    EXPECT_TRUE(store->selectedIdentity().isValid());
}

// What happens in the workspace while "model.inspect" is out; the late reply must not land.
struct LateInspectionCase {
    const char *name;
    // Runs between the moment the engine holds the inspection reply and its release, and gets the
    // store to alter it.
    std::function<void(WorkspaceStore &)> meanwhile;
};

class LateInspectionTest : public ReconcileTest,
                           public ::testing::WithParamInterface<LateInspectionCase> { };

TEST_P(LateInspectionTest, NeverOverwritesTheDetailsOrTheModelFolder)
{
    const ModelIdentity pinned = hubIdentity();
    // The library knows this folder for the validated model, so a reply that came in time would be
    // adopted. That leaves the change in between as the reason to drop it.
    fixture.savedModels.push_back(SavedModel { pinned, u"/library/tiny"_s, u"MIT"_s });
    auto store = openedProject();
    fixture.engine->queueResult(u"project.validate"_s, validation(pinned));
    fixture.engine->queue(
        u"model.inspect"_s, JourneyEngine::Reply { {}, inspection(u"inspected"_s, pinned), true });
    QCoro::Task<> reconcile = store->reconcileProjectModel();
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"model.inspect"_s); }));

    GetParam().meanwhile(*store);
    // Whatever the change left behind is the expected outcome: /chosen/local, /mine or, for the
    // operation that ran, the folder as it stood before the release.
    const std::optional<QString> folder = store->state().modelCachePath;
    const std::optional<ModelSelectionDetails> details = store->state().selectedModelDetails;
    fixture.engine->release(u"model.inspect"_s);
    ASSERT_TRUE(finish(std::move(reconcile)));

    EXPECT_EQ(store->state().modelCachePath, folder);
    EXPECT_EQ(store->state().selectedModelDetails, details);
    // The snapshot alone would not notice if the library folder had been adopted before it was
    // taken.
    EXPECT_NE(store->state().modelCachePath, u"/library/tiny"_s);
}

INSTANTIATE_TEST_SUITE_P(Cases, LateInspectionTest,
    ::testing::Values(
        // The user applied a model of their own choosing, with its folder.
        LateInspectionCase { "ModelApplied",
            [](WorkspaceStore &store) {
                // Identity, id, folder and details are replaced in one write, so the store does
                // not pass through a mix of the old and the new model.
                PersistedWorkspace applied = store.state();
                applied.selectedModelIdentity = localIdentity();
                applied.selectedModelID = *localIdentity().selectionID();
                applied.modelCachePath = u"/chosen/local"_s;
                applied.selectedModelDetails = test::details(localIdentity());
                store.setState(std::move(applied));
            } },
        // The same model, but the user picked its folder themselves.
        LateInspectionCase { "FolderChosen",
            [](WorkspaceStore &store) {
                store.setStateField(
                    &PersistedWorkspace::modelCachePath, std::optional<QString>(u"/mine"_s));
            } },
        // Another operation began and ended meanwhile.
        LateInspectionCase { "OperationRan",
            [](WorkspaceStore &store) {
                // Afterwards the store is idle again with the same project and model. A check for
                // idle execution alone would let the late reply through, so the store has to
                // notice that an operation took place.
                store.beginOperation(WorkspaceOperation::dataInspection);
                store.finishOperation(OperationProgressStatus::complete);
                store.setExecution(WorkspaceExecution::idle());
            } }),
    CaseName());

TEST_F(ReconcileTest, KnownFolderOrUnknownModelSendsNoInspection)
{
    // The library holds only a folder for the hub model, while the manifest names the built-in
    // one, whose folder is already known.
    fixture.savedModels.push_back(SavedModel { hubIdentity(), u"/library/tiny"_s, u"MIT"_s });
    auto store = fixture.make(readyForBaseline());
    store->recordNotice(WorkspaceNoticeKind::success, u"Opened"_s, u"Fine."_s);
    fixture.engine->queueResult(u"project.validate"_s, validation(builtInIdentity()));

    ASSERT_TRUE(finish(store->reconcileProjectModel()));

    EXPECT_EQ(fixture.engine->operations(), std::vector<QString> { u"project.validate"_s });
    // A reconciliation that restores nothing and had no earlier issue to clear stays quiet and
    // leaves the present notice standing.
    EXPECT_EQ(store->notice().title, u"Opened"_s);
}

TEST_F(ReconcileTest, KnownFolderIsNotReinspectedEvenWhenTheLibraryHasTheModel)
{
    // This time the library entry does match the manifest's model, so only the folder already on
    // record keeps model.inspect from being sent. That folder must not give way to /library/alpha.
    fixture.savedModels.push_back(
        SavedModel { builtInIdentity(), u"/library/alpha"_s, u"Apache-2.0"_s });
    auto store = fixture.make(readyForBaseline());
    fixture.engine->queueResult(u"project.validate"_s, validation(builtInIdentity()));

    ASSERT_TRUE(finish(store->reconcileProjectModel()));

    EXPECT_EQ(fixture.engine->operations(), std::vector<QString> { u"project.validate"_s });
    EXPECT_EQ(store->state().modelCachePath, u"/projects/demo/.quorvane/models/alpha"_s);
    EXPECT_FALSE(store->modelReconciliationIssue());
}

struct FailedValidationCase {
    const char *name;
    EngineResult<JSONValue> outcome;
    // Matters in the cases whose validation gives an identity; elsewhere the failure comes before
    // any folder is inspected.
    JSONValue inspected;
    const char *message;
};

void PrintTo(const FailedValidationCase &c, std::ostream *out)
{
    *out << c.name;
}

class FailedReconcileTest : public ReconcileTest,
                            public ::testing::WithParamInterface<FailedValidationCase> { };

TEST_P(FailedReconcileTest, FailureSetsTheIssueAndBlocksModelStages)
{
    // With an entry for the built-in model and no folder in the workspace, a successful validation
    // leads on to the inspection, where the two folder cases fail.
    fixture.savedModels.push_back(
        SavedModel { builtInIdentity(), u"/library/alpha"_s, u"Apache-2.0"_s });
    auto store = openedProject();
    fixture.engine->queue(
        u"project.validate"_s, JourneyEngine::Reply { {}, GetParam().outcome, false });
    fixture.engine->queueResult(u"model.inspect"_s, GetParam().inspected);

    ASSERT_TRUE(finish(store->reconcileProjectModel()));

    EXPECT_EQ(store->modelReconciliationIssue(), issue);
    EXPECT_EQ(store->notice().title, u"Model restoration failed"_s);
    EXPECT_EQ(store->notice().message, QString::fromUtf8(GetParam().message));
    // The remembered folder must not be kept after a failed check, not even as a guess.
    EXPECT_FALSE(store->state().modelCachePath);
    EXPECT_EQ(store->readiness(WorkspaceSection::baseline).message, issue);
    // Readiness only reports the block. Starting the stage directly has to be refused too, with a
    // notice of its own.
    store->runBaseline();
    EXPECT_EQ(store->notice().title, u"Model verification required"_s);
}

// The two folder cases show that adoption needs both conditions: the right status with another
// identity fails, and so does the right identity with the status "incomplete". Each message is the
// error's description followed by the advice to review the inputs. For an engine error the
// description is its text with the code in brackets, as in "No manifest. [manifest.missing]".
INSTANTIATE_TEST_SUITE_P(Cases, FailedReconcileTest,
    ::testing::Values(FailedValidationCase { "NoIdentity", object({}), object({}),
                          "The engine returned an invalid protocol frame: engine omitted the "
                          "project model identity Review the inputs and try again." },
        FailedValidationCase { "InvalidIdentity",
            object({ { u"model_identity"_s, JSONValue(u"x"_s) } }), object({}),
            "The engine returned an invalid protocol frame: project model identity "
            "is unsupported Review the inputs and try again." },
        FailedValidationCase { "FolderHoldsAnotherModel", validation(builtInIdentity()),
            inspection(u"inspected"_s, hubIdentity()),
            "The engine returned an invalid protocol frame: The remembered model "
            "folder no longer matches this project. Choose its location "
            "explicitly. Review the inputs and try again." },
        FailedValidationCase { "FolderNotInspected", validation(builtInIdentity()),
            inspection(u"incomplete"_s, builtInIdentity()),
            "The engine returned an invalid protocol frame: The remembered model "
            "folder no longer matches this project. Choose its location "
            "explicitly. Review the inputs and try again." },
        FailedValidationCase { "EngineError",
            std::unexpected(engineFailure(u"manifest.missing"_s, u"No manifest."_s)), object({}),
            "No manifest. [manifest.missing] Review the inputs and try again." }),
    CaseName());

TEST_F(ReconcileTest, LaterSuccessClearsTheIssueAndReplacesTheFailureNotice)
{
    auto store = openedProject();
    // An empty reply carries no identity, which is enough to set the issue for the second pass to
    // clear.
    fixture.engine->queueResult(u"project.validate"_s, object({}));
    ASSERT_TRUE(finish(store->reconcileProjectModel()));
    ASSERT_EQ(store->notice().title, u"Model restoration failed"_s);
    ASSERT_EQ(store->modelReconciliationIssue(), issue);

    fixture.engine->queueResult(u"project.validate"_s, validation(builtInIdentity()));
    ASSERT_TRUE(finish(store->reconcileProjectModel()));

    EXPECT_FALSE(store->modelReconciliationIssue());
    // This success is announced because it ends a failure. Leaving the old notice would tell the
    // user that the restoration still fails.
    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::information);
    EXPECT_EQ(store->notice().title, u"Project model restored"_s);
    EXPECT_EQ(store->notice().message,
        u"The saved model identity was verified from the project manifest."_s);
    EXPECT_EQ(JSONValue(fixture.engine->requests()[0].params).stringMember(u"manifest"_s),
        u"/projects/demo/quorvane.yaml"_s);
}

TEST_F(ReconcileTest, ValidationAnsweredAfterAnOperationBeganIsDropped)
{
    auto store = openedProject();
    QCoro::Task<> reconcile = reconcileWithHeldValidation(store);
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"project.validate"_s); }));

    // An inspection starts while the validation waits; its request queues behind it.
    store->inspectData();
    // Waits until the inspection's request is queued, so the release happens with the new
    // operation surely under way.
    ASSERT_TRUE(waitFor([&] { return fixture.engine->hasWaitingRequests(); }));
    fixture.engine->release(u"project.validate"_s);
    ASSERT_TRUE(finish(std::move(reconcile)));
    // The inspection must end as well before the state is read, so that nothing is still changing
    // it.
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    EXPECT_EQ(store->state().selectedModelIdentity, builtInIdentity());
    EXPECT_FALSE(store->state().generationTokenLimit);
    EXPECT_NE(store->notice().title, u"Project model restored"_s);
}

// The same once the inspection has ended too: idle again, but another operation began.
TEST_F(ReconcileTest, ValidationAnsweredAfterAnotherOperationEndedIsDropped)
{
    auto store = openedProject();
    QCoro::Task<> reconcile = reconcileWithHeldValidation(store);
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"project.validate"_s); }));
    // Stands in for a whole operation without using the engine, which is still holding the
    // validation.
    store->beginOperation(WorkspaceOperation::dataInspection);
    store->finishOperation(OperationProgressStatus::complete);
    store->setExecution(WorkspaceExecution::idle());
    // Taken after the operation has ended, so any notice of its own is part of the comparison.
    const WorkspaceNotice notice = store->notice();

    fixture.engine->release(u"project.validate"_s);
    ASSERT_TRUE(finish(std::move(reconcile)));

    EXPECT_EQ(store->state().selectedModelIdentity, builtInIdentity());
    EXPECT_FALSE(store->state().generationTokenLimit);
    EXPECT_EQ(store->notice(), notice);
}

TEST_F(ReconcileTest, FailureAfterTheProjectChangedIsDropped)
{
    auto store = openedProject();
    // The held reply is a failure this time: a lost engine process would normally set the issue
    // and a failure notice.
    fixture.engine->queue(u"project.validate"_s,
        JourneyEngine::Reply { {}, std::unexpected(EngineClientError::processEnded()), true });
    QCoro::Task<> reconcile = store->reconcileProjectModel();
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"project.validate"_s); }));
    store->setStateField(
        &PersistedWorkspace::projectPath, std::optional<QString>(u"/projects/other"_s));
    const WorkspaceNotice notice = store->notice();

    fixture.engine->release(u"project.validate"_s);
    ASSERT_TRUE(finish(std::move(reconcile)));

    // The failure belongs to the project that was open when the request went out. Setting the
    // issue now would block the model stages of /projects/other.
    EXPECT_FALSE(store->modelReconciliationIssue());
    EXPECT_EQ(store->notice(), notice);
}

TEST_F(ReconcileTest, ReconciliationDoesNothingWhileBusy)
{
    PersistedWorkspace state = readyForBaseline();
    // Gives reconcileRunState a run to ask about, so its silence is due to the running baseline
    // and not to a missing run.
    state.activeRunPath = u"/projects/demo/.quorvane/runs/run-1"_s;
    auto store = fixture.make(state);
    store->beginOperation(WorkspaceOperation::baseline);
    ASSERT_TRUE(finish(store->reconcileProjectModel()));
    ASSERT_TRUE(finish(store->reconcileRunState()));
    EXPECT_TRUE(fixture.engine->requests().empty());
    // Neither call may end or replace the operation that was already running.
    EXPECT_TRUE(store->execution().isRunning(WorkspaceOperation::baseline));
}

// ---- Run state ------------------------------------------------------------------------------

struct RunStatusCase {
    const char *name;
    JSONValue result;
    // The state expected afterwards; empty when the reply has no usable one.
    std::optional<QString> state;
    const char *title;
    const char *message;
};

void PrintTo(const RunStatusCase &c, std::ostream *out)
{
    *out << c.name;
}

class RunStatusTest : public ReconcileTest, public ::testing::WithParamInterface<RunStatusCase> { };

TEST_P(RunStatusTest, RecordedRunStateIsRestored)
{
    PersistedWorkspace state = readyForTraining();
    state.activeRunPath = u"/projects/demo/.quorvane/runs/run-1"_s;
    // An older state is on record, so the cases without a state prove that it is cleared and not
    // merely absent from the start.
    state.activeRunState = u"completed"_s;
    auto store = fixture.make(state);
    // A recognisable notice, which has to survive when the reply gives no state to report.
    store->recordNotice(WorkspaceNoticeKind::information, u"Before"_s, u"Before."_s);
    fixture.engine->queueResult(u"run.status"_s, GetParam().result);

    ASSERT_TRUE(finish(store->reconcileRunState()));

    EXPECT_EQ(JSONValue(fixture.engine->requests()[0].params).stringMember(u"run_path"_s),
        u"/projects/demo/.quorvane/runs/run-1"_s);
    EXPECT_EQ(store->state().activeRunState, GetParam().state);
    EXPECT_EQ(store->notice().title, QString::fromUtf8(GetParam().title));
    EXPECT_EQ(store->notice().message, QString::fromUtf8(GetParam().message));
}

// The states running, preparing and checkpointing describe work in progress, which a restored
// workspace is not carrying out, so the notice asks for recovery before resuming. Completed and
// interrupted are simply reported. The number 3 is not text and is handled like a missing state:
// the stored one is cleared and the notice stays.
INSTANTIATE_TEST_SUITE_P(Cases, RunStatusTest,
    ::testing::Values(RunStatusCase { "NoState", object({}), std::nullopt, "Before", "Before." },
        RunStatusCase { "Completed", object({ { u"state"_s, JSONValue(u"completed"_s) } }),
            u"completed"_s, "Workspace update", "Restored run state: completed." },
        RunStatusCase { "Running", object({ { u"state"_s, JSONValue(u"running"_s) } }),
            u"running"_s, "Run needs recovery",
            "The saved run is still marked running. Recover it to an interrupted state "
            "before resuming." },
        RunStatusCase { "Preparing", object({ { u"state"_s, JSONValue(u"preparing"_s) } }),
            u"preparing"_s, "Run needs recovery",
            "The saved run is still marked preparing. Recover it to an interrupted state "
            "before resuming." },
        RunStatusCase { "Checkpointing", object({ { u"state"_s, JSONValue(u"checkpointing"_s) } }),
            u"checkpointing"_s, "Run needs recovery",
            "The saved run is still marked checkpointing. Recover it to an interrupted state "
            "before resuming." },
        RunStatusCase { "Interrupted", object({ { u"state"_s, JSONValue(u"interrupted"_s) } }),
            u"interrupted"_s, "Workspace update", "Restored run state: interrupted." },
        RunStatusCase { "StateNotText", object({ { u"state"_s, JSONValue(3) } }), std::nullopt,
            "Before", "Before." }),
    CaseName());

TEST_F(ReconcileTest, RunStatusFailureKeepsTheStateAndReplyForAnotherRunIsDropped)
{
    PersistedWorkspace state = readyForTraining();
    state.activeRunPath = u"/projects/demo/.quorvane/runs/run-1"_s;
    state.activeRunState = u"running"_s;
    auto store = fixture.make(state);
    // An engine error is handled differently from a reply without a state: it says nothing about
    // the run, so "running" is kept and only a notice appears.
    fixture.engine->queueFailure(
        u"run.status"_s, engineFailure(u"run.not_found"_s, u"No such run."_s));
    ASSERT_TRUE(finish(store->reconcileRunState()));
    EXPECT_EQ(store->state().activeRunState, u"running"_s);
    EXPECT_EQ(store->notice().title, u"Run restoration failed"_s);
    // A failed run check does not touch the model's verification, so the model stages are not
    // blocked by it.
    EXPECT_FALSE(store->modelReconciliationIssue());

    // The held reply says "failed", which differs from the stored "running" and would be seen if
    // it were applied.
    fixture.engine->queue(u"run.status"_s,
        JourneyEngine::Reply { {}, object({ { u"state"_s, JSONValue(u"failed"_s) } }), true });
    QCoro::Task<> reconcile = store->reconcileRunState();
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"run.status"_s); }));
    // The workspace turns to run-2 while the answer about run-1 is out. Applying that answer would
    // give run-2 the state of another run.
    store->setStateField(&PersistedWorkspace::activeRunPath,
        std::optional<QString>(u"/projects/demo/.quorvane/runs/run-2"_s));
    fixture.engine->release(u"run.status"_s);
    ASSERT_TRUE(finish(std::move(reconcile)));
    EXPECT_EQ(store->state().activeRunState, u"running"_s);
}

} // namespace
} // namespace parvel::journey
