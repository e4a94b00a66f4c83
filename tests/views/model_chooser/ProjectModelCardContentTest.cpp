/*
 * Checks which title, buttons and status line the project's model card shows for a given set of
 * inputs, without building a widget. A table of cases feeds flags and a fixed model title to
 * projectModelCardContent and compares the whole result. The last two tests start one step
 * earlier: they build a store, let ProjectModelCardInputs::of read it, and check the inputs or the
 * content that follows.
 */
#include "views/model_chooser/ProjectModelCardContent.h"

#include "ChooserTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

using namespace chooser_test;
using Action = ProjectModelCardAction;

const QString kChooseTitle = u"Choose a model to fine-tune"_s;
const QString kPrepareStatus
    = u"You can prepare your dataset before choosing a model. Nothing downloads until you confirm."_s;
const QString kBusyStatus
    = u"Model selection is available when this project's current operation finishes."_s;
const QString kModelOperationStatus
    = u"This project's model operation continues while you use other projects. Keep Parvel open."_s;

// Button lists are compared whole, so their order counts as well as their fields. The names here
// are the ones the card's widget test passes to findChild; the progress and review buttons in the
// table leave that field empty.
const std::vector<ProjectModelCardButton> kChooseButtons {
    { u"Choose Model…"_s, true, u"project-choose-model"_s, Action::chooseModel },
    { u"Prepare Data First"_s, false, u"project-prepare-data"_s, Action::prepareData },
};
const std::vector<ProjectModelCardButton> kChangeButtons {
    { u"Change Model…"_s, false, u"project-change-model"_s, Action::chooseModel },
};

struct CardCase {
    const char *name;
    ProjectModelCardInputs inputs;
    QString title;
    std::vector<ProjectModelCardButton> buttons;
    bool enabled;
    // No value means that no status line is expected at all, which differs from an empty one.
    std::optional<QString> status;
};

class ModelCard : public ::testing::TestWithParam<CardCase> { };

TEST_P(ModelCard, ShowsTheFirstMatchingRow)
{
    const CardCase &c = GetParam();
    const ProjectModelCardContent content = projectModelCardContent(c.inputs);
    EXPECT_EQ(content.title, c.title);
    EXPECT_EQ(content.buttons, c.buttons);
    EXPECT_EQ(content.buttonsEnabled, c.enabled);
    EXPECT_EQ(content.statusLine, c.status);
}

// Builds a row's inputs from five bools in a row, so a swapped pair still compiles. In every row
// of the table the expected enabled value equals canPresent: with canPresent false, as in
// BaselineRunningPrepared, the buttons stay listed but are disabled.
ProjectModelCardInputs inputs(bool prepared, bool idle, bool modelOperation, bool candidate,
    bool canPresent)
{
    return { u"Qwen3 4B"_s, prepared, idle, modelOperation, candidate, canPresent };
}

INSTANTIATE_TEST_SUITE_P(Rows, ModelCard,
    ::testing::Values(
        CardCase { "NewProject", inputs(false, true, false, false, true), kChooseTitle,
            kChooseButtons, true, kPrepareStatus },
        CardCase { "Prepared", inputs(true, true, false, false, true), u"Qwen3 4B"_s,
            kChangeButtons, true, std::nullopt },
        CardCase { "DownloadRunning", inputs(true, false, true, false, true), u"Qwen3 4B"_s,
            { { u"View Model Progress…"_s, true, {}, Action::chooseModel } }, true,
            kModelOperationStatus },
        // A running model operation wins over a waiting candidate.
        CardCase { "ModelOperationWithCandidate", inputs(false, false, true, true, true),
            kChooseTitle, { { u"View Model Progress…"_s, true, {}, Action::chooseModel } }, true,
            kModelOperationStatus },
        CardCase { "BaselineRunningPrepared", inputs(true, false, false, false, false),
            u"Qwen3 4B"_s, kChangeButtons, false, kBusyStatus },
        CardCase { "TrainingRunningUnprepared", inputs(false, false, false, false, false),
            kChooseTitle, kChooseButtons, false, kBusyStatus },
        CardCase { "CandidateLeftBehind", inputs(true, true, false, true, true), u"Qwen3 4B"_s,
            { { u"Review Model…"_s, true, {}, Action::chooseModel } }, true, std::nullopt },
        CardCase { "NoProject", inputs(false, true, false, false, false), kChooseTitle,
            kChooseButtons, false, kPrepareStatus }),
    chooser_test::CaseName());

TEST(ModelCardInputs, ASelectionWithoutIdentityButAValidIdAndRevisionCountsAsPrepared)
{
    PersistedWorkspace state = openProjectState();
    state.modelCachePath = u"/models/default"_s;
    ChooserStore made = makeStore(state);
    // Guards the premise: with no identity on the selected model, a true preparedModel below must
    // come from other stored values.
    ASSERT_FALSE(made.store->selectedModel().identity);
    const ProjectModelCardInputs read = ProjectModelCardInputs::of(*made.store);
    EXPECT_TRUE(read.preparedModel);
    EXPECT_EQ(read.selectedTitle, made.store->selectedModel().title);
    EXPECT_TRUE(read.canPresentModelChooser);

    // Clearing the cache path alone turns preparedModel off, so the path is required too. The
    // inputs are read again because the earlier ones are a copy from before the change.
    made.store->setStateField(&PersistedWorkspace::modelCachePath, std::optional<QString> {});
    EXPECT_FALSE(ProjectModelCardInputs::of(*made.store).preparedModel);
}

TEST(ModelCardInputs, WithoutAProjectNothingCanBeChosen)
{
    ChooserStore made = makeStore(PersistedWorkspace {});
    const auto content = projectModelCardContent(ProjectModelCardInputs::of(*made.store));
    EXPECT_FALSE(content.buttonsEnabled);
}

} // namespace
} // namespace parvel
