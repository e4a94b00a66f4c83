/*
 * Drives a whole workspace view inside a shown window and checks how it follows the registry and
 * the active store. WindowFixture opens the project first, then builds the view, shows the window
 * and refreshes, so a test starts from a settled picture. From there requests travel both ways: a
 * flag set on the registry brings up a sheet, and dismissing the sheet clears the flag. Changes
 * that reach the view through the event loop are awaited with waitUntil, while direct calls are
 * checked at once.
 */
#include "ViewTestSupport.h"

#include "projects/RunHistory.h"
#include "views/workspace/RecentProjectsView.h"
#include "views/workspace/RunHistoryView.h"
#include "views/workspace/SectionView.h"
#include "views/workspace/StagePageSlots.h"
#include "views/workspace/WorkspaceView.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace parvel {
namespace {

using namespace viewtest;

// Stand-in sheets for the slots other areas fill, so these tests are about the window's rules
// and not about those sheets' own views.
StagePageSlots standInSheets()
{
    StagePageSlots pages;
    pages.modelChooser = [](std::shared_ptr<WorkspaceStore>, QWidget *parent) {
        return StagePageSlots::placeholderSheet(QStringLiteral("Model chooser"), parent);
    };
    pages.newProjectSheet = [](ProjectSessionRegistry &, QWidget *parent) {
        return StagePageSlots::placeholderSheet(QStringLiteral("New project"), parent);
    };
    return pages;
}

// A registry with one open project, `demo`, and a window around its workspace view.
struct WindowFixture {
    // The order of these members matters. The registry's engine factory points back into the
    // fixture, and the view holds a reference to the registry, so destruction in reverse order
    // takes the window with its view first, then the registry, then the fixture.
    RegistryFixture fixture;
    QString project = fixture.makeProject(QStringLiteral("demo"));
    std::unique_ptr<ProjectSessionRegistry> registry = fixture.makeRegistry();
    QWidget window;
    WorkspaceView *view = nullptr;

    explicit WindowFixture(
        bool openProject = true, bool reconciles = false, StagePageSlots pages = StagePageSlots())
    {
        // Opened before the view exists, so the view finds an active workspace when it is built.
        if (openProject)
            registry->openProject(QUrl::fromLocalFile(project));
        // The window owns the view as its child, and `view` is only a plain pointer to it.
        view = new WorkspaceView(*registry, reconciles, std::move(pages), &window);
        auto *rail = new QWidget;
        rail->setObjectName(QStringLiteral("rail"));
        view->setEvidenceRail(rail);
        // The window has no layout, so resizing it would not resize the view. Both get the size by
        // hand.
        window.resize(1280, 820);
        view->resize(1280, 820);
        window.show();
        view->refresh();
    }
    ~WindowFixture()
    {
        // Sheets and stores go only after the work they started has ended.
        fixture.settle();
    }
    QWidget *rail() const { return view->findChild<QWidget *>(QStringLiteral("rail")); }
    QDialog *sheet(const char *name) const
    {
        // A dismissed dialog can remain a child of the window, so a match on the name is not
        // enough and the dialog must also be visible. The result is null when no such sheet is on
        // screen, which the tests use to wait for a sheet to close.
        for (QDialog *dialog : window.findChildren<QDialog *>()) {
            if (dialog->objectName() == QLatin1String(name) && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
};

TEST(WorkspaceView, WithoutAProjectTheWelcomePageFillsTheContentAndTheRailIsAbsent)
{
    WindowFixture f(false);
    EXPECT_TRUE(f.view->welcomePage()->isVisible());
    EXPECT_EQ(f.view->currentSection(), nullptr);
    // The flag and the widget are separate things: the flag stays true while the rail itself is
    // not shown for want of a project.
    EXPECT_TRUE(f.view->evidenceRailVisible());
    EXPECT_FALSE(f.rail()->isVisible());
    // With no active workspace there is nothing to choose a model for, so the call leaves no
    // target behind.
    f.view->chooseModel();
    EXPECT_FALSE(f.view->modelSelectionTarget().has_value());
}

TEST(WorkspaceView, ShowsTheSelectedStageAndDocumentsAsProject)
{
    WindowFixture f;
    auto store = f.registry->activeWorkspace();
    ASSERT_NE(f.view->currentSection(), nullptr);
    EXPECT_EQ(f.view->currentSection()->section(), WorkspaceSection::project);
    EXPECT_TRUE(f.rail()->isVisible());

    // Documents has no page of its own in the content area. The view shows the project section for
    // it, yet the store keeps documents as the selection and is not rewritten to match.
    store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::documents);
    f.view->refresh();
    EXPECT_EQ(f.view->currentSection()->section(), WorkspaceSection::project);
    EXPECT_EQ(store->state().selectedSection, WorkspaceSection::documents);

    // No refresh() follows this change. The view has to notice it from the store, hence the wait.
    store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::compare);
    ASSERT_TRUE(waitUntil([&] { return f.view->currentSection()->section() == WorkspaceSection::compare; }));
}

TEST(WorkspaceView, TheRailFlagBelongsToTheWindow)
{
    WindowFixture f;
    f.view->setEvidenceRailVisible(false);
    EXPECT_FALSE(f.rail()->isVisible());
    // Closing and reopening replaces the session, so a flag kept with the project would come back
    // as true. It stays false because the view holds it.
    f.registry->close(*f.registry->selectedSession());
    f.view->refresh();
    f.registry->openProject(QUrl::fromLocalFile(f.project));
    f.view->refresh();
    EXPECT_FALSE(f.rail()->isVisible());
    f.view->setEvidenceRailVisible(true);
    EXPECT_TRUE(f.rail()->isVisible());
}

TEST(WorkspaceView, EveryChooserRequestIsFreshAndABusyWorkspaceKeepsItClosed)
{
    WindowFixture f(true, false, standInSheets());
    auto store = f.registry->activeWorkspace();
    f.view->chooseModel();
    ASSERT_TRUE(f.view->modelSelectionTarget().has_value());
    // The id tells two requests for the same store apart. The second call below comes while the
    // first target still stands and must still produce a different id.
    const QUuid first = f.view->modelSelectionTarget()->id;
    EXPECT_EQ(f.view->modelSelectionTarget()->store, store);
    f.view->chooseModel();
    ASSERT_TRUE(f.view->modelSelectionTarget().has_value());
    EXPECT_NE(f.view->modelSelectionTarget()->id, first);

    QDialog *chooser = f.sheet("placeholder-sheet");
    ASSERT_NE(chooser, nullptr);
    // Dismissing the sheet withdraws the target, so the checks that follow start with none set.
    chooser->reject();
    EXPECT_FALSE(f.view->modelSelectionTarget().has_value());

    // Running training blocks the chooser, but a running model download does not. The block
    // depends on the operation and not merely on the store being busy.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::training, QStringLiteral("train-1")));
    f.view->chooseModel();
    EXPECT_FALSE(f.view->modelSelectionTarget().has_value());
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::modelDownload));
    f.view->chooseModel();
    EXPECT_TRUE(f.view->modelSelectionTarget().has_value());
    store->setExecution(WorkspaceExecution::idle());
}

