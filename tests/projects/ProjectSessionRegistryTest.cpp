/*
 * Drives a project session registry through opening, closing, selecting, creating and reconciling,
 * with scripted engines, queued folder answers and a defaults store from the harness. A change is
 * judged by the registry's own lists and selection, by the notice on the affected store and by the
 * catalog written to the defaults. Engine work finishes later than the call that starts it, so
 * tests wait for it, and some hold a reply behind a gate to look at the state in between. A second
 * registry on the same harness stands for a restart, because the defaults outlive the first.
 */
#include "ProjectsTestSupport.h"
#include "model/UserDefaultsWorkspaceRepository.h"
#include "projects/ProjectSessionRegistry.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::projects_test {
namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { registry = harness.makeRegistry(); }

    // A refusal is recorded as a failure and an empty session is returned, because the ASSERT
    // macros cannot be used in a function that returns a value.
    ProjectSession open(const QString &path)
    {
        std::optional<ProjectSession> session = registry->openProject(QUrl::fromLocalFile(path));
        EXPECT_TRUE(session) << path.toStdString();
        return session.value_or(ProjectSession {});
    }

    // Projects p0, p1, ... opened in that order.
    std::vector<ProjectSession> openProjects(int count)
    {
        // The index in the result equals the number in the folder name, which the case tables rely
        // on. The project opened last is left selected.
        std::vector<ProjectSession> sessions;
        for (int i = 0; i < count; ++i)
            sessions.push_back(open(harness.makeProject(u"p"_s + QString::number(i))));
        return sessions;
    }

    // Reads through a repository of its own, so it sees what reached the defaults and not what a
    // store holds in memory. A failed read and a missing value both become a default workspace, so
    // tests look for values that differ from the defaults.
    PersistedWorkspace storedState(const QString &path) const
    {
        return UserDefaultsWorkspaceRepository(harness.defaults,
            ProjectSessionRegistry::stateKey(QUrl::fromLocalFile(path)))
            .load()
            .value_or(std::nullopt)
            .value_or(PersistedWorkspace {});
    }

    // Declared before the registry so that it is destroyed after it.
    RegistryHarness harness;
    std::unique_ptr<ProjectSessionRegistry> registry;
};

// ---- Opening ----------------------------------------------------------------------------------

TEST_F(RegistryTest, OneFolderInThreeSpellingsIsOneSession)
{
    const QString project = harness.makeProject(u"alpha"_s);
    // The link points at the root itself, so via-link/alpha and alpha are the same folder.
    ASSERT_TRUE(QFile::link(harness.root(), harness.root() + u"/via-link"_s));
    const ProjectSession first = open(project);
    EXPECT_EQ(first.id, project);
    EXPECT_EQ(first.store->notice().title, u"Project opened"_s);
    EXPECT_EQ(first.store->notice().message,
        u"Opened alpha. Other open projects remain available."_s);

    const QStringList spellings { harness.root() + u"/via-link/alpha"_s, project + u"/."_s,
        project + u"/../alpha"_s };
    for (const QString &spelling : spellings) {
        const ProjectSession again = open(spelling);
        EXPECT_EQ(again.id, project) << spelling.toStdString();
        // The same store must be handed out again; a second store for the folder would keep a
        // separate state under the same key.
        EXPECT_EQ(again.store, first.store);
        EXPECT_EQ(first.store->notice().title, u"Project selected"_s);
        EXPECT_EQ(first.store->notice().message, u"Switched to alpha."_s);
    }
    EXPECT_EQ(registry->sessions().size(), 1u);
    EXPECT_EQ(registry->recentProjectPaths(), QStringList { project });
    // The welcome store's engine and the project's; nothing was opened twice.
    EXPECT_EQ(harness.farm.engines.size(), 2u);
}

