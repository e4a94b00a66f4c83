/*
 * Compares live widgets with the values the presentation functions compute for the same store. The
 * rail test builds a store at one stage of the journey, lays out the rail and reads its labels
 * back by position. The tab test opens two projects in one registry, checks each button against
 * its own session, then clicks one and looks at the registry's selection. Both show and flush the
 * widget before reading it.
 */
#include "app/EvidenceRailPresentation.h"
#include "app/ParvelContextBar.h"
#include "app/ParvelEvidenceRail.h"
#include "app/ProjectSessionButton.h"
#include "app/ProjectTabPresentation.h"
#include "support/EventLoopWaiting.h"
#include "support/PageStoreFixtures.h"
#include "support/ShellStage.h"
#include "views/workspace/ElidedLabel.h"
#include "workspace/WorkspaceStore.h"

#include <QFileInfo>
#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

using pagetest::Stage;

// The rail's texts from top to bottom as laid out, each value whole.
QStringList railTexts(const QWidget &rail)
{
    // Each text is kept with its y position, because `findChildren` follows the object tree, which
    // need not be the order on screen.
    std::vector<std::pair<int, QString>> placed;
    for (const QLabel *label : rail.findChildren<QLabel *>()) {
        if (!label->isVisibleTo(&rail) || label->text().isEmpty())
            continue;
        // Taking the full text keeps the comparison independent of how much fits the rail's width.
        const auto *elided = qobject_cast<const ElidedLabel *>(label);
        placed.emplace_back(label->mapTo(&rail, QPoint(0, 0)).y(),
            elided ? elided->fullText() : label->text());
    }
    // Only y is the sort key, so labels on the same line keep the order in which they were found.
    std::ranges::stable_sort(placed, {}, &std::pair<int, QString>::first);
    QStringList texts;
    for (const auto &[y, text] : placed)
        texts << text;
    return texts;
}

class EvidenceRailDisplay : public ::testing::TestWithParam<Stage> { };

// Every row the rail computes stands in order, its value under its own title, then the
// package status.
TEST_P(EvidenceRailDisplay, RowsAndPackageStatusStandInTheirPlaces)
{
    pagetest::PageStoreFixture fixture;
    const auto store = fixture.make(pagetest::journeyState(GetParam()));
    ParvelEvidenceRail rail(store);
    rail.resize(244, 800);
    rail.show();
    rail.flush();
    // Delivers the events still queued, layout requests among them, so that the positions
    // `railTexts` sorts by are settled.
    QCoreApplication::processEvents();

    // The expectation comes from the same store, so this test covers what the widget does with the
    // values, not their wording.
    const EvidenceRailPresentation expected = evidenceRail(EvidenceRailInputs::of(*store));
    QStringList texts { u"Evidence"_s };
    for (const EvidenceRailRow &row : expected.rows)
        texts << row.title << row.value;
    texts << expected.packageHeading << expected.packageStatus.title;
    // `railTexts` skips empty labels, so an empty detail must not be expected either.
    if (!expected.packageStatus.detail.isEmpty())
        texts << expected.packageStatus.detail;
    EXPECT_EQ(railTexts(rail), texts);
}

INSTANTIATE_TEST_SUITE_P(Journey, EvidenceRailDisplay,
    ::testing::Values(Stage::opened, Stage::inspected, Stage::baselined, Stage::compared,
        Stage::exported),
    [](const ::testing::TestParamInfo<Stage> &tested) {
        // Test names may not hold arbitrary characters, so the stage's number is used, as in
        // `Stage0` for value 0.
        return "Stage" + std::to_string(int(tested.param));
    });

// With two projects, each tab tells its own project's state and selects it.
TEST(ProjectTabDisplay, EachTabShowsAndSelectsItsOwnProject)
{
    testing::ShellStage stage;
    auto registry = stage.makeRegistry();
    ParvelContextBar bar(registry.get(), [] { });
    const auto idle = stage.open(*registry, u"quiet"_s);
    const auto busy = stage.open(*registry, u"busy"_s);
    ASSERT_TRUE(idle && busy);
    // The quiet project is selected explicitly, so the click on the busy tab at the end has to
    // change the selection.
    registry->select(*idle);
    busy->store->beginOperation(WorkspaceOperation::training);
    bar.show();
    bar.flush();

    const auto tabs = bar.findChildren<ProjectSessionButton *>();
    ASSERT_EQ(tabs.size(), 2);
    for (const ProjectSession &session : { *idle, *busy }) {
        // Tabs are matched by session id, so the test does not depend on the order of the child
        // widgets.
        const auto found = std::ranges::find_if(
            tabs, [&](const ProjectSessionButton *tab) { return tab->sessionID() == session.id; });
        ASSERT_NE(found, tabs.end());
        const ProjectSessionButton *tab = *found;
        const QString name = QFileInfo(session.id).fileName();
        const bool selected = session.id == idle->id;
        const ProjectTabPresentation expected = projectTab(name, selected,
            session.store->execution().operation(), session.store->state().operationProgress);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(tab->text(), name);
        EXPECT_EQ(tab->isChecked(), selected);
        // Qt can read a tooltip as rich text, so the widget holds the escaped form of the plain
        // text in the presentation.
        EXPECT_EQ(tab->toolTip(), expected.toolTip.toHtmlEscaped());
        EXPECT_EQ(tab->accessibleDescription(), expected.accessibleValue);
        EXPECT_EQ(tab->presentation(), expected);
    }

    // Clicking a tab selects its own project.
    const auto busyTab = std::ranges::find_if(
        tabs, [&](const ProjectSessionButton *tab) { return tab->sessionID() == busy->id; });
    (*busyTab)->click();
    EXPECT_EQ(registry->selectedSessionID(), busy->id);
    // Ends the operation begun above, so the store is not left busy when the stage is torn down.
    busy->store->setExecution(WorkspaceExecution::idle());
}

} // namespace
} // namespace parvel
