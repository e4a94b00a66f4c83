/*
 * Shows whole pages and reads their texts back as rows, to check that each value stands beside or
 * beneath the right label. Expected values come from the same presentation objects the pages are
 * built on, so these tests are about placement and not about formatting. PageBench holds the store
 * and the page together; after a change to the store, its settle() must run before the texts are
 * read again. Where a swap of two values could go unnoticed, the test data makes them differ.
 */
#include "PageTestLocale.h"
#include "support/PageStoreFixtures.h"
#include "support/ShownTexts.h"

#include "views/workspace/EvidenceFormatting.h"
#include "views/workspace/pages/BaselinePresentation.h"
#include "views/workspace/pages/BaselineView.h"
#include "views/workspace/pages/ComparisonMetrics.h"
#include "views/workspace/pages/ComparisonPresentation.h"
#include "views/workspace/pages/ComparisonView.h"
#include "views/workspace/pages/DataHealthPresentation.h"
#include "views/workspace/pages/DataHealthView.h"
#include "views/workspace/pages/ExportPresentation.h"
#include "views/workspace/pages/ExportView.h"
#include "views/workspace/pages/ProjectSummaryPresentation.h"
#include "views/workspace/pages/ModelSelectionView.h"
#include "views/workspace/pages/ProjectSummaryView.h"
#include "views/workspace/pages/RecipeSummaryPresentation.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace parvel::pagetest {
namespace {

using test::containsRun;
using test::shownTextRows;
using test::shownTexts;

// A page over a staged store, laid out at a width where its rows fit side by side.
template<class Page> struct PageBench {
    // Declared first so that the locale is in force before the store and page are built and is
    // released after they are gone. The page is declared last and so is destroyed before the store
    // it shows.
    LocaleScope english { QLocale::English, QLocale::UnitedStates };
    PageStoreFixture fixture;
    std::shared_ptr<WorkspaceStore> store;
    std::unique_ptr<Page> page;

    // Arguments after the state are passed on to the page's constructor behind the store, for
    // pages that take callbacks or other collaborators.
    template<class... Extra> explicit PageBench(PersistedWorkspace state, Extra &&...extra)
        : store(fixture.make(std::move(state)))
        , page(std::make_unique<Page>(store, std::forward<Extra>(extra)...))
    {
        page->resize(980, 1400);
        page->show();
        settle();
    }

    // Pending events go first, then the refresh they may have asked for is forced, and one more
    // turn handles what that refresh posted. Reading texts earlier could find the old ones.
    void settle()
    {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        page->flushRefresh();
        QCoreApplication::processEvents();
    }
};

// Turns the rows into text for failure messages, one per line, such as "  [Revision | rev-7]".
std::string dump(const QList<QStringList> &rows)
{
    std::string out;
    for (const QStringList &row : rows)
        out += "  [" + row.join(u" | "_s).toStdString() + "]\n";
    return out;
}

TEST(DataHealthDisplay, EveryFigureStandsUnderItsOwnLabel)
{
    PersistedWorkspace state = journeyState(Stage::inspected);
    // The counts all differ, so a figure that lands under a neighbouring label does not match by
    // chance.
    state.datasetEvidence = DatasetEvidenceSummary { u"rev-7"_s, u"/projects/demo/.quorvane/data.json"_s,
        { { u"train"_s, 1000, 2 }, { u"valid"_s, 120, 0 }, { u"test"_s, 30, 5 } }, 4 };
    PageBench<DataHealthView> bench(state);
    const DatasetHealthFigures figures = *DataHealthPresentation::of(*bench.store).health;
    const QList<QStringList> rows = shownTextRows(bench.page.get());

    // The three figures in one row, their labels right under them, in the same order.
    const qsizetype values = rows.indexOf(QStringList { figures.records, figures.duplicates,
        figures.splitOverlap });
    // indexOf gives -1 when the row is missing. Stopping here and at the next check keeps the
    // index values + 1 within the list.
    ASSERT_GE(values, 0) << dump(rows);
    ASSERT_LT(values + 1, rows.size());
    EXPECT_EQ(rows[values + 1], (QStringList { u"Records"_s, u"Duplicates"_s, u"Split overlap"_s }));
    for (const DatasetSplitLine &split : figures.splits)
        EXPECT_TRUE(rows.contains(QStringList { split.label, split.value })) << dump(rows);
    EXPECT_TRUE(rows.contains(QStringList { u"Revision"_s, figures.revision })) << dump(rows);
}

// Settings the project holds, each a different figure, so a value in a neighbour's row shows.
PersistedWorkspace distinctSettings()
{
    PersistedWorkspace state = journeyState(Stage::baselined);
    state.generationTokenLimit = 192;
    state.inputTokenLimit = 3072;
    state.inputBudgetConfigured = true;
    state.trainingSequenceLength = 1536;
    state.iterations = 340;
    state.learningRate = 0.0002;
    return state;
}

TEST(BaselineDisplay, BudgetsStandInTheirOwnRows)
{
    // The empty function fills the callback that this page's constructor takes, which the test
    // does not use.
    PageBench<BaselineView> bench(distinctSettings(), std::function<void()> {});
    const BaselinePresentation page = BaselinePresentation::of(*bench.store);
    const QList<QStringList> rows = shownTextRows(bench.page.get());
    // If both budgets read the same, swapped rows would pass the two checks below. They come from
    // 192 and 3072.
    EXPECT_NE(page.responseBudget, page.inputBudget);
    EXPECT_TRUE(rows.contains(QStringList { u"Response token budget"_s, page.responseBudget })) << dump(rows);
    EXPECT_TRUE(rows.contains(QStringList { u"Input token budget"_s, page.inputBudget })) << dump(rows);
}

TEST(RecipeDisplay, SettingsStandInTheirOwnRows)
{
    // Here the settings are read from the model selection page, whose rows must agree with the
    // recipe summary of the same store.
    PageBench<ModelSelectionView> bench(distinctSettings());
    const RecipeSummaryPresentation recipe = RecipeSummaryPresentation::of(*bench.store);
    const QList<QStringList> rows = shownTextRows(bench.page.get());
    EXPECT_TRUE(rows.contains(QStringList { u"Model"_s, recipe.modelTitle })) << dump(rows);
    EXPECT_TRUE(rows.contains(QStringList { u"Training sequence budget"_s, recipe.sequenceBudget })) << dump(rows);
    EXPECT_TRUE(rows.contains(QStringList { u"Iterations"_s, recipe.iterations })) << dump(rows);
    EXPECT_TRUE(rows.contains(QStringList { u"Learning rate"_s, recipe.learningRate })) << dump(rows);
}

// The page shows its column headings in capitals, so "Primary metric" is looked for as "PRIMARY
// METRIC".
QStringList headings(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *text : texts)
        out << QString::fromUtf8(text).toUpper();
    return out;
}

