/*
 * Checks how the store compares evaluations and exports a package, using a scripted engine and
 * file picker. Most tests start from compared(), change one input, queue a reply, call the store,
 * wait for it to go idle, and then look at the notice, the state and the requests sent. Once past
 * the busy check, a comparison that is blocked or fails leaves the earlier result cleared, while a
 * refused or failed export keeps it. Replies are queued before the call that uses them, and a held
 * reply must be released by its method name before the store can go idle.
 */
#include "JourneyTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::journey {
namespace {

class CompareExportTest : public ::testing::Test {
protected:
    JourneyFixture fixture;
};

TEST_F(CompareExportTest, ComparisonWhileBusyChangesNothingAndSaysNothing)
{
    auto store = fixture.make(compared());
    // Makes the store busy without sending a request, so the empty request list below also covers
    // this call. The notice is copied afterwards, which keeps any change made here out of the
    // comparison.
    store->beginOperation(WorkspaceOperation::export_);
    const WorkspaceNotice before = store->notice();

    store->compareResults();

    EXPECT_EQ(store->notice(), before);
    EXPECT_EQ(store->state().comparisonCompleted, true);
    EXPECT_TRUE(fixture.engine->requests().empty());
}

TEST_F(CompareExportTest, BlockedComparisonStillClearsTheEarlierOne)
{
    PersistedWorkspace state = compared();
    state.packagePath = u"/projects/demo/exports/pkg"_s;
    // One missing evaluation is enough to block. The package path set above must still go, because
    // it belongs to a comparison that no longer stands.
    state.candidateEvaluationPath.reset();
    auto store = fixture.make(state);

    store->compareResults();

    EXPECT_EQ(store->notice().title, u"Comparison blocked"_s);
    EXPECT_EQ(store->notice().message,
        u"Complete both baseline and candidate evaluations before comparing results."_s);
    EXPECT_EQ(store->state().comparisonCompleted, false);
    EXPECT_FALSE(store->state().comparisonEvidence);
    EXPECT_FALSE(store->state().packagePath);
}

// Selects which field the test body empties, so the case table can stay plain data.
enum class MissingInput { candidateEvaluation, baselineEvaluation, datasetRevision };

struct BlockedComparisonCase {
    const char *name;
    MissingInput missing;
    // Points to a UTF-16 literal with static lifetime, so the case owns no memory. The test turns
    // it into a QString with fromUtf16, which relies on the terminating null.
    const char16_t *message;
};

// GoogleTest finds this overload through argument-dependent lookup, so it has to stay in the
// namespace of the case type. Without it, a failure would print the raw bytes of the struct.
void PrintTo(const BlockedComparisonCase &c, std::ostream *out)
{
    *out << c.name;
}

// Adds WithParamInterface instead of deriving from TestWithParam, because the fixture already
// brings in testing::Test and a second copy of that base would be ambiguous.
class BlockedComparisonTest : public CompareExportTest,
                              public ::testing::WithParamInterface<BlockedComparisonCase> { };

TEST_P(BlockedComparisonTest, MissingInputIsNamedAndTheEarlierExportIsForgotten)
{
    auto store = fixture.make(compared());
    // Puts an earlier package and its evidence in place, so the checks at the end prove that they
    // were cleared and not that they were empty from the start.
    store->setStateField(
        &PersistedWorkspace::packagePath, std::optional<QString>(u"/projects/demo/exports/p0"_s));
    store->setStateField(&PersistedWorkspace::exportEvidence,
        std::optional(ExportEvidenceSummary { u"/projects/demo/exports/p0"_s, u"r"_s, u"rev-1"_s,
            u"Apache-2.0"_s, {}, std::nullopt }));
    // Removes one input and leaves the others from compared() alone, which ties the expected
    // message to that input.
    switch (GetParam().missing) {
    case MissingInput::candidateEvaluation:
        store->setStateField(&PersistedWorkspace::candidateEvaluationPath, std::nullopt);
        break;
    case MissingInput::baselineEvaluation:
        store->setStateField(&PersistedWorkspace::baselineEvaluationPath, std::nullopt);
        break;
    case MissingInput::datasetRevision:
        store->setStateField(&PersistedWorkspace::datasetRevision, std::nullopt);
        break;
    }

    store->compareResults();

    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::warning);
    EXPECT_EQ(store->notice().title, u"Comparison blocked"_s);
    EXPECT_EQ(store->notice().message, QString::fromUtf16(GetParam().message));
    EXPECT_EQ(store->state().comparisonCompleted, false);
    EXPECT_FALSE(store->state().comparisonEvidence);
    EXPECT_FALSE(store->state().packagePath);
    EXPECT_FALSE(store->state().exportEvidence);
    // The inputs are checked before any work begins, so a blocked comparison leaves neither an
    // engine request nor a progress record behind.
    EXPECT_TRUE(fixture.engine->requests().empty());
    EXPECT_FALSE(store->state().operationProgress);
}

