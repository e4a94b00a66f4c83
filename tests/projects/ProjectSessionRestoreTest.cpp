/*
 * Tests how a ProjectSessionRegistry rebuilds its sessions, selection, recent list and workspace
 * states from a defaults store. A test prepares the store through repositories, raw data or an
 * earlier registry, builds a registry over it, then compares both what the registry reports and
 * what is stored afterwards. The catalog, the legacy state and the per-project states sit under
 * separate keys of the same store, so they can be combined or damaged independently. To simulate a
 * relaunch, a test destroys its registry first and then calls restart(), which reopens the
 * defaults file.
 */
#include "ProjectsTestSupport.h"
#include "model/JsonCodec.h"
#include "model/UserDefaultsWorkspaceRepository.h"
#include "projects/ProjectSessionRegistry.h"
#include "support/DefaultsFileLock.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::projects_test {
namespace {

class RestoreTest : public ::testing::Test {
protected:
    // Uses harness.defaults as it is at the time of the call, so a repository made after restart()
    // works on the reopened store.
    UserDefaultsWorkspaceRepository repositoryAt(const QString &key) const
    {
        return UserDefaultsWorkspaceRepository(harness.defaults, key);
    }
    // Takes the key from the registry's own stateKey(), so the tests read and write the very entry
    // the registry uses for that folder.
    UserDefaultsWorkspaceRepository projectRepository(const QString &path) const
    {
        return repositoryAt(ProjectSessionRegistry::stateKey(QUrl::fromLocalFile(path)));
    }
    void storeCatalog(const ProjectSessionCatalog &catalog)
    {
        UserDefaultsProjectSessionCatalogRepository(harness.defaults).save(catalog);
    }
    // The iterations value serves as a marker: whichever number turns up later tells which stored
    // state was loaded.
    static PersistedWorkspace stateOf(const QString &projectPath, qint64 iterations)
    {
        PersistedWorkspace state;
        state.projectPath = projectPath;
        state.iterations = iterations;
        return state;
    }
    // Declared before the registry and therefore destroyed after it, so the temporary folder, the
    // collaborators and the engine farm outlive the registry that uses them.
    RegistryHarness harness;
    std::unique_ptr<ProjectSessionRegistry> registry;
};

TEST_F(RestoreTest, FirstLaunchWithNothingStoredWritesAnEmptyCatalog)
{
    registry = harness.makeRegistry();
    EXPECT_TRUE(registry->sessions().empty());
    EXPECT_FALSE(registry->selectedSessionID());
    EXPECT_TRUE(registry->recentProjectPaths().isEmpty());
    EXPECT_EQ(registry->activeWorkspace(), registry->welcomeStore());
    EXPECT_FALSE(registry->welcomeStore()->state().projectPath);
    // Compares raw bytes, which pins the stored format: both lists are written even when empty,
    // and the selection has no key at all when nothing is selected.
    EXPECT_EQ(harness.defaults->data(UserDefaultsProjectSessionCatalogRepository::defaultKey),
        QByteArray(R"({"openProjectPaths":[],"recentProjectPaths":[]})"));
}

TEST_F(RestoreTest, LegacyProjectIsMigratedOnceAndTheLegacyStateStays)
{
    const QString project = harness.makeProject(u"legacy"_s);
    const QString other = harness.makeProject(u"other"_s);
    // Written through a detour: the migrated path is the normalised one.
    ASSERT_TRUE(repositoryAt(ProjectSessionRegistry::legacyStateKey)
                    .save(stateOf(project + u"/../legacy"_s, 444)));
    registry = harness.makeRegistry();
    EXPECT_EQ(sessionIDs(*registry), paths({ project }));
    EXPECT_EQ(registry->selectedSessionID(), project);
    EXPECT_EQ(registry->recentProjectPaths(), QStringList { project });
    EXPECT_EQ(registry->selectedSession()->store->state().iterations, 444);
    EXPECT_EQ(registry->selectedSession()->store->state().projectPath, project);
    // Migration copies the state under the project's own key; the next check shows that the legacy
    // entry is left in place.
    EXPECT_EQ(projectRepository(project).load().value()->iterations, 444);
    EXPECT_EQ(harness.defaults->contains(ProjectSessionRegistry::legacyStateKey), true);

    // The catalog now exists: a changed legacy state is never looked at again.
    ASSERT_TRUE(repositoryAt(ProjectSessionRegistry::legacyStateKey).save(stateOf(other, 1)));
    registry.reset();
    registry = harness.restart();
    EXPECT_EQ(sessionIDs(*registry), paths({ project }));
    // The load has to succeed and find nothing, so the second project was not migrated even though
    // its manifest exists.
    EXPECT_EQ(projectRepository(other).load(), std::nullopt);
}

TEST_F(RestoreTest, LegacyProjectWithoutItsManifestIsNeitherOpenedNorCopied)
{
    // The folder itself exists and lacks just the manifest, so the refusal can't be put down to a
    // missing directory.
    const QString gone = harness.makeFolder(u"gone"_s);
    ASSERT_TRUE(repositoryAt(ProjectSessionRegistry::legacyStateKey).save(stateOf(gone, 5)));
    registry = harness.makeRegistry();
    EXPECT_TRUE(registry->sessions().empty());
    EXPECT_TRUE(registry->recentProjectPaths().isEmpty());
    EXPECT_EQ(harness.defaults->contains(
                  ProjectSessionRegistry::stateKey(QUrl::fromLocalFile(gone))),
        false);
    // An empty catalog is stored all the same, which counts as an existing catalog on the next
    // launch. paths({}) is a present but empty recent list, which differs from std::nullopt.
    EXPECT_EQ(harness.storedCatalog(), (ProjectSessionCatalog { {}, std::nullopt, paths({}) }));
}

TEST_F(RestoreTest, MigrationNeverReplacesAStateTheProjectAlreadyHas)
{
    // A lost catalog must not roll the project back to its legacy state.
    const QString project = harness.makeProject(u"kept"_s);
    ASSERT_TRUE(repositoryAt(ProjectSessionRegistry::legacyStateKey).save(stateOf(project, 1)));
    ASSERT_TRUE(projectRepository(project).save(stateOf(project, 900)));
    // Stored text that can't be parsed is treated like an absent catalog, so migration runs again.
    // With 1 in the legacy state and 900 in the project's own, the number loaded below shows which
    // one won.
    ASSERT_TRUE(harness.defaults->setData(
        UserDefaultsProjectSessionCatalogRepository::defaultKey, "not json"));
    registry = harness.makeRegistry();
    EXPECT_EQ(sessionIDs(*registry), paths({ project }));
    EXPECT_EQ(registry->selectedSession()->store->state().iterations, 900);
    EXPECT_EQ(projectRepository(project).load().value()->iterations, 900);
}

TEST_F(RestoreTest, CatalogEntriesAreNormalisedDeduplicatedAndCheckedForTheManifest)
{
    const QString a = harness.makeProject(u"a"_s);
    const QString b = harness.makeProject(u"b"_s);
    const QString lost = harness.makeFolder(u"lost"_s);
    // The link sits in the root and points back at it, so root/link/a reaches the same folder as
    // root/a.
    ASSERT_TRUE(QFile::link(harness.root(), harness.root() + u"/link"_s));
    // Of the four open entries, the first gives a, the second resolves to a again and is dropped
    // as a duplicate, the third has no manifest, and the fourth gives b. That leaves a and b in
    // their stored order.
    storeCatalog(ProjectSessionCatalog {
        paths({ a, harness.root() + u"/link/a/."_s, lost, b }),
        u"/somewhere/else"_s,
        paths({ lost }) });
    registry = harness.makeRegistry();
    EXPECT_EQ(sessionIDs(*registry), paths({ a, b }));
    // A selection that is not among the sessions falls back to the first.
    EXPECT_EQ(registry->selectedSessionID(), a);
    // The lost project stays in the recent list.
    EXPECT_EQ(registry->recentProjectPaths(), (QStringList { lost, a, b }));
    EXPECT_EQ(registry->closedProjectPaths(), QStringList { lost });
    // The cleaned result is written back: the stored catalog now holds the resolved open paths,
    // the replaced selection and the extended recent list.
    EXPECT_EQ(harness.storedCatalog(),
        (ProjectSessionCatalog { paths({ a, b }), a, paths({ lost, a, b }) }));
}

TEST_F(RestoreTest, TwelveRecentPathsKeepTheirPlacesAheadOfAnOpenOne)
{
    // Open projects missing from the recent list go behind the stored entries. With twelve stored,
    // the open one would be the thirteenth and is left out, yet its session is still restored.
    std::vector<QString> recent;
    for (int i = 0; i < 12; ++i)
        recent.push_back(harness.makeProject(u"recent-"_s + QString::number(i)));
    const QString open = harness.makeProject(u"open"_s);
    storeCatalog(ProjectSessionCatalog { paths({ open }), open, recent });
    registry = harness.makeRegistry();
    EXPECT_EQ(sessionIDs(*registry), paths({ open }));
    EXPECT_EQ(registry->recentProjectPaths(), QStringList(recent.begin(), recent.end()));
}

TEST_F(RestoreTest, SessionsSelectionAndStatesSurviveARestart)
{
    const QString a = harness.makeProject(u"a"_s);
    const QString b = harness.makeProject(u"b"_s);
    const QString c = harness.makeProject(u"c"_s);
    registry = harness.makeRegistry();
    registry->openProject(QUrl::fromLocalFile(a));
    const std::optional<ProjectSession> second = registry->openProject(QUrl::fromLocalFile(b));
    const std::optional<ProjectSession> third = registry->openProject(QUrl::fromLocalFile(c));
    ASSERT_TRUE(second && third);
    // No save is called here, so the value 250 can reach the next registry only if changing the
    // field or tearing down the registry stores it.
    second->store->setStateField(&PersistedWorkspace::iterations, qint64(250));
    registry->close(*third);
    registry->select(*second);
    registry.reset();

    registry = harness.restart();
    EXPECT_EQ(sessionIDs(*registry), paths({ a, b }));
    EXPECT_EQ(registry->selectedSessionID(), b);
    // The order is that of opening, latest first: closing c leaves it in the list, and selecting b
    // afterwards does not move b to the front.
    EXPECT_EQ(registry->recentProjectPaths(), (QStringList { c, b, a }));
    EXPECT_EQ(registry->closedProjectPaths(), QStringList { c });
    EXPECT_EQ(registry->selectedSession()->store->state().iterations, 250);
    // Reopening the closed project restores its last saved state.
    ASSERT_TRUE(registry->openProject(QUrl::fromLocalFile(c)));
    EXPECT_EQ(registry->selectedSession()->store->state().projectPath, c);
}

// A catalog the registry cannot read (another program holds the file) is not "no catalog":
// nothing is reopened, the welcome page says why, and the list is never written over.
TEST_F(RestoreTest, ACatalogThatCannotBeReadRestoresNothingSaysSoAndIsNeverWrittenOver)
{
    const QString a = harness.makeProject(u"a"_s);
    const QString b = harness.makeProject(u"b"_s);
    const QString c = harness.makeProject(u"c"_s);
    registry = harness.makeRegistry();
    registry->openProject(QUrl::fromLocalFile(a));
    registry->openProject(QUrl::fromLocalFile(b));
    registry.reset();
    // Taken while the file is still readable, as the reference for the comparison made after the
    // lock is released.
    const std::optional<ProjectSessionCatalog> before = harness.storedCatalog();
    ASSERT_TRUE(before);
    const QString file = harness.defaults->filePath();
    // Lets go of the harness's store before the lock is taken, so that the test's own connection
    // does not compete for the file.
    harness.defaults.reset();

    test::DefaultsFileLock lock(file);
    ASSERT_TRUE(lock.isHeld());
    // Built only once the lock is held, so the registry's first attempt to read the catalog meets
    // a locked file.
    harness.defaults = std::make_shared<DefaultsStore>(file, std::chrono::milliseconds(50));
    registry = harness.makeRegistry();
    EXPECT_TRUE(registry->sessions().empty());
    const WorkspaceNotice &notice = registry->welcomeStore()->notice();
    EXPECT_EQ(notice.kind, WorkspaceNoticeKind::warning);
    EXPECT_EQ(notice.title, u"Open projects not restored"_s);
    EXPECT_TRUE(notice.message.contains(u"locked"_s)) << notice.message.toStdString();

    // The file becomes readable again; a project opened now still leaves the unread list alone.
    ASSERT_TRUE(lock.release());
    ASSERT_TRUE(registry->openProject(QUrl::fromLocalFile(c)));
    EXPECT_EQ(harness.storedCatalog(), before);

    registry.reset();
    registry = harness.restart();
    // Project c was open in the previous registry but is absent here, because that registry left
    // the stored list as it was.
    EXPECT_EQ(sessionIDs(*registry), paths({ a, b }));
}

TEST_F(RestoreTest, AnOperationThatWasRunningIsRestoredAsInterrupted)
{
    const QString project = harness.makeProject(u"busy"_s);
    PersistedWorkspace state = stateOf(project, 100);
    OperationProgress progress;
    progress.operation = WorkspaceOperation::training;
    progress.phase = u"Training"_s;
    // The state is stored as if the application had ended in the middle of training: the operation
    // is still active, though no engine is working on it.
    progress.status = OperationProgressStatus::active;
    progress.startedAt = QDateTime::currentDateTimeUtc();
    progress.lastUpdatedAt = progress.startedAt;
    state.operationProgress = progress;
    ASSERT_TRUE(projectRepository(project).save(state));
    storeCatalog(ProjectSessionCatalog { paths({ project }), project, std::nullopt });
    registry = harness.makeRegistry();
    const std::shared_ptr<WorkspaceStore> store = registry->selectedSession()->store;
    // Restoring turns the active status into interrupted, while the execution starts idle, so the
    // old operation does not keep the workspace busy.
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::interrupted);
    EXPECT_EQ(store->notice().title, u"Operation interrupted"_s);
    EXPECT_TRUE(store->execution().isIdle());
}

} // namespace
} // namespace parvel::projects_test
