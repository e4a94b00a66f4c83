/*
 * Checks what the baseline, data health and training recipe pages show for a given project. Each
 * page test sets up a persisted state, makes a store from it through the fixture, optionally marks
 * an operation as running, and then lets the page's `of` function read the store. The expectations
 * cover finished text, enabled flags and optional fields, so they fail on changed wording as well
 * as on changed rules. The health figures are the exception: they are built straight from an
 * evidence summary without a store.
 */
#include "PageTestLocale.h"
#include "support/PageStoreFixtures.h"

#include "views/workspace/pages/BaselinePresentation.h"
#include "views/workspace/pages/DataHealthPresentation.h"
#include "views/workspace/pages/RecipeSummaryPresentation.h"

using namespace Qt::StringLiterals;

namespace parvel::pagetest {
namespace {

// The expected strings contain grouped numbers such as "2,048", so the tests fix the locale to US
// English instead of taking the machine's. The scope is declared before the store fixture, so it
// is built first and destroyed last and covers the fixture's whole life. The aliases below reuse
// this class and give each page its own suite name in the test output.
class EnglishLocale : public ::testing::Test {
protected:
    LocaleScope english { QLocale::English, QLocale::UnitedStates };
    PageStoreFixture fixture;
};

// ---- Baseline ----------------------------------------------------------------------------

using BaselinePage = EnglishLocale;

// No input limit is set here, which the page shows as the word "Automatic" rather than as an empty
// or zero figure.
TEST_F(BaselinePage, ReadyProjectOffersTheRunWithAutomaticInputBudget)
{
    const auto store = fixture.make(journeyState(Stage::modelReady));

    const BaselinePresentation page = BaselinePresentation::of(*store);

    EXPECT_EQ(page.responseBudget, u"512 tokens"_s);
    EXPECT_EQ(page.inputBudget, u"Automatic"_s);
    EXPECT_TRUE(page.showsRunButton);
    EXPECT_TRUE(page.runEnabled);
    EXPECT_EQ(page.runHint, u"Ready to run the baseline."_s);
    EXPECT_FALSE(page.contextNote);
    EXPECT_FALSE(page.evidence);
    EXPECT_FALSE(page.predictionsPath);
}

TEST_F(BaselinePage, StoredInputBudgetIsGrouped)
{
    PersistedWorkspace state = journeyState(Stage::modelReady);
    // Four digits are the shortest number that shows grouping: 2048 must come out as "2,048
    // tokens".
    state.inputTokenLimit = 2048;
    const auto store = fixture.make(state);

    EXPECT_EQ(BaselinePresentation::of(*store).inputBudget, u"2,048 tokens"_s);
}

TEST_F(BaselinePage, NonPositiveResponseBudgetDisablesTheRunAndSaysWhy)
{
    PersistedWorkspace state = journeyState(Stage::modelReady);
    // Zero is the largest value that is not positive, so it tests the edge of the rule. The button
    // stays visible but disabled, and the issue text gives the reason.
    state.generationTokenLimit = 0;
    const auto store = fixture.make(state);

    const BaselinePresentation page = BaselinePresentation::of(*store);

    EXPECT_EQ(page.budgetIssue, u"Choose a positive response token budget."_s);
    EXPECT_FALSE(page.runEnabled);
    EXPECT_TRUE(page.showsRunButton);
}

TEST_F(BaselinePage, BusyWorkspaceDisablesBothActions)
{
    const auto store = fixture.make(journeyState(Stage::modelReady));
    // The execution is set before the page is built, because `of` reads the store at the moment it
    // is called.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::baseline));

    const BaselinePresentation page = BaselinePresentation::of(*store);

    EXPECT_FALSE(page.editEnabled);
    EXPECT_FALSE(page.runEnabled);
    EXPECT_TRUE(page.showsRunButton) << "the button stays until the evidence is recorded";
}

TEST_F(BaselinePage, BlockedStageExplainsWhatIsMissing)
{
    const auto store = fixture.make(journeyState(Stage::opened));

    const BaselinePresentation page = BaselinePresentation::of(*store);

    EXPECT_FALSE(page.runEnabled);
    EXPECT_EQ(page.runHint, u"Complete Data Health first."_s);
}

TEST_F(BaselinePage, CompletedBaselineShowsFrozenEvidenceAndPredictions)
{
    const auto store = fixture.make(journeyState(Stage::baselined));

    const BaselinePresentation page = BaselinePresentation::of(*store);

    EXPECT_FALSE(page.showsRunButton);
    // The path is optional, and an empty optional never equals a string, so this also proves that
    // a path is present.
    EXPECT_EQ(page.predictionsPath, u"/p/b.jsonl"_s);
    // An assertion rather than an expectation: it ends the test before the next line would
    // dereference missing evidence.
    ASSERT_TRUE(page.evidence);
    EXPECT_EQ(page.evidence->path, u"/p/b.json"_s);
}

// ---- Data Health -------------------------------------------------------------------------

using DataHealthPage = EnglishLocale;

// Walks one page through three situations: no folder (choose only), a folder (inspect allowed),
// and a running inspection (neither allowed). The page is built again after each change, because
// the earlier one was read from the earlier state.
TEST_F(DataHealthPage, FolderDecidesWhetherInspectionCanStart)
{
    auto store = fixture.make(journeyState(Stage::opened));
    DataHealthPresentation page = DataHealthPresentation::of(*store);
    EXPECT_FALSE(page.datasetFolderPath);
    EXPECT_FALSE(page.inspectEnabled);
    EXPECT_TRUE(page.chooseEnabled);
    EXPECT_FALSE(page.health);

    store = fixture.make(journeyState(Stage::folderChosen));
    page = DataHealthPresentation::of(*store);
    EXPECT_EQ(page.datasetFolderPath, u"/data/support"_s);
    EXPECT_TRUE(page.inspectEnabled);
    EXPECT_EQ(page.inspectHint, u"Ready to inspect the dataset."_s);

    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::dataInspection));
    page = DataHealthPresentation::of(*store);
    EXPECT_FALSE(page.inspectEnabled);
    EXPECT_FALSE(page.chooseEnabled);
}