// A missing candidate and a missing baseline share one message, while a missing dataset revision
// gets the message that also covers an unresolved model.
INSTANTIATE_TEST_SUITE_P(Cases, BlockedComparisonTest,
    ::testing::Values(BlockedComparisonCase { "NoCandidate", MissingInput::candidateEvaluation,
                          u"Complete both baseline and candidate evaluations before comparing "
                          u"results." },
        BlockedComparisonCase { "NoBaseline", MissingInput::baselineEvaluation,
            u"Complete both baseline and candidate evaluations before comparing results." },
        BlockedComparisonCase { "NoDatasetRevision", MissingInput::datasetRevision,
            u"Select a model and inspect the dataset before comparing results." }),
    CaseName());

TEST_F(CompareExportTest, ExportWithoutATrainingRunIsRefusedAndKeepsTheComparison)
{
    auto store = fixture.make(compared());
    // The comparison stays valid here, so the refusal comes from the missing run. Unlike a blocked
    // comparison, a refused export leaves the evidence as it was.
    store->setStateField(&PersistedWorkspace::activeRunPath, std::nullopt);

    store->exportPackage();

    EXPECT_EQ(store->notice().title, u"Export blocked"_s);
    EXPECT_EQ(store->notice().message,
        u"Complete training, comparison, and the immutable dataset revision before export."_s);
    EXPECT_TRUE(fixture.engine->requests().empty());
    EXPECT_EQ(store->state().comparisonCompleted, true);
    EXPECT_TRUE(store->state().comparisonEvidence);
}

TEST_F(CompareExportTest, UnresolvedModelLeavesTheComparisonWarningVisible)
{
    PersistedWorkspace state = compared();
    // With no stored identity and an id that cannot be resolved, there is nothing to send as the
    // model identity. The dataset revision is still set, yet the message names both, since either
    // one missing gives the same text.
    state.selectedModelIdentity.reset();
    state.selectedModelID = u"someone/unknown"_s;
    auto store = fixture.make(state);

    store->compareResults();

    EXPECT_EQ(store->notice().title, u"Comparison blocked"_s);
    EXPECT_EQ(store->notice().message,
        u"Select a model and inspect the dataset before comparing results."_s);
}

TEST_F(CompareExportTest, ComparisonSendsOneRequestAndRecordsTheEvidence)
{
    auto store = fixture.make(compared());
    // The reply is matched by method name. The scores 0.25 and 0.5 lead to the improved outcome
    // checked further down.
    fixture.engine->queueResult(u"compare"_s, comparisonResult(0.25, 0.5));

    store->compareResults();
    // compareResults() returns before the engine's answer has been handled, so the state may be
    // read as final only after execution has gone idle.
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    // Stops the test here if the count is wrong, because the lines below index the first request.
    ASSERT_EQ(fixture.engine->requests().size(), 1u);
    const JSONValue params(fixture.engine->requests()[0].params);
    EXPECT_EQ(params.stringMember(u"manifest"_s), u"/projects/demo/quorvane.yaml"_s);
    EXPECT_EQ(*params.member(u"model_identity"_s), builtInIdentity().toJson());
    EXPECT_EQ(params.stringMember(u"candidate"_s), store->state().candidateEvaluationPath);
    EXPECT_EQ(params.stringMember(u"baseline"_s), store->state().baselineEvaluationPath);
    EXPECT_EQ(params.stringMember(u"dataset_revision"_s), u"rev-1"_s);
    // The five parameters are manifest, model_identity, candidate, baseline and dataset_revision.
    // The count catches an extra one that the checks by name would miss.
    EXPECT_EQ(fixture.engine->requests()[0].params.size(), 5u);
    EXPECT_EQ(store->state().selectedSection, WorkspaceSection::compare);
    EXPECT_EQ(store->state().comparisonCompleted, true);
    ASSERT_TRUE(store->state().comparisonEvidence);
    EXPECT_EQ(store->state().comparisonEvidence->outcome, ComparisonOutcome::improved);
    EXPECT_EQ(store->state().operationProgress->operation, WorkspaceOperation::comparison);
    EXPECT_EQ(store->state().operationProgress->phase, u"Comparison completed"_s);
    EXPECT_EQ(store->notice().title, u"Comparison complete"_s);
    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::success);
    EXPECT_EQ(store->notice().message,
        u"Baseline and candidate evidence are compared. Export the evidence package when "
        u"ready."_s);
}

