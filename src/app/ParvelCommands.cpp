/*
 * Creates the application's fixed menu actions, places them in a menu bar and a window, and keeps
 * their enabled and visible states current. Change signals end in schedule, whose refresh runs
 * apply: it gathers the inputs, turns them into a MenuState and writes that to the actions if it
 * differs from the last one. registry() is the single way to the project registry, and its first
 * call also starts following it. Rebuilding the Projects menu makes the session items afresh and
 * reuses the fixed actions.
 */
#include "app/ParvelCommands.h"

#include "app/ContextBarPresentation.h"
#include "projects/ProjectSessionRegistry.h"
#include "shell/LegalAcceptanceStore.h"
#include "shell/Updater.h"
#include "views/workspace/RefreshScheduler.h"
#include "workspace/WorkspaceStore.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace parvel {

ParvelCommands::ParvelCommands(std::function<ProjectSessionRegistry *()> registryAccess,
                               LegalAcceptanceStore *legal, Updater *updater, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_registryAccess(std::move(registryAccess))
    , m_legal(legal)
    , m_updater(updater)
    , m_hooks(std::move(hooks))
{
    // Made before any signal is connected, since schedule uses it without a null check.
    m_scheduler = new RefreshScheduler([this] { apply(); }, this);
    // Each action is a child of this object and not of a menu, so clearing the Projects menu takes
    // the action out without deleting it.
    const auto make = [this](const char *name, const QString &text, const QKeySequence &shortcut = {}) {
        auto *action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
            // The window's actions fire with the menus closed, from anywhere in the window.
            action->setShortcutContext(Qt::WindowShortcut);
        }
        return action;
    };
    about = make("menu-about", QStringLiteral("About Quorvane Parvel"));
    // Without an explicit role Qt guesses one from the text and on macOS may move the item into
    // the application menu. NoRole keeps it where populate puts it; Settings and Quit need the
    // same.
    about->setMenuRole(QAction::NoRole);
    checkForUpdates = make("menu-check-for-updates", QStringLiteral("Check for Updates\u2026"));
    newProject = make("menu-new-project", QStringLiteral("New Project\u2026"), QKeySequence(Qt::CTRL | Qt::Key_N));
    openProject = make("menu-open-project", QStringLiteral("Open Project\u2026"), QKeySequence(Qt::CTRL | Qt::Key_O));
    settings = make("menu-settings", QStringLiteral("Settings\u2026"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::NoRole);
    quit = make("menu-quit", QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::NoRole);
    recentProjects = make("menu-recent-projects", QStringLiteral("Recent Projects\u2026"));
    trainingHistory = make("menu-training-history", QStringLiteral("Training History\u2026"));
    previousProject = make("menu-previous-project", QStringLiteral("Previous Project"),
                           QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_BracketLeft));
    nextProject = make("menu-next-project", QStringLiteral("Next Project"),
                       QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_BracketRight));
    closeCurrentProject = make("menu-close-current-project", QStringLiteral("Close Current Project"));
    // The workflow array has seven slots, so supportedJourney must not hold more sections than
    // that. The index is zero-based and the digit one-based: section 0 gets "menu-workflow-1" and
    // Ctrl+1.
    for (std::size_t i = 0; i < supportedJourney.size(); ++i) {
        const WorkspaceSection section = supportedJourney[i];
        const QString digit = QString::number(i + 1);
        workflow[i] = make(("menu-workflow-" + digit.toStdString()).c_str(), workflowItemTitle(section),
                           QKeySequence(QStringLiteral("Ctrl+") + digit));
        connect(workflow[i], &QAction::triggered, this, [this, section] {
            // Tests the state last written by apply, not inputs read afresh.
            if (!m_state.workflow)
                return;
            // The active workspace is looked up when the action fires, so the section is set on
            // the project shown at that moment and not on one captured at construction.
            if (const auto store = registry()->activeWorkspace())
                store->setStateField(&PersistedWorkspace::selectedSection, section);
        });
    }

    connect(about, &QAction::triggered, this, [this] {
        if (m_hooks.showAbout)
            m_hooks.showAbout();
    });
    connect(checkForUpdates, &QAction::triggered, this, [this] {
        if (m_updater)
            m_updater->checkForUpdates(true);
    });
    connect(settings, &QAction::triggered, this, [this] {
        if (m_hooks.showSettings)
            m_hooks.showSettings();
    });
    connect(quit, &QAction::triggered, this, [this] {
        if (m_hooks.quit)
            m_hooks.quit();
    });
    // These handlers fetch the registry only when triggered, so connecting them here does not
    // build it.
    connect(newProject, &QAction::triggered, this, [this] { registry()->setPresentNewProject(true); });
    connect(openProject, &QAction::triggered, this, [this] { registry()->chooseProject(); });
    connect(recentProjects, &QAction::triggered, this, [this] { registry()->setPresentRecentProjects(true); });
    connect(trainingHistory, &QAction::triggered, this, [this] { registry()->setPresentRunHistory(true); });
    connect(previousProject, &QAction::triggered, this, [this] { registry()->selectAdjacentProject(-1); });
    connect(nextProject, &QAction::triggered, this, [this] { registry()->selectAdjacentProject(1); });
    connect(closeCurrentProject, &QAction::triggered, this, [this] {
        // Nothing when no project is selected at the moment of the click.
        if (const auto selected = registry()->selectedSession())
            registry()->close(*selected);
    });

    // Both the legal store and the updater may be null; inputs then reports a closed gate or no
    // update check.
    if (m_legal)
        connect(m_legal, &LegalAcceptanceStore::changed, this, &ParvelCommands::schedule);
    if (m_updater)
        connect(m_updater, &Updater::changed, this, &ParvelCommands::schedule);
}

