/*
 * Runs the application shell against a test stage that supplies the settings store, project
 * registry, recorded engines and file picker, and checks that a user's action reaches the right
 * project. Most of the tests build the whole app, pass or keep closed the legal gate, then press
 * shortcuts or trigger menu items and read the result from the stores and the registry. Menus and
 * the context bar follow state changes with a delay, so tests flush them or wait before looking.
 * Other tests build single views without the app: the legal page, context bar, disclosure links,
 * update settings and title bar area.
 */
#include "app/LegalAcceptanceView.h"
#include "app/ParvelCommands.h"
#include "app/ParvelContextBar.h"
#include "support/AccessibleActions.h"
#include "views/workspace/SectionView.h"
#include "app/ParvelMainWindow.h"
#include "app/ProjectSessionButton.h"
#include "app/QuorvaneParvelApp.h"
#include "app/UpdateSettingsView.h"
#include "app/WindowDragArea.h"
#include "model/ParvelAppContext.h"
#include "engine/EngineClient.h"
#include "shell/LegalAcceptanceStore.h"
#include "shell/ParvelReleaseIdentity.h"
#include "shell/Updater.h"
#include "support/ClickedSteps.h"
#include "support/DefaultsFileLock.h"
#include "support/EventLoopWaiting.h"
#include "support/ShellStage.h"
#include "views/workspace/ReleaseDisclosureLinksView.h"
#include "support/ToolTipText.h"
#include "workspace/WorkspaceStore.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace parvel {
namespace {

using testing::ShellStage;

// The resources are read from the source tree, so the tests need no installed copy.
BundleResources shipped() { return BundleResources(QStringLiteral(PARVEL_SOURCE_DIR)); }

// Each test gets a new stage. Apps made one after another in the same test share its settings,
// which is how a later launch is imitated.
class ShellWiring : public ::testing::Test {
protected:
    // `recovery` and `busy` stand for what opening the settings file reported, so a test can start
    // the app as if that had gone wrong. The registry factory captures the fixture, so the app
    // must not outlive it; as a local of the test body it does not.
    std::unique_ptr<QuorvaneParvelApp> makeApp(std::optional<DefaultsRecovery> recovery = std::nullopt,
                                               std::optional<DefaultsError> busy = std::nullopt)
    {
        return std::make_unique<QuorvaneParvelApp>(QuorvaneParvelApp::Options {
            .bundle = shipped(),
            .defaults = stage.defaults,
            .unitTestHost = true,
            .makeRegistry = [this](std::shared_ptr<DefaultsStore> defaults) { return stage.makeRegistry(defaults); },
            .defaultsRecovery = std::move(recovery),
            .defaultsBusy = std::move(busy),
        });
    }

    // Counts how often one operation was recorded, so a test can compare before and after instead
    // of expecting an exact total.
    static int count(const QStringList &operations, const char *name)
    {
        return int(operations.count(QString::fromLatin1(name)));
    }

