/*
 * Checks the plain values that the sidebar, the model button and the date formatter produce,
 * without building a widget. Apart from the date test, a StoreFixture makes a store from a saved
 * state, or from no state for the welcome case, and a free function turns that store into a model
 * of strings, marks and flags. Such a model is a snapshot, so after a change to the store a test
 * must compute it again before looking at the result.
 */
#include "ViewTestSupport.h"

#include "views/workspace/EvidenceFormatting.h"
#include "views/workspace/SidebarPresentation.h"

#include <gtest/gtest.h>

namespace parvel {
namespace {

using namespace viewtest;

TEST(Sidebar, WelcomeStoreHasAReadyProjectAndOffersProjects)
{
    StoreFixture fixture;
    auto welcome = fixture.make(std::nullopt);
    const SidebarModel model = sidebar(*welcome);
    const char *numbers[] = { "01", "02", "03", "04", "05", "06", "07" };
    const char *words[] = { "Project", "Data", "Baseline", "Recipe", "Train", "Compare", "Export" };
    // Rows follow the journey order, so row i carries number i + 1: index 1 is "02", Data. The
    // tests address rows by these indexes, 4 being Train.
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(model.rows[i].number, QString::fromLatin1(numbers[i]));
        EXPECT_EQ(model.rows[i].word, QString::fromLatin1(words[i]));
        EXPECT_EQ(model.rows[i].mark, SidebarRowModel::Mark::none);
    }
    EXPECT_TRUE(model.rows[0].selected);
    EXPECT_EQ(model.rows[0].accessibleValue, QStringLiteral("ready: Create or open a project."));
    EXPECT_EQ(model.rows[1].accessibleValue, QStringLiteral("blocked: Create or open a project first."));
    EXPECT_TRUE(model.offersProjects);
}

TEST(Sidebar, ARunningStageSpinsInsteadOfItsCheckmark)
{
    StoreFixture fixture;
    PersistedWorkspace state = openProject();
    // A recorded dataset revision is what completes the Data stage and gives row 1 its checkmark
    // below.
    state.datasetRevision = QStringLiteral("rev");
    state.selectedSection = WorkspaceSection::train;
    auto store = fixture.make(state);
    SidebarModel model = sidebar(*store);
    EXPECT_FALSE(model.offersProjects);
    EXPECT_EQ(model.rows[1].mark, SidebarRowModel::Mark::checkmark);
    EXPECT_TRUE(model.rows[4].selected);
    EXPECT_FALSE(model.rows[0].selected);

    // The revision stays in the state, so the spinner shows that a running operation outranks
    // recorded evidence.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::dataInspection));
    model = sidebar(*store);
    EXPECT_EQ(model.rows[1].mark, SidebarRowModel::Mark::spinner);
    EXPECT_EQ(model.rows[1].accessibleValue, QStringLiteral("active: Data inspection"));
}

TEST(ModelCacheControls, TitleFollowsTheRunningOperationFirst)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    EXPECT_EQ(modelCacheControls(*store).buttonTitle, QStringLiteral("Choose Model…"));
    EXPECT_TRUE(modelCacheControls(*store).buttonEnabled);

    ModelSelectionDetails candidate;
    candidate.identity = ModelIdentity::huggingFace(
        QStringLiteral("acme/tiny"), QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
    store->setModelCandidate(candidate);
    EXPECT_EQ(modelCacheControls(*store).buttonTitle, QStringLiteral("Review Model…"));

    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::modelDownload));
    EXPECT_EQ(modelCacheControls(*store).buttonTitle, QStringLiteral("View Model Progress…"));
    EXPECT_TRUE(modelCacheControls(*store).buttonEnabled);

    // The candidate is still set. A baseline run is not a model operation, so the title falls back
    // to the one for a candidate, and the button is disabled. During the download it stayed
    // enabled, since it then leads to the progress.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::baseline));
    EXPECT_EQ(modelCacheControls(*store).buttonTitle, QStringLiteral("Review Model…"));
    EXPECT_FALSE(modelCacheControls(*store).buttonEnabled);

    auto welcome = fixture.make(std::nullopt);
    EXPECT_FALSE(modelCacheControls(*welcome).buttonEnabled);
}

TEST(ModelCacheControls, CheckedLineOnlyForATestedModel)
{
    StoreFixture fixture;
    PersistedWorkspace state = openProject();
    ModelSelectionDetails pinned;
    pinned.identity = *state.selectedModelIdentity;
    state.selectedModelDetails = pinned;
    auto store = fixture.make(state);
    EXPECT_FALSE(modelCacheControls(*store).checkedLine.has_value());

    // Selected details alone do not earn the line; the check time does. The locale is passed in so
    // that the text does not depend on the machine's settings.
    store->mutateStateField([](PersistedWorkspace &s) { s.selectedModelDetails->checkedAt = fixtureTime(); });
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const std::optional<QString> line = modelCacheControls(*store, english).checkedLine;
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->startsWith(QStringLiteral("Compatibility checked ")));
    EXPECT_TRUE(line->endsWith(QStringLiteral(" · Available after download")));
}

TEST(AbbreviatedDate, KeepsTheLocaleOrderWithAShortMonthAndNoWeekday)
{
    const QDateTime when = fixtureTime().toLocalTime();
    const QString english = EvidenceFormatting::abbreviatedDateTime(when, QLocale(QLocale::English, QLocale::UnitedStates));
    // Comparing only the start leaves the time and its separator open. The expected date comes
    // from QLocale with an explicit pattern, so the short month name is the one Qt itself uses for
    // that locale.
    EXPECT_TRUE(english.startsWith(QLocale(QLocale::English, QLocale::UnitedStates).toString(when.date(), QStringLiteral("MMM d, yyyy"))))
        << english.toStdString();
    const QString german = EvidenceFormatting::abbreviatedDateTime(when, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(german.startsWith(QLocale(QLocale::German, QLocale::Germany).toString(when.date(), QStringLiteral("d. MMM yyyy"))))
        << german.toStdString();
    EXPECT_FALSE(english.contains(QStringLiteral("Sunday")));
    // No seconds, even where the locale's short time has them.
    EXPECT_FALSE(EvidenceFormatting::abbreviatedDateTime(when.addSecs(7), QLocale::c()).contains(QStringLiteral(":07")));
}

} // namespace
} // namespace parvel