// The base class would also cut this connection, but only after the members that schedule and
// apply use are destroyed. The store is held weakly here and may outlive this object.
ParvelCommands::~ParvelCommands() { disconnect(m_storeConnection); }

// The accessor must return a non-null registry, and the same one on each call, because only the
// first one returned is connected.
ProjectSessionRegistry *ParvelCommands::registry()
{
    ProjectSessionRegistry *r = m_registryAccess();
    if (!m_registryWatched) {
        // Set before watchActiveStore, which calls registry() itself; with the flag still false
        // the two would call each other without end.
        m_registryWatched = true;
        // A registry change may bring another active store, so the store connection is moved first
        // and the refresh is scheduled after it.
        connect(r, &ProjectSessionRegistry::changed, this, [this] {
            watchActiveStore();
            schedule();
        });
        watchActiveStore();
    }
    return r;
}

void ParvelCommands::watchActiveStore()
{
    const auto store = registry()->activeWorkspace();
    // Keeps the connection when the live store is the one already followed. With no active store
    // the code falls through, so the old connection is dropped and the weak pointer cleared.
    if (store && store == m_watchedStore.lock())
        return;
    disconnect(m_storeConnection);
    m_watchedStore = store;
    if (store)
        m_storeConnection = connect(store.get(), &WorkspaceStore::changed, this, &ParvelCommands::schedule);
}

void ParvelCommands::populate(QMenuBar *bar)
{
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("menu-file"));
    file->addAction(newProject);
    file->addAction(openProject);
    file->addSeparator();
    file->addAction(settings);
    file->addSeparator();
    file->addAction(quit);

    m_projects = bar->addMenu(QStringLiteral("&Projects"));
    m_projects->setObjectName(QStringLiteral("menu-projects"));
    // The sessions are read again at each opening, so a changed session list alone does not need
    // to touch the menu.
    connect(m_projects, &QMenu::aboutToShow, this, &ParvelCommands::rebuildProjectsMenu);

    QMenu *work = bar->addMenu(QStringLiteral("&Workflow"));
    work->setObjectName(QStringLiteral("menu-workflow"));
    for (QAction *action : workflow)
        work->addAction(action);

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("menu-help"));
    help->addAction(about);
    help->addAction(checkForUpdates);

    // The menu bar's content reads the registry's sessions, so the registry is built now.
    rebuildProjectsMenu();
    apply();
}

