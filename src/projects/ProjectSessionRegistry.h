#pragma once

#include "projects/ProjectSession.h"
#include "projects/ProjectSessionCatalog.h"
#include "workspace/WorkspaceStore.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parvel {

class DefaultsStore;
class WorkspaceWorkflowCoordinator;

// The open projects of the application: one session per project folder, each with its own
// workspace store (and so its own engine), plus the project-less welcome store shown while
// nothing is selected. It restores the sessions of the last launch when built, remembers the
// recent projects and writes its catalog after every change of sessions, selection or recent
// list. Main thread only; emits changed() after every real change of what it exposes.
class ProjectSessionRegistry final : public QObject {
    Q_OBJECT

public:
    using WorkflowFactory = std::function<std::shared_ptr<WorkspaceWorkflowCoordinator>()>;

    // What every store the registry makes is given besides its repository and URL. Defaults:
    // the machine's memory, the store's own saved-model lookup, the system clock and UUIDs.
    struct StoreEnvironment {
        std::optional<quint64> physicalMemoryBytes;
        WorkspaceStore::SavedModelLookup savedModelLookup;
        std::shared_ptr<WorkspaceClock> clock;
        std::shared_ptr<WorkspaceUUIDSource> uuids;
    };

    static constexpr qsizetype recentProjectLimit = 12;
    static const QString legacyStateKey; // "workspace-state-v1"
    static const QString stateKeyPrefix; // "workspace-state-v2."

    // Restores the sessions of the catalog (migrating once from the single-project state of
    // earlier versions), selects one and writes the catalog. No catalog repository means the
    // user-defaults one over `defaults`; no factory means a coordinator with the default
    // engine session.
    ProjectSessionRegistry(std::shared_ptr<DefaultsStore> defaults,
        std::shared_ptr<ProjectSessionCatalogPersisting> catalogRepository,
        std::shared_ptr<WorkspaceFilePicking> filePicker,
        std::shared_ptr<WorkspaceSystemActions> systemActions, WorkflowFactory workflowFactory = {},
        StoreEnvironment storeEnvironment = {}, QObject *parent = nullptr);
    ~ProjectSessionRegistry() override;

    // ---- Collaborators, fixed at construction ----------------------------------------------
    const std::shared_ptr<DefaultsStore> &defaults() const { return m_defaults; }
    const std::shared_ptr<ProjectSessionCatalogPersisting> &catalogRepository() const
    {
        return m_catalogRepository;
    }
    const std::shared_ptr<WorkspaceFilePicking> &filePicker() const { return m_filePicker; }
    const std::shared_ptr<WorkspaceSystemActions> &systemActions() const
    {
        return m_systemActions;
    }
    const WorkflowFactory &workflowFactory() const { return m_workflowFactory; }

    // ---- Observable state -------------------------------------------------------------------
    // Open projects in opening order: the order of the project tabs.
    const std::vector<ProjectSession> &sessions() const { return m_sessions; }
    const std::shared_ptr<WorkspaceStore> &welcomeStore() const { return m_welcomeStore; }
    const std::optional<QString> &selectedSessionID() const { return m_selectedSessionID; }
    // For view bindings: drops the side requests of the project left and writes the catalog.
    // An id that names no open session is kept as given, like any binding write.
    void setSelectedSessionID(std::optional<QString> id);
    std::optional<ProjectSession> selectedSession() const;
    // The selected session's store, else the welcome store.
    std::shared_ptr<WorkspaceStore> activeWorkspace() const;

    bool presentNewProject() const { return m_presentNewProject; }
    void setPresentNewProject(bool value);
    bool presentRecentProjects() const { return m_presentRecentProjects; }
    void setPresentRecentProjects(bool value);
    bool presentRunHistory() const { return m_presentRunHistory; }
    void setPresentRunHistory(bool value);

    // Normalised paths, most recent first, at most recentProjectLimit; open ones included.
    const QStringList &recentProjectPaths() const { return m_recentProjectPaths; }
    // The recent paths that are not open, in recent-list order.
    QStringList closedProjectPaths() const;
    // Removes exactly that text from the recent list; an open project stays open.
    void forgetRecentProject(const QString &path);

    // ---- Operations -------------------------------------------------------------------------
    // Selects the open session with that id; nothing for a session that is not open.
    void select(const QString &id);
    void select(const ProjectSession &session) { select(session.id); }
    // Opens a project folder, or switches to it when it is open already. Nothing (and a
    // "Project not opened" warning) for a folder without the manifest.
    std::optional<ProjectSession> openProject(const QUrl &folder);
    // Asks for a folder ("Open Project") and opens it.
    void chooseProject();
    // Creates a project folder named after `name` inside `parent` through a new session.
    void createProject(const QUrl &parent, const QString &name);
    // Closes a session unless its store is working. A closed store saves nothing more and its
    // engine stops once its last request has returned. Nothing for a session that is not open.
    void close(const QString &id);
    void close(const ProjectSession &session) { close(session.id); }
    // Moves the selection cyclically (+1 next, -1 previous).
    void selectAdjacentProject(int offset);
    // Reconciles the projects open now with the engine, one after the other.
    QCoro::Task<> reconcileRunStates();

    // ---- Helpers ------------------------------------------------------------------------------
    // The user-defaults key of a project's saved workspace.
    static QString stateKey(const QUrl &projectURL);
    // A folder holding an item named "quorvane.yaml" (of any kind).
    static bool isProject(const QUrl &folder);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<WorkspaceStore> makeStore(const QUrl &projectURL);
    std::shared_ptr<WorkspaceStore> makeStore(
        std::shared_ptr<WorkspacePersisting> repository, std::optional<QUrl> projectURL);
    const ProjectSession *session(const QString &id) const;
    void restoreSessions();
    void persistCatalog();
    void rememberProject(const QUrl &folder);
    void setRecentProjectPaths(QStringList paths);
    void setSessions(std::vector<ProjectSession> sessions);
    static QCoro::Task<> reconcile(std::shared_ptr<WorkspaceStore> store);
    static QCoro::Task<> reconcileAll(std::vector<ProjectSession> sessions);

    std::shared_ptr<DefaultsStore> m_defaults;
    std::shared_ptr<ProjectSessionCatalogPersisting> m_catalogRepository;
    std::shared_ptr<WorkspaceFilePicking> m_filePicker;
    std::shared_ptr<WorkspaceSystemActions> m_systemActions;
    WorkflowFactory m_workflowFactory;
    StoreEnvironment m_storeEnvironment;
    std::vector<ProjectSession> m_sessions;
    std::shared_ptr<WorkspaceStore> m_welcomeStore;
    std::optional<QString> m_selectedSessionID;
    bool m_presentNewProject = false;
    bool m_presentRecentProjects = false;
    bool m_presentRunHistory = false;
    QStringList m_recentProjectPaths;
};

} // namespace parvel
