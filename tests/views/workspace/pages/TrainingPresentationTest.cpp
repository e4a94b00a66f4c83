/*
 * Checks which buttons the training page offers, in which order, and the texts beside them. A
 * table first drives `trainingControls` directly with hand-made inputs, which pins the rule
 * without a store. The later tests go through `TrainingPresentation::of`, so the store's own
 * status, running operation and run record have to lead to the same choices. Together they
 * separate a wrong rule from wrong inputs to it.
 */
#include "support/PageStoreFixtures.h"

#include "views/workspace/pages/TrainingPresentation.h"

using namespace Qt::StringLiterals;

namespace parvel::pagetest {
namespace {

using Status = WorkflowStageStatus;
using Control = TrainingControl;

// One row of the table. `expected` is a vector because the order of the buttons matters as much as
// their presence. Keep `name` unique and made of letters and digits, since googletest does not
// accept other names for parameterised tests.
struct ControlCase {
    const char *name;
    TrainingControlInputs inputs;
    std::vector<Control> expected;
};

class TrainingControlTable : public ::testing::TestWithParam<ControlCase> { };

TEST_P(TrainingControlTable, ShowsTheControlsInOrder)
{
    EXPECT_EQ(trainingControls(GetParam().inputs), GetParam().expected);
}

// The plain starting point: nothing runs and no earlier run needs attention, so start is the
// single control.
constexpr TrainingControlInputs ready { .trainStatus = Status::ready, .canStartTraining = true };

// The rows fix these rules. A complete stage offers compare alone, even with a request and a
// recoverable run present. In the other rows start comes first, even when the stage is blocked or
// active. Cancel follows when work is running and has a request ID to cancel by. Recover and
// resume appear only while the workspace is idle, so "interruptedRunWhileBusy" gives start and
// cancel, not resume. Rows that leave `idle` out describe a workspace at rest.
INSTANTIATE_TEST_SUITE_P(Controls, TrainingControlTable,
    ::testing::Values(
        ControlCase { "readyToStart", ready, { Control::startTraining } },
        ControlCase { "completeOffersOnlyCompare",
            { .trainStatus = Status::complete, .idle = false, .hasRequestID = true,
                .canRecoverRun = true },
            { Control::continueToCompare } },
        ControlCase { "trainingWithRequest",
            { .trainStatus = Status::active, .idle = false, .hasRequestID = true },
            { Control::startTraining, Control::cancel } },
        ControlCase { "candidateEvaluationWithoutRequest",
            { .trainStatus = Status::active, .idle = false },
            { Control::startTraining } },
        ControlCase { "compatibilityTestElsewhere",
            { .trainStatus = Status::ready, .idle = false, .hasRequestID = true },
            { Control::startTraining, Control::cancel } },
        ControlCase { "unsettledRunIdle",
            { .trainStatus = Status::ready, .canRecoverRun = true },
            { Control::startTraining, Control::recover } },
        ControlCase { "unsettledRunWhileBusy",
            { .trainStatus = Status::blocked, .idle = false, .canRecoverRun = true },
            { Control::startTraining } },
        ControlCase { "interruptedRunIdle",
            { .trainStatus = Status::ready, .canResumeRun = true },
            { Control::startTraining, Control::resume } },
        ControlCase { "interruptedRunWhileBusy",
            { .trainStatus = Status::active, .idle = false, .hasRequestID = true,
                .canResumeRun = true },
            { Control::startTraining, Control::cancel } }),
    CaseName());

TEST(TrainingPage, RunStateReadsCapitalisedOrNoActiveRun)
{
    EXPECT_EQ(trainingRunStateText(std::nullopt), u"No active run"_s);
    // Only the first letter changes; the rest of the stored state word is shown as it is.
    EXPECT_EQ(trainingRunStateText(u"interrupted"_s), u"Interrupted"_s);
    EXPECT_EQ(trainingRunStateText(u"checkpointing"_s), u"Checkpointing"_s);
}

// Through the store: its gates and readiness feed the table.
TEST(TrainingPage, StoreStatesPickTheControls)
{
    PageStoreFixture fixture;

    PersistedWorkspace checkpointing = journeyState(Stage::baselined);
    // A run path together with the state "checkpointing" describes a run that never settled. The
    // store is idle, so the page offers recover after start, as in the "unsettledRunIdle" row.
    checkpointing.activeRunPath = u"/projects/demo/.quorvane/runs/r1"_s;
    checkpointing.activeRunState = u"checkpointing"_s;
    auto store = fixture.make(checkpointing);
    TrainingPresentation page = TrainingPresentation::of(*store);
    // The parentheses keep the comma in the list from splitting the macro's arguments.
    EXPECT_EQ(page.controls, (std::vector { Control::startTraining, Control::recover }));
    EXPECT_EQ(page.runStateText, u"Checkpointing"_s);
    EXPECT_EQ(page.runPath, checkpointing.activeRunPath);

    PersistedWorkspace interrupted = checkpointing;
    interrupted.activeRunState = u"interrupted"_s;
    // An interrupted run would normally offer resume. Without the model folder it cannot be
    // resumed, so start is left alone.
    interrupted.modelCachePath.reset();
    store = fixture.make(interrupted);
    EXPECT_EQ(TrainingPresentation::of(*store).controls, (std::vector { Control::startTraining }));

    PersistedWorkspace unresolved = journeyState(Stage::trained);
    // The project has the results of a trained stage, but its model identity names no valid
    // repository. The page must then fall back to a disabled start instead of offering compare.
    unresolved.selectedModelIdentity
        = ModelIdentity::huggingFace(u"not a repository"_s, u"nope"_s);
    unresolved.selectedModelID = u"not a repository"_s;
    store = fixture.make(unresolved);
    page = TrainingPresentation::of(*store);
    EXPECT_EQ(page.controls, (std::vector { Control::startTraining }));
    EXPECT_FALSE(page.startEnabled);
}

TEST(TrainingPage, BlockedStartCarriesTheReadinessMessage)
{
    PageStoreFixture fixture;
    // The model is ready but no baseline exists, so the hint names the step that is still needed.
    const auto store = fixture.make(journeyState(Stage::modelReady));

    const TrainingPresentation page = TrainingPresentation::of(*store);

    EXPECT_FALSE(page.startEnabled);
    EXPECT_EQ(page.startHint, u"Complete the baseline before training."_s);
    EXPECT_EQ(page.runStateText, u"No active run"_s);
    EXPECT_FALSE(page.runPath);
}

TEST(TrainingPage, ResumeAfterCandidateShowsStartAndCancelNotCompare)
{
    PageStoreFixture fixture;
    const auto store = fixture.make(journeyState(Stage::trained));
    // The candidate results exist already, yet a running resume takes the stage out of its
    // complete state. The request ID is what brings in cancel; compare must wait until the resume
    // has ended.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::resume, u"req-1"_s));

    EXPECT_EQ(TrainingPresentation::of(*store).controls,
        (std::vector { Control::startTraining, Control::cancel }));
}

TEST(TrainingPage, CompleteOffersCompareWhileAnotherOperationRuns)
{
    PageStoreFixture fixture;
    const auto store = fixture.make(journeyState(Stage::trained));
    // The counterpart of the resume test: a comparison does not touch training, so the stage stays
    // complete and compare stays on offer although the workspace is busy.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::comparison));

    EXPECT_EQ(TrainingPresentation::of(*store).controls,
        (std::vector { Control::continueToCompare }));
}

} // namespace
} // namespace parvel::pagetest