TEST_F(RegistryTest, OpeningSelectsRemembersWritesTheCatalogAndReconciles)
{
    const QString a = harness.makeProject(u"a"_s);
    // The manifest of b is requested as a folder, so opening must not insist on a regular file.
    const QString b = harness.makeProject(u"b"_s, /*manifestAsFolder=*/true);
    open(a);
    const ProjectSession second = open(b);
    EXPECT_EQ(registry->selectedSessionID(), b);
    EXPECT_EQ(registry->activeWorkspace(), second.store);
    EXPECT_EQ(second.store->state().projectPath, b);
    EXPECT_EQ(registry->recentProjectPaths(), (QStringList { b, a }));
    // Open projects are stored in the order of opening, recent ones newest first, so the same two
    // paths appear in opposite orders.
    EXPECT_EQ(harness.storedCatalog(),
        (ProjectSessionCatalog { paths({ a, b }), b, paths({ b, a }) }));
    // One validation for each opened project. They run after openProject has returned, hence the
    // wait.
    ASSERT_TRUE(waitFor([&] { return harness.farm.operations().count(u"project.validate"_s) == 2; }));
    // The engine of b was made last, so back() is the one that validated it.
    const FakeEngineServing::Request *validate
        = harness.farm.engines.back()->lastRequest(u"project.validate"_s);
    ASSERT_TRUE(validate);
    EXPECT_EQ(validate->params.at(u"manifest"_s), JSONValue(b + u"/quorvane.yaml"_s));
}

TEST_F(RegistryTest, FolderWithoutManifestIsRefusedOnTheActiveWorkspace)
{
    const QString plain = harness.makeFolder(u"plain"_s);
    // With no session open, the welcome store is the active workspace and receives the warning.
    EXPECT_FALSE(registry->openProject(QUrl::fromLocalFile(plain)));
    EXPECT_EQ(registry->welcomeStore()->notice().kind, WorkspaceNoticeKind::warning);
    EXPECT_EQ(registry->welcomeStore()->notice().title, u"Project not opened"_s);
    EXPECT_EQ(registry->welcomeStore()->notice().message,
        u"That folder does not contain quorvane.yaml. Choose the project folder that contains "
        u"the manifest."_s);
    EXPECT_TRUE(registry->sessions().empty());
    EXPECT_TRUE(registry->recentProjectPaths().isEmpty());
}

TEST_F(RegistryTest, OpenProjectWhoseManifestWentIsRefusedAndStaysOpen)
{
    const QString a = harness.makeProject(u"a"_s);
    const QString b = harness.makeProject(u"b"_s);
    const ProjectSession first = open(a);
    open(b);
    ASSERT_TRUE(QFile::remove(a + u"/quorvane.yaml"_s));
    // The manifest is looked for again even though the project is already open. The refusal is
    // shown on b, which is active, and neither the selection nor the notice of a changes.
    EXPECT_FALSE(registry->openProject(QUrl::fromLocalFile(a)));
    EXPECT_EQ(registry->selectedSessionID(), b);
    EXPECT_EQ(registry->activeWorkspace()->notice().title, u"Project not opened"_s);
    EXPECT_EQ(sessionIDs(*registry), paths({ a, b }));
    EXPECT_EQ(first.store->notice().title, u"Project opened"_s);
}

TEST_F(RegistryTest, ChooseProjectAsksForAFolderAndClosesTheRecentSheetOnSuccess)
{
    const QString project = harness.makeProject(u"chosen"_s);
    registry->setPresentRecentProjects(true);
    // Each call to chooseProject takes one answer. The first is a cancelled dialog and the second
    // a folder without a manifest; neither may close the sheet.
    harness.picker->queueAnswer(std::nullopt);
    registry->chooseProject();
    harness.picker->queueAnswer(QUrl::fromLocalFile(harness.makeFolder(u"plain"_s)));
    registry->chooseProject();
    EXPECT_TRUE(registry->presentRecentProjects());
    EXPECT_TRUE(registry->sessions().empty());

    harness.picker->queueAnswer(QUrl::fromLocalFile(project));
    registry->chooseProject();
    EXPECT_FALSE(registry->presentRecentProjects());
    EXPECT_EQ(sessionIDs(*registry), paths({ project }));
    ASSERT_EQ(harness.picker->requests().size(), 3u);
    EXPECT_EQ(harness.picker->requests().front().prompt, u"Open Project"_s);
    EXPECT_TRUE(harness.picker->requests().front().folder);
}