TEST_F(CompareExportTest, RunningOperationsAnnounceThemselves)
{
    auto store = fixture.make(compared());
    // The last value tells the engine to hold the reply until release() is called. This keeps the
    // operation running long enough for its notice to be observed.
    fixture.engine->queue(
        u"compare"_s, JourneyEngine::Reply { {}, comparisonResult(0.25, 0.5), true });
    store->compareResults();
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"compare"_s); }));
    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::information);
    EXPECT_EQ(store->notice().title, u"Workspace update"_s);
    EXPECT_EQ(store->notice().message, u"Comparing evidence…"_s);
    EXPECT_FALSE(store->execution().isIdle());
    fixture.engine->release(u"compare"_s);
    // Export is refused without a completed comparison, so the first operation has to end before
    // exportPackage() is called.
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    fixture.engine->queue(u"package"_s,
        JourneyEngine::Reply {
            {}, object({ { u"package"_s, JSONValue(u"/projects/demo/exports/p1"_s) } }), true });
    store->exportPackage();
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"package"_s); }));
    EXPECT_EQ(store->notice().title, u"Workspace update"_s);
    EXPECT_EQ(store->notice().message, u"Packaging adapter and experiment card…"_s);
    // The progress record now names the export, so it has replaced the one left by the finished
    // comparison.
    EXPECT_EQ(store->state().operationProgress->operation, WorkspaceOperation::export_);
    fixture.engine->release(u"package"_s);
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
}

TEST_F(CompareExportTest, UnreadableComparisonFailsAndKeepsExportClosed)
{
    auto store = fixture.make(compared());
    // The reply is well-formed JSON, but its two sides share no key: the baseline has a and the
    // candidate has b. The store treats this as a failed operation and not as an empty comparison.
    fixture.engine->queueResult(u"compare"_s,
        object({ { u"baseline"_s, object({ { u"a"_s, JSONValue(1) } }) },
            { u"candidate"_s, object({ { u"b"_s, JSONValue(1) } }) } }));

    store->compareResults();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    EXPECT_EQ(store->state().comparisonCompleted, false);
    EXPECT_FALSE(store->state().comparisonEvidence);
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::failed);
    EXPECT_EQ(store->notice().title, u"Comparison failed"_s);
    // The export stage depends on the comparison just cleared, so a failure here also shows up as
    // a blocked stage.
    EXPECT_EQ(store->readiness(WorkspaceSection::export_).status, WorkflowStageStatus::blocked);
}

TEST_F(CompareExportTest, ExportBeforeAnyComparisonIsRefused)
{
    PersistedWorkspace state = compared();
    // Empties the flag instead of setting it to false, and leaves the rest of compared() alone, so
    // the refusal hangs on this one field.
    state.comparisonCompleted.reset();
    auto store = fixture.make(state);

    store->exportPackage();

    EXPECT_EQ(store->notice().title, u"Export blocked"_s);
    EXPECT_EQ(store->notice().message,
        u"Compare baseline and candidate evidence before exporting a package."_s);
    EXPECT_TRUE(fixture.engine->requests().empty());
}

