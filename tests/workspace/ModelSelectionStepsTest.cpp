/*
 * Drives the steps by which a WorkspaceStore picks another model: choosing or resolving one,
 * downloading it, testing it and taking a suggested memory limit. Most tests follow one path:
 * build a store from the fixture, queue what the engine or folder picker will answer, run the step
 * to its end with finish(), then read the candidate, error sentence, progress and saves back.
 * Replies have to be queued before the step starts. A reply queued as held stops a step midway
 * until release(), which is how running states are observed. Refusals are checked as carefully as
 * successes: what the user already had must stay unless the step really began.
 */
#include "ModelSelectionTestSupport.h"

#include "engine/WorkspaceWorkflowCoordinator.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::journey {
namespace {

// The ProbeMemory row of the failure table spells out the same sentence, and a test below pins its
// length at 190, so a change of wording has to be made in all three places.
const QString memorySentence
    = u"The compatibility test could not run within its memory limit. Close memory-heavy apps "
      u"and review Test limits, or choose a smaller model. The estimate is not a guarantee of "
      u"actual memory use."_s;
const QString cancelledSentence = u"Test cancelled. You can run it again when ready."_s;
// This and the next sentence open with the same words about an invalid protocol frame: a reply
// that arrives but does not fit the request is shown as a protocol error, although the engine
// itself reported no failure.
const QString savedModelChanged
    = u"The engine returned an invalid protocol frame: The saved folder is missing or its model "
      u"changed. Add its current location explicitly; existing projects are unchanged."_s;
const QString incompleteProbe
    = u"The engine returned an invalid protocol frame: The model changed or the compatibility "
      u"test returned incomplete evidence. Inspect the folder again."_s;

// Has no trailing slash on purpose. The picker test answers with a slash added and expects this
// form back, both in the request and in the candidate.
const QString modelFolder = u"/models/tiny"_s;

class ModelSelectionTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so queued replies and recorded
    // requests do not leak between tests. Stores made in a loop inside one test do share this
    // engine, which is why those loops look at the last request.
    JourneyFixture fixture;

    // An idle project with the pinned built-in model and a baseline.
    std::shared_ptr<WorkspaceStore> project() { return fixture.make(readyForTraining()); }
    // Returns a reference into the live state and dereferences an optional, so some operation must
    // already have recorded progress. To compare before and after a step, copy the value first;
    // tests where there may be no progress copy the optional itself.
    const OperationProgress &progress(const std::shared_ptr<WorkspaceStore> &store)
    {
        return *store->state().operationProgress;
    }
};

// ---- Failure sentences ----------------------------------------------------------------------

struct FailureCase {
    const char *name;
    // Plain UTF-16 literals keep the rows simple aggregates; the test turns them into QString only
    // when it runs.
    const char16_t *code;
    const char16_t *sentence; // nullptr: the engine's own message
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. With it a failing case prints its name instead of a dump of the bytes of the
// struct.
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class FailureMessageTest : public ::testing::TestWithParam<FailureCase> { };

TEST_P(FailureMessageTest, ExactCodesHaveTheirSentenceOthersTheEngineMessage)
{
    const FailureCase &c = GetParam();
    // The message is deliberately unlike any of the fixed sentences, so the result shows which
    // source was used: "model.probe" must give "Engine says no.", while "execution.cancelled" must
    // give the cancelled sentence and drop the engine's text.
    const ProtocolFailure failure { QString::fromUtf16(c.code), u"Engine says no."_s, {} };
    const QString expected = c.sentence ? QString::fromUtf16(c.sentence) : u"Engine says no."_s;
    EXPECT_EQ(WorkspaceStore::modelFailureMessage(failure), expected);
}

// The last four rows are near misses that must fall back to the engine's message.
// "model.source.invalid.url" extends a listed code, "model.probe" is the beginning of one, and
// "Model.Probe.Memory" differs only in case. Matching by prefix or without regard to case would
// pass the rows above them and fail here.
INSTANTIATE_TEST_SUITE_P(Codes, FailureMessageTest,
    ::testing::Values(
        FailureCase { "Cancelled", u"execution.cancelled",
            u"Test cancelled. You can run it again when ready." },
        FailureCase { "SourceUnavailable", u"model.source.unavailable",
            u"This repository is unavailable without signing in. Check the address, or choose a "
            u"legally obtained local copy." },
        FailureCase { "SourceInvalid", u"model.source.invalid",
            u"Enter owner/model or a public huggingface.co repository URL without credentials or "
            u"query parameters." },
        FailureCase { "TemplateMissing", u"model.template.missing",
            u"Tokenizer or chat template files are missing. Choose a complete MLX text model." },
        FailureCase { "TokenizerMissing", u"model.tokenizer.missing",
            u"Tokenizer or chat template files are missing. Choose a complete MLX text model." },
        FailureCase { "Architecture", u"model.architecture.unsupported",
            u"This model is not supported by the installed text training engine. Choose another "
            u"MLX text model." },
        FailureCase { "Modality", u"model.modality.unsupported",
            u"This model is not supported by the installed text training engine. Choose another "
            u"MLX text model." },
        FailureCase { "Quantization", u"model.quantization.unsupported",
            u"This weight format is unsupported. Choose an MLX-compatible version of the model." },
        FailureCase { "RemoteCode", u"model.remote_code.required",
            u"This model requires custom executable code. Choose a model supported directly by "
            u"the installed engine." },
        FailureCase { "Stale", u"model.selection.stale",
            u"The project changed. Reopen it before applying this selection." },
        FailureCase { "ProbeMemory", u"model.probe.memory",
            u"The compatibility test could not run within its memory limit. Close memory-heavy "
            u"apps and review Test limits, or choose a smaller model. The estimate is not a "
            u"guarantee of actual memory use." },
        FailureCase { "LongerCodeIsNoMatch", u"model.source.invalid.url", nullptr },
        FailureCase { "PrefixIsNoMatch", u"model.probe", nullptr },
        FailureCase { "CaseMatters", u"Model.Probe.Memory", nullptr },
        FailureCase { "UnknownCode", u"model.download.failed", nullptr }),
    CaseName());

// A failed step reports in two places only, the selection error and the progress record. The
// notice and the activity list are captured first and compared afterwards, and the store has to be
// idle again so that the user can retry.
TEST_F(ModelSelectionTest, AnEngineFailureShowsItsSentenceAndFailsTheStepWithoutANotice)
{
    auto store = project();
    const WorkspaceNotice notice = store->notice();
    const std::size_t activity = store->activity().size();
    fixture.engine->queueFailure(u"model.resolve"_s, engineFailure(u"model.probe.memory"_s));

    ASSERT_TRUE(finish(store->inspectRemoteModel(u"acme/tiny"_s, {})));

    EXPECT_EQ(store->modelSelectionError(), memorySentence);
    // The sentence is joined from several literals, so a space lost or doubled at a seam is easy
    // to overlook. The fixed length catches that in the constant itself, which the comparison
    // above could not do if both sides had the same slip.
    EXPECT_EQ(memorySentence.size(), 190);
    EXPECT_EQ(progress(store).status, OperationProgressStatus::failed);
    EXPECT_EQ(progress(store).phase, u"Model inspection failed"_s);
    EXPECT_EQ(progress(store).operation, WorkspaceOperation::modelSelection);
    EXPECT_TRUE(store->execution().isIdle());
    EXPECT_EQ(store->notice(), notice);
    EXPECT_EQ(store->activity().size(), activity);
}

// Uses the code that extends a listed one, this time through a whole step, and gives the engine
// its own text. Only that text may reach the user, without the code in front or behind.
TEST_F(ModelSelectionTest, AnUnknownCodeShowsTheEngineMessageWithoutTheCode)
{
    auto store = project();
    fixture.engine->queueFailure(
        u"model.resolve"_s, engineFailure(u"model.source.invalid.url"_s, u"Bad address."_s));

    ASSERT_TRUE(finish(store->inspectRemoteModel(u"acme/tiny"_s, {})));

    EXPECT_EQ(store->modelSelectionError(), u"Bad address."_s);
}

TEST_F(ModelSelectionTest, AFailureToReachTheEngineShowsTheClientSentence)
{
    // Set before the store is made, and no reply is queued, because the step is meant to fail on
    // connecting. There is then no protocol code to translate, so the description of the client
    // error is shown as it is.
    fixture.connectFailure = EngineClientError::executableMissing();
    auto store = project();

    ASSERT_TRUE(finish(store->inspectRemoteModel(u"acme/tiny"_s, {})));

    EXPECT_EQ(store->modelSelectionError(), EngineClientError::executableMissing().description());
    EXPECT_EQ(progress(store).status, OperationProgressStatus::failed);
    EXPECT_EQ(progress(store).phase, u"Model inspection failed"_s);
}

TEST_F(ModelSelectionTest, AStepClearsTheEarlierErrorAndRecordsItsOperation)
{
    auto store = project();
    store->setModelSelectionError(u"Earlier trouble."_s);
    // The final true holds the reply back until release(), so the assertions in between see the
    // step while it is still running.
    fixture.engine->queue(u"model.resolve"_s,
        JourneyEngine::Reply { {}, object({ { u"identity"_s, hubIdentity().toJson() } }), true });

    auto task = store->inspectRemoteModel(u"acme/tiny"_s, {});
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"model.resolve"_s); }));
    // Checked while the reply is held: the earlier error has to go when the step starts, not when
    // it succeeds.
    EXPECT_FALSE(store->modelSelectionError());
    EXPECT_TRUE(store->execution().isRunning(WorkspaceOperation::modelSelection));
    // An inspection runs without a request ID, which goes together with the progress not being
    // cancellable: there is no ID by which a cancellation could name it. The compatibility test
    // further down is the opposite case.
    EXPECT_FALSE(store->execution().requestID());
    EXPECT_EQ(progress(store).phase, u"Inspecting model"_s);
    EXPECT_FALSE(progress(store).cancellable);
    EXPECT_EQ(progress(store).closeSafety,
        u"Project evidence already committed to disk remains safe if the app closes."_s);
    EXPECT_TRUE(store->canPresentModelChooser());
    // Lets the held reply through. The task has to be finished after this; waiting for it earlier
    // would wait on a reply that cannot come.
    fixture.engine->release();
    ASSERT_TRUE(finish(std::move(task)));

    EXPECT_EQ(progress(store).status, OperationProgressStatus::complete);
    EXPECT_EQ(progress(store).phase, u"Model inspection complete"_s);
}