TEST_F(RegistryTest, LeavingAProjectDropsItsSideRequests)
{
    const ProjectSession a = open(harness.makeProject(u"a"_s));
    const ProjectSession b = open(harness.makeProject(u"b"_s));
    // Opening b selected it, so a has to be selected again before it can be left.
    registry->select(a);
    a.store->setDatasetPreviewRequest(QUuid::createUuid());
    a.store->setComparisonExampleRequest(QUuid::createUuid());
    a.store->setPreviewingDataset(true);
    // Setting the id directly must clean up the project being left and write the catalog, just as
    // other ways of changing the selection do.
    registry->setSelectedSessionID(b.id);
    EXPECT_FALSE(a.store->datasetPreviewRequest());
    EXPECT_FALSE(a.store->comparisonExampleRequest());
    EXPECT_FALSE(a.store->isPreviewingDataset());
    EXPECT_EQ(harness.storedCatalog()->selectedProjectPath, b.id);
}

// ---- Closing ----------------------------------------------------------------------------------

struct CloseCase {
    std::string name;
    int open; // sessions p0..p(n-1)
    int selected;
    int closed;
    // An index in the original opening order, not in the shortened list. Empty when no session
    // remains.
    std::optional<int> selectedAfter;
};

class CloseSelectionTest : public RegistryTest, public ::testing::WithParamInterface<CloseCase> { };

TEST_P(CloseSelectionTest, SelectionMovesOnlyWhenTheSelectedSessionCloses)
{
    const CloseCase &c = GetParam();
    const std::vector<ProjectSession> sessions = openProjects(c.open);
    // Opening leaves the last project selected, so each case sets its own starting point.
    registry->select(sessions[std::size_t(c.selected)]);
    registry->close(sessions[std::size_t(c.closed)]);

    const QString closedID = sessions[std::size_t(c.closed)].id;
    EXPECT_EQ(registry->sessions().size(), std::size_t(c.open - 1));
    EXPECT_EQ(registry->selectedSessionID(),
        c.selectedAfter ? std::optional(sessions[std::size_t(*c.selectedAfter)].id)
                        : std::nullopt);
    // Closing puts the project at the front of the recent list, whatever order opening had left.
    EXPECT_EQ(registry->recentProjectPaths().front(), closedID);
    // The other projects are recent too, but they are still open and so do not count as closed.
    EXPECT_EQ(registry->closedProjectPaths(), QStringList { closedID });
    EXPECT_TRUE(sessions[std::size_t(c.closed)].store->isClosed());
    const std::optional<ProjectSessionCatalog> catalog = harness.storedCatalog();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->openProjectPaths.size(), std::size_t(c.open - 1));
    EXPECT_EQ(catalog->selectedProjectPath, registry->selectedSessionID());
}

// Closing p1 of p0, p1, p2 leaves p2 at the freed position 1, so p2 is selected. Closing p2 frees
// position 2, which no longer exists, so the new last one, p1, is taken.
INSTANTIATE_TEST_SUITE_P(Cases, CloseSelectionTest,
    ::testing::Values(CloseCase { "SelectedMiddleSelectsItsRightNeighbour", 3, 1, 1, 2 },
        CloseCase { "SelectedLastSelectsTheNewLast", 3, 2, 2, 1 },
        CloseCase { "OnlySessionLeavesNothingSelected", 1, 0, 0, std::nullopt },
        CloseCase { "UnselectedLeavesTheSelection", 3, 0, 2, 0 }),
    CaseName());