TEST_F(CompareExportTest, ExportSendsTheBaselineEvaluationWhenThereIsNoCandidate)
{
    PersistedWorkspace state = compared();
    state.candidateEvaluationPath.reset();
    // A stored comparison without a candidate path (the candidate file was chosen and lost).
    auto store = fixture.make(state);
    // Set after make(), so the test does not depend on what the store does with the flag when it
    // loads a state that has no candidate path.
    store->setStateField(&PersistedWorkspace::comparisonCompleted, std::optional<bool>(true));
    fixture.engine->queueResult(
        u"package"_s, object({ { u"package"_s, JSONValue(u"/projects/demo/exports/p1"_s) } }));

    store->exportPackage();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    ASSERT_EQ(fixture.engine->requests().size(), 1u);
    const JSONValue params(fixture.engine->requests()[0].params);
    // The candidate path is empty, so the evaluation parameter falls back to the baseline path.
    EXPECT_EQ(params.stringMember(u"evaluation"_s), store->state().baselineEvaluationPath);
    EXPECT_EQ(params.stringMember(u"adapter"_s), u"/projects/demo/.quorvane/runs/run-1/adapter"_s);
    EXPECT_EQ(params.stringMember(u"destination"_s), u"/projects/demo/exports"_s);
    EXPECT_EQ(params.stringMember(u"experiment"_s), u"/projects/demo/quorvane.yaml"_s);
    EXPECT_EQ(params.stringMember(u"license"_s), u"Apache-2.0"_s);
    EXPECT_EQ(params.stringMember(u"base_model_license"_s), u"Apache-2.0"_s);
    EXPECT_EQ(params.stringMember(u"dataset_revision"_s), u"rev-1"_s);
    EXPECT_EQ(*params.member(u"model_identity"_s), builtInIdentity().toJson());
    // Eight parameters are checked by name above: evaluation, adapter, destination, experiment,
    // license, base_model_license, dataset_revision and model_identity. A new one has to be added
    // to both the checks and this count.
    EXPECT_EQ(fixture.engine->requests()[0].params.size(), 8u);

    // Guards the dereference on the next line, which would be undefined on an empty optional.
    ASSERT_TRUE(store->state().exportEvidence);
    const ExportEvidenceSummary &evidence = *store->state().exportEvidence;
    EXPECT_EQ(evidence.path, u"/projects/demo/exports/p1"_s);
    EXPECT_EQ(evidence.datasetRevision, u"rev-1"_s);
    EXPECT_EQ(evidence.modelRevision, SupportedModel::alpha().revision);
    // The engine's reply holds nothing but the package path, so this list is filled in by the
    // store. The vectors are compared element by element, which makes the order part of the
    // expectation.
    const std::vector<QString> contents { u"Adapter weights"_s, u"Experiment card"_s,
        u"Evaluation summary"_s, u"Provenance"_s };
    EXPECT_EQ(evidence.contents, contents);
    EXPECT_EQ(evidence.modelIdentity, builtInIdentity());
    EXPECT_EQ(store->state().operationProgress->phase, u"Export completed"_s);
    EXPECT_EQ(store->notice().title, u"Export complete"_s);
    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::success);
    EXPECT_EQ(store->notice().message,
        u"The package includes the adapter, experiment, evaluation, and provenance metadata."_s);
}

TEST_F(CompareExportTest, PackageResultWithoutItsPathFailsAndKeepsTheEarlierPackage)
{
    PersistedWorkspace state = compared();
    state.packagePath = u"/projects/demo/exports/p0"_s;
    state.exportEvidence = ExportEvidenceSummary { u"/projects/demo/exports/p0"_s, u"r"_s,
        u"rev-1"_s, u"Apache-2.0"_s, {}, std::nullopt };
    auto store = fixture.make(state);
    // The engine reports success here, but the object has no package member. The store has to find
    // this out itself and turn the reply into a failure.
    fixture.engine->queueResult(u"package"_s, object({ { u"files"_s, JSONValue(3) } }));

    store->exportPackage();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    // The earlier package may be replaced only once a new path has been read, so a bad reply
    // leaves the path and its evidence as they were.
    EXPECT_EQ(store->state().packagePath, u"/projects/demo/exports/p0"_s);
    EXPECT_EQ(store->state().exportEvidence, state.exportEvidence);
    EXPECT_EQ(store->state().comparisonCompleted, true);
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::failed);
    EXPECT_EQ(store->notice().title, u"Export failed"_s);
    EXPECT_EQ(store->notice().message,
        u"The engine returned an invalid protocol frame: package result omitted the package "
        u"path Review the inputs and try again."_s);
}

// Pairs an engine error code with the notice title it must lead to. Both are static UTF-16
// literals, converted inside the test.
struct FailedEngineCase {
    const char *name;
    const char16_t *code;
    const char16_t *title;
};

void PrintTo(const FailedEngineCase &c, std::ostream *out)
{
    *out << c.name;
}

class FailedExportTest : public CompareExportTest,
                         public ::testing::WithParamInterface<FailedEngineCase> { };