// ---- The idle rule --------------------------------------------------------------------------

struct BusyCase {
    const char *name;
    // Takes the store by reference and returns nothing, so that steps that return a task and steps
    // that do not fit in one table. Rows with a task run it to the end themselves.
    std::function<void(WorkspaceStore &)> step;
};

void PrintTo(const BusyCase &c, std::ostream *os)
{
    *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from ModelSelectionTest.
class BusyStoreTest : public ModelSelectionTest, public ::testing::WithParamInterface<BusyCase> { };

TEST_P(BusyStoreTest, AStepOnABusyWorkspaceChangesNothing)
{
    auto store = project();
    // A model-hub candidate with a folder and a test result gives the download, the test and the
    // acceptance something to work on, so that the running baseline is what makes them refuse.
    const ModelSelectionDetails candidate
        = testedCandidate(hubIdentity(), localIdentity(), modelFolder);
    store->setModelCandidate(candidate);
    store->setModelSelectionError(u"Earlier trouble."_s);
    store->setModelProbeMemoryMiB(4096);
    store->beginOperation(WorkspaceOperation::baseline);
    // A copy, not a reference: progress() refers to the live state, and comparing that with itself
    // would always succeed.
    const OperationProgress before = progress(store);
    const WorkspaceNotice notice = store->notice();
    const std::size_t saves = fixture.repository->saveCount();
    // Queued so that a picker opened by mistake would get a usable answer and the step would go on
    // to the engine, where the checks below would notice it.
    fixture.picker->queueAnswer(QUrl::fromLocalFile(modelFolder));

    GetParam().step(*store);
    // The condition is never true, so this always runs for its full time. Choosing a folder hands
    // back no task to finish, and anything it wrongly started needs a moment to show. The result
    // is false by design and is ignored.
    waitFor([] { return false; }, 20);

    EXPECT_EQ(store->modelCandidate(), candidate);
    EXPECT_EQ(store->modelSelectionError(), u"Earlier trouble."_s);
    EXPECT_EQ(store->modelProbeMemoryMiB(), 4096);
    EXPECT_EQ(progress(store), before);
    EXPECT_EQ(store->notice(), notice);
    EXPECT_EQ(fixture.repository->saveCount(), saves);
    EXPECT_TRUE(fixture.engine->requests().empty());
    EXPECT_TRUE(fixture.picker->requests().empty());
    EXPECT_TRUE(store->execution().isRunning(WorkspaceOperation::baseline));
}

INSTANTIATE_TEST_SUITE_P(Steps, BusyStoreTest,
    ::testing::Values(BusyCase { "ChooseLocal", [](WorkspaceStore &s) { s.chooseLocalModel(); } },
        BusyCase { "InspectLocal",
            [](WorkspaceStore &s) { (void)finish(s.inspectLocalModel(modelFolder)); } },
        BusyCase { "InspectSaved",
            [](WorkspaceStore &s) {
                (void)finish(s.inspectSavedModel(SavedModel { localIdentity(), modelFolder, {} }));
            } },
        BusyCase { "InspectRemote",
            [](WorkspaceStore &s) { (void)finish(s.inspectRemoteModel(u"acme/tiny"_s, {})); } },
        BusyCase { "Download", [](WorkspaceStore &s) { (void)finish(s.downloadCandidate()); } },
        BusyCase { "Probe", [](WorkspaceStore &s) { (void)finish(s.probeCandidate()); } },
        BusyCase { "SuggestedLimit", [](WorkspaceStore &s) { s.useSuggestedModelProbeBudget(); } },
        BusyCase { "Accept", [](WorkspaceStore &s) { (void)finish(s.acceptModelCandidate()); } }),
    CaseName());

// ---- Chooser answers ------------------------------------------------------------------------

TEST_F(ModelSelectionTest, TheChooserIsOfferedOnAnIdleProjectAndDuringItsOwnSteps)
{
    // An empty PersistedWorkspace has no project, and the chooser is not offered there even though
    // nothing is running.
    auto welcome = fixture.make(PersistedWorkspace {});
    EXPECT_FALSE(welcome->canPresentModelChooser());

    const std::pair<std::optional<WorkspaceOperation>, bool> cases[] = {
        { std::nullopt, true },
        { WorkspaceOperation::modelSelection, true },
        { WorkspaceOperation::modelDownload, true },
        { WorkspaceOperation::modelProbe, true },
        { WorkspaceOperation::baseline, false },
        { WorkspaceOperation::training, false },
        { WorkspaceOperation::dataInspection, false },
    };
    // Each row gets its own store, so an execution set for one row cannot colour the next. The
    // idle row leaves the execution as the fixture made it.
    for (const auto &[running, offered] : cases) {
        auto store = project();
        if (running)
            store->setExecution(WorkspaceExecution::running(*running));
        EXPECT_EQ(store->canPresentModelChooser(), offered)
            << (running ? title(*running).toStdString() : "idle");
    }
}

// Two conditions must hold together: the candidate differs from the selected model, and there is a
// result to lose. The rows take away one condition at a time and then bring back single results.
TEST_F(ModelSelectionTest, ConfirmationIsAskedOnlyWhenAnotherModelWouldClearResults)
{
    struct Case {
        const char *name;
        std::optional<ModelIdentity> candidate;
        std::function<void(PersistedWorkspace &)> edit;
        bool confirm;
    };
    // Clears every result the fixture's project may carry. The later rows call this first and then
    // set one field, which shows that this field alone is enough to ask for confirmation.
    auto noResults = [](PersistedWorkspace &state) {
        state.predictionsPath.reset();
        state.baselineEvaluationPath.reset();
        state.baselineEvidence.reset();
        state.comparisonCompleted.reset();
        state.activeRunPath.reset();
    };
    const Case cases[] = {
        { "NoCandidate", std::nullopt, [](PersistedWorkspace &) { }, false },
        { "SameModel", builtInIdentity(), [](PersistedWorkspace &) { }, false },
        { "OtherModelWithABaseline", hubIdentity(), [](PersistedWorkspace &) { }, true },
        { "OtherModelWithoutResults", hubIdentity(), noResults, false },
        { "OnlyTheComparisonFlag", hubIdentity(),
            [&](PersistedWorkspace &state) {
                noResults(state);
                state.comparisonCompleted = true;
            },
            true },
        { "OnlyAnActiveRun", hubIdentity(),
            [&](PersistedWorkspace &state) {
                noResults(state);
                state.activeRunPath = u"/projects/demo/.quorvane/runs/run-1"_s;
            },
            true },
        { "InvalidSelectionCountsAsDifferent", builtInIdentity(),
            [](PersistedWorkspace &state) {
                // An identity made from a bare text is not a valid one and equals no candidate.
                // Even the built-in model then counts as a change, so the baseline is not cleared
                // without a question.
                state.selectedModelIdentity = ModelIdentity { JSONValue(u"broken"_s) };
            },
            true },
    };
    for (const Case &c : cases) {
        // The edit is made before the store loads the state, so the repair done on loading takes
        // part in the case as it would in a real start.
        PersistedWorkspace state = readyForTraining();
        c.edit(state);
        JourneyFixture local;
        auto store = local.make(state);
        // The load repair clears evidence of an unresolved selection; put the result back.
        if (!store->state().baselineEvaluationPath && state.baselineEvaluationPath)
            store->setStateField(
                &PersistedWorkspace::baselineEvaluationPath, state.baselineEvaluationPath);
        if (c.candidate)
            store->setModelCandidate(details(*c.candidate));
        EXPECT_EQ(store->modelChangeRequiresConfirmation(), c.confirm) << c.name;
    }
}

// ---- Inspecting -----------------------------------------------------------------------------

TEST_F(ModelSelectionTest, ChoosingAFolderAsksThePickerAndInspectsTheChosenPath)
{
    auto store = project();
    // The added slash must be gone by the time the path reaches the engine and the candidate.
    fixture.picker->queueAnswer(QUrl::fromLocalFile(modelFolder + u"/"_s));
    const InspectionReply reply { localIdentity(), std::nullopt, 9000.0 * 1048576 };
    fixture.engine->queueResult(u"model.inspect"_s, reply.json());

    store->chooseLocalModel();
    // chooseLocalModel() gives no task to finish, so the test waits for its effect instead.
    ASSERT_TRUE(waitFor([&] { return store->modelCandidate().has_value(); }));

    ASSERT_EQ(fixture.picker->requests().size(), 1u);
    EXPECT_EQ(fixture.picker->requests()[0].prompt, u"Choose MLX Model"_s);
    const JourneyEngine::Request *request = fixture.engine->last(u"model.inspect"_s);
    ASSERT_TRUE(request);
    EXPECT_EQ(JSONValue(request->params), object({ { u"directory"_s, JSONValue(modelFolder) } }));
    EXPECT_FALSE(request->requestID);
    const ModelSelectionDetails &candidate = *store->modelCandidate();
    EXPECT_EQ(candidate.identity, localIdentity());
    // The whole reply is kept, not just the identity. Later steps depend on it: the compatibility
    // test needs the local identity in it, and the memory suggestion needs its estimate.
    EXPECT_EQ(candidate.inspection, reply.json());
    EXPECT_EQ(candidate.folder, modelFolder);
    EXPECT_FALSE(candidate.metadata);
    EXPECT_FALSE(candidate.probe);
    // 9000 MiB rounds up to the next 512 MiB step.
    EXPECT_EQ(store->modelProbeMemoryMiB(), 9216);
}

TEST_F(ModelSelectionTest, ACancelledPickerKeepsTheCandidateAndStartsNothing)
{
    auto store = project();
    const ModelSelectionDetails candidate = details(hubIdentity());
    store->setModelCandidate(candidate);
    store->setModelSelectionError(u"Earlier trouble."_s);
    const std::optional<OperationProgress> before = store->state().operationProgress;
    // An empty answer stands for the user closing the picker. That is no failure, so even the
    // earlier error stays and the progress is left as it was.
    fixture.picker->queueAnswer(std::nullopt);

    store->chooseLocalModel();

    EXPECT_EQ(store->modelCandidate(), candidate);
    EXPECT_EQ(store->modelSelectionError(), u"Earlier trouble."_s);
    EXPECT_EQ(store->state().operationProgress, before);
    EXPECT_TRUE(fixture.engine->requests().empty());
}

struct FolderReplyCase {
    const char *name;
    InspectionReply reply;
};

void PrintTo(const FolderReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class FolderReplyTest : public ModelSelectionTest,
                        public ::testing::WithParamInterface<FolderReplyCase> { };

// The old candidate is dropped although the step fails, because it no longer matches what the user
// asked for. The memory limit stays at 4096 even though each reply carries an estimate: a limit is
// taken over only from a reply that is accepted.
TEST_P(FolderReplyTest, AnIncompleteFolderReplyLeavesNoCandidate)
{
    auto store = project();
    store->setModelCandidate(details(hubIdentity()));
    store->setModelProbeMemoryMiB(4096);
    fixture.engine->queueResult(u"model.inspect"_s, GetParam().reply.json());

    ASSERT_TRUE(finish(store->inspectLocalModel(modelFolder)));

    EXPECT_FALSE(store->modelCandidate());
    EXPECT_EQ(store->modelSelectionError(), incompleteModelInformation);
    EXPECT_EQ(progress(store).phase, u"Model inspection failed"_s);
    EXPECT_EQ(store->modelProbeMemoryMiB(), 4096);
}

// The members of a reply are the local identity, the source identity, the estimate and the status.
// The first three rows spoil the identity: absent, of the model-hub kind, or a bare text. The last
// three keep a good identity and spoil the status: absent, another word, or a boolean where a text
// is expected.
INSTANTIATE_TEST_SUITE_P(Replies, FolderReplyTest,
    ::testing::Values(FolderReplyCase { "NoLocalIdentity", { std::nullopt, hubIdentity(), 1e9 } },
        FolderReplyCase { "HubIdentityAsLocal", { hubIdentity(), std::nullopt, 1e9 } },
        FolderReplyCase { "InvalidLocalIdentity",
            { ModelIdentity { JSONValue(u"local"_s) }, std::nullopt, 1e9 } },
        FolderReplyCase { "StatusMissing", { localIdentity(), std::nullopt, 1e9, std::nullopt } },
        FolderReplyCase { "StatusOtherText",
            { localIdentity(), std::nullopt, 1e9, JSONValue(u"incomplete"_s) } },
        FolderReplyCase { "StatusNotAText",
            { localIdentity(), std::nullopt, 1e9, JSONValue(true) } }),
    CaseName());

// The estimate is optional. Without it the folder is still accepted as a candidate, but there is
// nothing to derive a limit from, so the user's 4096 stands.
TEST_F(ModelSelectionTest, AFolderWithoutEstimateKeepsTheMemoryLimit)
{
    auto store = project();
    store->setModelProbeMemoryMiB(4096);
    fixture.engine->queueResult(
        u"model.inspect"_s, InspectionReply { localIdentity(), {}, std::nullopt }.json());

    ASSERT_TRUE(finish(store->inspectLocalModel(modelFolder)));

    ASSERT_TRUE(store->modelCandidate());
    EXPECT_EQ(store->modelProbeMemoryMiB(), 4096);
}

// A revision that is blank after trimming is left out of the request altogether, not sent as an
// empty text. An empty source is sent as it is, which leaves the judgement to the engine.
// Comparing the whole parameter object catches an extra member as well as a wrong one.
TEST_F(ModelSelectionTest, ARepositoryIsResolvedWithTrimmedTextsAndKeepsTheMemoryLimit)
{
    struct Case {
        QString source;
        QString revision;
        JSONValue::Object sent;
    };
    const Case cases[] = {
        { u"  acme/tiny-chat\n"_s, u"   "_s,
            { { u"source"_s, JSONValue(u"acme/tiny-chat"_s) } } },
        { u"acme/tiny-chat"_s, u"\tmain \n"_s,
            { { u"source"_s, JSONValue(u"acme/tiny-chat"_s) },
                { u"revision"_s, JSONValue(u"main"_s) } } },
        { u""_s, u""_s, { { u"source"_s, JSONValue(u""_s) } } },
    };
    for (const Case &c : cases) {
        auto store = project();
        store->setModelProbeMemoryMiB(4096);
        const JSONValue reply = object({ { u"identity"_s, hubIdentity().toJson() },
            { u"license"_s, JSONValue(u"mit"_s) } });
        fixture.engine->queueResult(u"model.resolve"_s, reply);

        ASSERT_TRUE(finish(store->inspectRemoteModel(c.source, c.revision)));

        EXPECT_EQ(JSONValue(fixture.engine->last(u"model.resolve"_s)->params), JSONValue(c.sent));
        ASSERT_TRUE(store->modelCandidate());
        EXPECT_EQ(store->modelCandidate()->identity, hubIdentity());
        EXPECT_EQ(store->modelCandidate()->metadata, reply);
        // Resolving only describes the repository. Inspection and folder stay empty until a
        // download has put files on the disk, and with no inspection there is no estimate, hence
        // the unchanged limit.
        EXPECT_FALSE(store->modelCandidate()->inspection);
        EXPECT_FALSE(store->modelCandidate()->folder);
        EXPECT_EQ(store->modelProbeMemoryMiB(), 4096);
    }
}

TEST_F(ModelSelectionTest, AResolvedIdentityThatIsLocalOrMissingGivesNoCandidate)
{
    // A repository must resolve to a model-hub identity. A perfectly valid local identity is
    // refused here, just like a missing one or a bare text.
    for (const JSONValue &reply : { object({ { u"identity"_s, localIdentity().toJson() } }),
             object({}), object({ { u"identity"_s, JSONValue(u"acme/tiny"_s) } }) }) {
        auto store = project();
        fixture.engine->queueResult(u"model.resolve"_s, reply);

        ASSERT_TRUE(finish(store->inspectRemoteModel(u"acme/tiny"_s, {})));

        EXPECT_FALSE(store->modelCandidate());
        EXPECT_EQ(store->modelSelectionError(), incompleteModelInformation);
    }
}

TEST_F(ModelSelectionTest, ASavedEntryIsMatchedOnTheMemberOfItsKindOnly)
{
    struct Case {
        const char *name;
        ModelIdentity entry;
        InspectionReply reply;
        bool accepted;
    };
    // The same repository as hubIdentity() at another revision, so the rows that use it show that
    // the repository name alone is not a match.
    const ModelIdentity otherHub = hubAt(u"acme/tiny-chat"_s, u'9');
    const Case cases[] = {
        // A local entry is its content; what it was downloaded as does not matter.
        { "LocalOnLocalIdentity", localIdentity(), { localIdentity(), otherHub, 1e9 }, true },
        { "LocalWithOtherContent", localIdentity(), { localAt(u'c'), std::nullopt, 1e9 }, false },
        { "LocalWithoutLocalIdentity", localIdentity(), { std::nullopt, otherHub, 1e9 }, false },
        // A model-hub entry is what it was downloaded as, whatever its content digest.
        { "HubOnSourceIdentity", hubIdentity(), { localAt(u'c'), hubIdentity(), 1e9 }, true },
        { "HubWithOtherRevision", hubIdentity(), { localIdentity(), otherHub, 1e9 }, false },
        { "HubWithoutSourceIdentity", hubIdentity(), { localIdentity(), std::nullopt, 1e9 },
            false },
        { "NotInspected", hubIdentity(),
            { localIdentity(), hubIdentity(), 1e9, JSONValue(u"missing"_s) }, false },
    };
    for (const Case &c : cases) {
        auto store = project();
        fixture.engine->queueResult(u"model.inspect"_s, c.reply.json());
        const SavedModel saved { c.entry, modelFolder, u"mit"_s };

        ASSERT_TRUE(finish(store->inspectSavedModel(saved)));

        EXPECT_EQ(JSONValue(fixture.engine->last(u"model.inspect"_s)->params),
            object({ { u"directory"_s, JSONValue(modelFolder) } }))
            << c.name;
        if (c.accepted) {
            ASSERT_TRUE(store->modelCandidate()) << c.name;
            // The candidate takes the identity of the saved entry. In the HubOnSourceIdentity row
            // the folder also reports a local identity, and that one must not replace the
            // model-hub identity.
            EXPECT_EQ(store->modelCandidate()->identity, c.entry) << c.name;
            EXPECT_EQ(store->modelCandidate()->folder, modelFolder) << c.name;
            EXPECT_EQ(store->modelCandidate()->inspection, c.reply.json()) << c.name;
            // 1e9 bytes is only about 954 MiB, yet the limit becomes 8192: a small estimate does
            // not pull the suggestion below that figure.
            EXPECT_EQ(store->modelProbeMemoryMiB(), 8192) << c.name;
            EXPECT_FALSE(store->modelSelectionError()) << c.name;
        } else {
            EXPECT_FALSE(store->modelCandidate()) << c.name;
            // Each refusal of a saved entry shows this one sentence, including the row whose
            // status is not the expected one. A folder picked by hand reports the same trouble
            // with a different sentence.
            EXPECT_EQ(store->modelSelectionError(), savedModelChanged) << c.name;
        }
    }
}

// ---- Download -------------------------------------------------------------------------------

JSONValue downloadProgress(qint64 downloaded, qint64 total)
{
    // Always includes a phase. The download test builds its last event by hand precisely to leave
    // the phase out.
    return object({ { u"phase"_s, JSONValue(u"Downloading weights"_s) },
        { u"downloaded_bytes"_s, JSONValue(downloaded) }, { u"total_bytes"_s, JSONValue(total) } });
}

TEST_F(ModelSelectionTest, ADownloadMovesTheSavedByteCountsInOrderThenInspectsTheFolder)
{
    // Has to be set before project(), because the machine's memory is handed to the store when it
    // is created.
    fixture.physicalMemoryBytes = 32 * GiB;
    auto store = project();
    store->setModelCandidate(ModelSelectionDetails { hubIdentity(),
        object({ { u"identity"_s, hubIdentity().toJson() } }), {}, {}, {}, {} });
    store->setModelProbeMemoryMiB(4096);
    const QString cache = u"/projects/demo/.quorvane/models/acme--tiny-chat"_s;
    // The third event has no phase, so the store has to supply its own wording, "Downloading model
    // files". It also stops at 250 of 300 bytes, which leaves the last step up to 300 to the
    // completion of the download.
    fixture.engine->queue(u"model.fetch"_s,
        JourneyEngine::Reply { { event(u"model.download.progress"_s, downloadProgress(0, 300)),
                                   event(u"model.download.progress"_s, downloadProgress(100, 300)),
                                   event(u"model.download.progress"_s,
                                       object({ { u"downloaded_bytes"_s, JSONValue(250) },
                                           { u"total_bytes"_s, JSONValue(300) } })) },
            object({ { u"cache_path"_s, JSONValue(cache) } }), false });
    const InspectionReply inspection { localIdentity(), hubIdentity(), 6.0 * GiB };
    fixture.engine->queueResult(u"model.inspect"_s, inspection.json());
    // Forgets the saves made while setting up, so the list read below comes from the download
    // alone.
    fixture.repository->clearSaves();

    ASSERT_TRUE(finish(store->downloadCandidate()));

    const JourneyEngine::Request *fetch = fixture.engine->last(u"model.fetch"_s);
    ASSERT_TRUE(fetch);
    EXPECT_EQ(JSONValue(fetch->params),
        object({ { u"source"_s, JSONValue(u"acme/tiny-chat"_s) },
            { u"revision"_s, JSONValue(u"0123456789abcdef0123456789abcdef01234567"_s) },
            { u"destination"_s, JSONValue(u"/projects/demo/.quorvane/models"_s) } }));
    EXPECT_FALSE(fetch->requestID);
    // The folder to inspect is the cache path the engine returned, not one that the store puts
    // together from the destination and the repository name.
    EXPECT_EQ(JSONValue(fixture.engine->last(u"model.inspect"_s)->params),
        object({ { u"directory"_s, JSONValue(cache) } }));

    // Every event is saved as it comes, in the engine's order.
    std::vector<std::pair<qint64, QString>> saved;
    // Keeps only active records with a count and drops neighbours that are equal in both count and
    // phase. Several saves of the same progress are therefore allowed, while a skipped event or a
    // changed order still fails the comparison. Each save made during the step must carry
    // progress, since it is dereferenced.
    for (const PersistedWorkspace &state : fixture.repository->saves()) {
        const OperationProgress &p = *state.operationProgress;
        if (p.status == OperationProgressStatus::active && p.completed
            && (saved.empty() || saved.back().first != *p.completed || saved.back().second != p.phase))
            saved.emplace_back(*p.completed, p.phase);
    }
    const std::vector<std::pair<qint64, QString>> expected {
        { 0, u"Downloading weights"_s },
        { 100, u"Downloading weights"_s },
        { 250, u"Downloading model files"_s },
    };
    EXPECT_EQ(saved, expected);

    const OperationProgress &done = progress(store);
    EXPECT_EQ(done.operation, WorkspaceOperation::modelDownload);
    EXPECT_EQ(done.status, OperationProgressStatus::complete);
    EXPECT_EQ(done.phase, u"Model download complete"_s);
    // The last event said 250, so this shows that completion raises the count to the total and
    // does not leave a finished download looking short.
    EXPECT_EQ(done.completed, 300);
    EXPECT_EQ(done.unit, u"bytes"_s);
    EXPECT_FALSE(done.cancellable);
    ASSERT_TRUE(store->modelCandidate());
    EXPECT_EQ(store->modelCandidate()->folder, cache);
    EXPECT_EQ(store->modelCandidate()->inspection, inspection.json());
    EXPECT_TRUE(store->modelCandidate()->metadata);
    // The estimate of 6 GiB is 6144 MiB, and the suggestion is again 8192. It replaces the 4096
    // set above, as after any accepted inspection with an estimate.
    EXPECT_EQ(store->modelProbeMemoryMiB(), 8192);
    EXPECT_FALSE(store->modelSelectionError());
}

// Three ways of having nothing to download: no project to hold the files, no candidate, and a
// candidate with a local identity, which names no repository to fetch. All of them return quietly,
// without an error, new progress or a request.
TEST_F(ModelSelectionTest, ADownloadNeedsAProjectAndAModelHubCandidate)
{
    auto welcome = fixture.make(PersistedWorkspace {});
    welcome->setModelCandidate(details(hubIdentity()));
    ASSERT_TRUE(finish(welcome->downloadCandidate()));
    EXPECT_FALSE(welcome->state().operationProgress);

    auto store = project();
    const std::optional<OperationProgress> before = store->state().operationProgress;
    ASSERT_TRUE(finish(store->downloadCandidate()));
    store->setModelCandidate(inspectedCandidate(localIdentity(), localIdentity(), modelFolder));
    ASSERT_TRUE(finish(store->downloadCandidate()));

    EXPECT_EQ(store->state().operationProgress, before);
    EXPECT_FALSE(store->modelSelectionError());
    EXPECT_TRUE(fixture.engine->requests().empty());
}

// A download counts only when the folder it leads to is inspected and proves to be the requested
// revision. If either part fails, the resolved candidate stays exactly as it was, so the user can
// try again without resolving it anew.
TEST_F(ModelSelectionTest, AnUnusableDownloadLeavesTheCandidateWithoutAFolder)
{
    struct Case {
        const char *name;
        JSONValue fetched;
        // Empty means that the fetch reply has no usable path, and then no inspection may be
        // requested at all. The last check of the loop ties the two together.
        std::optional<InspectionReply> inspected;
    };
    const QString cache = u"/projects/demo/.quorvane/models/x"_s;
    const Case cases[] = {
        { "CachePathAsNumber", object({ { u"cache_path"_s, JSONValue(7) } }), std::nullopt },
        { "NoCachePath", object({}), std::nullopt },
        { "OtherRevisionDownloaded", object({ { u"cache_path"_s, JSONValue(cache) } }),
            InspectionReply { localIdentity(), hubAt(u"acme/tiny-chat"_s, u'e'), 1e9 } },
        { "NotInspected", object({ { u"cache_path"_s, JSONValue(cache) } }),
            InspectionReply { localIdentity(), hubIdentity(), 1e9, JSONValue(u"partial"_s) } },
    };
    for (const Case &c : cases) {
        JourneyFixture local;
        auto store = local.make(readyForTraining());
        const ModelSelectionDetails resolved = details(hubIdentity());
        store->setModelCandidate(resolved);
        local.engine->queueResult(u"model.fetch"_s, c.fetched);
        if (c.inspected)
            local.engine->queueResult(u"model.inspect"_s, c.inspected->json());

        ASSERT_TRUE(finish(store->downloadCandidate()));

        EXPECT_EQ(store->modelCandidate(), resolved) << c.name;
        EXPECT_EQ(store->modelSelectionError(), incompleteModelInformation) << c.name;
        EXPECT_EQ(progress(store).phase, u"Model download failed"_s) << c.name;
        EXPECT_EQ(local.engine->last(u"model.inspect"_s) != nullptr, c.inspected.has_value())
            << c.name;
    }
}

// An engine that keeps the event handler of the download, so a test can call it after the
// store is gone.
class HandlerKeepingEngine final : public EngineServing {
public:
    EngineEventHandler kept;

    QCoro::Task<EngineResult<EngineResponse>> request(QString operation, JSONValue::Object params,
        std::optional<QString>, EngineEventHandler onEvent) override
    {
        JSONValue result = object({});
        if (operation == u"handshake"_s) {
            result = object({ { u"model_identity_versions"_s,
                                  JSONValue(JSONValue::Array { JSONValue(1) }) },
                { u"text_policy_versions"_s, JSONValue(JSONValue::Array { JSONValue(2) }) } });
        } else if (operation == u"model.fetch"_s) {
            // Copies the handler so that it outlives the request it was passed to, as with a
            // progress event that arrives late.
            kept = onEvent;
            result = object({ { u"cache_path"_s, JSONValue(u"/projects/demo/.quorvane/models/x"_s) } });
        } else if (operation == u"model.inspect"_s) {
            // The source identity matches the candidate set in the test below, so the download is
            // accepted and runs through to its end.
            result = InspectionReply { localIdentity(), hubIdentity(), 1e9 }.json();
        }
        (void)params;
        co_return EngineResponse { std::nullopt, std::move(result), {} };
    }
    QCoro::Task<EngineResult<void>> requestCancellation(QString) override
    {
        co_return EngineResult<void> {};
    }
    QCoro::Task<> stop() override { co_return; }
};

// The handler given to the engine may be called after the store has been destroyed, so it must not
// rely on the store still being there. A handler that used a plain pointer to the store would
// touch freed memory at the late event.
TEST_F(ModelSelectionTest, ProgressArrivingAfterTheStoreIsReleasedTouchesNothing)
{
    auto engine = std::make_shared<HandlerKeepingEngine>();
    auto repository = std::make_shared<CountingWorkspaceRepository>(readyForTraining());
    EngineSession session;
    // Captures the shared pointer by value, so the session and the test use the same engine and
    // the kept handler can be reached from here.
    session.factory = [engine]() -> EngineResult<EngineConnection> {
        return EngineConnection(engine);
    };
    auto store = WorkspaceStore::create(repository, std::nullopt, fixture.picker, fixture.actions,
        WorkspaceWorkflowCoordinator::create(std::move(session)), 16 * GiB, {}, fixture.clock,
        fixture.uuids);
    store->setModelCandidate(details(hubIdentity()));
    ASSERT_TRUE(finish(store->downloadCandidate()));
    ASSERT_TRUE(engine->kept);
    // Shows that the download really finished. Otherwise the late event would test a handler from
    // a step that had already gone wrong.
    ASSERT_TRUE(store->modelCandidate()->folder);

    const std::weak_ptr<WorkspaceStore> weak = store;
    store.reset();
    // Dropping the test's own pointer need not destroy the store at once, because something still
    // winding down may hold another. The event is sent only after the last owner has gone, as
    // otherwise the test would prove nothing.
    ASSERT_TRUE(waitFor([&] { return weak.expired(); }));
    const std::size_t saves = repository->saveCount();

    engine->kept(event(u"model.download.progress"_s, downloadProgress(10, 20)));

    EXPECT_EQ(repository->saveCount(), saves);
}

// ---- Compatibility test ---------------------------------------------------------------------

TEST_F(ModelSelectionTest, ATestSendsTheCheckedLimitsUnderAnUpperCaseRequestId)
{
    auto store = project();
    // The candidate is known by its model-hub identity while its inspection carries the local one.
    // The test result is matched against the local identity, which is why passedProbe() gets that
    // here.
    store->setModelCandidate(inspectedCandidate(hubIdentity(), localIdentity(), modelFolder));
    store->setModelProbeMemoryMiB(4096);
    store->setModelProbeTimeout(45);
    fixture.engine->queue(
        u"model.probe"_s, JourneyEngine::Reply { {}, passedProbe(localIdentity()), true });

    auto task = store->probeCandidate();
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"model.probe"_s); }));
    const JourneyEngine::Request *request = fixture.engine->last(u"model.probe"_s);
    ASSERT_TRUE(request && request->requestID);
    const QString id = *request->requestID;
    // Pins the form of the ID: groups of 8, 4, 4, 4 and 12 hexadecimal digits in upper case,
    // without braces. QUuid writes lower case by default, so the conversion has to be kept.
    EXPECT_TRUE(QRegularExpression(
        u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    // The execution holds the very ID that was sent to the engine. Cancelling relies on this, as
    // it has to name the running request.
    EXPECT_EQ(store->execution(), WorkspaceExecution::running(WorkspaceOperation::modelProbe, id));
    EXPECT_TRUE(progress(store).cancellable);
    EXPECT_EQ(progress(store).phase, u"Testing compatibility on this computer"_s);
    EXPECT_EQ(JSONValue(request->params),
        object({ { u"directory"_s, JSONValue(modelFolder) },
            { u"destination"_s, JSONValue(u"/projects/demo/.quorvane/model-checks"_s) },
            { u"memory_limit_mib"_s, JSONValue(4096) }, { u"timeout_seconds"_s, JSONValue(45) } }));
    // Limits changed during the test are for the next one.
    store->setModelProbeMemoryMiB(9000);
    fixture.engine->release();
    ASSERT_TRUE(finish(std::move(task)));

    ASSERT_TRUE(store->modelCandidate());
    EXPECT_TRUE(store->modelCandidate()->runtimeTested());
    // The time comes from the fixture's clock, not from the system, so it can be compared exactly.
    EXPECT_EQ(store->modelCandidate()->checkedAt, test::fixtureTime());
    EXPECT_EQ(progress(store).phase, u"Compatibility test complete"_s);

    store->setModelProbeMemoryMiB(4096);
    fixture.engine->queueResult(u"model.probe"_s, passedProbe(localIdentity()));
    ASSERT_TRUE(finish(store->probeCandidate()));
    // A second test needs a new ID; with the old one, a late cancellation of the first run could
    // hit the second.
    EXPECT_NE(fixture.engine->last(u"model.probe"_s)->requestID, id);
}

TEST_F(ModelSelectionTest, ATimeLimitOutside30To300SecondsIsRefusedBeforeAnythingStarts)
{
    // Both ends are allowed: 30 and 300 run, while 29 and 301 are refused. Zero and a negative
    // number are refused as well and are not taken to mean that there is no limit.
    const std::pair<qint64, bool> cases[]
        = { { 29, false }, { 30, true }, { 120, true }, { 300, true }, { 301, false },
              { 0, false }, { -5, false } };
    for (const auto &[seconds, runs] : cases) {
        JourneyFixture local;
        auto store = local.make(readyForTraining());
        const ModelSelectionDetails tested
            = testedCandidate(hubIdentity(), localIdentity(), modelFolder);
        store->setModelCandidate(tested);
        store->setModelProbeTimeout(seconds);
        const std::optional<OperationProgress> before = store->state().operationProgress;
        // Queued for the refused rows too, so a test that started by mistake would run through and
        // be caught by the checks, not merely get stuck.
        local.engine->queueResult(u"model.probe"_s, passedProbe(localIdentity()));

        ASSERT_TRUE(finish(store->probeCandidate()));

        if (runs) {
            ASSERT_TRUE(local.engine->last(u"model.probe"_s)) << seconds;
            EXPECT_EQ(local.engine->last(u"model.probe"_s)->params.at(u"timeout_seconds"_s),
                JSONValue(seconds));
            EXPECT_FALSE(store->modelSelectionError()) << seconds;
        } else {
            EXPECT_FALSE(local.engine->last(u"model.probe"_s)) << seconds;
            EXPECT_EQ(store->modelSelectionError(),
                u"Choose a test time limit between 30 and 300 seconds."_s)
                << seconds;
            EXPECT_EQ(store->state().operationProgress, before) << seconds;
            // The check comes before the old result is cleared, so a mistyped limit does not cost
            // the user an earlier successful test.
            EXPECT_EQ(store->modelCandidate(), tested) << seconds;
        }
    }
}

TEST_F(ModelSelectionTest, ABlockedMemoryLimitIsExplainedAndTheEarlierResultKept)
{
    auto store = project();
    const ModelSelectionDetails tested = testedCandidate(hubIdentity(), localIdentity(), modelFolder);
    store->setModelCandidate(tested);
    const std::optional<OperationProgress> before = store->state().operationProgress;
    for (const qint64 limit : { qint64(600), qint64(511), qint64(20000) }) {
        store->setModelProbeMemoryMiB(limit);
        ASSERT_TRUE(finish(store->probeCandidate()));
        // Compares with the reason the budget itself gives, so the wording lives in one place.
        // Both sides could be empty and still be equal, so the next line also demands that there
        // is an error.
        EXPECT_EQ(store->modelSelectionError(), store->modelProbeBudget().blockingReason(limit));
        EXPECT_TRUE(store->modelSelectionError()) << limit;
    }
    EXPECT_EQ(store->modelCandidate(), tested);
    EXPECT_EQ(store->state().operationProgress, before);
    EXPECT_TRUE(fixture.engine->requests().empty());
}

// Takes away one requirement at a time: the candidate, its folder, the local identity in its
// inspection, and the project. Each case returns without a word, because these are not mistakes in
// something the user typed.
TEST_F(ModelSelectionTest, ATestNeedsAFolderALocalIdentityAndAProject)
{
    auto store = project();
    ASSERT_TRUE(finish(store->probeCandidate()));
    store->setModelCandidate(details(hubIdentity()));
    ASSERT_TRUE(finish(store->probeCandidate()));
    ModelSelectionDetails noLocal = inspectedCandidate(hubIdentity(), localIdentity(), modelFolder);
    // Without a local identity from the inspection there would be nothing to compare the reply of
    // the test with.
    noLocal.inspection = InspectionReply { std::nullopt, hubIdentity(), 1e9 }.json();
    store->setModelCandidate(noLocal);
    ASSERT_TRUE(finish(store->probeCandidate()));
    auto welcome = fixture.make(PersistedWorkspace {});
    welcome->setModelCandidate(inspectedCandidate(hubIdentity(), localIdentity(), modelFolder));
    ASSERT_TRUE(finish(welcome->probeCandidate()));

    EXPECT_TRUE(fixture.engine->requests().empty());
    EXPECT_FALSE(store->modelSelectionError());
    EXPECT_FALSE(welcome->modelSelectionError());
}

// The reply reports a pass, but for other content than was inspected, so it must not be credited
// to this candidate. The earlier result does not come back either: it was cleared when the new
// test began, and the candidate is left untested.
TEST_F(ModelSelectionTest, AReplyForAnotherFolderLeavesTheCandidateUntested)
{
    auto store = project();
    store->setModelCandidate(testedCandidate(hubIdentity(), localIdentity(), modelFolder));
    fixture.engine->queueResult(u"model.probe"_s, passedProbe(localAt(u'c')));

    ASSERT_TRUE(finish(store->probeCandidate()));

    EXPECT_EQ(store->modelSelectionError(), incompleteProbe);
    ASSERT_TRUE(store->modelCandidate());
    EXPECT_FALSE(store->modelCandidate()->probe);
    EXPECT_FALSE(store->modelCandidate()->checkedAt);
    EXPECT_EQ(progress(store).phase, u"Compatibility test failed"_s);
}

TEST_F(ModelSelectionTest, ACancelledTestEndsCancelledWithItsSentence)
{
    auto store = project();
    store->setModelCandidate(testedCandidate(hubIdentity(), localIdentity(), modelFolder));
    fixture.engine->queue(
        u"model.probe"_s, JourneyEngine::Reply { {}, passedProbe(localIdentity()), true });

    auto task = store->probeCandidate();
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"model.probe"_s); }));
    // The old result went when the test started.
    EXPECT_FALSE(store->modelCandidate()->probe);
    // The same call that stops training also stops this test. It returns an optional, and here it
    // must hold a task, since a test with a request ID is running.
    std::optional<QCoro::Task<>> stop = store->cancelTraining();
    ASSERT_TRUE(stop);
    ASSERT_TRUE(finish(std::move(*stop)));
    ASSERT_EQ(fixture.engine->cancelled.size(), 1u);
    EXPECT_EQ(fixture.engine->cancelled[0], *fixture.engine->last(u"model.probe"_s)->requestID);
    // The request to cancel does not end the test. Until the engine answers, the step is still
    // running and only its phase has changed.
    EXPECT_EQ(progress(store).phase, u"Stopping safely"_s);
    EXPECT_EQ(store->notice().title, u"Workspace update"_s);
    // Replaces the passing reply that was queued with a cancellation, as an engine that honoured
    // the request would answer. The code in this failure is what makes the step end as cancelled
    // and not as failed.
    fixture.engine->release(u"model.probe"_s,
        EngineResult<JSONValue>(std::unexpected(engineFailure(u"execution.cancelled"_s))));
    ASSERT_TRUE(finish(std::move(task)));

    EXPECT_EQ(store->modelSelectionError(), cancelledSentence);
    EXPECT_EQ(progress(store).status, OperationProgressStatus::cancelled);
    EXPECT_EQ(progress(store).phase, u"Compatibility test cancelled"_s);
    // Cancelling does not restore the result from before the test; the candidate has to be tested
    // again.
    EXPECT_FALSE(store->modelCandidate()->probe);
    EXPECT_TRUE(store->execution().isIdle());
}