TEST_F(RegistryTest, WorkingProjectIsNotClosedAndIsShown)
{
    const ProjectSession training = open(harness.makeProject(u"training"_s));
    open(harness.makeProject(u"other"_s));
    // The busy state is set by hand. The other project is selected at this point, so the refusal
    // has to switch to the working one for its warning to be seen.
    training.store->setExecution(WorkspaceExecution::running(WorkspaceOperation::training));
    registry->close(training);
    EXPECT_EQ(registry->sessions().size(), 2u);
    EXPECT_EQ(registry->selectedSessionID(), training.id);
    EXPECT_FALSE(training.store->isClosed());
    EXPECT_EQ(training.store->notice().kind, WorkspaceNoticeKind::warning);
    EXPECT_EQ(training.store->notice().title, u"Project is still working"_s);
    EXPECT_EQ(training.store->notice().message,
        u"Switch projects and let training finish, or cancel it before closing this project."_s);
}

TEST_F(RegistryTest, ClosingASessionThatIsNotOpenChangesNothingEvenWhenItsStoreIsBusy)
{
    const ProjectSession gone = open(harness.makeProject(u"gone"_s));
    const ProjectSession kept = open(harness.makeProject(u"kept"_s));
    registry->close(gone);
    ASSERT_EQ(registry->selectedSessionID(), kept.id);
    // A busy store would normally lead to the warning and the switch of selection. The registry
    // must therefore find out that the session is not open before it looks at the store's
    // execution.
    gone.store->setExecution(WorkspaceExecution::running(WorkspaceOperation::baseline));
    const WorkspaceNotice before = gone.store->notice();
    registry->close(gone);
    // Selecting it would name a session that is no longer open.
    EXPECT_EQ(registry->selectedSessionID(), kept.id);
    EXPECT_EQ(gone.store->notice(), before);
    EXPECT_EQ(sessionIDs(*registry), paths({ kept.id }));
}

// A reconciliation still waiting when its project closes must not write over the state of the
// session that reopened the folder.
TEST_F(RegistryTest, ClosedStoreWithAPendingReconciliationNeverWritesAgain)
{
    const QString project = harness.makeProject(u"race"_s);
    auto held = std::make_shared<FakeEngineGate>();
    // The hook runs for each engine as it is made. The welcome engine already exists, so only the
    // engine of the first session gets the held reply.
    harness.farm.prepare = [held](FakeEngineServing &engine) {
        // The value 99 serves as a marker: it would turn up as the token limit if the closed store
        // still took in this reply.
        FakeEngineServing::Reply reply = FakeEngineServing::success(JSONValue(JSONValue::Object {
            { u"model_identity"_s, builtInIdentityJSON() },
            { u"training_parameters"_s,
                JSONValue(JSONValue::Object { { u"generation_max_tokens"_s, JSONValue(99) } }) } }));
        reply.gate = held;
        engine.script(u"project.validate"_s, reply);
    };
    const ProjectSession first = open(project);
    // Cleared so that the engine of the reopened session is not held by the same gate.
    harness.farm.prepare = {};
    const std::shared_ptr<FakeEngineServing> firstEngine = harness.farm.engines.back();
    // The close has to happen while a request is out, or there would be no late reply to test.
    ASSERT_TRUE(waitFor([&] { return firstEngine->requestsInFlight() == 1; }));

    registry->close(first);
    EXPECT_EQ(firstEngine->stopCount(), 0); // its request has not returned yet

    const ProjectSession reopened = open(project);
    // Both stores belong to the same folder and thus to the same state key, which is why a late
    // write from the first could damage the second.
    ASSERT_NE(reopened.store, first.store);
    // No request in flight is also true before the first one starts, so the engine must have
    // received an operation as well.
    ASSERT_TRUE(waitFor([&] { return harness.farm.engines.back()->requestsInFlight() == 0
                                  && !harness.farm.engines.back()->operations().isEmpty(); }));
    // This reaches the defaults at once, as the next assertion needs no wait. A late write from
    // the closed store would replace the 321.
    reopened.store->setStateField(&PersistedWorkspace::iterations, qint64(321));
    ASSERT_EQ(storedState(project).iterations, 321);

    held->open();
    ASSERT_TRUE(waitFor([&] { return firstEngine->requestsInFlight() == 0; }));
    // Gives whatever the reply has queued on this thread a chance to run before the stored state
    // is judged.
    QCoreApplication::processEvents();
    // The stop that was put off at closing follows once the request has returned, and it happens
    // exactly once.
    EXPECT_TRUE(waitFor([&] { return firstEngine->stopCount() == 1; }));
    const PersistedWorkspace stored = storedState(project);
    EXPECT_EQ(stored.iterations, 321);
    // The whole state is compared, so a stray write to a field other than iterations would show
    // too.
    EXPECT_EQ(stored, reopened.store->state());
    // The closed store took nothing from the late reply and asked for nothing more.
    EXPECT_NE(first.store->state().generationTokenLimit, std::optional<qint64>(99));
    EXPECT_EQ(firstEngine->operations(), (QStringList { u"handshake"_s, u"project.validate"_s }));
}

