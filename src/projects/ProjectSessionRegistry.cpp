/*
 * Keeps the list of open projects, the selected one and the recent folders, and gives each open
 * project its own workspace store. Sessions are found by id, which is the normalised folder path,
 * so each path entering here is normalised before it is compared. The setters replace a whole
 * value and emit changed() only on a real change; operations combine them, updating the session
 * list before the selection, and then write the catalog. The constructor restores the sessions
 * from that catalog. When no session is selected, the welcome store stands in as the active
 * workspace.
 */
#include "projects/ProjectSessionRegistry.h"

#include "engine/WorkspaceWorkflowCoordinator.h"
#include "model/FilePaths.h"
#include "model/UserDefaultsWorkspaceRepository.h"
#include "platform/DefaultsStore.h"
#include "projects/InMemoryWorkspaceStateRepository.h"
#include "projects/ProjectPaths.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace parvel {

const QString ProjectSessionRegistry::legacyStateKey = u"workspace-state-v1"_s;
// Followed by the encoded folder path, so each project has its own key, whereas the legacy key
// holds a single state for the whole suite.
const QString ProjectSessionRegistry::stateKeyPrefix = u"workspace-state-v2."_s;

namespace {

quint64 machinePhysicalMemoryBytes()
{
    // sysconf() returns -1 for a value it cannot tell; the result is then 0 instead of a huge
    // unsigned number.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Both factors are widened before multiplying, since the product can exceed a 32-bit long:
    // 4194304 pages of 4096 bytes are 17179869184 bytes.
    return quint64(pages) * quint64(pageSize);
}

} // namespace