TEST_P(FailedExportTest, FailedExportKeepsTheComparisonAndTheEarlierPackage)
{
    PersistedWorkspace state = compared();
    // Gives the store an earlier package to lose, which the last check of this test relies on.
    state.packagePath = u"/projects/demo/exports/p0"_s;
    auto store = fixture.make(state);
    fixture.engine->queueFailure(u"package"_s, engineFailure(QString::fromUtf16(GetParam().code)));

    store->exportPackage();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    EXPECT_EQ(store->notice().title, QString::fromUtf16(GetParam().title));
    // The three codes differ in their title alone; the failed status and the kept state are the
    // same for all of them.
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::failed);
    EXPECT_EQ(store->state().comparisonCompleted, true);
    EXPECT_TRUE(store->state().comparisonEvidence);
    EXPECT_EQ(store->state().packagePath, u"/projects/demo/exports/p0"_s);
}

// Two codes have titles of their own. The third stands for a code without special handling, which
// falls back to the general title.
INSTANTIATE_TEST_SUITE_P(Cases, FailedExportTest,
    ::testing::Values(
        FailedEngineCase { "NoDiskSpace", u"package.insufficient_disk", u"Free space required" },
        FailedEngineCase {
            "DestinationUnavailable", u"package.destination_unavailable", u"Export not created" },
        FailedEngineCase { "OtherCode", u"package.unexpected", u"Export failed" }),
    CaseName());

TEST_F(CompareExportTest, FailedComparisonLeavesTheComparisonCleared)
{
    auto store = fixture.make(compared());
    fixture.engine->queueFailure(u"compare"_s, engineFailure(u"compare.mismatch"_s));

    store->compareResults();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    EXPECT_EQ(store->notice().title, u"Comparison failed"_s);
    // The earlier result was true in compared() and is not restored when the engine fails. Failed
    // exports differ here, as they leave the comparison in place.
    EXPECT_EQ(store->state().comparisonCompleted, false);
    EXPECT_FALSE(store->state().comparisonEvidence);
    EXPECT_EQ(store->readiness(WorkspaceSection::export_).status, WorkflowStageStatus::blocked);
}

TEST_F(CompareExportTest, ChoosingACandidateFileReplacesThePathAndClearsTheComparison)
{
    auto store = fixture.make(compared());
    // The picker hands out this queued answer on the next call, so it must be in place before the
    // store asks.
    fixture.picker->queueAnswer(QUrl::fromLocalFile(u"/elsewhere/candidate.json"_s));

    store->chooseCandidateEvaluation();

    ASSERT_EQ(fixture.picker->requests().size(), 1u);
    EXPECT_EQ(fixture.picker->requests()[0].prompt, u"Choose Candidate Evaluation"_s);
    EXPECT_EQ(fixture.picker->requests()[0].extensions, QStringList { u"json"_s });
    EXPECT_EQ(store->state().candidateEvaluationPath, u"/elsewhere/candidate.json"_s);
    EXPECT_TRUE(store->state().candidateEvidence);
    // The comparison was made with the previous candidate file, so it no longer holds once the
    // path changes.
    EXPECT_EQ(store->state().comparisonCompleted, false);

    // An empty answer stands for a dismissed picker. The path from the first choice must survive
    // it.
    fixture.picker->queueAnswer(std::nullopt);
    store->chooseCandidateEvaluation();
    EXPECT_EQ(store->state().candidateEvaluationPath, u"/elsewhere/candidate.json"_s);
}

TEST_F(CompareExportTest, NoCandidateFileIsAskedForWhileBusy)
{
    auto store = fixture.make(compared());
    store->beginOperation(WorkspaceOperation::baseline);
    const WorkspaceNotice before = store->notice();
    // An answer is waiting although no question is expected. If the picker were opened after all,
    // the new path would reach the state and the last check would fail.
    fixture.picker->queueAnswer(QUrl::fromLocalFile(u"/elsewhere/candidate.json"_s));

    store->chooseCandidateEvaluation();

    EXPECT_TRUE(fixture.picker->requests().empty());
    EXPECT_EQ(store->notice(), before);
    EXPECT_EQ(store->state().comparisonCompleted, true);
    EXPECT_NE(store->state().candidateEvaluationPath, u"/elsewhere/candidate.json"_s);
}

} // namespace
} // namespace parvel::journey