TEST_F(RegistryTest, ClosedStoreStopsAnIdleEngineAtOnceAndStartsNoOther)
{
    const ProjectSession session = open(harness.makeProject(u"quiet"_s));
    const std::shared_ptr<FakeEngineServing> engine = harness.farm.engines.back();
    ASSERT_TRUE(waitFor([&] { return engine->requestsInFlight() == 0; }));
    registry->close(session);
    // There is no wait here: with nothing in flight, close() itself stops the engine before it
    // returns.
    EXPECT_EQ(engine->stopCount(), 1);
    // A closed store still accepts the change in memory but must not pass it on to the defaults.
    session.store->setStateField(&PersistedWorkspace::iterations, qint64(55));
    EXPECT_NE(storedState(session.id).iterations, 55);
    // Reconciling a closed store has to finish rather than hang, and the unchanged factory count
    // shows that it asked for no new engine.
    ASSERT_TRUE(finish(session.store->reconcileProjectModel()));
    EXPECT_EQ(engine->factoryCalls(), 1);
}

// ---- Moving the selection ----------------------------------------------------------------------

struct AdjacentCase {
    std::string name;
    int open;
    int selected;
    int offset;
    int selectedAfter;
};

class AdjacentTest : public RegistryTest, public ::testing::WithParamInterface<AdjacentCase> { };

TEST_P(AdjacentTest, WrapsAroundTheEnds)
{
    const AdjacentCase &c = GetParam();
    const std::vector<ProjectSession> sessions = openProjects(c.open);
    registry->select(sessions[std::size_t(c.selected)]);
    registry->selectAdjacentProject(c.offset);
    EXPECT_EQ(registry->selectedSessionID(), sessions[std::size_t(c.selectedAfter)].id);
}

// With three sessions, 2 + 1 wraps to 0 and 0 - 1 wraps to 2. In C++ -1 % 3 is -1, so a bare
// remainder would not do for the step backwards. A single session wraps onto itself.
INSTANTIATE_TEST_SUITE_P(Cases, AdjacentTest,
    ::testing::Values(AdjacentCase { "NextFromLastIsFirst", 3, 2, 1, 0 },
        AdjacentCase { "PreviousFromFirstIsLast", 3, 0, -1, 2 },
        AdjacentCase { "NextFromMiddle", 3, 1, 1, 2 },
        AdjacentCase { "SingleSessionStays", 1, 0, 1, 0 }),
    CaseName());

TEST_F(RegistryTest, AdjacentSelectionNeedsASelectedOpenSession)
{
    open(harness.makeProject(u"a"_s));
    open(harness.makeProject(u"b"_s));
    // An id without an open session is accepted as the selection. It has no position to step from,
    // so the move must leave it as it is.
    registry->setSelectedSessionID(u"/not/open"_s);
    registry->selectAdjacentProject(1);
    EXPECT_EQ(registry->selectedSessionID(), u"/not/open"_s);
}

// ---- Creating ---------------------------------------------------------------------------------