// The text expected in the metric column: the formatted value, or an em dash for a row without a
// primary metric.
QString primaryMetric(const ComparisonInputRow &row)
{
    return row.primaryMetric
        ? EvidenceFormatting::formattedMetric(row.primaryMetric->value, row.primaryMetric->name)
        : u"\u2014"_s;
}

class ComparisonInputsDisplay : public ::testing::TestWithParam<Stage> { };

// Before a comparison: each evidence row shows its own status and metric in its column.
TEST_P(ComparisonInputsDisplay, RowsFillTheirColumns)
{
    PersistedWorkspace state = journeyState(GetParam());
    // The candidate evidence is optional. A stage that has it gets one metric of 0.625, and a
    // stage without it is left as it is.
    if (state.candidateEvidence)
        state.candidateEvidence->metrics = { MetricSummary { u"exact_match"_s, 0.625 } };
    PageBench<ComparisonView> bench(state);
    const ComparisonPresentation page = ComparisonPresentation::of(*bench.store);
    // The evidence rows belong to the page before a comparison, so a stage that already has one
    // would make the rest meaningless.
    ASSERT_FALSE(page.comparison);
    const QList<QStringList> rows = shownTextRows(bench.page.get());

    const qsizetype heading = rows.indexOf(headings({ "Evidence", "Status", "Primary metric" }));
    // Both evidence rows are read by their distance from the heading, so the heading must exist
    // and have two rows after it.
    ASSERT_GE(heading, 0) << dump(rows);
    ASSERT_LT(heading + 2, rows.size()) << dump(rows);
    EXPECT_EQ(rows[heading + 1],
        (QStringList { u"Baseline"_s, page.baselineRow.status, primaryMetric(page.baselineRow) }));
    EXPECT_EQ(rows[heading + 2],
        (QStringList { u"Candidate"_s, page.candidateRow.status, primaryMetric(page.candidateRow) }));
}

INSTANTIATE_TEST_SUITE_P(Stages, ComparisonInputsDisplay,
    ::testing::Values(Stage::baselined, Stage::trained),
    [](const ::testing::TestParamInfo<Stage> &tested) {
        // Every stage other than baselined is named "Both". A third stage in the list needs a name
        // of its own, because GoogleTest does not accept duplicate parameter names.
        return tested.param == Stage::baselined ? std::string("BaselineOnly") : std::string("Both");
    });

