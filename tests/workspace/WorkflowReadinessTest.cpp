/*
 * Each test turns a PersistedWorkspace into a store through StoreFixture::make() and checks what
 * that store answers about its sections: readiness, prerequisite, progress visibility and the
 * can... gates. journeyState() supplies the starting state and the tests then change single
 * fields, so a differing answer can be traced to that change. Tables drive the cases that vary
 * only in values, while plain tests cover overlapping conditions such as an unresolved model or a
 * running operation. No engine reply is queued and no waiting is needed, because the queries are
 * read directly after the store is built or changed.
 */
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::test {
namespace {

using Status = WorkflowStageStatus;
using Section = WorkspaceSection;

// Journey states, from nothing to a complete export.
enum class Stage {
    // The order matters: journeyState() compares the numeric values, so a new stage belongs
    // exactly where its evidence first appears.
    noProject,
    opened,
    folderChosen,
    inspected,
    modelReady,
    baselined,
    trained,
    compared,
    runRecorded,
    exported
};

// Builds the state cumulatively: a stage carries its own evidence and that of the stages before
// it. Stage::trained, for example, has the project, dataset revision, model folder and both
// evaluations, but no completed comparison, run or package.
PersistedWorkspace journeyState(Stage stage)
{
    PersistedWorkspace state;
    // Set even without a project, so that the unresolved-model rule does not hide the rule a case
    // is about. The test of that rule resets it again.
    state.selectedModelIdentity = defaultModelIdentity();
    // Leaves before the project path is set; Stage::opened differs from this state by that path
    // alone.
    if (stage == Stage::noProject)
        return state;
    state.projectPath = u"/projects/demo"_s;
    // With Stage::compared (7), reached(Stage::trained) is 7 >= 6 and holds, while
    // reached(Stage::runRecorded) is 7 >= 8 and does not.
    const auto reached = [&](Stage s) { return int(stage) >= int(s); };
    if (reached(Stage::folderChosen))
        state.datasetFolderPath = u"/data"_s;
    if (reached(Stage::inspected))
        state.datasetRevision = u"rev-1"_s;
    if (reached(Stage::modelReady))
        state.modelCachePath = u"/models/alpha"_s;
    if (reached(Stage::baselined)) {
        state.predictionsPath = u"/p/b.jsonl"_s;
        state.baselineEvaluationPath = u"/p/b.json"_s;
    }
    // Training leaves activeRunPath alone. The run is a later stage of its own, which lets a case
    // have a finished comparison and still lack a run.
    if (reached(Stage::trained)) {
        state.candidatePredictionsPath = u"/p/c.jsonl"_s;
        state.candidateEvaluationPath = u"/p/c.json"_s;
    }
    if (reached(Stage::compared))
        state.comparisonCompleted = true;
    if (reached(Stage::runRecorded))
        state.activeRunPath = u"/projects/demo/.quorvane/runs/r1"_s;
    if (reached(Stage::exported))
        state.packagePath = u"/projects/demo/exports/p"_s;
    return state;
}

// One expected answer: the section asked about at a given stage. An empty prerequisite is itself
// checked and means the store names nothing to complete first, which can also hold for a blocked
// section.
struct ReadinessCase {
    const char *name;
    Stage stage;
    Section section;
    Status status;
    QString message;
    std::optional<WorkspacePrerequisite> prerequisite;
};

class Readiness : public testing::TestWithParam<ReadinessCase> { };

// Compares status and message together, so a changed wording fails as well as a changed status.
// The prerequisite is asked of the same store, which keeps the text shown and the step it points
// to in agreement.
TEST_P(Readiness, AnswersByTheFirstRuleThatApplies)
{
    const ReadinessCase &c = GetParam();
    StoreFixture fixture;
    auto store = fixture.make(journeyState(c.stage));
    EXPECT_EQ(store->readiness(c.section), (WorkflowReadiness { c.status, c.message }));
    EXPECT_EQ(store->prerequisite(c.section), c.prerequisite);
}

// Keeps the table rows short; it refers to the static function and is called with the section that
// has to be completed first.
const auto sectionOf = WorkspacePrerequisite::section;

// The rows sit on both sides of each rule. Compare, for instance, points to the baseline at
// modelReady, to training at baselined, is ready at trained and complete at compared. Two sections
// break the pattern: Documents is blocked with no prerequisite, since no step would unlock it, and
// Configure stays ready even at exported. ExportWithoutRun already has a dataset revision, so the
// missing run decides and the prerequisite is training.
INSTANTIATE_TEST_SUITE_P(Journey, Readiness,
    testing::Values(ReadinessCase { "NoProjectProject", Stage::noProject, Section::project,
                        Status::ready, u"Create or open a project."_s, std::nullopt },
        ReadinessCase { "NoProjectExport", Stage::noProject, Section::export_, Status::blocked,
            u"Create or open a project first."_s, sectionOf(Section::project) },
        ReadinessCase { "NoProjectDataHealth", Stage::noProject, Section::dataHealth,
            Status::blocked, u"Create or open a project first."_s, sectionOf(Section::project) },
        ReadinessCase { "OpenedProject", Stage::opened, Section::project, Status::complete,
            u"Project is open."_s, std::nullopt },
        ReadinessCase { "Documents", Stage::opened, Section::documents, Status::blocked,
            u"This retired research operation is unavailable in Parvel."_s, std::nullopt },
        ReadinessCase { "DataWithoutFolder", Stage::opened, Section::dataHealth, Status::ready,
            u"Choose train, valid, and test JSONL files."_s, std::nullopt },
        ReadinessCase { "DataWithFolder", Stage::folderChosen, Section::dataHealth, Status::ready,
            u"Ready to inspect the dataset."_s, std::nullopt },
        ReadinessCase { "DataInspected", Stage::inspected, Section::dataHealth, Status::complete,
            u"Immutable dataset revision recorded."_s, std::nullopt },
        ReadinessCase { "BaselineBeforeData", Stage::folderChosen, Section::baseline,
            Status::blocked, u"Complete Data Health first."_s, sectionOf(Section::dataHealth) },
        ReadinessCase { "BaselineWithoutModel", Stage::inspected, Section::baseline,
            Status::blocked, u"Choose or download the pinned model."_s,
            WorkspacePrerequisite::model() },
        ReadinessCase { "BaselineReady", Stage::modelReady, Section::baseline, Status::ready,
            u"Ready to run the baseline."_s, std::nullopt },
        ReadinessCase { "BaselineDone", Stage::baselined, Section::baseline, Status::complete,
            u"Frozen baseline evidence is available."_s, std::nullopt },
        ReadinessCase { "ConfigureBeforeBaseline", Stage::opened, Section::configure, Status::ready,
            u"You can edit the recipe now. Complete a baseline before starting training."_s,
            std::nullopt },
        ReadinessCase { "ConfigureAfterBaseline", Stage::exported, Section::configure,
            Status::ready, u"Review Guided or Expert settings before training."_s, std::nullopt },
        ReadinessCase { "TrainBeforeBaseline", Stage::modelReady, Section::train, Status::blocked,
            u"Complete the baseline before training."_s, sectionOf(Section::baseline) },
        ReadinessCase { "TrainReady", Stage::baselined, Section::train, Status::ready,
            u"Ready to start training."_s, std::nullopt },
        ReadinessCase { "TrainDone", Stage::trained, Section::train, Status::complete,
            u"Training and candidate evaluation completed."_s, std::nullopt },
        ReadinessCase { "CompareBeforeBaseline", Stage::modelReady, Section::compare,
            Status::blocked, u"Complete baseline and candidate evaluations first."_s,
            sectionOf(Section::baseline) },
        ReadinessCase { "CompareBeforeTraining", Stage::baselined, Section::compare,
            Status::blocked, u"Complete baseline and candidate evaluations first."_s,
            sectionOf(Section::train) },
        ReadinessCase { "CompareReady", Stage::trained, Section::compare, Status::ready,
            u"Ready to compare evidence."_s, std::nullopt },
        ReadinessCase { "CompareDone", Stage::compared, Section::compare, Status::complete,
            u"Baseline and candidate evidence were compared."_s, std::nullopt },
        ReadinessCase { "ExportBeforeComparison", Stage::trained, Section::export_, Status::blocked,
            u"Compare baseline and candidate before export."_s, sectionOf(Section::compare) },
        ReadinessCase { "ExportWithoutRun", Stage::compared, Section::export_, Status::blocked,
            u"A completed run and dataset revision are required."_s, sectionOf(Section::train) },
        ReadinessCase { "ExportReady", Stage::runRecorded, Section::export_, Status::ready,
            u"Ready to export the package."_s, std::nullopt },
        ReadinessCase { "ExportDone", Stage::exported, Section::export_, Status::complete,
            u"A portable package is available."_s, std::nullopt }),
    CaseName());

// Starts from runRecorded, where export would otherwise be ready, so the block can come only from
// the model selection.
TEST(ReadinessDetails, AnUnresolvedModelBlocksOnlyTheModelStages)
{
    StoreFixture fixture;
    PersistedWorkspace stored = journeyState(Stage::runRecorded);
    // An ID without an identity is what makes the selection unresolved; both lines are needed to
    // stage it.
    stored.selectedModelID = u"acme/unknown"_s;
    stored.selectedModelIdentity.reset();
    auto store = fixture.make(stored);
    const QString unresolved = u"Choose a model explicitly; the saved selection is unresolved."_s;
    // These five sections share one answer, which replaces their own rules. Configure is among
    // them although it needs neither a model folder nor a baseline in the journey table.
    for (Section section : { Section::baseline, Section::configure, Section::train,
             Section::compare, Section::export_ }) {
        // The section number is added to a failure, because the loop would otherwise not show
        // which section failed.
        EXPECT_EQ(store->readiness(section), (WorkflowReadiness { Status::blocked, unresolved }))
            << int(section);
        EXPECT_EQ(store->prerequisite(section), WorkspacePrerequisite::model()) << int(section);
    }
    // The load repair cleared the evaluations; data health answers by its own rules.
    EXPECT_EQ(store->readiness(Section::dataHealth).status, Status::complete);
    EXPECT_EQ(store->readiness(Section::project).status, Status::complete);
    // The gate follows the readiness: an open project is not enough to configure while the model
    // is unresolved.
    EXPECT_FALSE(store->canConfigure());
}

// The flag has three stored forms, absent, false and true, and the first two must give identical
// answers.
TEST(ReadinessDetails, AComparisonFlagStoredFalseCountsAsNeverStored)
{
    StoreFixture fixture;
    for (std::optional<bool> flag : { std::optional<bool>(), std::optional<bool>(false) }) {
        PersistedWorkspace stored = journeyState(Stage::trained);
        stored.comparisonCompleted = flag;
        // With a run recorded, the comparison is the only thing export still lacks. Export is thus
        // expected to ask for the comparison and not for a run.
        stored.activeRunPath = u"/projects/demo/.quorvane/runs/r1"_s;
        auto store = fixture.make(stored);
        EXPECT_EQ(store->readiness(Section::compare).status, Status::ready);
        EXPECT_EQ(store->readiness(Section::export_).message,
            u"Compare baseline and candidate before export."_s);
        EXPECT_EQ(store->prerequisite(Section::export_),
            WorkspacePrerequisite::section(Section::compare));
    }
}

// The issue is set on the live store after loading, not in the persisted state, and its text is
// passed on unchanged as the message.
TEST(ReadinessDetails, AReconciliationIssueBlocksWithItsOwnText)
{
    StoreFixture fixture;
    auto store = fixture.make(journeyState(Stage::baselined));
    store->setModelReconciliationIssue(u"The pinned model folder changed."_s);
    EXPECT_EQ(store->readiness(Section::train),
        (WorkflowReadiness { Status::blocked, u"The pinned model folder changed."_s }));
    // Training would be ready at this stage, so the issue outranks the stage's own evidence and
    // sends the user to the model.
    EXPECT_EQ(store->prerequisite(Section::train), WorkspacePrerequisite::model());
    // Unlike an unresolved selection, an issue with the model folder leaves Configure without a
    // prerequisite.
    EXPECT_EQ(store->prerequisite(Section::configure), std::nullopt);
    EXPECT_EQ(store->readiness(Section::dataHealth).status, Status::complete);
}

// Active is checked before the stage's evidence: training is blocked at modelReady for lack of a
// baseline, yet it reports active while a training operation runs.
TEST(ReadinessDetails, TheRunningOperationMakesItsStageActive)
{
    StoreFixture fixture;
    auto store = fixture.make(journeyState(Stage::noProject));
    // Creating a project is the operation that has to show on the Project section while no project
    // is open yet.
    store->beginOperation(WorkspaceOperation::projectCreation);
    EXPECT_EQ(store->readiness(Section::project),
        (WorkflowReadiness { Status::active, u"Project creation"_s }));

    auto project = fixture.make(journeyState(Stage::modelReady));
    project->setExecution(WorkspaceExecution::running(WorkspaceOperation::training, u"train-1"_s));
    EXPECT_EQ(
        project->readiness(Section::train), (WorkflowReadiness { Status::active, u"Training"_s }));
    // The running operation affects its own stage. Compare still answers by its evidence and stays
    // blocked, as neither evaluation exists.
    EXPECT_EQ(project->readiness(Section::compare).status, Status::blocked);
    // Model operations have no section of their own, so all three appear on Baseline, with the
    // operation's title as the message.
    for (WorkspaceOperation model : { WorkspaceOperation::modelDownload,
             WorkspaceOperation::modelProbe, WorkspaceOperation::modelSelection }) {
        project->setExecution(WorkspaceExecution::running(model));
        EXPECT_EQ(project->readiness(Section::baseline),
            (WorkflowReadiness { Status::active, title(model) }));
    }
}

// A stored progress record and the pages it should appear on. Pages missing from shownOn are
// expected to hide it, so an empty list means no page shows it.
struct ProgressCase {
    const char *name;
    WorkspaceOperation operation;
    OperationProgressStatus status;
    std::vector<Section> shownOn;
};

class ShowsProgress : public testing::TestWithParam<ProgressCase> { };

// The record is placed in the stored state, so this covers progress left from an earlier session
// and not an operation started here.
TEST_P(ShowsProgress, OnThePagesThatConcernIt)
{
    StoreFixture fixture;
    PersistedWorkspace stored = journeyState(Stage::modelReady);
    OperationProgress progress;
    progress.operation = GetParam().operation;
    progress.status = GetParam().status;
    progress.startedAt = fixtureTime();
    stored.operationProgress = progress;
    auto store = fixture.make(stored);
    // Walks the whole journey and not just shownOn, which also catches a record that appears on a
    // page too many.
    for (Section section : supportedJourney) {
        const bool expected
            = std::ranges::find(GetParam().shownOn, section) != GetParam().shownOn.end();
        EXPECT_EQ(store->showsProgress(section), expected) << rawValue(section).toStdString();
    }
}

// Copied from supportedJourney, so a page added to the journey is expected on the failed and
// interrupted rows without an edit here.
const std::vector<Section> everyPage(supportedJourney.begin(), supportedJourney.end());

// Failed and interrupted records follow the user to every page, while a completed one stays where
// it concerns the work. A completed download belongs to Baseline, and completed project creation
// is shown nowhere.
INSTANTIATE_TEST_SUITE_P(Records, ShowsProgress,
    testing::Values(ProgressCase { "FailedBaseline", WorkspaceOperation::baseline,
                        OperationProgressStatus::failed, everyPage },
        ProgressCase { "CompletedBaseline", WorkspaceOperation::baseline,
            OperationProgressStatus::complete, { Section::baseline } },
        ProgressCase { "CompletedDownload", WorkspaceOperation::modelDownload,
            OperationProgressStatus::complete, { Section::baseline } },
        ProgressCase { "CompletedProject", WorkspaceOperation::projectCreation,
            OperationProgressStatus::complete, {} },
        ProgressCase { "InterruptedTraining", WorkspaceOperation::training,
            OperationProgressStatus::interrupted, everyPage }),
    CaseName());

// The same stage as the cases above but without operationProgress, so the evidence alone must not
// make a page show progress.
TEST(ShowsProgressDetails, NothingWithoutARecord)
{
    StoreFixture fixture;
    auto store = fixture.make(journeyState(Stage::modelReady));
    for (Section section : supportedJourney)
        EXPECT_FALSE(store->showsProgress(section));
}

// ---- Gates ------------------------------------------------------------------------------------

struct TrainingGateCase {
    const char *name;
    double learningRate;
    qint64 iterations;
    bool allowed;
};

class TrainingGate : public testing::TestWithParam<TrainingGateCase> { };

// Varies the two recipe values on a state that otherwise permits training.
TEST_P(TrainingGate, HoldsOnlyWithinTheRecipeBounds)
{
    StoreFixture fixture;
    PersistedWorkspace stored = journeyState(Stage::baselined);
    stored.learningRate = GetParam().learningRate;
    stored.iterations = GetParam().iterations;
    auto store = fixture.make(stored);
    // Must hold first: if the stage itself were blocked, the rejected rows would pass without
    // testing the bounds.
    ASSERT_EQ(store->readiness(Section::train).status, Status::ready);
    EXPECT_EQ(store->canStartTraining(), GetParam().allowed);
}

// The limits themselves are allowed: a rate of 0.01, 10 iterations and 2000 iterations pass, while
// 0.0100001, 9 and 2001 fail. Zero is outside the range for the rate. NaN has its own row because
// every ordered comparison with it is false, so a check that only rejects values above the maximum
// or below the minimum would let it through.
INSTANTIATE_TEST_SUITE_P(Bounds, TrainingGate,
    testing::Values(TrainingGateCase { "Default", 0.00001, 100, true },
        TrainingGateCase { "HighestRate", 0.01, 10, true },
        TrainingGateCase { "MostIterations", 0.001, 2000, true },
        TrainingGateCase { "RateAboveTheBound", 0.0100001, 100, false },
        TrainingGateCase { "ZeroRate", 0, 100, false },
        TrainingGateCase { "NaNRate", std::numeric_limits<double>::quiet_NaN(), 100, false },
        TrainingGateCase { "InfiniteRate", std::numeric_limits<double>::infinity(), 100, false },
        TrainingGateCase { "TooFewIterations", 0.001, 9, false },
        TrainingGateCase { "TooManyIterations", 0.001, 2001, false }),
    CaseName());

// A gate needs both its stage and an idle workspace, so each half is withdrawn in turn.
TEST(Gates, NeedAnIdleWorkspaceAndTheirStage)
{
    StoreFixture fixture;
    auto store = fixture.make(journeyState(Stage::modelReady));
    EXPECT_TRUE(store->canInspectData());
    EXPECT_TRUE(store->canRunBaseline());
    EXPECT_TRUE(store->canConfigure());
    EXPECT_FALSE(store->canStartTraining());

    // A comparison belongs to none of the three gates tested, yet it closes them all: any one of
    // them would start or alter work beside a running operation.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::comparison));
    EXPECT_FALSE(store->canInspectData());
    EXPECT_FALSE(store->canRunBaseline());
    EXPECT_FALSE(store->canConfigure());

    auto fresh = fixture.make(journeyState(Stage::opened));
    // The gate is stricter than the readiness here. Data Health is ready at this stage because a
    // folder can be chosen, but there is nothing to inspect until one is.
    EXPECT_FALSE(fresh->canInspectData());
    EXPECT_TRUE(fresh->canConfigure());
    auto welcome = fixture.make(journeyState(Stage::noProject));
    EXPECT_FALSE(welcome->canConfigure());
}

// Readiness looks at evidence and the gates look at the budgets too, so a stage can be ready while
// its action is refused.
TEST(Gates, BudgetProblemsCloseTheBaselineAndTraining)
{
    StoreFixture fixture;
    PersistedWorkspace stored = journeyState(Stage::baselined);
    stored.generationTokenLimit = 0;
    auto store = fixture.make(stored);
    // The write of the budget in the stored state did not go through the observer.
    EXPECT_EQ(store->predictionBudgetIssue(), u"Choose a positive response token budget."_s);
    EXPECT_FALSE(store->canStartTraining());

    PersistedWorkspace training = journeyState(Stage::baselined);
    // The second store keeps the prediction budget as it was, so the sequence length alone closes
    // training.
    training.trainingSequenceLength = 1;
    auto second = fixture.make(training);
    EXPECT_TRUE(second->trainingBudgetIssue());
    EXPECT_FALSE(second->canStartTraining());

    PersistedWorkspace baseline = journeyState(Stage::modelReady);
    baseline.inputTokenLimit = 0;
    auto third = fixture.make(baseline);
    // Shows the split directly: the section still reads as ready, and only the gate reacts to the
    // zero input budget.
    EXPECT_EQ(third->readiness(Section::baseline).status, Status::ready);
    EXPECT_FALSE(third->canRunBaseline());
}

// The context size comes from the inspection result of the selected model, nested under
// context_capability, and not from a field of the state.
TEST(Gates, TheStoreBudgetsReadTheSelectedModelsContext)
{
    StoreFixture fixture;
    PersistedWorkspace stored = journeyState(Stage::modelReady);
    stored.selectedModelDetails = details(defaultModelIdentity(),
        JSONValue(JSONValue::Object { { u"context_capability"_s,
            JSONValue(JSONValue::Object { { u"max_context_tokens"_s, JSONValue(4096) } }) } }));
    auto store = fixture.make(stored);
    EXPECT_EQ(store->modelContextLimit(), 4096);
    // No input limit is set in this test, so the store derives one from the context: 3584 is 4096
    // less 512.
    EXPECT_EQ(store->inputTokenLimit(), 3584);
    // An explicit limit is kept and reported, not lowered to fit: 5000 exceeds 4096, so the issue
    // names the context size.
    store->setStateField(&PersistedWorkspace::inputTokenLimit, std::optional<qint64>(5000));
    EXPECT_EQ(store->predictionBudgetIssue(),
        u"The input budget exceeds the model's 4096-token context."_s);
}

} // namespace
} // namespace parvel::test