TEST_F(RegistryTest, CreationRefusals)
{
    const QUrl parent = QUrl::fromLocalFile(harness.root());
    // No letter or digit is left to form a folder name, so creation ends before anything is looked
    // up on disk.
    registry->createProject(parent, u"!!!"_s);
    EXPECT_EQ(registry->welcomeStore()->notice().title, u"Project not created"_s);
    EXPECT_EQ(registry->welcomeStore()->notice().message,
        u"Use at least one letter or number in the project name."_s);

    // An existing folder is named as normalised, also when reached through a link.
    harness.makeFolder(u"taken"_s);
    ASSERT_TRUE(QFile::link(harness.root(), harness.root() + u"/linked-parent"_s));
    // The name Taken becomes the folder name taken, and the linked parent leads back to the root
    // where that folder exists.
    registry->createProject(QUrl::fromLocalFile(harness.root() + u"/linked-parent"_s), u"Taken"_s);
    EXPECT_EQ(registry->welcomeStore()->notice().message,
        u"A folder named taken already exists. Open it if it is a Quorvane project, or choose "
        u"another name."_s);
    EXPECT_TRUE(registry->sessions().empty());

    const ProjectSession existing = open(harness.makeProject(u"support-bot"_s));
    // Opened second so that support-bot is not selected, which makes the switch back to it
    // visible.
    const ProjectSession other = open(harness.makeProject(u"other"_s));
    // Support Bot becomes support-bot. That folder exists on disk as well, so the check for an
    // open session must come before the check for an existing folder; otherwise the other message
    // would appear.
    registry->createProject(parent, u"Support Bot"_s);
    EXPECT_EQ(registry->selectedSessionID(), existing.id);
    EXPECT_EQ(existing.store->notice().title, u"Project already open"_s);
    EXPECT_EQ(existing.store->notice().message,
        u"support-bot is already available in the project bar."_s);
    EXPECT_EQ(registry->sessions().size(), 2u);
    // All the refusals above are decided in the registry, without asking an engine to create
    // anything.
    EXPECT_FALSE(harness.farm.operations().contains(u"project.init"_s));
    (void)other;
}

TEST_F(RegistryTest, CreatedProjectStartsFreshAndIsRecentOnlyOnceTheEngineConfirms)
{
    const QString target = harness.root() + u"/fresh-start"_s;
    // State left behind by an earlier project at the same path. The 777 would reappear if the new
    // session loaded what is stored under its key.
    PersistedWorkspace old;
    old.projectPath = target;
    old.iterations = 777;
    // The folder does not exist yet, but the missing part of a path is kept when it is normalised,
    // so this key is the one the created project will use.
    ASSERT_TRUE(UserDefaultsWorkspaceRepository(harness.defaults,
        ProjectSessionRegistry::stateKey(QUrl::fromLocalFile(target)))
                    .save(old));

    auto gate = std::make_shared<FakeEngineGate>();
    harness.farm.prepare = [gate](FakeEngineServing &engine) {
        FakeEngineServing::Reply reply = FakeEngineServing::success(JSONValue(JSONValue::Object {}));
        reply.gate = gate;
        engine.script(u"project.init"_s, reply);
    };
    registry->createProject(QUrl::fromLocalFile(harness.root()), u"Fresh Start"_s);
    // The session is there as soon as createProject returns, before the engine has answered.
    ASSERT_EQ(registry->sessions().size(), 1u);
    const ProjectSession created = registry->sessions().front();
    EXPECT_EQ(created.id, target);
    EXPECT_EQ(registry->selectedSessionID(), target);
    EXPECT_EQ(created.store->state().iterations, PersistedWorkspace {}.iterations);
    // The open list is written at once; only the recent entry waits for the engine.
    EXPECT_EQ(harness.storedCatalog()->openProjectPaths, paths({ target }));
    // A waiting gate shows that project.init is out and unanswered, so the recent list is checked
    // at a moment when only the confirmation is lacking.
    ASSERT_TRUE(waitFor([&] { return gate->isWaiting(); }));
    EXPECT_TRUE(registry->recentProjectPaths().isEmpty());

    gate->open();
    ASSERT_TRUE(waitFor([&] { return created.store->execution().isIdle(); }));
    EXPECT_EQ(created.store->notice().title, u"Project created"_s);
    EXPECT_EQ(created.store->state().projectPath, target);
    EXPECT_EQ(created.store->readiness(WorkspaceSection::project).status,
        WorkflowStageStatus::complete);
    EXPECT_EQ(registry->recentProjectPaths(), QStringList { target });
    EXPECT_EQ(harness.storedCatalog()->recentProjectPaths, paths({ target }));
    const FakeEngineServing::Request *init
        = harness.farm.engines.back()->lastRequest(u"project.init"_s);
    ASSERT_TRUE(init);
    EXPECT_EQ(init->params.at(u"directory"_s), JSONValue(target));
}