// After a comparison: one row per metric, each value under its heading, and the decision the
// outcome names. The same page follows a new outcome.
TEST(ComparisonResultsDisplay, MetricsFillTheirColumnsAndTheDecisionFollowsTheOutcome)
{
    PersistedWorkspace state = journeyState(Stage::compared);
    // The last number is the change and is given, not computed: 0.55 less 0.4 is 0.15, and 120
    // less 100 is 20. A ratio and a count are both present because the formatting takes the
    // metric's name into account.
    const std::vector<MetricComparisonSummary> metrics {
        { u"exact_match"_s, 0.4, 0.55, 0.15 }, { u"records"_s, 100, 120, 20 } };
    state.comparisonEvidence->metrics = metrics;
    PageBench<ComparisonView> bench(state);
    auto *table = bench.page->findChild<QWidget *>(u"comparison-decision-table"_s);
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->isVisible()) << "the page is wide enough for the table";
    // Reads the table alone and not the page, so the comparison below can demand the exact list of
    // rows, where an extra or reordered row also fails.
    const QList<QStringList> rows = shownTextRows(table);

    QList<QStringList> expected { headings({ "Evaluation metric", "Baseline", "Candidate",
        "Change", "Signal" }) };
    for (const MetricComparisonSummary &metric : metrics) {
        expected << QStringList { EvidenceFormatting::displayName(metric.name),
            EvidenceFormatting::formattedMetric(metric.baseline, metric.name),
            EvidenceFormatting::formattedMetric(metric.candidate, metric.name),
            formattedDelta(metric.delta, metric.name), metricSignal(metric.delta).word };
    }
    EXPECT_EQ(rows, expected) << dump(rows);

    auto *decision = bench.page->findChild<QWidget *>(u"comparison-decision"_s);
    ASSERT_NE(decision, nullptr);
    QStringList titles;
    for (const ComparisonOutcome outcome :
        { ComparisonOutcome::improved, ComparisonOutcome::regression, ComparisonOutcome::unchanged }) {
        // A copy of the stored evidence is changed and set back through the store, which is how
        // the page that is already open learns of the new outcome.
        auto evidence = bench.store->state().comparisonEvidence;
        evidence->outcome = outcome;
        bench.store->setStateField(&PersistedWorkspace::comparisonEvidence, evidence);
        bench.settle();
        const QString title = DecisionSummary::of(outcome).title;
        EXPECT_TRUE(shownTexts(decision).contains(title)) << title.toStdString();
        // Assistive technology reads this name, so it has to change along with the visible title.
        EXPECT_EQ(decision->accessibleName(), title);
        titles << title;
    }
    // Guards the loop above: had two outcomes shared a title, a page that failed to update between
    // them would still have passed.
    titles.removeDuplicates();
    EXPECT_EQ(titles.size(), 3) << "each outcome has its own decision";
}

TEST(ExportDisplay, EvidenceRowsShowTheirOwnValues)
{
    PersistedWorkspace state = journeyState(Stage::exported);
    // The model revision comes before the dataset revision here, and the two strings differ so
    // that an exchange of their rows is caught.
    state.exportEvidence = ExportEvidenceSummary { u"/projects/demo/exports/p"_s, u"0123abc"_s,
        u"rev-data-41"_s, u"apache-2.0"_s,
        { u"Adapter weights"_s, u"Experiment card"_s, u"Provenance"_s }, defaultModelIdentity() };
    PageBench<ExportView> bench(state);
    const ExportPresentation page = ExportPresentation::of(*bench.store);
    const QList<QStringList> rows = shownTextRows(bench.page.get());

    // The base model line is optional and is dereferenced just below, so the test stops here
    // without it.
    ASSERT_TRUE(page.baseModel);
    EXPECT_TRUE(rows.contains(QStringList { u"Base model"_s, *page.baseModel })) << dump(rows);
    EXPECT_TRUE(rows.contains(QStringList { u"Base model license"_s, page.license })) << dump(rows);
    EXPECT_TRUE(rows.contains(QStringList { u"Dataset revision"_s, page.datasetRevision })) << dump(rows);
    EXPECT_TRUE(rows.contains(QStringList { u"Model revision"_s, page.modelRevision })) << dump(rows);
    EXPECT_NE(page.datasetRevision, page.modelRevision);
    // The contents are looked up among single texts, since they are list items without a label
    // beside them.
    const QStringList texts = shownTexts(bench.page.get());
    for (const QString &item : page.contents)
        EXPECT_TRUE(texts.contains(item)) << item.toStdString();
}

