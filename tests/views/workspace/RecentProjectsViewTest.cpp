/*
 * Exercises the list of recent projects, first as plain row data and then as a dialog over a real
 * registry. ClosedProjects makes two project folders, opens and closes each one, and so leaves
 * entries the sheet can reopen or remove. The tests find widgets by object name, click them, and
 * check the sheet's result, the registry's selection and the folders on disk.
 */
#include "ViewTestSupport.h"

#include "views/workspace/RecentProjectsView.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace parvel {
namespace {

using namespace viewtest;

TEST(RecentProjectRows, NameTheFolderForAccessibilityAndThePathInTheTooltip)
{
    const std::vector<RecentProjectRow> rows
        = recentProjectRows({ QStringLiteral("/Volumes/Data/Support Bot") });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, QStringLiteral("Support Bot"));
    EXPECT_EQ(rows[0].removeAccessibleName, QStringLiteral("Remove Support Bot from recent projects"));
    EXPECT_EQ(rows[0].reopenToolTip, QStringLiteral("Reopen /Volumes/Data/Support Bot"));
    EXPECT_TRUE(recentProjectRows({}).empty());
}

// A registry with two closed recent projects, `alpha` and `beta` (beta most recent).
struct ClosedProjects {
    // Members are destroyed in reverse order, so the registry goes before the fixture that made
    // it. Keep the fixture declared first.
    RegistryFixture fixture;
    std::unique_ptr<ProjectSessionRegistry> registry;
    QString alpha;
    QString beta;

    ClosedProjects()
    {
        alpha = fixture.makeProject(QStringLiteral("alpha"));
        beta = fixture.makeProject(QStringLiteral("beta"));
        registry = fixture.makeRegistry();
        // The order matters: beta is handled last and therefore heads the list. The tests rely on
        // row 0 being beta and row 1 alpha.
        for (const QString &path : { alpha, beta }) {
            auto session = registry->openProject(QUrl::fromLocalFile(path));
            registry->close(*session);
        }
    }
};

// Searches the sheet afresh on each call, so a wait can watch the number of rows change after a
// removal.
QList<QPushButton *> reopenButtons(const RecentProjectsView &sheet)
{
    return sheet.findChildren<QPushButton *>(QStringLiteral("recent-project-reopen"));
}

TEST(RecentProjectsView, ReopeningAValidProjectClosesTheSheetAndSelectsIt)
{
    ClosedProjects projects;
    RecentProjectsView sheet(*projects.registry);
    sheet.show();
    QList<QPushButton *> rows = reopenButtons(sheet);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(sheet.findChild<QLabel *>(QStringLiteral("recent-projects-empty"))->isVisible());
    EXPECT_EQ(rows[0]->toolTip(), QStringLiteral("Reopen ") + projects.beta);
    // Clicking the second row shows that the clicked project is selected, not simply the most
    // recent one.
    rows[1]->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.isVisible());
    ASSERT_TRUE(projects.registry->selectedSession().has_value());
    EXPECT_EQ(projects.registry->selectedSession()->id, projects.alpha);
}

TEST(RecentProjectsView, AMissingFolderWarnsAndRemovingKeepsTheWarning)
{
    ClosedProjects projects;
    // The folder disappears before the sheet is built, yet the entry is still listed. The warning
    // stays hidden until the user tries to reopen it.
    QDir(projects.beta).removeRecursively();
    RecentProjectsView sheet(*projects.registry);
    sheet.show();
    auto *warning = sheet.findChild<QWidget *>(QStringLiteral("recent-project-unavailable"));
    ASSERT_NE(warning, nullptr);
    EXPECT_FALSE(warning->isVisible());

    reopenButtons(sheet)[0]->click();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(sheet.unavailablePath(), projects.beta);
    // A failed reopen does not drop the entry; the user decides whether to remove it.
    EXPECT_EQ(reopenButtons(sheet).size(), 2);

    auto removes = sheet.findChildren<QToolButton *>(QStringLiteral("recent-project-remove"));
    ASSERT_EQ(removes.size(), 2);
    EXPECT_EQ(removes[0]->accessibleName(), QStringLiteral("Remove beta from recent projects"));
    EXPECT_EQ(removes[0]->toolTip(), QStringLiteral("Remove shortcut only; keep project files"));
    removes[0]->click();
    // The count is polled because a row's widgets may be destroyed later by the event loop, not
    // within the click.
    ASSERT_TRUE(waitUntil([&] { return reopenButtons(sheet).size() == 1; }));
    EXPECT_TRUE(warning->isVisible());
    EXPECT_TRUE(QDir(projects.alpha).exists());

    // The buttons are looked up again, since the earlier list still holds a pointer to the removed
    // row's button.
    sheet.findChildren<QToolButton *>(QStringLiteral("recent-project-remove"))[0]->click();
    ASSERT_TRUE(waitUntil([&] { return reopenButtons(sheet).isEmpty(); }));
    EXPECT_TRUE(sheet.findChild<QLabel *>(QStringLiteral("recent-projects-empty"))->isVisible());
    EXPECT_TRUE(QDir(projects.alpha).exists());
}

TEST(RecentProjectsView, EscapeClosesAndACancelledPickerKeepsTheSheet)
{
    ClosedProjects projects;
    RecentProjectsView sheet(*projects.registry);
    sheet.show();
    // An empty answer stands for a cancelled picker. It has to be queued before the click, because
    // the request is expected as soon as click() returns.
    projects.fixture.picker->queueAnswer(std::nullopt);
    sheet.findChild<QPushButton *>(QStringLiteral("recent-projects-open"))->click();
    ASSERT_EQ(projects.fixture.picker->requests().size(), 1u);
    EXPECT_EQ(projects.fixture.picker->requests()[0].prompt, QStringLiteral("Open Project"));
    EXPECT_TRUE(sheet.isVisible());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

} // namespace
} // namespace parvel
