#include "support/PageStoreFixtures.h"

#include "views/workspace/pages/ComparisonMetricsView.h"
#include "views/workspace/pages/ProjectWelcomeView.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace parvel::pagetest {
namespace {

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

TEST(WelcomePage, CardsStackInANarrowWindowAndRecentProjectsFollowTheClosedList)
{
    RegistryFixture fixture;
    ProjectWelcomeView welcome(*fixture.registry);
    welcome.resize(1072, 760);
    welcome.show();
    settle();
    EXPECT_TRUE(welcome.showsCardsInRow());
    EXPECT_TRUE(welcome.recentProjectsButton()->isHidden());

    welcome.resize(692, 560);
    settle();
    EXPECT_FALSE(welcome.showsCardsInRow());

    const std::optional<ProjectSession> session = fixture.openProject(u"support"_s);
    ASSERT_TRUE(session);
    fixture.registry->close(*session);
    ASSERT_TRUE(fixture.settle());
    welcome.flushRefresh();
    EXPECT_FALSE(welcome.recentProjectsButton()->isHidden());
}

} // namespace
} // namespace parvel::pagetest