TEST(WorkspaceView, SheetsFollowTheirRequestsBothWays)
{
    WindowFixture f(true, false, standInSheets());
    f.registry->setPresentRecentProjects(true);
    ASSERT_TRUE(waitUntil([&] { return f.sheet("recent-projects") != nullptr; }));
    QDialog *recent = f.sheet("recent-projects");
    EXPECT_EQ(recent->windowModality(), Qt::WindowModal);
    // Escape rejects the dialog, and the registry's flag must already be down when the key event
    // returns. Otherwise the request would outlive its sheet.
    QTest::keyClick(recent, Qt::Key_Escape);
    EXPECT_FALSE(f.registry->presentRecentProjects());

    f.registry->setPresentRunHistory(true);
    ASSERT_TRUE(waitUntil([&] { return f.sheet("training-history") != nullptr; }));
    auto *history = qobject_cast<RunHistoryView *>(f.sheet("training-history"));
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->model()->store(), f.registry->activeWorkspace());
    // The registry withdrawing the request closes the sheet.
    f.registry->setPresentRunHistory(false);
    ASSERT_TRUE(waitUntil([&] { return f.sheet("training-history") == nullptr; }));

    f.registry->setPresentNewProject(true);
    ASSERT_TRUE(waitUntil([&] { return f.sheet("placeholder-sheet") != nullptr; }));
    f.sheet("placeholder-sheet")->reject();
    EXPECT_FALSE(f.registry->presentNewProject());
}

TEST(WorkspaceView, ReconcilesOnlyWhenAskedAndOnlyOnce)
{
    {
        WindowFixture f(true, false);
        // Turns the event loop for 30 ms, so that a request sent late would have been recorded
        // before the engines are examined.
        QTest::qWait(30);
        for (const auto &engine : f.fixture.engines)
            EXPECT_FALSE(engine->operations().contains(QStringLiteral("run.status")));
    }
    WindowFixture f(true, true);
    // Sums over the engines of all stores, since each store gets its own engine.
    const auto validations = [&] {
        int count = 0;
        for (const auto &engine : f.fixture.engines)
            count += int(engine->operations().count(QStringLiteral("project.validate")));
        return count;
    };
    // The count is a baseline and not a fixed number, taken after the constructor has shown the
    // window. If it stands at 1, the wait is for exactly 2.
    const int beforeShow = validations(); // the opening reconciles the new project once
    ASSERT_TRUE(waitUntil([&] { return validations() == beforeShow + 1; }));
    // Hiding and showing again gives the view a second show event. The count must not move, which
    // is the "only once" of the test's name.
    f.view->hide();
    f.view->show();
    QTest::qWait(30);
    EXPECT_EQ(validations(), beforeShow + 1);
}

TEST(WorkspaceView, SidebarFooterRaisesTheNewProjectRequest)
{
    WindowFixture f(false);
    f.view->findChild<QPushButton *>(QStringLiteral("sidebar-new-project"))->click();
    EXPECT_TRUE(f.registry->presentNewProject());
}

} // namespace
} // namespace parvel