// A window-context shortcut works only for an action attached to a widget of that window. The
// actions added here are exactly those given a shortcut in the constructor, so a new action with a
// shortcut must be added too.
void ParvelCommands::addShortcutsTo(QWidget *window)
{
    window->addActions({ newProject, openProject, settings, quit, previousProject, nextProject });
    for (QAction *action : workflow)
        window->addAction(action);
}

void ParvelCommands::rebuildProjectsMenu()
{
    // There is no menu to fill until populate has run.
    if (!m_projects)
        return;
    // Fetched before the menu is cleared, because the first call may build the registry. From the
    // clear on, the two separator members point at deleted actions until they are assigned again
    // below, so apply must not run in between.
    ProjectSessionRegistry *r = registry();
    m_projects->clear(); // deletes the session items and separators it owns
    m_projects->addAction(recentProjects);
    m_projects->addAction(trainingHistory);
    m_projects->addSeparator();
    for (const ProjectSession &session : r->sessions()) {
        auto *item = new QAction(menuText(projectFolderName(session.projectURL)), m_projects);
        item->setObjectName(QStringLiteral("menu-session"));
        // The handler keeps its own copy of the id, because the item can outlive this loop and the
        // session list may have changed by the time it is clicked.
        const QString id = session.id;
        connect(item, &QAction::triggered, this, [this, id] { registry()->select(id); });
        m_projects->addAction(item);
    }
    m_adjacentSeparator = m_projects->addSeparator();
    m_projects->addAction(previousProject);
    m_projects->addAction(nextProject);
    m_closeSeparator = m_projects->addSeparator();
    m_projects->addAction(closeCurrentProject);
    apply();
}

// Reads everything afresh and keeps nothing. It goes through registry(), so asking for the inputs
// can itself build the registry.
MenuInputs ParvelCommands::inputs()
{
    ProjectSessionRegistry *r = registry();
    const auto selected = r->selectedSession();
    const auto active = r->activeWorkspace();
    return {
        .gateOpen = m_legal && m_legal->isGateOpen(),
        .sessionCount = int(r->sessions().size()),
        .hasSelection = selected.has_value(),
        .selectedWorking = selected && !selected->store->execution().isIdle(),
        .activeHasProject = active && active->state().projectPath.has_value(),
        .canCheckForUpdates = m_updater && m_updater->canCheckForUpdates(),
    };
}

void ParvelCommands::schedule() { m_scheduler->schedule(); }

// The direct apply does not depend on a refresh being pending; when the state is already current
// it returns early.
void ParvelCommands::flush()
{
    m_scheduler->flush();
    apply();
}

// With the gate open, two sessions and the selected one running, the previous/next pair is shown
// and Close Current Project is listed but disabled. Once the operation ends, only closeEnabled
// differs, which is enough to write the states again.
void ParvelCommands::apply()
{
    const MenuState next = menuState(inputs());
    // New actions start enabled and visible, while a default MenuState is all false. Without
    // m_applied, a first result of all false would look already applied and the actions would stay
    // enabled.
    if (m_applied && next == m_state)
        return;
    m_applied = true;
    m_state = next;
    checkForUpdates->setEnabled(m_state.checkForUpdates);
    newProject->setEnabled(m_state.newProject);
    openProject->setEnabled(m_state.openProject);
    recentProjects->setEnabled(m_state.recentProjects);
    trainingHistory->setEnabled(m_state.trainingHistory);
    // Hidden, not disabled: with fewer than two projects the group is absent (its shortcuts too).
    previousProject->setVisible(m_state.adjacentShown);
    nextProject->setVisible(m_state.adjacentShown);
    if (m_adjacentSeparator)
        m_adjacentSeparator->setVisible(m_state.adjacentShown);
    closeCurrentProject->setVisible(m_state.closeShown);
    closeCurrentProject->setEnabled(m_state.closeEnabled);
    if (m_closeSeparator)
        m_closeSeparator->setVisible(m_state.closeShown);
    for (QAction *action : workflow)
        action->setEnabled(m_state.workflow);
}

} // namespace parvel