// The usage card shows the USAGE.md of the package the store holds, and follows a new one.
TEST(ExportDisplay, TheUsageCardShowsTheNotesOfTheStoresPackage)
{
    // Declared before the bench, so both folders still exist while the page that reads from them
    // is alive.
    QTemporaryDir first;
    QTemporaryDir second;
    // True only if the file opened and took every byte, 24 for the first note with its line break.
    // The file is closed when the lambda returns, before a page reads it.
    const auto writeNotes = [](const QTemporaryDir &package, const QByteArray &notes) {
        QFile file(package.filePath(u"USAGE.md"_s));
        return file.open(QIODevice::WriteOnly) && file.write(notes) == notes.size();
    };
    ASSERT_TRUE(writeNotes(first, "Load the first adapter.\n"));
    ASSERT_TRUE(writeNotes(second, "Load the second adapter.\n"));
    PersistedWorkspace state = journeyState(Stage::exported);
    // Set before the page is built, so the first notes are loaded without any change to the store.
    state.packagePath = first.path();
    PageBench<ExportView> bench(state);
    // The notes stand folded in their own disclosure, shown once there are notes.
    const auto *group = bench.page->findChild<QWidget *>(u"package-usage-command"_s);
    const auto *notes = bench.page->findChild<QLabel *>(u"package-usage-command-text"_s);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(group->isVisibleTo(bench.page.get()));
    // The file ends in a line break and the label does not: the text is trimmed before it is
    // shown.
    EXPECT_EQ(notes->text(), u"Load the first adapter."_s);

    // Only the path changes. The page has to read the notes again from the new folder, and `notes`
    // must still be the label it writes to.
    bench.store->setStateField(&PersistedWorkspace::packagePath, std::optional(second.path()));
    bench.settle();
    EXPECT_EQ(notes->text(), u"Load the second adapter."_s);
}

struct StripCase {
    std::string name;
    PersistedWorkspace state;
};

// GoogleTest calls this to print a parameter. Without it a failing case would be described by the
// raw bytes of the struct.
void PrintTo(const StripCase &c, std::ostream *os) { *os << c.name; }

// The built-in model prepared and nothing else recorded.
PersistedWorkspace modelOnly()
{
    PersistedWorkspace state = journeyState(Stage::opened);
    // The cache path is what sets this state apart from a merely opened project, and with it the
    // walk moves on to the data stage.
    state.modelCachePath = u"/models/alpha"_s;
    return state;
}

class ProjectStripDisplay : public ::testing::TestWithParam<StripCase> { };

// The next-step strip names the stage the walk reaches, and its button goes there.
TEST_P(ProjectStripDisplay, NamesTheNextStageInTitleSubtitleAndButton)
{
    PageBench<ProjectSummaryView> bench(GetParam().state, nullptr, std::function<void()> {});
    const ProjectSummaryPresentation page = ProjectSummaryPresentation::of(*bench.store);
    // Both are optional and are dereferenced below, so a state with no next step cannot be used as
    // a case here.
    ASSERT_TRUE(page.strip && page.nextSection);
    const QStringList texts = shownTexts(bench.page.get());
    EXPECT_TRUE(containsRun(texts, { page.strip->title, page.strip->subtitle }))
        << texts.join(u" | "_s).toStdString();
    auto *go = bench.page->findChild<QPushButton *>(u"project-next-step-continue"_s);
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->text(), u"Continue to "_s + page.strip->shortName);
    // The click is expected to write the selection to the store directly, so no settle() comes
    // before the check.
    go->click();
    EXPECT_EQ(bench.store->state().selectedSection, *page.nextSection);
}

// One case for each step from data to export. Each state has recorded what comes before its step,
// so a baselined project, for instance, is sent to the recipe and a trained one to the comparison.
INSTANTIATE_TEST_SUITE_P(Journey, ProjectStripDisplay,
    ::testing::Values(StripCase { "ToData", modelOnly() },
        StripCase { "ToBaseline", journeyState(Stage::modelReady) },
        StripCase { "ToRecipe", journeyState(Stage::baselined) },
        StripCase { "ToCompare", journeyState(Stage::trained) },
        StripCase { "ToExport", journeyState(Stage::compared) }),
    CaseName {});

} // namespace
} // namespace parvel::pagetest