    ShellStage stage;
};

TEST_F(ShellWiring, AcceptingTheTermsSwitchesTheSameWindowToTheWorkspace)
{
    auto app = makeApp();
    ParvelMainWindow *window = app->showMainWindow();
    auto *view = window->findChild<LegalAcceptanceView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(window->showsWorkspace());
    EXPECT_FALSE(view->continueButton()->isEnabled());
    // The button has to follow the box both ways, so agreeing and then taking it back must disable
    // it again.
    view->agreement()->setChecked(true);
    EXPECT_TRUE(view->continueButton()->isEnabled());
    view->agreement()->setChecked(false);
    EXPECT_FALSE(view->continueButton()->isEnabled());
    view->agreement()->setChecked(true);
    view->continueButton()->click();
    EXPECT_TRUE(window->showsWorkspace());
    // The same window object has to carry on with new content, as other parts hold pointers to it.
    EXPECT_EQ(app->mainWindow(), window);
    // No event loop is running here, so deferred deletions are delivered by hand; until then the
    // old page could still be found as a child of the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<LegalAcceptanceView *>(), nullptr);

    // A later launch on the same defaults goes straight to the workspace.
    app.reset();
    auto again = makeApp();
    EXPECT_TRUE(again->showMainWindow()->showsWorkspace());
}

TEST_F(ShellWiring, ADamagedDefaultsFileMovedAsideIsSaidOverTheWindowOnce)
{
    // The paths are invented: the message has to be built from the recovery record alone, without
    // looking at the disk.
    auto app = makeApp(DefaultsRecovery { QStringLiteral("The defaults file cannot be used (/c/defaults.sqlite3): file is not a database"),
                                          QStringLiteral("/c/defaults.sqlite3.damaged-20260101-000000") });
    ParvelMainWindow *window = app->showMainWindow();
    auto *box = window->findChild<QMessageBox *>(QStringLiteral("defaults-recovery"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Settings could not be read: The defaults file cannot be used (/c/defaults.sqlite3): file is not "
                                          "a database. The damaged file was kept as /c/defaults.sqlite3.damaged-20260101-000000; a new "
                                          "one is in use."));
    // Closing and then delivering the deferred deletion clears the first box away, so that a box
    // found after the second showMainWindow() could only be a new one.
    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app->showMainWindow();
    EXPECT_EQ(window->findChild<QMessageBox *>(QStringLiteral("defaults-recovery")), nullptr);
}

// Another program holding the defaults file does not keep the window back: until it is shown a
// busy file is given only a moment, and the window says what is wrong.
TEST_F(ShellWiring, ADefaultsFileHeldByAnotherProgramDoesNotHoldTheWindowBack)
{
    const QString file = stage.defaults->filePath();
    ASSERT_TRUE(stage.defaults->setString(QStringLiteral("kept"), QStringLiteral("value")).has_value());
    // The stage lets go of its own store before the lock is taken, so that the test's own
    // connection is not the one in the way.
    stage.defaults.reset();
    test::DefaultsFileLock lock(file);
    ASSERT_TRUE(lock.isHeld());

    QElapsedTimer clock;
    clock.start();
    DefaultsStore::Recovering opened = DefaultsStore::openRecovering(file, ParvelAppContext::startupBusyTimeout);
    // A file that is merely held is not damaged: it is reported as busy, with no recovery, since
    // moving aside a file that another program is using would take its settings away.
    EXPECT_FALSE(opened.recovery);
    ASSERT_TRUE(opened.busy);
    // makeApp() hands over the stage's store, so the one opened under the lock is put there first.
    // The app's own reads then meet the busy file as well.
    stage.defaults = opened.store;
    auto app = makeApp(std::nullopt, opened.busy);
    ParvelMainWindow *window = app->showMainWindow();
    // Each read of the start used to wait the full five seconds.
    EXPECT_LT(clock.elapsed(), 4000);
    auto *box = window->findChild<QMessageBox *>(QStringLiteral("defaults-busy"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Settings could not be read: another program is using the settings file")));
    EXPECT_TRUE(box->text().contains(QStringLiteral("locked"))) << box->text().toStdString();
    // The lock was declared before the app and would outlast it, so it is released by hand while
    // the app still stands; otherwise the app would be taken down with its settings file still
    // held.
    ASSERT_TRUE(lock.release());
}

TEST_F(ShellWiring, TheRegistryIsRestoredWhileTheGateIsClosedButNotReconciled)
{
    {
        // This registry lives only inside the block. It leaves two open projects in the stage's
        // settings, as an earlier run of the program would.
        auto earlier = stage.makeRegistry();
        stage.open(*earlier, QStringLiteral("alpha"));
        stage.open(*earlier, QStringLiteral("beta"));
    }
    // Both the engines and the operations so far belong to the earlier registry, so the checks
    // below compare against these values rather than against zero.
    const qsizetype before = stage.engines.size();
    const QStringList earlierOperations = stage.engineOperations();

    auto app = makeApp();
    ParvelMainWindow *window = app->showMainWindow();
    // The menus read the sessions, so the registry exists and holds the restored projects.
    ASSERT_TRUE(app->isRegistryBuilt());
    EXPECT_EQ(app->registry()->sessions().size(), 2u);
    // Proving that nothing is sent needs some time in which it could have been; without the wait
    // the comparison would be made before a late request had a chance to appear.
    QTest::qWait(100);
    // Restoring does create engine clients for the projects, even though no operation goes through
    // them yet.
    EXPECT_GT(stage.engines.size(), std::size_t(before));
    EXPECT_EQ(stage.engineOperations(), earlierOperations); // nothing sent behind the gate

    app->legalAcceptance()->accept();
    EXPECT_TRUE(window->showsWorkspace());
    // Accepting the terms starts the delayed reconciliation, which validates each of the two
    // restored projects. If the earlier run had recorded 2 validations, the wait would end at 4.
    EXPECT_TRUE(test::waitUntil([&] {
        return count(stage.engineOperations(), "project.validate") >= count(earlierOperations, "project.validate") + 2;
    }));
}

TEST_F(ShellWiring, ShortcutsActWithTheMenusClosed)
{
    auto app = makeApp();
    ParvelMainWindow *window = app->showMainWindow();
    // Qt delivers shortcuts to the active window, so a key pressed before activation would be lost
    // and the first check would pass for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto session = stage.open(*app->registry(), QStringLiteral("gamma"));
    ASSERT_TRUE(session);

    // Behind the gate the stage shortcuts do nothing.
    app->commands()->flush();
    QTest::keyClick(window, Qt::Key_4, Qt::ControlModifier);
    EXPECT_NE(session->store->state().selectedSection, WorkspaceSection::configure);

    app->legalAcceptance()->accept();
    app->commands()->flush();
    QTest::keyClick(window, Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(session->store->state().selectedSection, WorkspaceSection::configure);
    QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(session->store->state().selectedSection, WorkspaceSection::dataHealth);
    // The shortcut is seen through the registry's request flag, which is what makes the window
    // present the sheet.
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(app->registry()->presentNewProject());
}

TEST_F(ShellWiring, ProjectItemsFollowTheSessionsAndTheirWork)
{
    auto app = makeApp();
    app->showMainWindow();
    ParvelCommands *commands = app->commands();
    const auto first = stage.open(*app->registry(), QStringLiteral("one"));
    commands->flush();
    EXPECT_FALSE(commands->previousProject->isVisible()); // one project: no previous/next group
    EXPECT_TRUE(commands->closeCurrentProject->isVisible());
    EXPECT_TRUE(commands->closeCurrentProject->isEnabled());
    // The stage's app has no feed to ask, so the item is off whatever the gate or the project is
    // doing.
    EXPECT_FALSE(commands->checkForUpdates->isEnabled()); // no update feed configured
    EXPECT_FALSE(commands->trainingHistory->isEnabled()); // gate closed

    const auto second = stage.open(*app->registry(), QStringLiteral("R&D"));
    // Opening the second project may have moved the selection; with the first selected again,
    // "next" has to mean the second, and the training started below belongs to the selected
    // project.
    app->registry()->select(*first);
    first->store->beginOperation(WorkspaceOperation::training);
    commands->flush();
    EXPECT_TRUE(commands->nextProject->isVisible());
    // Closing is refused because the selected project is at work, while moving to the next one
    // stays possible.
    EXPECT_FALSE(commands->closeCurrentProject->isEnabled());

    commands->rebuildProjectsMenu();
    QStringList sessionItems;
    // The menu also holds other actions, so the entries for open projects are picked out by object
    // name.
    for (QAction *action : commands->projectsMenu()->actions())
        if (action->objectName() == u"menu-session")
            sessionItems << action->text();
    // In an action's text a single ampersand marks the next letter as its mnemonic, so it has to
    // be doubled for the folder R&D to be read as R&D.
    EXPECT_EQ(sessionItems, (QStringList { QStringLiteral("one"), QStringLiteral("R&&D") }));

    // Switching projects works behind the gate, even while one of them works.
    commands->nextProject->trigger();
    EXPECT_EQ(app->registry()->selectedSessionID(), second->id);
}

TEST_F(ShellWiring, AStageChosenByItsShortcutTakesTheFocusSoReturnPressesItsAction)
{
    auto app = makeApp();
    ParvelMainWindow *window = app->showMainWindow();
    app->legalAcceptance()->accept();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto session = stage.open(*app->registry(), QStringLiteral("focus"));
    app->registry()->select(*session);
    // With a dataset folder already chosen, the second stage has data to inspect, so its page has
    // a primary action for Return to press.
    session->store->setStateField(&PersistedWorkspace::datasetFolderPath,
        session->projectURL.toLocalFile());
    // The workflow actions are counted from 0 and the shortcuts from 1, so index 1 belongs to
    // Ctrl+2.
    ASSERT_TRUE(test::waitUntil([&] { return app->commands()->workflow[1]->isEnabled(); }));

    QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
    ASSERT_EQ(session->store->state().selectedSection, WorkspaceSection::dataHealth);
    SectionView *data = nullptr;
    // The focus moves after the section has changed, so it is polled. Section views can exist
    // while hidden, hence the visibility check, and `data` stays null until a visible one is
    // found.
    ASSERT_TRUE(test::waitUntil([&] {
        for (SectionView *view : window->findChildren<SectionView *>())
            if (view->section() == WorkspaceSection::dataHealth && view->isVisible())
                data = view;
        return data && data->page() && data->page()->isAncestorOf(QApplication::focusWidget());
    }));
    // Return presses the page's primary action, "Inspect Data".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return stage.engineOperations().contains(QStringLiteral("data.inspect")); }))
        << stage.engineOperations().join(u' ').toStdString();
}

TEST_F(ShellWiring, SettingsIsTransientForTheWindowCentredOnItAndClosesByKeyboard)
{
    auto app = makeApp();
    ParvelMainWindow *window = app->showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Two rounds, one for each closing key; the second also shows that Settings opens again after
    // having been closed.
    for (const QKeyCombination key : { QKeyCombination(Qt::ControlModifier, Qt::Key_W),
             QKeyCombination(Qt::NoModifier, Qt::Key_Escape) }) {
        app->commands()->settings->trigger();
        // Closing may delete the window, and QPointer then turns null; a plain pointer would be
        // left dangling at the last check of the round.
        QPointer<QWidget> settings;
        // The window has a parent and is still top level, because Qt lists by window and not by
        // parent.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == u"settings-window" && top->isVisible())
                settings = top;
        ASSERT_TRUE(settings);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
        // Transient: the desktop keeps it over the window, and it never keeps the application
        // running once the window has closed.
        EXPECT_EQ(settings->parentWidget(), window);
        // The transient parent belongs to the native window handles, which a widget has only once
        // it has been created on screen, hence the wait above.
        ASSERT_TRUE(settings->windowHandle() && window->windowHandle());
        EXPECT_EQ(settings->windowHandle()->transientParent(), window->windowHandle());
        const QPoint offset = settings->frameGeometry().center() - window->frameGeometry().center();
        // Window frames and rounding can shift the centre a little. The distance is the sum of
        // both directions, so 15 across and 20 down make 35 and pass, while 30 and 20 make 50 and
        // fail.
        EXPECT_LE(offset.manhattanLength(), 40) << offset.x() << "," << offset.y();

        QTest::keyClick(settings, key.key(), key.keyboardModifiers());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Either outcome counts as closed: the widget has been deleted, or it still exists but is
        // hidden.
        EXPECT_TRUE(!settings || !settings->isVisible());
    }
}

TEST(MainWindowSize, TheFirstAndMinimumSizesFitTheScreensAvailableArea)
{
    using Sizes = ParvelMainWindow::WindowSizes;
    // The menu's height is passed in, so the sizes can be checked without building a window.
    const int menu = 24;
    const struct {
        const char *name;
        QSize available;
        Sizes expected;
    } cases[] = {
        { "large screen", QSize(2560, 1400), Sizes { QSize(1280, 844), QSize(900, 644) } },
        { "exactly the default", QSize(1296, 892), Sizes { QSize(1280, 844), QSize(900, 644) } },
        { "1920x1080 at 200 %, under a panel", QSize(960, 513), Sizes { QSize(944, 465), QSize(900, 465) } },
        { "smaller than the minimum", QSize(800, 600), Sizes { QSize(784, 552), QSize(784, 552) } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParvelMainWindow::windowSizes(c.available, menu), c.expected) << c.name;
}

TEST_F(ShellWiring, OnASmallScreenTheWindowFitsAndTheContentScrolls)
{
    auto app = makeApp();
    ParvelMainWindow *window = app->showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The allowance is for the frame the desktop draws around the window, which is not part of
    // width() and height().
    const QSize room = window->screen()->availableGeometry().size() - ParvelMainWindow::frameAllowance;
    EXPECT_LE(window->width(), room.width());
    EXPECT_LE(window->height(), room.height());
    EXPECT_LE(window->minimumWidth(), room.width());
    EXPECT_LE(window->minimumHeight(), room.height());
    // The content keeps its own minimum and scrolls where the window is smaller.
    auto *content = window->findChild<QWidget *>(QStringLiteral("parvel-window-content"));
    ASSERT_NE(content, nullptr);
    // The content does not shrink with the window; this fixed minimum is what makes the scroll
    // area necessary, and also the size at which the pages have to fit.
    EXPECT_EQ(content->minimumSize(), ParvelMainWindow::minimumContentSize);
    auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("parvel-window-scroll"));
    ASSERT_NE(scroll, nullptr);
    window->resize(700, 500);
    // The scroll ranges are worked out when the resize is laid out, so the events have to run
    // first.
    QCoreApplication::processEvents();
    // A maximum of 0 would mean there is nothing to scroll, and content past the edge could not be
    // reached.
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

// The item of the Projects menu naming `folder`, as opening the menu makes it.
QAction *sessionItem(ParvelCommands &commands, const QString &folder)
{
    // Rebuilding first makes the entries match the sessions of this moment. Callers trigger the
    // returned item straight away and ask again for the next use. The comparison is with the text
    // of the action, where an ampersand is doubled, so it suits plain folder names; null means no
    // such entry.
    commands.rebuildProjectsMenu();
    for (QAction *action : commands.projectsMenu()->actions())
        if (action->objectName() == u"menu-session" && action->text() == folder)
            return action;
    return nullptr;
}

TEST_F(ShellWiring, WithTwoProjectsTheMenusActOnTheSelectedOneAndFollowItsWork)
{
    auto app = makeApp();
    ParvelMainWindow *window = app->showMainWindow();
    app->legalAcceptance()->accept();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ProjectSessionRegistry &registry = *app->registry();
    ParvelCommands &commands = *app->commands();
    const auto one = stage.open(registry, QStringLiteral("one"));
    const auto two = stage.open(registry, QStringLiteral("two"));
    ASSERT_TRUE(one && two);
    registry.select(*one);
    // The other project's section is remembered, so each shortcut can be shown to leave it alone.
    const WorkspaceSection untouched = two->store->state().selectedSection;

    // Ctrl+1…7 go to the selected project's stages, in journey order.
    for (std::size_t index = 0; index < supportedJourney.size(); ++index) {
        // The journey is walked backwards: with seven stages, index 0 gives digit 7 and the last
        // section, index 6 gives digit 1 and the first. The project therefore ends on the first
        // stage, which a later check relies on.
        const WorkspaceSection section = supportedJourney[supportedJourney.size() - 1 - index];
        const int digit = int(supportedJourney.size() - index);
        SCOPED_TRACE(digit);
        // The actions are switched on some time after the selection or the state changes, so the
        // key is pressed only once its action is ready.
        ASSERT_TRUE(test::waitUntil([&] { return commands.workflow[digit - 1]->isEnabled(); }));
        // The key codes of the digits follow one another, so adding the digit to Key_0 gives its
        // key.
        QTest::keyClick(window, Qt::Key(Qt::Key_0 + digit), Qt::ControlModifier);
        EXPECT_EQ(one->store->state().selectedSection, section);
        EXPECT_EQ(two->store->state().selectedSection, untouched);
    }

    // The Projects menu selects the other project; the shortcuts follow it.
    QAction *twoItem = sessionItem(commands, QStringLiteral("two"));
    ASSERT_NE(twoItem, nullptr);
    twoItem->trigger();
    EXPECT_EQ(registry.selectedSessionID(), two->id);
    QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(two->store->state().selectedSection, supportedJourney[2]);
    // The first project must still be where the loop left it, which shows that the shortcut
    // followed the selection and did not act on both.
    EXPECT_EQ(one->store->state().selectedSection, supportedJourney[0]);

    // Training History opens for the selected project.
    ASSERT_TRUE(test::waitUntil([&] { return commands.trainingHistory->isEnabled(); }));
    commands.trainingHistory->trigger();
    EXPECT_TRUE(registry.presentRunHistory());
    QLabel *historyProject = nullptr;
    // The sheet is built after the request, so the label is looked up again at each poll instead
    // of once.
    ASSERT_TRUE(test::waitUntil([&] {
        historyProject = window->findChild<QLabel *>(QStringLiteral("history-project"));
        return historyProject && historyProject->isVisible();
    }));
    EXPECT_EQ(historyProject->text(), QStringLiteral("two"));
    // The request is withdrawn so that the sheet does not stay over the window for the steps that
    // follow.
    registry.setPresentRunHistory(false);

    // Close Current Project follows the selected project's work, without being asked to.
    two->store->beginOperation(WorkspaceOperation::training);
    EXPECT_TRUE(test::waitUntil([&] { return !commands.closeCurrentProject->isEnabled(); }));
    // The first project is idle, so the item comes back although the second is still training;
    // selecting the second again has to switch it off once more.
    sessionItem(commands, QStringLiteral("one"))->trigger();
    EXPECT_TRUE(test::waitUntil([&] { return commands.closeCurrentProject->isEnabled(); }));
    registry.select(*two);
    EXPECT_TRUE(test::waitUntil([&] { return !commands.closeCurrentProject->isEnabled(); }));
    // This time the selection stays and the work ends, so the change has to come from the
    // project's own store.
    two->store->setExecution(WorkspaceExecution::idle());
    EXPECT_TRUE(test::waitUntil([&] { return commands.closeCurrentProject->isEnabled(); }));

    // It closes the selected project, the later one here, and keeps the other.
    sessionItem(commands, QStringLiteral("two"))->trigger();
    commands.closeCurrentProject->trigger();
    // Sessions are checked by what remains: one session, and it is the project that was not
    // selected.
    ASSERT_EQ(registry.sessions().size(), 1u);
    EXPECT_EQ(registry.sessions().front().id, one->id);
}

// Quit takes the window away at once, but the event loop ends only after the engines have seen
// their input close and exited on their own (leaving at once would destroy their processes,
// which kills them in the middle of saving).
TEST_F(ShellWiring, QuitClosesTheWindowAtOnceAndEndsOnceTheEnginesHaveSettled)
{
    QTemporaryDir logs;
    const QString log = logs.filePath(QStringLiteral("engine.log"));
    // A child process takes over the environment as it is when it starts, so both variables are
    // settled before the engine is created.
    qputenv("PARVEL_SCRIPTED_ENGINE_LOG", QFile::encodeName(log));
    qunsetenv("PARVEL_SCRIPTED_ENGINE_SCRIPT");
    // This engine is never handed to the app, so quitting has to wait for the running engine
    // clients and not just for those of open projects.
    const auto engine = EngineClient::create(QStringLiteral(PARVEL_SCRIPTED_ENGINE_PATH));
    (void)engine->request(QStringLiteral("handshake"), {});
    ASSERT_TRUE(test::waitUntil([&] { return engine->isProcessRunning(); }));
    // The process id is read while the engine runs, because the log is matched against it after
    // the process has gone.
    const qint64 pid = engine->processId();

    auto app = makeApp();
    ParvelMainWindow *window = app->showMainWindow();
    app->commands()->quit->trigger();
    // Checked before an event loop runs: the window has to disappear within the trigger itself,
    // even though the engine is still alive.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(app->isQuitting());
    // A second start asking for the window meanwhile does not bring it back.
    app->activate();
    EXPECT_FALSE(window->isVisible());

    // A limit for the failing case: if quitting never ended the loop, this would end it after ten
    // seconds with code 1, and the next check would fail instead of hanging.
    QTimer::singleShot(10'000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit never ended the event loop";
    QFile lines(log);
    ASSERT_TRUE(lines.open(QIODevice::ReadOnly));
    // The line holds this engine's process id and the reason "eof", so it shows an engine that
    // left because its input closed. One that had been killed would not have had the chance to
    // write it.
    EXPECT_TRUE(lines.readAll().contains(QByteArray(QByteArray("exit ") + QByteArray::number(pid) + " eof")))
        << "the engine did not end on its own before the application left";
}

struct MenuCase {
    // Becomes part of the test's name, where GoogleTest accepts just letters, digits and
    // underscores.
    std::string name;
    // A pointer to a member, since the table is built before there is an app whose action it could
    // point at.
    QAction *ParvelCommands::*item;
    // The project selected when the item is chosen, of "one", "two" and "three".
    QString selected;
    // The steps expected, in order; each is a kind and its subject, such as "select:one".
    QStringList steps;
};

// GoogleTest finds this by the argument's namespace and prints the name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const MenuCase &c, std::ostream *os) { *os << c.name; }

class MenuItems : public ShellWiring, public ::testing::WithParamInterface<MenuCase> { };

// With three projects open, each Projects and File item asks the registry for its own step, on
// the selected project, and the window presents the sheet it asked for.
TEST_P(MenuItems, ItemStartsItsStepOnTheSelectedProject)
{
    const MenuCase &c = GetParam();
    auto app = makeApp();
    ParvelMainWindow *window = app->showMainWindow();
    app->legalAcceptance()->accept();
    ProjectSessionRegistry &registry = *app->registry();
    for (const QString &name : { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") })
        ASSERT_TRUE(stage.open(registry, name));
    for (const ProjectSession &session : registry.sessions()) {
        // The slash makes the whole last part of the id count, so a folder that merely ended in
        // the same letters would not be selected.
        if (session.id.endsWith(u'/' + c.selected))
            registry.select(session);
    }
    // The stored member pointer is applied to this app's commands, which gives the action of this
    // very run.
    QAction *item = app->commands()->*c.item;
    ASSERT_TRUE(test::waitUntil([&] { return item->isEnabled() && item->isVisible(); }));
    // An answer without a file stands for a cancelled dialog. It is queued in each case, though
    // just the Open Project case expects the picker to be asked.
    stage.picker->queueAnswer(std::nullopt);
    // The recorder starts after the projects have been opened and one selected, so the setup does
    // not appear among the steps.
    test::ClickedSteps steps({ nullptr, {}, stage.picker, nullptr, &registry });

    item->trigger();

    EXPECT_EQ(steps.awaitSteps(c.steps), c.steps);
    // Sheets the item opened are dismissed before the app and the stage are taken down.
    for (QDialog *sheet : window->findChildren<QDialog *>())
        sheet->reject();
}

// The projects stand in the order they were opened, so from "two" the previous is "one" and the
// next is "three". From "three" the next wraps round to "one", and closing it shows that the last
// place needs no special treatment.
INSTANTIATE_TEST_SUITE_P(ThreeProjects, MenuItems,
    ::testing::Values(
        MenuCase { "NewProject", &ParvelCommands::newProject, QStringLiteral("two"),
            { QStringLiteral("sheet:new-project-sheet"), QStringLiteral("present:new-project") } },
        MenuCase { "OpenProject", &ParvelCommands::openProject, QStringLiteral("two"),
            { QStringLiteral("picker:Open Project") } },
        MenuCase { "RecentProjects", &ParvelCommands::recentProjects, QStringLiteral("two"),
            { QStringLiteral("sheet:recent-projects"), QStringLiteral("present:recent-projects") } },
        MenuCase { "TrainingHistory", &ParvelCommands::trainingHistory, QStringLiteral("two"),
            { QStringLiteral("sheet:training-history"), QStringLiteral("present:history") } },
        MenuCase { "PreviousProject", &ParvelCommands::previousProject, QStringLiteral("two"),
            { QStringLiteral("select:one") } },
        MenuCase { "NextProject", &ParvelCommands::nextProject, QStringLiteral("two"),
            { QStringLiteral("select:three") } },
        MenuCase { "NextProjectWraps", &ParvelCommands::nextProject, QStringLiteral("three"),
            { QStringLiteral("select:one") } },
        MenuCase { "CloseCurrentProject", &ParvelCommands::closeCurrentProject, QStringLiteral("two"),
            { QStringLiteral("close:two") } },
        MenuCase { "CloseTheLastProject", &ParvelCommands::closeCurrentProject,
            QStringLiteral("three"), { QStringLiteral("close:three") } }),
    [](const ::testing::TestParamInfo<MenuCase> &tested) { return tested.param.name; });

TEST(LegalAcceptanceViewTest, WithoutAReleaseOnlyTheReinstallMessageAndQuitRemain)
{
    // Without a release there are no terms to agree to, so the view must leave out the controls
    // altogether rather than show them disabled; callers have to expect null from both accessors.
    LegalAcceptanceStore store(std::nullopt, nullptr);
    bool quitAsked = false;
    LegalAcceptanceView view(&store, [&] { quitAsked = true; });
    EXPECT_EQ(view.agreement(), nullptr);
    EXPECT_EQ(view.continueButton(), nullptr);
    ASSERT_NE(view.findChild<QLabel *>(QStringLiteral("legal-reinstall")), nullptr);
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("legal-release-line")), nullptr);
    view.quitButton()->click();
    EXPECT_TRUE(quitAsked);
}

TEST(LegalAcceptanceViewTest, TheFirstFocusIsTheAgreementThenQuitThenContinue)
{
    LegalAcceptanceStore store(LegalRelease { QStringLiteral("approved"), QStringLiteral("1.2"), QStringLiteral("1 May 2026"), {} }, nullptr);
    bool quitAsked = false;
    LegalAcceptanceView view(&store, [&] { quitAsked = true; });
    view.show();
    view.activateWindow();
    // focusWidget() stays null until the window is active, so the focus cannot be checked earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_EQ(QApplication::focusWidget(), view.agreement());
    // Space presses whatever has the focus. If that were Quit, the flag would be set, which is why
    // it is checked after the key.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(view.agreement()->isChecked());
    EXPECT_FALSE(quitAsked);

    // Read, agree, then Quit or Continue.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view.quitButton());
    // Continue can be reached here only because the box was ticked above: Tab passes over a
    // disabled button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view.continueButton());
}

TEST(LegalAcceptanceViewTest, ReleaseLineShowsTheRecordAsWritten)
{
    // In rich text <1.2> could be taken for a tag, so the angle brackets show whether the record
    // is displayed literally.
    LegalAcceptanceStore store(LegalRelease { QStringLiteral("approved"), QStringLiteral("<1.2>"), QStringLiteral("1 May 2026"), {} }, nullptr);
    LegalAcceptanceView view(&store, {});
    const auto *line = view.findChild<QLabel *>(QStringLiteral("legal-release-line"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("Version <1.2> \u00b7 Effective 1 May 2026"));
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    // The text column is held to 660 px at most, so lines do not grow with the window.
    EXPECT_LE(view.findChild<QWidget *>(QStringLiteral("legal-acceptance-content"))->maximumWidth(), 660);
}

// Tests the context bar on its own, with a registry and no app. The members depend on their order:
// the registry is made from the stage and the bar from the registry, and they are destroyed the
// other way round.
class ContextBarWiring : public ::testing::Test {
protected:
    ShellStage stage;
    std::unique_ptr<ProjectSessionRegistry> registry = stage.makeRegistry();
    int chosen = 0;
    // The callback only counts, so a test can tell that the model button asked exactly once
    // without a chooser opening.
    ParvelContextBar bar { registry.get(), [this] { ++chosen; } };

    // Looks a part up by object name and type, and gives null when either does not match.
    template<class T> T *child(const char *name) { return bar.findChild<T *>(QString::fromLatin1(name)); }
};

TEST_F(ContextBarWiring, EvidenceToggleFlipsTheWindowsFlagOnlyWithAProjectShown)
{
    bar.show();
    auto *toggle = child<QToolButton>("toolbar-toggle-evidence");
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_TRUE(child<QWidget>("context-no-project")->isVisible());
    EXPECT_TRUE(child<QWidget>("context-hint-row")->isVisible());

    const auto session = stage.open(*registry, QStringLiteral("delta"));
    registry->select(*session);
    // The bar gathers changes and redraws later; flush() applies them now, so the next lines do
    // not read the old state.
    bar.flush();
    EXPECT_TRUE(toggle->isEnabled());
    // The name says what a click would do, so "Hide Evidence" also means that the rail starts out
    // shown.
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Hide Evidence"));
    QSignalSpy flips(&bar, &ParvelContextBar::evidenceRailVisibleChanged);
    toggle->click();
    ASSERT_EQ(flips.count(), 1);
    // The signal carries the new state: false, as the rail was visible before the click.
    EXPECT_FALSE(flips.at(0).at(0).toBool());
    bar.flush();
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Show Evidence"));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show the evidence inspector"));

    child<QPushButton>("context-choose-model")->click();
    EXPECT_EQ(chosen, 1);
}

TEST_F(ContextBarWiring, TabsFollowTheirStoresAndCannotCloseAWorkingProject)
{
    const auto session = stage.open(*registry, QStringLiteral("epsilon"));
    bar.show();
    bar.flush();
    auto tabs = bar.findChildren<ProjectSessionButton *>();
    ASSERT_EQ(tabs.size(), 1);
    ProjectSessionButton *tab = tabs.front();
    EXPECT_EQ(tab->presentation().statusText, QStringLiteral("Idle"));
    EXPECT_FALSE(child<QWidget>("context-working-projects")->isVisible());

    session->store->beginOperation(WorkspaceOperation::training);
    bar.flush();
    // The spinner and the count of working projects both come from the project's store; nothing
    // told the bar about the training directly.
    EXPECT_TRUE(tab->presentation().spinner);
    EXPECT_TRUE(child<QWidget>("context-working-projects")->isVisible());
    EXPECT_EQ(child<QWidget>("context-working-projects")->accessibleName(), QStringLiteral("1 project operations active"));
    QMenu *menu = tab->makeContextMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    // The menu's one action closes the project, and it is off while work is running.
    EXPECT_FALSE(menu->actions().front()->isEnabled());
    // The model button keeps its title but is off while a training runs.
    EXPECT_FALSE(child<QPushButton>("context-choose-model")->isEnabled());

    session->store->setExecution(WorkspaceExecution::idle());
    bar.flush();
    EXPECT_FALSE(tab->presentation().spinner);
    // The menu is made afresh, as the one built during the training holds the state of that
    // moment. Its action now closes the project.
    tab->makeContextMenu()->actions().front()->trigger();
    EXPECT_TRUE(registry->sessions().empty());
    bar.flush();
    // The removed tab is deleted later, so the deletion is delivered before the bar is searched
    // for remaining tabs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bar.findChildren<ProjectSessionButton *>().isEmpty());
    EXPECT_TRUE(child<QWidget>("context-no-project")->isVisible());
}

// Folder names and addresses are outside text: a tooltip shows them as written, whatever
// markup characters they hold.
TEST_F(ContextBarWiring, TabTooltipShowsTheProjectNameAsWritten)
{
    // Holds an ampersand and quotes, the characters that escaping would alter if it were done
    // twice or left out.
    const QString name = QStringLiteral("R&D \"notes\"");
    ASSERT_TRUE(stage.open(*registry, name));
    bar.show();
    bar.flush();
    const auto tabs = bar.findChildren<ProjectSessionButton *>(QStringLiteral("project-tab"));
    ASSERT_EQ(tabs.size(), 1);
    // The helper gives the text as a reader sees it, so the tooltip itself may contain escapes as
    // long as they are resolved on display.
    EXPECT_EQ(test::shownToolTip(tabs.front()->toolTip()), name + QStringLiteral(" \u2014 Idle"));
}

TEST(ReleaseDisclosureLinksViewTest, EachLinkIsOneTabStop)
{
    LegalLinks legal;
    legal.support = QUrl(QStringLiteral("https://example.org/support"));
    legal.bundledLicense = QUrl::fromLocalFile(QStringLiteral("/opt/parvel/PARVEL-LICENSE.txt"));
    // The links stand between two buttons, so the test can see the focus enter the group and leave
    // it again.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QPushButton(QStringLiteral("Before"), &window);
    auto *view = new ReleaseDisclosureLinksView(ReleaseDisclosureLinks::Context::settings, legal, &window);
    auto *after = new QPushButton(QStringLiteral("After"), &window);
    layout->addWidget(before);
    layout->addWidget(view);
    layout->addWidget(after);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto links = view->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^release-link-")));
    // Two addresses are set, so at least two links have to exist; with fewer, the order check
    // below would prove little.
    ASSERT_GE(links.size(), 2);

    before->setFocus();
    QList<QWidget *> reached;
    // One step more than there are links: with two links, three presses of Tab reach the first,
    // the second and then the button After. A link that stopped the focus twice would push that
    // button out of the list.
    for (qsizetype i = 0; i <= links.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
    }
    QList<QWidget *> expected(links.begin(), links.end());
    expected.append(after);
    EXPECT_EQ(reached, expected);
}

TEST(ReleaseDisclosureLinksViewTest, LinkTooltipsShowTheAddressAsWritten)
{
    // The folder name has an ampersand, quotes and something that looks like a tag, so treating
    // the path as markup would visibly change it.
    const QString document = QStringLiteral("/opt/R&D \"tools\"/<b>/PARVEL-LICENSE.txt");
    LegalLinks legal;
    // The ampersand between the two query values must neither vanish nor appear as an entity.
    legal.support = QUrl(QStringLiteral("https://example.org/docs/support/?a=1&b=2"));
    legal.bundledLicense = QUrl::fromLocalFile(document);
    ReleaseDisclosureLinksView view(ReleaseDisclosureLinks::Context::settings, legal);
    // The links are numbered in the order they are shown, with the support address before the
    // licence file.
    const auto *web = view.findChild<QLabel *>(QStringLiteral("release-link-0"));
    const auto *file = view.findChild<QLabel *>(QStringLiteral("release-link-1"));
    ASSERT_TRUE(web && file);
    EXPECT_EQ(test::shownToolTip(web->toolTip()), QStringLiteral("https://example.org/docs/support/?a=1&b=2"));
    EXPECT_EQ(test::shownToolTip(file->toolTip()), document);
}

TEST_F(ContextBarWiring, TabsArePageTabsThatAnAssistiveToggleSelects)
{
    const auto first = stage.open(*registry, QStringLiteral("one"));
    const auto second = stage.open(*registry, QStringLiteral("two"));
    registry->select(*first);
    bar.show();
    bar.flush();
    const auto tabs = bar.findChildren<ProjectSessionButton *>();
    ASSERT_EQ(tabs.size(), 2);
    // The tabs are told apart by session id, so the test does not depend on the order in which the
    // bar created them.
    ProjectSessionButton *one = tabs[0]->sessionID() == first->id ? tabs[0] : tabs[1];
    ProjectSessionButton *two = one == tabs[0] ? tabs[1] : tabs[0];
    EXPECT_EQ(testing::accessible(two)->role(), QAccessible::PageTab);
    EXPECT_EQ(testing::accessible(two)->text(QAccessible::Name), QStringLiteral("two"));
    EXPECT_TRUE(testing::accessible(one)->state().selected);
    EXPECT_FALSE(testing::accessible(two)->state().selected);

    // The action goes through the accessibility interface, as a screen reader would do it, and has
    // to change the registry rather than just the look of the button.
    ASSERT_TRUE(testing::doAccessibleAction(two, QAccessibleActionInterface::toggleAction()));
    EXPECT_EQ(registry->selectedSessionID(), second->id);
    // The selected state shown to assistive tools is updated with the bar, so it is read after the
    // flush.
    bar.flush();
    EXPECT_TRUE(testing::accessible(two)->state().selected);
    EXPECT_FALSE(testing::accessible(one)->state().selected);

    // Toggling the selected tab keeps it; a press on the other selects that one.
    ASSERT_TRUE(testing::doAccessibleAction(two, QAccessibleActionInterface::toggleAction()));
    EXPECT_EQ(registry->selectedSessionID(), second->id);
    // A plain toggle would uncheck the button here and leave no tab marked as selected.
    EXPECT_TRUE(two->isChecked());
    ASSERT_TRUE(testing::doAccessibleAction(one, QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(registry->selectedSessionID(), first->id);
}

TEST(UpdateSettingsViewTest, ToggleWritesTheSettingAndCopyPutsTheSupportText)
{
    ShellStage stage;
    Updater updater(stage.defaults, QUrl(QStringLiteral("https://updates.example/feed.json")), QStringLiteral("0.1.0"));
    UpdateSettingsView view(&updater, shipped(), LegalRelease::load(shipped()));
    EXPECT_TRUE(view.automaticChecks()->isEnabled());
    // No setting has been stored yet, so with a feed the checks are on by default.
    EXPECT_TRUE(view.automaticChecks()->isChecked());
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("automatic-update-unavailable")), nullptr);
    view.automaticChecks()->setChecked(false);
    EXPECT_EQ(stage.defaults->boolean(Updater::automaticCheckKey), false);
    view.automaticChecks()->setChecked(true);
    EXPECT_EQ(stage.defaults->boolean(Updater::automaticCheckKey), true);

    // Something else is put on the clipboard first, so that text left from before cannot make the
    // check pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    view.copyVersion()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ParvelReleaseIdentity::supportVersionInformation(shipped()));
    // The host of the feed is used when there is one, and the second address is just the fallback:
    // without a feed the result is maker.example, with one it is updates.example.
    EXPECT_EQ(updateCheckHost(std::nullopt, QUrl(QStringLiteral("https://maker.example"))), QStringLiteral("maker.example"));
    EXPECT_EQ(updateCheckHost(QUrl(QStringLiteral("https://updates.example/feed.json")), QUrl(QStringLiteral("https://maker.example"))),
              QStringLiteral("updates.example"));
}

TEST(UpdateSettingsViewTest, WithoutAFeedTheSwitchIsOffAndSaysWhy)
{
    ShellStage stage;
    Updater updater(stage.defaults, std::nullopt, QStringLiteral("0.1.0"));
    UpdateSettingsView view(&updater, shipped(), LegalRelease::load(shipped()));
    EXPECT_FALSE(view.automaticChecks()->isEnabled());
    // The box is shown off although the default is on, because without a feed nothing would be
    // checked.
    EXPECT_FALSE(view.automaticChecks()->isChecked());
    const auto *reason = view.findChild<QLabel *>(QStringLiteral("automatic-update-unavailable"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->text().startsWith(QStringLiteral("This build has no update feed")));
    // The reason is also the switch's description, so a screen reader gives it along with the
    // disabled control.
    EXPECT_EQ(view.automaticChecks()->accessibleDescription(), reason->text());
    // Showing the switch off wrote nothing over the stored setting.
    EXPECT_FALSE(stage.defaults->boolean(Updater::automaticCheckKey)->has_value());
}

TEST(WindowDragAreaTest, DoubleClickRunsTheTitleBarSetting)
{
    struct Case {
        std::optional<QString> setting;
        bool maximized, minimized;
    };
    // An absent setting and an unknown one both maximize, "None" does nothing, and the words are
    // compared without regard to case, as "MINIMIZE" shows.
    const Case cases[] = {
        { std::nullopt, true, false },
        { QStringLiteral("None"), false, false },
        { QStringLiteral("MINIMIZE"), false, true },
        { QStringLiteral("anything"), true, false },
    };
    for (const Case &c : cases) {
        QWidget window;
        // The setting is asked for through a function, so the area gets its value from the case
        // and not from the desktop's configuration.
        auto *area = new WindowDragArea(&window, [&c] { return c.setting; });
        area->setGeometry(0, 0, 100, 30);
        window.resize(300, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(10, 10));
        // The window's state changes only after the window system has answered, so both flags are
        // polled for up to a second.
        EXPECT_TRUE(test::waitUntil([&] { return window.isMaximized() == c.maximized && window.isMinimized() == c.minimized; }, 1000))
            << c.setting.value_or(QStringLiteral("<absent>")).toStdString();
    }
}

TEST(WindowDragAreaTest, AnAreaNotYetInAWindowIgnoresClicks)
{
    // Without a parent the area is its own window, so the window it would act on is the area
    // itself.
    WindowDragArea area(nullptr, [] { return std::optional<QString>(); });
    // The event is built by hand and sent straight to the area, which is not shown. An event
    // starts out accepted, so it has to be ignored explicitly for the check below to hold.
    QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&area, &press);
    EXPECT_FALSE(press.isAccepted());
    EXPECT_FALSE(area.isMaximized());
}

} // namespace
} // namespace parvel
