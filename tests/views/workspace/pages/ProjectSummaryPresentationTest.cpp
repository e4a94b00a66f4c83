/*
 * Checks what the project page names as the next step and which answers it shows. The first table
 * tests nextSection alone, with a function that looks up made-up statuses. The second prepares a
 * store at a stage of the journey and compares the ProjectSummaryPresentation built from it. State
 * and execution are set before of() is called, since the checks read only the value it returns.
 * Two single tests cover an inspection that is still running and a state without a project path.
 */
#include "support/PageStoreFixtures.h"

#include "views/workspace/pages/ProjectSummaryPresentation.h"

#include <map>

using namespace Qt::StringLiterals;

namespace parvel::pagetest {
namespace {

using Status = WorkflowStageStatus;
using Section = WorkspaceSection;
using NextStep = ProjectSummaryPresentation::NextStep;

// The walk over stage statuses, without a store: Configure never reports complete.
struct WalkCase {
    const char *name;
    // Lists only the stages that matter to the case; one left out counts as complete.
    std::map<Section, Status> statuses;
    // Empty when nothing is left to do.
    std::optional<Section> expected;
};

class NextSectionWalk : public ::testing::TestWithParam<WalkCase> { };

TEST_P(NextSectionWalk, NamesTheFirstStageStillToDo)
{
    const WalkCase &c = GetParam();
    // In "exportLeft" only Configure and Export are listed, so Data Health, Baseline, Train and
    // Compare all come back complete and the walk ends at Export.
    const auto status = [&](Section section) {
        const auto it = c.statuses.find(section);
        return it == c.statuses.end() ? Status::complete : it->second;
    };
    EXPECT_EQ(nextSection(status), c.expected);
}

// As Configure stays ready, Train decides whether it is done. With Train ready or active the
// answer is Configure; in "recipeDoneOnceTrained" Train is left out, so complete, and the walk
// passes on to Compare. A blocked stage still counts as to do: the last case stops at Baseline
// although Train, Compare and Export are complete.
INSTANTIATE_TEST_SUITE_P(Walk, NextSectionWalk,
    ::testing::Values(
        WalkCase { "allBlocked",
            { { Section::dataHealth, Status::ready }, { Section::baseline, Status::blocked },
                { Section::configure, Status::ready }, { Section::train, Status::blocked },
                { Section::compare, Status::blocked }, { Section::export_, Status::blocked } },
            Section::dataHealth },
        WalkCase { "recipeBeforeTraining",
            { { Section::configure, Status::ready }, { Section::train, Status::ready },
                { Section::compare, Status::blocked }, { Section::export_, Status::blocked } },
            Section::configure },
        WalkCase { "recipeWhileTraining",
            { { Section::configure, Status::ready }, { Section::train, Status::active },
                { Section::compare, Status::blocked }, { Section::export_, Status::blocked } },
            Section::configure },
        WalkCase { "recipeDoneOnceTrained",
            { { Section::configure, Status::ready }, { Section::compare, Status::ready },
                { Section::export_, Status::blocked } },
            Section::compare },
        WalkCase { "exportLeft",
            { { Section::configure, Status::ready }, { Section::export_, Status::ready } },
            Section::export_ },
        WalkCase { "journeyDone", { { Section::configure, Status::ready } }, std::nullopt },
        WalkCase { "laterEvidenceDoesNotSkipEarlierGap",
            { { Section::baseline, Status::blocked }, { Section::configure, Status::ready } },
            Section::baseline }),
    CaseName());

// The whole page, over stores along the journey.
struct PageCase {
    const char *name;
    Stage stage;
    bool modelFolder;
    NextStep nextStep;
    // Empty when the page shows no strip, as at the start without a model folder and at the end of
    // the journey.
    std::optional<QString> stripTitle;
    bool showsResults;
    // By slot, in the order of the page's answerCards; slot 0 is the data card.
    std::array<bool, 3> cards;
};

class ProjectPageAlongJourney : public ::testing::TestWithParam<PageCase> { };

TEST_P(ProjectPageAlongJourney, ShowsTheNextStepAndAnswers)
{
    const PageCase &c = GetParam();
    PersistedWorkspace state = journeyState(c.stage);
    // Both branches set the field, so the row alone decides and not what journeyState put there.
    if (c.modelFolder)
        state.modelCachePath = u"/models/alpha"_s;
    else
        state.modelCachePath.reset();
    PageStoreFixture fixture;
    const auto store = fixture.make(state);

    const ProjectSummaryPresentation page = ProjectSummaryPresentation::of(*store);

    EXPECT_EQ(page.nextStep, c.nextStep);
    // Reduces the strip to its title, so a missing strip and a wrong title both fail in this one
    // comparison.
    EXPECT_EQ(page.strip ? std::optional(page.strip->title) : std::nullopt, c.stripTitle);
    EXPECT_EQ(page.showsResults, c.showsResults);
    // The slot number is added to the message, as the bare true and false would not tell which
    // card differs.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(page.answerCards[i].has_value(), c.cards[i]) << "slot " << i;
}

// The cards add up along the way: one from inspected on, two once the run is recorded, three when
// exported. A missing model folder leaves no next step at the opened stage, but an exported
// project still gets its completion card.
INSTANTIATE_TEST_SUITE_P(Journey, ProjectPageAlongJourney,
    ::testing::Values(
        PageCase { "openedWithoutModel", Stage::opened, false, NextStep::none, std::nullopt,
            false, { false, false, false } },
        PageCase { "openedWithModel", Stage::opened, true, NextStep::strip,
            u"Make the data trustworthy"_s, false, { false, false, false } },
        PageCase { "inspected", Stage::inspected, true, NextStep::strip,
            u"Measure before changing anything"_s, true, { true, false, false } },
        PageCase { "baselined", Stage::baselined, true, NextStep::strip,
            u"Choose how the model should learn"_s, true, { true, false, false } },
        PageCase { "trained", Stage::trained, true, NextStep::strip,
            u"Find out what actually changed"_s, true, { true, false, false } },
        PageCase { "compared", Stage::runRecorded, true, NextStep::strip,
            u"Package the result and its proof"_s, true, { true, true, false } },
        PageCase { "exported", Stage::exported, true, NextStep::completionCard, std::nullopt,
            true, { true, true, true } },
        PageCase { "exportedWithoutModelFolder", Stage::exported, false,
            NextStep::completionCard, std::nullopt, true, { true, true, true } }),
    CaseName());

TEST(ProjectPage, RevisionWhileInspectingShowsTheResultsLabelWithoutTheDataCard)
{
    PageStoreFixture fixture;
    const auto store = fixture.make(journeyState(Stage::inspected));
    // The state already holds an inspection, which in the table above gives slot 0 its card. While
    // a new one runs the card is held back, but the results label stays.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::dataInspection));

    const ProjectSummaryPresentation page = ProjectSummaryPresentation::of(*store);

    EXPECT_TRUE(page.showsResults);
    EXPECT_FALSE(page.answerCards[0].has_value());
}

TEST(ProjectPage, WithoutProjectPathTheDetailsStillNameTheModel)
{
    PageStoreFixture fixture;
    const auto store = fixture.make(journeyState(Stage::noProject));

    const ProjectSummaryPresentation page = ProjectSummaryPresentation::of(*store);

    // The model's title must not hang on the path: it is still filled in when there is no project
    // to point to.
    EXPECT_FALSE(page.projectPath);
    EXPECT_EQ(page.modelTitle, SupportedModel::alpha().title);
}

} // namespace
} // namespace parvel::pagetest
