#pragma once

#include "app/MenuPresentation.h"

#include <QObject>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace parvel {

class LegalAcceptanceStore;
class ProjectSessionRegistry;
class RefreshScheduler;
class Updater;
class WorkspaceStore;

// The application's menu commands and their shortcuts. One holder owns every fixed QAction,
// so enabling is decided once (from MenuInputs) for the menu and its shortcut alike; enabled
// states follow change signals of the registry, the legal store, the updater and the active
// store, coalesced to one update per event-loop turn. The Projects menu's session items are
// made when the menu opens, never per engine event.
class ParvelCommands : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> showAbout;
        std::function<void()> showSettings;
        std::function<void()> quit;
    };

    // `registry` is read through `registryAccess`, which builds it on first use.
    ParvelCommands(std::function<ProjectSessionRegistry *()> registryAccess, LegalAcceptanceStore *legal,
                   Updater *updater, Hooks hooks, QObject *parent = nullptr);
    ~ParvelCommands() override;

    // Fills a menu bar: File, Projects, Workflow, Help. Reading the Projects menu's sessions
    // builds the registry, whatever the legal state.
    void populate(QMenuBar *bar);
    // Makes every shortcut work in `window` with the menus closed.
    void addShortcutsTo(QWidget *window);

    MenuInputs inputs();
    const MenuState &state() const { return m_state; }
    // Applies the current inputs now (tests; normally once per turn after a change).
    void flush();

    QAction *about = nullptr;
    QAction *checkForUpdates = nullptr;
    QAction *newProject = nullptr;
    QAction *openProject = nullptr;
    QAction *settings = nullptr;
    QAction *quit = nullptr;
    QAction *recentProjects = nullptr;
    QAction *trainingHistory = nullptr;
    QAction *previousProject = nullptr;
    QAction *nextProject = nullptr;
    QAction *closeCurrentProject = nullptr;
    std::array<QAction *, 7> workflow {};

    QMenu *projectsMenu() const { return m_projects; }
    // Rebuilds the Projects menu from the registry as it is now (what opening it does).
    void rebuildProjectsMenu();

private:
    // The registry, built on first use; its changes are followed from then on.
    ProjectSessionRegistry *registry();
    void schedule();
    void apply();
    void watchActiveStore();

    std::function<ProjectSessionRegistry *()> m_registryAccess;
    LegalAcceptanceStore *m_legal;
    Updater *m_updater;
    Hooks m_hooks;
    RefreshScheduler *m_scheduler = nullptr;
    MenuState m_state;
    bool m_applied = false;
    QMenu *m_projects = nullptr;
    QAction *m_adjacentSeparator = nullptr;
    QAction *m_closeSeparator = nullptr;
    bool m_registryWatched = false;
    std::weak_ptr<WorkspaceStore> m_watchedStore;
    QMetaObject::Connection m_storeConnection;
};

} // namespace parvel