ProjectSessionRegistry::ProjectSessionRegistry(std::shared_ptr<DefaultsStore> defaults,
    std::shared_ptr<ProjectSessionCatalogPersisting> catalogRepository,
    std::shared_ptr<WorkspaceFilePicking> filePicker,
    std::shared_ptr<WorkspaceSystemActions> systemActions, WorkflowFactory workflowFactory,
    StoreEnvironment storeEnvironment, QObject *parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_catalogRepository(catalogRepository
              ? std::move(catalogRepository)
              : std::make_shared<UserDefaultsProjectSessionCatalogRepository>(m_defaults))
    , m_filePicker(std::move(filePicker))
    , m_systemActions(std::move(systemActions))
    , m_workflowFactory(workflowFactory
              ? std::move(workflowFactory)
              : WorkflowFactory([] { return WorkspaceWorkflowCoordinator::create(); }))
    , m_storeEnvironment(std::move(storeEnvironment))
{
    // Must be filled before the first makeStore(), which dereferences this optional without
    // checking it.
    if (!m_storeEnvironment.physicalMemoryBytes)
        m_storeEnvironment.physicalMemoryBytes = machinePhysicalMemoryBytes();
    m_welcomeStore
        = makeStore(std::make_shared<InMemoryWorkspaceStateRepository>(), std::nullopt);
    // Comes after the welcome store is made, because a catalog that cannot be read is reported as
    // a notice on that store.
    restoreSessions();
}

ProjectSessionRegistry::~ProjectSessionRegistry() = default;

// ---- Stores ---------------------------------------------------------------------------------

std::shared_ptr<WorkspaceStore> ProjectSessionRegistry::makeStore(
    std::shared_ptr<WorkspacePersisting> repository, std::optional<QUrl> projectURL)
{
    // The workflow factory is called anew for each store, while the file picker and the system
    // actions are shared by all of them.
    return WorkspaceStore::create(std::move(repository), std::move(projectURL), m_filePicker,
        m_systemActions, m_workflowFactory(), *m_storeEnvironment.physicalMemoryBytes,
        m_storeEnvironment.savedModelLookup, m_storeEnvironment.clock, m_storeEnvironment.uuids);
}

std::shared_ptr<WorkspaceStore> ProjectSessionRegistry::makeStore(const QUrl &projectURL)
{
    // The state is saved under a key derived from the folder, so reopening the same folder finds
    // the state it had.
    return makeStore(
        std::make_shared<UserDefaultsWorkspaceRepository>(m_defaults, stateKey(projectURL)),
        projectURL);
}

// ---- Observable state -----------------------------------------------------------------------

void ProjectSessionRegistry::setSelectedSessionID(std::optional<QString> id)
{
    if (id == m_selectedSessionID)
        return;
    // The new id is in place before changed() goes out, so a listener that asks for the active
    // workspace gets the new one.
    const std::optional<QString> previous = std::exchange(m_selectedSessionID, std::move(id));
    Q_EMIT changed();
    // A preview or example page that arrives later for the project left is dropped.
    if (previous) {
        // The project left may be gone already: close() takes the session out of the list before
        // it moves the selection, and clears these two itself.
        if (const ProjectSession *left = session(*previous)) {
            left->store->clearDatasetPreview();
            left->store->clearComparisonExample();
        }
    }
    persistCatalog();
}

std::optional<ProjectSession> ProjectSessionRegistry::selectedSession() const
{
    // Returns a copy, which stays usable when the session list is replaced later.
    if (!m_selectedSessionID)
        return std::nullopt;
    if (const ProjectSession *selected = session(*m_selectedSessionID))
        return *selected;
    return std::nullopt;
}

std::shared_ptr<WorkspaceStore> ProjectSessionRegistry::activeWorkspace() const
{
    // An id without an open session also leads to the welcome store. That happens briefly in
    // close(), between removing the session and selecting the next one.
    if (m_selectedSessionID) {
        if (const ProjectSession *selected = session(*m_selectedSessionID))
            return selected->store;
    }
    return m_welcomeStore;
}

// The pointer refers into m_sessions and is valid only until that list is replaced. Callers that
// go on to change state or emit changed() copy the session first.
const ProjectSession *ProjectSessionRegistry::session(const QString &id) const
{
    for (const ProjectSession &open : m_sessions) {
        if (open.id == id)
            return &open;
    }
    return nullptr;
}

void ProjectSessionRegistry::setPresentNewProject(bool value)
{
    // exchange() returns the old value, so the signal is sent only when the flag really flips.
    if (std::exchange(m_presentNewProject, value) != value)
        Q_EMIT changed();
}

void ProjectSessionRegistry::setPresentRecentProjects(bool value)
{
    if (std::exchange(m_presentRecentProjects, value) != value)
        Q_EMIT changed();
}

void ProjectSessionRegistry::setPresentRunHistory(bool value)
{
    if (std::exchange(m_presentRunHistory, value) != value)
        Q_EMIT changed();
}

void ProjectSessionRegistry::setRecentProjectPaths(QStringList paths)
{
    // Does not write the catalog; callers follow up with persistCatalog() once their other changes
    // are made.
    if (paths == m_recentProjectPaths)
        return;
    m_recentProjectPaths = std::move(paths);
    Q_EMIT changed();
}

void ProjectSessionRegistry::setSessions(std::vector<ProjectSession> sessions)
{
    // Sessions compare by id, URL and store pointer, so the same folder with a new store counts as
    // a change.
    if (sessions == m_sessions)
        return;
    m_sessions = std::move(sessions);
    Q_EMIT changed();
}

QStringList ProjectSessionRegistry::closedProjectPaths() const
{
    QStringList closed;
    // Recent paths are normalised when they are added, so they can be looked up directly as
    // session ids.
    for (const QString &path : m_recentProjectPaths) {
        if (!session(path))
            closed.append(path);
    }
    return closed;
}

void ProjectSessionRegistry::forgetRecentProject(const QString &path)
{
    QStringList paths = m_recentProjectPaths;
    // The path is compared as given, without normalising, so it must be spelled as it stands in
    // the recent list.
    paths.removeAll(path);
    setRecentProjectPaths(std::move(paths));
    persistCatalog();
}

void ProjectSessionRegistry::rememberProject(const QUrl &folder)
{
    const QString path = normalizedProjectPath(urlPath(folder));
    QStringList paths = m_recentProjectPaths;
    // Removing before prepending moves a known project to the front instead of listing it twice:
    // remembering c in [a, b, c] gives [c, a, b]. Only the oldest entries fall off at the limit.
    paths.removeAll(path);
    paths.prepend(path);
    if (paths.size() > recentProjectLimit)
        paths.resize(recentProjectLimit);
    setRecentProjectPaths(std::move(paths));
}

// ---- Operations -----------------------------------------------------------------------------

void ProjectSessionRegistry::select(const QString &id)
{
    if (session(id))
        setSelectedSessionID(id);
}

std::optional<ProjectSession> ProjectSessionRegistry::openProject(const QUrl &folder)
{
    const QUrl url = normalizedProjectURL(folder);
    const QString id = url.toLocalFile();
    // Checked even for a project that is already open, so one whose manifest has vanished is
    // refused here and not selected.
    if (!isProject(url)) {
        activeWorkspace()->recordNotice(WorkspaceNoticeKind::warning, u"Project not opened"_s,
            u"That folder does not contain quorvane.yaml. Choose the project folder that "
            u"contains the manifest."_s);
        return std::nullopt;
    }
    if (const ProjectSession *open = session(id)) {
        // Copied because the calls below emit changed(), and a listener that replaces the session
        // list would leave the pointer dangling.
        const ProjectSession existing = *open;
        rememberProject(url);
        setSelectedSessionID(existing.id);
        existing.store->recordNotice(WorkspaceNoticeKind::success, u"Project selected"_s,
            u"Switched to "_s % folderName(existing.projectURL) % u"."_s);
        // Selecting writes the catalog only when the selection changes; this call saves the new
        // recent order when the project was selected already.
        persistCatalog();
        return existing;
    }
    ProjectSession opened { id, url, makeStore(url) };
    std::vector<ProjectSession> sessions = m_sessions;
    sessions.push_back(opened);
    // The session joins the list before it is selected, so listeners told of the new id can
    // already find it.
    setSessions(std::move(sessions));
    rememberProject(url);
    setSelectedSessionID(id);
    opened.store->recordNotice(WorkspaceNoticeKind::success, u"Project opened"_s,
        u"Opened "_s % folderName(url) % u". Other open projects remain available."_s);
    persistCatalog();
    // Runs on its own and holds the store until both reconciliations have returned.
    reconcile(opened.store);
    return opened;
}

void ProjectSessionRegistry::chooseProject()
{
    const std::optional<QUrl> folder = m_filePicker->chooseFolder(FilePickerPurpose::openProject, u"Open Project"_s);
    if (!folder)
        return;
    // The recent projects view stays up when the chosen folder is refused, so another can be
    // picked.
    if (openProject(*folder))
        setPresentRecentProjects(false);
}

void ProjectSessionRegistry::createProject(const QUrl &parent, const QString &name)
{
    const std::optional<QUrl> directory = WorkspaceStore::projectDirectory(parent, name);
    if (!directory) {
        activeWorkspace()->recordNotice(WorkspaceNoticeKind::warning, u"Project not created"_s,
            u"Use at least one letter or number in the project name."_s);
        return;
    }
    const QUrl url = normalizedProjectURL(*directory);
    const QString id = url.toLocalFile();
    // Looked up before the disk is checked: the folder of an open project usually exists, and the
    // user would otherwise be told to open what is open already.
    if (const ProjectSession *open = session(id)) {
        const ProjectSession existing = *open;
        setSelectedSessionID(existing.id);
        existing.store->recordNotice(WorkspaceNoticeKind::warning, u"Project already open"_s,
            folderName(existing.projectURL) % u" is already available in the project bar."_s);
        return;
    }
    // Any item counts, a dangling symbolic link included.
    if (QFileInfo(id).exists() || QFileInfo(id).isSymLink()) {
        activeWorkspace()->recordNotice(WorkspaceNoticeKind::warning, u"Project not created"_s,
            u"A folder named "_s % folderName(url)
                % u" already exists. Open it if it is a Quorvane project, or choose another "
                  u"name."_s);
        return;
    }
    // A new project never inherits what was saved earlier for the same path.
    if (m_defaults)
        (void)m_defaults->remove(stateKey(url));
    // The store holds no project until the engine has made the folder: a creation that fails
    // leaves no stage looking done for a folder that does not exist.
    ProjectSession created { id, url,
        makeStore(std::make_shared<UserDefaultsWorkspaceRepository>(m_defaults, stateKey(url)),
            std::nullopt) };
    std::vector<ProjectSession> sessions = m_sessions;
    sessions.push_back(created);
    setSessions(std::move(sessions));
    setSelectedSessionID(id);
    // The catalog may now name a folder that does not exist yet. If the creation never finishes,
    // restoreSessions() drops the entry for lack of a manifest.
    persistCatalog();
    // The project enters the recent list only when this callback runs. The guarded pointer is
    // needed because the registry may be destroyed before then.
    created.store->createProject(parent, name,
        [registry = QPointer<ProjectSessionRegistry>(this), url](const QUrl &) {
            if (!registry)
                return;
            registry->rememberProject(url);
            registry->persistCatalog();
        });
}

void ProjectSessionRegistry::close(const QString &id)
{
    // The session must be open before anything else: a refusal selects it.
    const auto position = std::find_if(m_sessions.begin(), m_sessions.end(),
        [&](const ProjectSession &open) { return open.id == id; });
    if (position == m_sessions.end())
        return;
    // A copy, since the iterator dies with the list replaced below; it also keeps the store alive
    // to the end of the call.
    const ProjectSession open = *position;
    const std::size_t index = std::size_t(position - m_sessions.begin());
    if (const std::optional<WorkspaceOperation> running = open.store->execution().operation()) {
        open.store->recordNotice(WorkspaceNoticeKind::warning, u"Project is still working"_s,
            u"Switch projects and let "_s % title(*running).toLower()
                % u" finish, or cancel it before closing this project."_s);
        setSelectedSessionID(open.id);
        return;
    }
    open.store->clearDatasetPreview();
    open.store->clearComparisonExample();
    // A reconciliation still waiting for the engine must not write over the state of a later
    // session on the same folder.
    open.store->markClosed();
    // A project whose creation failed has no folder to come back to.
    if (isProject(open.projectURL))
        rememberProject(open.projectURL);
    // Noted before the list changes, and decides whether the selection has to move at all.
    const bool wasSelected = m_selectedSessionID == open.id;
    std::vector<ProjectSession> sessions = m_sessions;
    sessions.erase(sessions.begin() + qsizetype(index));
    setSessions(sessions);
    if (wasSelected) {
        // After the erase, the right-hand neighbour sits at the same index. Closing B in [A, B, C]
        // selects C; closing C leaves index 2 past the end, so the last one, B, is taken. Closing
        // the only project selects nothing, which brings back the welcome store.
        std::optional<QString> next;
        if (index < sessions.size())
            next = sessions[index].id;
        else if (!sessions.empty())
            next = sessions.back().id;
        setSelectedSessionID(std::move(next));
    }
    // Needed when a project in the background was closed: the selection did not change, so nothing
    // has been written yet.
    persistCatalog();
}

void ProjectSessionRegistry::selectAdjacentProject(int offset)
{
    const qsizetype count = qsizetype(m_sessions.size());
    if (count < 2 || !m_selectedSessionID)
        return;
    qsizetype selected = -1;
    for (qsizetype i = 0; i < count; ++i) {
        if (m_sessions[std::size_t(i)].id == *m_selectedSessionID)
            selected = i;
    }
    if (selected < 0)
        return;
    // Wraps around at both ends. The remainder of a negative number is negative in C++, hence the
    // added count: with 3 projects, going -1 from index 0 gives (-1 + 3) % 3 = 2.
    const qsizetype target = ((selected + offset) % count + count) % count;
    setSelectedSessionID(m_sessions[std::size_t(target)].id);
}

QCoro::Task<> ProjectSessionRegistry::reconcileRunStates()
{
    // The list is passed by value, so the coroutine walks its own copy and projects opened or
    // closed while it is suspended do not disturb the loop.
    return reconcileAll(m_sessions);
}

QCoro::Task<> ProjectSessionRegistry::reconcileAll(std::vector<ProjectSession> sessions)
{
    // One project at a time: the next starts only after both steps of the previous one have
    // finished.
    for (const ProjectSession &open : sessions)
        co_await reconcile(open.store);
}

QCoro::Task<> ProjectSessionRegistry::reconcile(std::shared_ptr<WorkspaceStore> store)
{
    // The store is held by value, so it outlives a close during either wait. The project model is
    // reconciled before the run state.
    co_await store->reconcileProjectModel();
    co_await store->reconcileRunState();
}

// ---- Catalog --------------------------------------------------------------------------------

QString ProjectSessionRegistry::stateKey(const QUrl &projectURL)
{
    // Normalised again here, so a URL in any spelling of the folder yields the same key.
    const QByteArray path = normalizedProjectPath(urlPath(projectURL)).toUtf8();
    QByteArray encoded = path.toBase64();
    // Swaps the two base64 characters "/" and "+" for "_" and "-", which keeps different paths on
    // different keys.
    encoded.replace('/', '_').replace('+', '-');
    // The padding carries no information. The path /a/b encodes to L2EvYg== and ends up as
    // workspace-state-v2.L2EvYg.
    encoded.replace("=", "");
    return stateKeyPrefix + QString::fromLatin1(encoded);
}

bool ProjectSessionRegistry::isProject(const QUrl &folder)
{
    const QFileInfo info(projectManifestPath(urlPath(folder)));
    // exists() follows links, so the second test lets a manifest that is a dangling link still
    // count.
    return info.exists() || info.isSymLink();
}

void ProjectSessionRegistry::persistCatalog()
{
    ProjectSessionCatalog catalog;
    catalog.openProjectPaths.reserve(m_sessions.size());
    // Session order is kept, since it is the order in which the projects are reopened.
    for (const ProjectSession &open : m_sessions)
        catalog.openProjectPaths.push_back(open.projectURL.toLocalFile());
    // Goes through selectedSession() and not the bare id, so an id without an open session is not
    // saved.
    if (const std::optional<ProjectSession> selected = selectedSession())
        catalog.selectedProjectPath = selected->projectURL.toLocalFile();
    catalog.recentProjectPaths
        = std::vector<QString>(m_recentProjectPaths.begin(), m_recentProjectPaths.end());
    m_catalogRepository->save(catalog);
}

void ProjectSessionRegistry::restoreSessions()
{
    std::vector<QString> openPaths;
    std::optional<QString> selectedPath;
    std::vector<QString> recentPaths;
    // Failure and absence part ways here: a failed read returns early with no sessions, while an
    // absent catalog goes on to look for the legacy state.
    ProjectSessionCatalogLoad loaded = m_catalogRepository->load();
    if (!loaded) {
        // Nothing is restored and nothing written over the list that could not be read; the
        // next start reads it again.
        m_welcomeStore->setNotice({ WorkspaceNoticeKind::warning, u"Open projects not restored"_s,
            u"The list of open and recent projects could not be read, so it is kept as it was; "
            u"quit and start again to restore it. "_s
                % loaded.error().message });
        return;
    }
    if (std::optional<ProjectSessionCatalog> &catalog = *loaded) {
        openPaths = std::move(catalog->openProjectPaths);
        selectedPath = std::move(catalog->selectedProjectPath);
        recentPaths = catalog->recentProjectPaths.value_or(std::vector<QString> {});
    } else {
        // First launch of this version, or an unusable catalog: take over the single project
        // of earlier versions, without ever replacing a state the project already has.
        UserDefaultsWorkspaceRepository legacy(m_defaults, legacyStateKey);
        // A legacy state that cannot be read is treated like none, and the start continues with no
        // projects.
        const std::optional<PersistedWorkspace> state = legacy.load().value_or(std::nullopt);
        if (state && state->projectPath) {
            const QUrl url = normalizedProjectURL(QUrl::fromLocalFile(*state->projectPath));
            if (isProject(url)) {
                const QString key = stateKey(url);
                // Only over a key known to be empty, never one that could not be read.
                if (m_defaults && m_defaults->contains(key) == false)
                    (void)UserDefaultsWorkspaceRepository(m_defaults, key).save(*state);
                // From here the legacy project takes the same path as one listed in a catalog, and
                // the final persistCatalog() records it.
                openPaths = { url.toLocalFile() };
                selectedPath = url.toLocalFile();
            }
        }
    }

    // The open projects that are still there, each once and normalised, found with one look at
    // each folder: they are reopened and join the recent list. One whose creation never
    // finished has no folder to offer.
    std::vector<QString> openProjects;
    // Two entries that lead to one folder, say through a symbolic link, normalise to the same
    // path, and the second is skipped.
    for (const QString &path : openPaths) {
        const QString normalized = normalizedProjectPath(path);
        if (normalized.isEmpty() || std::ranges::find(openProjects, normalized) != openProjects.end())
            continue;
        if (isProject(QUrl::fromLocalFile(normalized)))
            openProjects.push_back(normalized);
    }

    QStringList recent;
    auto addRecent = [&recent](const QString &normalized) {
        if (!normalized.isEmpty() && !recent.contains(normalized))
            recent.append(normalized);
    };
    // The saved recent list goes first and keeps its order; open projects missing from it are
    // appended. When the limit cuts the list, those appended last are the first to go.
    for (const QString &path : recentPaths)
        addRecent(normalizedProjectPath(path));
    for (const QString &project : openProjects)
        addRecent(project);
    if (recent.size() > recentProjectLimit)
        recent.resize(recentProjectLimit);
    setRecentProjectPaths(std::move(recent));

    std::vector<ProjectSession> sessions;
    for (const QString &project : openProjects) {
        const QUrl url = QUrl::fromLocalFile(project);
        // Unlike openProject(), this starts no reconciliation; reconcileRunStates() does that for
        // all open sessions.
        sessions.push_back(ProjectSession { project, url, makeStore(url) });
    }
    setSessions(std::move(sessions));

    std::optional<QString> selected;
    // Needs setSessions() to have run, because the saved selection counts only if session() finds
    // it among the reopened projects.
    if (selectedPath) {
        const QString normalized = normalizedProjectPath(*selectedPath);
        if (session(normalized))
            selected = normalized;
    }
    // Falls back to the first project when the saved selection is missing or its folder is no
    // longer a project.
    if (!selected && !m_sessions.empty())
        selected = m_sessions.front().id;
    setSelectedSessionID(std::move(selected));
    // Written even if the selection stayed empty, so the stored catalog loses folders that are
    // gone and gains the normalised spellings.
    persistCatalog();
}

} // namespace parvel