TEST_F(DataHealthPage, HealthFiguresSumSplitsAndKeepSentenceCountsPlain)
{
    const DatasetEvidenceSummary evidence { u"rev-9"_s, std::nullopt,
        { { u"train"_s, 1000, 2 }, { u"valid"_s, 100, 0 }, { u"test"_s, 100, 1 } }, 3 };

    // The record total is 1000 + 100 + 100 = 1200 and is grouped as "1,200", while the line of a
    // single split keeps "1000" plain. Duplicates add up over the splits, 2 + 0 + 1 = 3. The
    // overlap is not a sum over the splits but the summary's own last value, also 3 here.
    const DatasetHealthFigures figures = DatasetHealthFigures::of(evidence);

    EXPECT_EQ(figures.records, u"1,200"_s);
    EXPECT_EQ(figures.duplicates, u"3"_s);
    EXPECT_EQ(figures.splitOverlap, u"3"_s);
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments. Order counts in this comparison: the lines follow the order of the splits in the
    // evidence.
    EXPECT_EQ(figures.splits,
        (std::vector<DatasetSplitLine> { { u"Train"_s, u"1000 records · 2 duplicates"_s },
            { u"Valid"_s, u"100 records · 0 duplicates"_s },
            { u"Test"_s, u"100 records · 1 duplicates"_s } }));
    EXPECT_EQ(figures.revision, u"rev-9"_s);
    EXPECT_FALSE(figures.evidencePath);
}

TEST_F(DataHealthPage, NoSplitsGiveZeroTotals)
{
    // With no splits the sum runs over nothing and must still read "0". This summary also carries
    // an evidence path, which the previous one left empty, so both cases of that field are
    // covered.
    const DatasetHealthFigures figures
        = DatasetHealthFigures::of(DatasetEvidenceSummary { u"r"_s, u"/e"_s, {}, 0 });
    EXPECT_EQ(figures.records, u"0"_s);
    EXPECT_EQ(figures.evidencePath, u"/e"_s);
}

// ---- Training recipe ---------------------------------------------------------------------

using RecipeSummary = EnglishLocale;

TEST_F(RecipeSummary, DefaultRecipeReadsItsValues)
{
    PersistedWorkspace state = journeyState(Stage::baselined);
    state.iterations = 1500;
    const auto store = fixture.make(state);

    const RecipeSummaryPresentation recipe = RecipeSummaryPresentation::of(*store);

    EXPECT_EQ(recipe.modelTitle, SupportedModel::alpha().title);
    EXPECT_EQ(recipe.sequenceBudget, u"512 tokens"_s);
    EXPECT_EQ(recipe.iterations, u"1,500"_s);
    // The small rate must appear as a plain decimal, not in exponent form such as 1e-05.
    EXPECT_EQ(recipe.learningRate, u"0.00001"_s);
    EXPECT_FALSE(recipe.budgetIssue);
}

TEST_F(RecipeSummary, TooSmallSequenceBudgetIsExplained)
{
    PersistedWorkspace state = journeyState(Stage::baselined);
    // One is just below the minimum of 2 named in the message. The budget is still shown as
    // entered, next to the explanation.
    state.trainingSequenceLength = 1;
    const auto store = fixture.make(state);

    const RecipeSummaryPresentation recipe = RecipeSummaryPresentation::of(*store);

    EXPECT_EQ(recipe.sequenceBudget, u"1 tokens"_s);
    EXPECT_EQ(recipe.budgetIssue, u"Training examples need a budget of at least 2 tokens."_s);
}

} // namespace
} // namespace parvel::pagetest
