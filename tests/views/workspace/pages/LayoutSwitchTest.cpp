/*
 * Resizes real widgets and checks that their layout switches at narrow widths. Each test shows its
 * widget, lets the event loop deliver the resize, and then asks the widget or measures its
 * children. The first two also widen again, so a switch that works in one direction only would
 * fail.
 */
#include "support/PageStoreFixtures.h"
#include "support/StageEngineReplies.h"

#include "views/workspace/pages/ComparisonExamplesView.h"
#include "views/workspace/pages/ComparisonMetricsView.h"
#include "views/workspace/pages/ProjectWelcomeView.h"

#include <QPushButton>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace parvel::pagetest {
namespace {

// One turn may post further layout events, so several are run before anything is measured.
void settle()
{
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
}

TEST(ComparisonMetricsLayout, NarrowWidthShowsTheListAndWideBringsTheTableBack)
{
    ComparisonMetricsView metrics;
    metrics.setMetrics({ { u"exact_match"_s, 0.4, 0.5, 0.1 }, { u"records"_s, 100, 100, 0 } });
    metrics.resize(900, 400);
    metrics.show();
    settle();
    EXPECT_TRUE(metrics.showsTable());

    metrics.resize(260, 400);
    settle();
    EXPECT_FALSE(metrics.showsTable());

    metrics.resize(900, 400);
    settle();
    EXPECT_TRUE(metrics.showsTable());
}

// The two answers of an example stand side by side while each can be 230 wide, else the
// answer after training stands under the baseline's.
TEST(ExampleAnswersLayout, TheAnswersStackWhenTheyCannotBothHaveTheirMinimumWidth)
{
    PageStoreFixture fixture;
    // Scripted before the review button is clicked, because the click is what asks the engine for
    // examples.
    fixture.engine->scriptResult(u"compare.examples"_s, examplePageReply(0));
    const auto store = fixture.make(journeyState(Stage::compared));
    ComparisonExamplesView view(store);
    view.resize(900, 1200);
    view.show();
    view.flushRefresh();
    view.reviewButton()->click();
    ASSERT_TRUE(waitUntil([&] { return store->comparisonExample().has_value(); }));
    view.flushRefresh();
    // Finds a visible answer by its accessible name and gives its rectangle in the view's
    // coordinates, so that panes with different parents can be compared. Without a match the
    // rectangle is empty, which the isValid() check catches.
    const auto pane = [&](const QString &name) -> QRect {
        for (QTextEdit *text : view.findChildren<QTextEdit *>()) {
            if (text->accessibleName() == name && text->isVisibleTo(&view))
                return QRect(text->mapTo(&view, QPoint(0, 0)), text->size());
        }
        return {};
    };

    struct Case {
        int width;
        bool sideBySide;
    };
    // Two panes of 230 need at least 460, so 420 has to stack them. The return to 900 runs on the
    // same view and checks that stacking is undone.
    for (const Case c : { Case { 900, true }, Case { 420, false }, Case { 900, true } }) {
        view.resize(c.width, 1200);
        settle();
        const QRect baseline = pane(u"Baseline"_s);
        const QRect candidate = pane(u"After training"_s);
        ASSERT_TRUE(baseline.isValid() && candidate.isValid()) << c.width;
        if (c.sideBySide) {
            EXPECT_EQ(candidate.top(), baseline.top()) << c.width;
            EXPECT_GT(candidate.left(), baseline.right()) << c.width;
            EXPECT_GE(baseline.width(), 230) << c.width;
        } else {
            EXPECT_GT(candidate.top(), baseline.bottom()) << c.width;
            EXPECT_EQ(candidate.left(), baseline.left()) << c.width;
        }
    }
}

TEST(WelcomePage, CardsStackInANarrowWindowAndRecentProjectsFollowTheClosedList)
{
    RegistryFixture fixture;
    ProjectWelcomeView welcome(*fixture.registry);
    welcome.resize(1072, 760);
    welcome.show();
    settle();
    EXPECT_TRUE(welcome.showsCardsInRow());
    // isHidden() reads the button's own state, whatever its parents are doing.
    EXPECT_TRUE(welcome.recentProjectsButton()->isHidden());

    welcome.resize(692, 560);
    settle();
    EXPECT_FALSE(welcome.showsCardsInRow());

    // Opening and then closing a project is what puts an entry in the list of closed ones, and
    // with it the button appears.
    const std::optional<ProjectSession> session = fixture.openProject(u"support"_s);
    ASSERT_TRUE(session);
    fixture.registry->close(*session);
    ASSERT_TRUE(fixture.settle());
    welcome.flushRefresh();
    EXPECT_FALSE(welcome.recentProjectsButton()->isHidden());
}

} // namespace
} // namespace parvel::pagetest