TEST_F(RegistryTest, FailedCreationKeepsTheSessionButNotTheRecentEntry)
{
    // The hook stays on the harness, so engines made after the restart further down fail in the
    // same way.
    harness.farm.prepare = [](FakeEngineServing &engine) {
        engine.scriptFailure(u"project.init"_s,
            EngineClientError::protocolFailure({ u"project.exists"_s, u"Exists."_s, std::nullopt }));
    };
    registry->createProject(QUrl::fromLocalFile(harness.root()), u"Broken"_s);
    ASSERT_EQ(registry->sessions().size(), 1u);
    const ProjectSession created = registry->sessions().front();
    // The failure arrives later than the call, so the notice and state are read only once the
    // store is idle.
    ASSERT_TRUE(waitFor([&] { return created.store->execution().isIdle(); }));
    EXPECT_EQ(created.store->notice().title, u"Project creation failed"_s);
    EXPECT_TRUE(registry->recentProjectPaths().isEmpty());
    // No folder was made, so no stage is done, the project stage included.
    EXPECT_FALSE(created.store->state().projectPath);
    for (const WorkspaceSection section : supportedJourney)
        EXPECT_NE(created.store->readiness(section).status, WorkflowStageStatus::complete)
            << id(section).toStdString();

    // Neither a restart with the session still open nor closing it offers the folder.
    registry.reset();
    // The new registry reads the same defaults. No folder was made at the stored path, so there is
    // no project to bring back.
    registry = harness.makeRegistry();
    EXPECT_TRUE(registry->sessions().empty());
    EXPECT_TRUE(registry->recentProjectPaths().isEmpty());
    // The restart left no session to close, so the failed creation is repeated to reach the second
    // situation.
    registry->createProject(QUrl::fromLocalFile(harness.root()), u"Broken"_s);
    ASSERT_EQ(registry->sessions().size(), 1u);
    const ProjectSession again = registry->sessions().front();
    ASSERT_TRUE(waitFor([&] { return again.store->execution().isIdle(); }));
    // Closing normally puts a project at the front of the recent list. One that was never created
    // has to be left out.
    registry->close(again);
    EXPECT_TRUE(registry->sessions().empty());
    EXPECT_TRUE(registry->recentProjectPaths().isEmpty());
    // The list must be present in the catalog and empty, as it is dereferenced here.
    EXPECT_TRUE(harness.storedCatalog()->recentProjectPaths->empty());
}

// ---- Recent list ------------------------------------------------------------------------------

TEST_F(RegistryTest, RecentListIsMostRecentFirstWithoutDuplicatesAndCappedAtTwelve)
{
    QStringList opened;
    // Prepending builds the expected order directly: r11 first, r0 last.
    for (int i = 0; i < 12; ++i)
        opened.prepend(open(harness.makeProject(u"r"_s + QString::number(i))).id);
    EXPECT_EQ(registry->recentProjectPaths(), opened);

    // Third from the front moves to the front; the length stays.
    open(opened.at(2));
    // The third entry is r9, so the list becomes r9, r11, r10, r8 and so on down to r0, still
    // twelve long.
    QStringList expected = opened;
    expected.move(2, 0);
    EXPECT_EQ(registry->recentProjectPaths(), expected);

    // A thirteenth drops the oldest.
    const QString thirteenth = open(harness.makeProject(u"r12"_s)).id;
    // r12 goes to the front and r0 falls off the end, which keeps the length at twelve.
    expected.prepend(thirteenth);
    expected.removeLast();
    EXPECT_EQ(registry->recentProjectPaths(), expected);
    EXPECT_EQ(registry->recentProjectPaths().size(), 12);
    // Each path in the recent list still has an open session, so none is offered as closed.
    EXPECT_TRUE(registry->closedProjectPaths().isEmpty());
}