TEST_F(ModelSelectionTest, TheSuggestedLimitIsTakenOnRequestAndClearsTheError)
{
    auto store = project();
    store->setModelProbeMemoryMiB(600);
    store->setModelSelectionError(u"Earlier trouble."_s);
    // Without a candidate there is no suggestion and nothing changes.
    store->useSuggestedModelProbeBudget();
    EXPECT_EQ(store->modelProbeMemoryMiB(), 600);
    EXPECT_TRUE(store->modelSelectionError());

    store->setModelCandidate(
        inspectedCandidate(hubIdentity(), localIdentity(), modelFolder, 10000.0 * 1048576));
    store->useSuggestedModelProbeBudget();
    // 10000 / 512 is about 19.5, so the suggestion is 20 x 512 = 10240. Taking it also clears the
    // error, which spoke of the limit it replaces.
    EXPECT_EQ(store->modelProbeMemoryMiB(), 10240);
    EXPECT_FALSE(store->modelSelectionError());
}

TEST_F(ModelSelectionTest, TheBudgetFollowsTheInjectedMachineMemory)
{
    // The first two figures are 80 percent of the memory in MiB, rounded down: 8192 x 0.8 = 6553.6
    // gives 6553, and 16384 x 0.8 = 13107.2 gives 13107. For 32 GiB the same sum would give 26214,
    // but the result stops at 16384.
    const std::pair<quint64, qint64> machines[] = { { 8 * GiB, 6553 }, { 16 * GiB, 13107 },
        { 32 * GiB, 16384 } };
    for (const auto &[bytes, limit] : machines) {
        JourneyFixture local;
        local.physicalMemoryBytes = bytes;
        auto store = local.make(readyForTraining());
        EXPECT_EQ(store->modelProbeBudget().machineMiB, limit);
        EXPECT_FALSE(store->modelProbeBudget().estimateBytes);
        store->setModelCandidate(inspectedCandidate(hubIdentity(), localIdentity(), modelFolder,
            7.0 * GiB));
        EXPECT_EQ(store->modelProbeBudget().estimateBytes, 7.0 * GiB);
        // The estimate of 7 GiB is 7168 MiB. That is more than the 6553 allowed on the 8 GiB
        // machine but fits within 13107 and 16384, so only the smallest machine reports the test
        // as unavailable.
        EXPECT_EQ(store->modelProbeBudget().unavailableReason().has_value(), bytes == 8 * GiB);
    }
}

} // namespace
} // namespace parvel::journey