TEST_F(RegistryTest, ForgettingAnOpenProjectOnlyDropsTheRecentEntry)
{
    const ProjectSession a = open(harness.makeProject(u"a"_s));
    const ProjectSession b = open(harness.makeProject(u"b"_s));
    registry->forgetRecentProject(a.id);
    EXPECT_EQ(registry->recentProjectPaths(), QStringList { b.id });
    EXPECT_EQ(registry->sessions().size(), 2u);
    EXPECT_EQ(harness.storedCatalog()->recentProjectPaths, paths({ b.id }));
    // Forgetting is not permanent: closing the project enters it again, ahead of b.
    registry->close(a);
    EXPECT_EQ(registry->recentProjectPaths(), (QStringList { a.id, b.id }));
    EXPECT_EQ(registry->closedProjectPaths(), QStringList { a.id });
}

// ---- Reconciling ------------------------------------------------------------------------------

TEST_F(RegistryTest, ReconcileRunStatesWorksThroughTheProjectsOneAfterTheOther)
{
    const QString a = harness.makeProject(u"a"_s);
    const QString b = harness.makeProject(u"b"_s);
    // Written before the second registry is built, as that one takes its sessions from the
    // catalog. The JSON is joined by hand, which works only while the paths contain no quotes or
    // backslashes.
    harness.defaults->setData(UserDefaultsProjectSessionCatalogRepository::defaultKey,
        QByteArray("{\"openProjectPaths\":[\"") + a.toUtf8() + "\",\"" + b.toUtf8() + "\"]}")
        .value();
    auto gate = std::make_shared<FakeEngineGate>();
    // The counter lives in the closure and starts with the second registry: engine 1 is for its
    // welcome store, 2 for project a and 3 for project b.
    harness.farm.prepare = [gate, count = 0](FakeEngineServing &engine) mutable {
        // The first project's validation waits; the welcome store's engine is made first.
        if (++count != 2) {
            scriptQuietValidation(engine);
            return;
        }
        FakeEngineServing::Reply reply = FakeEngineServing::success(JSONValue(JSONValue::Object {
            { u"model_identity"_s, builtInIdentityJSON() } }));
        reply.gate = gate;
        engine.script(u"project.validate"_s, reply);
    };
    // The new registry is complete before the assignment destroys the one made in SetUp.
    registry = harness.makeRegistry();
    ASSERT_EQ(sessionIDs(*registry), paths({ a, b }));
    EXPECT_TRUE(harness.farm.operations().isEmpty()); // nothing runs before the window asks

    // The task is kept so that the test can look at the halfway state and then wait for its end.
    QCoro::Task<> reconciling = registry->reconcileRunStates();
    ASSERT_TRUE(waitFor([&] { return gate->isWaiting(); }));
    // Lets anything already queued run. If the projects were handled side by side, the validation
    // of b would now show up as a second operation.
    QCoreApplication::processEvents();
    // The list of the whole farm leaves out the handshake, which appears only in an engine's own
    // list.
    EXPECT_EQ(harness.farm.operations(), QStringList { u"project.validate"_s });
    gate->open();
    ASSERT_TRUE(finish(std::move(reconciling)));
    // Index 0 is the welcome engine from SetUp, 1 the new welcome engine, 2 belongs to a and 3 to
    // b, which was validated only after the gate opened.
    EXPECT_EQ(harness.farm.engines[3]->operations(),
        (QStringList { u"handshake"_s, u"project.validate"_s }));
}

} // namespace
} // namespace parvel::projects_test
