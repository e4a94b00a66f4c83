// The application ended in the middle of a training: a child copy of this test program hosts
// a registry and its project's store, starts the training and, at a chosen moment, is either
// killed with SIGKILL or quits as the application does. Either way its engine sees its input
// close and settles the run; a fresh registry on the same defaults then restores the project,
// reconciles it, offers what the saved state calls for and resumes the run to its end, with the
// evidence recorded before it untouched. A quit is never worse than a crash.
#include "ProjectsTestSupport.h"
#include "engine/EngineClient.h"
#include "support/BuiltEngineFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::projects_test {
namespace {

constexpr int stepTimeoutMs = 120'000;
const char *const childDefaultsVariable = "PARVEL_KILLED_APP_DEFAULTS";
const char *const childMomentVariable = "PARVEL_KILLED_APP_MOMENT";
const char *const childEndingVariable = "PARVEL_KILLED_APP_ENDING";
// The limit the application gives its engines at quit.
constexpr std::chrono::milliseconds quitSettleLimit { 5000 };

// A registry whose stores talk to the built engine; `client` learns each engine started.
std::unique_ptr<ProjectSessionRegistry> registryWithRealEngine(
    std::shared_ptr<DefaultsStore> defaults, std::shared_ptr<ScriptedWorkspaceFilePicker> picker,
    std::shared_ptr<std::weak_ptr<EngineClient>> client = std::make_shared<std::weak_ptr<EngineClient>>())
{
    ProjectSessionRegistry::StoreEnvironment environment;
    environment.savedModelLookup = noSavedModels();
    return std::make_unique<ProjectSessionRegistry>(std::move(defaults), nullptr,
        std::move(picker), std::make_shared<ScriptedWorkspaceSystemActions>(),
        [client] { return test::builtEngineWorkflow(client); }, environment);
}

QString describe(const WorkspaceStore &store)
{
    return store.notice().title + u": "_s + store.notice().message;
}

// ---- The child ----------------------------------------------------------------------------------

// Whether the moment to die has come, from what the workspace has saved so far.
bool momentReached(const QByteArray &moment, const PersistedWorkspace &state)
{
    const bool trainingRecord = state.operationProgress
        && state.operationProgress->operation == WorkspaceOperation::training
        && state.operationProgress->status == OperationProgressStatus::active;
    if (!trainingRecord || !state.activeRunPath || !state.activeRunState)
        return false;
    const qint64 done = state.operationProgress->completed.value_or(0);
    if (moment == "before-first-checkpoint")
        return *state.activeRunState == u"running" && done < 20;
    if (moment == "mid-run")
        return *state.activeRunState == u"running" && done >= 50;
    if (moment == "during-checkpoint")
        return *state.activeRunState == u"checkpointing";
    return false;
}

// The quit the application makes, timed; its report on the child's standard output.
struct ChildQuit {
    bool started = false;
    bool done = false;
};

QCoro::Task<> quitLikeTheApplication(std::shared_ptr<ChildQuit> quit)
{
    QElapsedTimer clock;
    clock.start();
    const EngineQuitReport report = co_await EngineClient::settleAllForQuit(quitSettleLimit);
    std::fprintf(stdout, "quit-ms %lld closed %zu left %zu\n", static_cast<long long>(clock.elapsed()),
        report.closed.size(), report.leftRunning.size());
    for (const qint64 pid : report.closed)
        std::fprintf(stdout, "closed-pid %lld\n", static_cast<long long>(pid));
    std::fflush(stdout);
    quit->done = true;
}

TEST(KilledApplicationChild, TrainsUntilKilled)
{
    const QByteArray defaultsFile = qgetenv(childDefaultsVariable);
    const QByteArray moment = qgetenv(childMomentVariable);
    const bool quits = qgetenv(childEndingVariable) == "quit";
    if (defaultsFile.isEmpty())
        GTEST_SKIP() << "runs only as the child of ApplicationKilledDuringTraining";

    auto client = std::make_shared<std::weak_ptr<EngineClient>>();
    std::unique_ptr<ProjectSessionRegistry> registry
        = registryWithRealEngine(*DefaultsStore::open(QString::fromUtf8(defaultsFile)),
            std::make_shared<ScriptedWorkspaceFilePicker>(), client);
    const std::optional<ProjectSession> session = registry->selectedSession();
    ASSERT_TRUE(session);
    const std::shared_ptr<WorkspaceStore> store = session->store;
    ASSERT_TRUE(finish(registry->reconcileRunStates(), stepTimeoutMs));
    ASSERT_TRUE(store->canStartTraining()) << describe(*store).toStdString();
    auto quit = std::make_shared<ChildQuit>();

    // The moment is judged by what the workspace has saved, not by what it holds in memory:
    // a write is announced before it is saved, and the engine's next frame (a checkpoint's
    // "running" follows its "checkpointing" within milliseconds) may be handled in the same
    // turn. The child dies inside the handler, so nothing after the saved moment is written.
    // A quit begins inside the handler as well: the engine's next frames are never handled.
    QObject::connect(store.get(), &WorkspaceStore::changed, store.get(), [&] {
        if (quit->started)
            return;
        const WorkspaceLoad saved = store->repository()->load();
        if (!saved || !*saved || !momentReached(moment, **saved))
            return;
        const std::shared_ptr<EngineClient> engine = client->lock();
        const qint64 pid = engine ? engine->processId() : 0;
        std::fprintf(stdout, "engine-pid %lld run-state %s\n", static_cast<long long>(pid),
            qPrintable((*saved)->activeRunState.value_or(QString())));
        std::fflush(stdout);
        if (!quits)
            std::raise(SIGKILL);
        quit->started = true;
        quitLikeTheApplication(quit);
    });
    store->startTraining();
    waitFor([&] { return quit->done || store->execution().isIdle(); }, stepTimeoutMs);
    if (quit->done)
        return; // and the process ends as the application's does, destroying what is left
    FAIL() << "the training ended before the moment came: " << describe(*store).toStdString();
}

// ---- The parent ---------------------------------------------------------------------------------

bool processGone(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // "<pid> (<name>) <state> ..."; an unreaped orphan has finished all the same.
    const QByteArray fields = stat.readAll();
    const qsizetype close = fields.lastIndexOf(')');
    return close < 0 || fields.mid(close + 2, 1) == "Z";
}

enum class Ending { killed, quit };

struct Moment {
    std::string name;
    const char *variable;
    QString savedRunState; // the run state the child had saved when it ended
    Ending ending = Ending::killed;
};

class ApplicationEndedDuringTraining : public ::testing::Test {
protected:
    // Creation, model, dataset and baseline through a registry of its own, closed afterwards.
    void prepareProject()
    {
        std::unique_ptr<ProjectSessionRegistry> registry
            = registryWithRealEngine(harness.defaults, harness.picker);
        registry->createProject(QUrl::fromLocalFile(harness.root()), u"Killed Mid Training"_s);
        const std::shared_ptr<WorkspaceStore> store = registry->activeWorkspace();
        ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }, stepTimeoutMs));
        ASSERT_EQ(store->notice().title, u"Project created"_s) << describe(*store).toStdString();
        project = *store->state().projectPath;

        auto cache = std::make_shared<std::optional<QString>>();
        ASSERT_TRUE(finish(fetchModel(store->workflow(), project, store->selectedIdentity(), cache),
            stepTimeoutMs));
        ASSERT_TRUE(*cache);
        store->setStateField(&PersistedWorkspace::modelCachePath, *cache);

        harness.picker->queueAnswer(
            QUrl::fromLocalFile(QStringLiteral(PARVEL_SOURCE_DIR "/examples/quick-facts")));
        store->chooseDatasetFolder();
        store->inspectData();
        ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }, stepTimeoutMs));
        ASSERT_TRUE(store->state().datasetEvidence) << describe(*store).toStdString();
        store->runBaseline();
        ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }, stepTimeoutMs));
        ASSERT_EQ(store->notice().title, u"Baseline complete"_s) << describe(*store).toStdString();
        beforeTraining = store->state();
    }

    static QCoro::Task<> fetchModel(std::shared_ptr<WorkspaceWorkflowCoordinator> workflow,
        QString folder, ModelIdentity identity, std::shared_ptr<std::optional<QString>> cache)
    {
        JSONValue::Object params {
            { u"source"_s, JSONValue(identity.repository().value_or(QString())) },
            { u"revision"_s, JSONValue(identity.revision().value_or(QString())) },
            { u"destination"_s, JSONValue(folder + u"/.quorvane/models"_s) },
        };
        const EngineResult<EngineResponse> fetched
            = co_await workflow->request(u"model.fetch"_s, std::move(params));
        if (fetched)
            *cache = fetched->result.stringMember(u"cache_path"_s);
    }

    // Creates two more projects beside the prepared one, which stays selected.
    void openTwoMoreProjects()
    {
        std::unique_ptr<ProjectSessionRegistry> registry
            = registryWithRealEngine(harness.defaults, harness.picker);
        for (const QString &name : { u"Second Open"_s, u"Third Open"_s }) {
            registry->createProject(QUrl::fromLocalFile(harness.root()), name);
            const std::shared_ptr<WorkspaceStore> store = registry->activeWorkspace();
            ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }, stepTimeoutMs));
            ASSERT_EQ(store->notice().title, u"Project created"_s) << describe(*store).toStdString();
        }
        const std::vector<ProjectSession> sessions = registry->sessions();
        ASSERT_EQ(sessions.size(), 3u);
        const auto prepared = std::find_if(sessions.begin(), sessions.end(),
            [&](const ProjectSession &open) { return open.id == project; });
        ASSERT_NE(prepared, sessions.end());
        registry->select(*prepared);
    }

    // Runs the child until it ends; its lines name its engine and, after a quit, what the quit
    // did.
    void runChildUntilItEnds(const char *moment, Ending ending)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childDefaultsVariable), harness.defaults->filePath());
        environment.insert(QString::fromLatin1(childMomentVariable), QString::fromLatin1(moment));
        environment.insert(QString::fromLatin1(childEndingVariable),
            ending == Ending::quit ? u"quit"_s : u"kill"_s);
        // A killed child cannot clean up a configuration folder of its own: it uses ours.
        environment.insert(u"PARVEL_TEST_KEEP_CONFIG"_s, u"1"_s);
        environment.insert(u"XDG_CONFIG_HOME"_s, harness.root());
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
            { u"--gtest_filter=KilledApplicationChild.*"_s });
        ASSERT_TRUE(child.waitForFinished(stepTimeoutMs));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        if (ending == Ending::killed) {
            ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
        } else {
            ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
            ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
        }
        const qsizetype at = output.lastIndexOf(u"engine-pid "_s);
        ASSERT_GE(at, 0) << output.toStdString();
        const QStringList words = output.mid(at).split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
        ASSERT_GE(words.size(), 4);
        enginePid = words.at(1).toLongLong();
        killedRunState = words.at(3);
        if (ending == Ending::quit) {
            const QRegularExpressionMatch quit
                = QRegularExpression(u"quit-ms (\\d+) closed (\\d+) left (\\d+)"_s).match(output);
            ASSERT_TRUE(quit.hasMatch()) << output.toStdString();
            quitMs = quit.captured(1).toLongLong();
            enginesLeftRunning = quit.captured(3).toInt();
            QRegularExpressionMatchIterator closed
                = QRegularExpression(u"closed-pid (\\d+)"_s).globalMatch(output);
            while (closed.hasNext())
                closedPids.push_back(closed.next().captured(1).toLongLong());
        }
    }

    // The fresh start after the child ended, up to the reconciled run, resumable.
    void expectRestoredInterruptedRun(const QString &savedRunState);

    RegistryHarness harness;
    QString project;
    PersistedWorkspace beforeTraining;
    qint64 enginePid = 0;
    QString killedRunState;
    qint64 quitMs = -1;
    int enginesLeftRunning = -1;
    std::vector<qint64> closedPids;
};

class ApplicationKilledDuringTraining : public ApplicationEndedDuringTraining,
                                        public ::testing::WithParamInterface<Moment> { };

void ApplicationEndedDuringTraining::expectRestoredInterruptedRun(const QString &savedRunState)
{
    harness.defaults = *DefaultsStore::open(harness.defaults->filePath());
    std::unique_ptr<ProjectSessionRegistry> registry
        = registryWithRealEngine(harness.defaults, harness.picker);
    const std::optional<ProjectSession> session = registry->selectedSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->id, project);
    const std::shared_ptr<WorkspaceStore> store = session->store;
    const PersistedWorkspace &restored = store->state();
    ASSERT_TRUE(restored.operationProgress);
    EXPECT_EQ(restored.operationProgress->operation, WorkspaceOperation::training);
    EXPECT_EQ(restored.operationProgress->status, OperationProgressStatus::interrupted);
    EXPECT_EQ(store->notice().title, u"Operation interrupted"_s);
    ASSERT_TRUE(restored.activeRunPath);
    const QString run = *restored.activeRunPath;
    EXPECT_TRUE(run.startsWith(project + u"/.quorvane/runs/run_"_s));
    // As saved, the run is still under way: recovery is what the workspace offers.
    EXPECT_EQ(restored.activeRunState, savedRunState);
    EXPECT_TRUE(store->canRecoverRun());

    ASSERT_TRUE(finish(registry->reconcileRunStates(), stepTimeoutMs));
    EXPECT_FALSE(store->modelReconciliationIssue()) << describe(*store).toStdString();
    // The engine settled the run when its input closed; it is now resumable as it stands.
    EXPECT_EQ(store->notice().message, u"Restored run state: interrupted."_s)
        << describe(*store).toStdString();
    EXPECT_FALSE(store->canRecoverRun());
    ASSERT_EQ(store->state().activeRunState, u"interrupted"_s) << describe(*store).toStdString();
    ASSERT_TRUE(store->canResumeRun());

    store->resumeRun();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }, stepTimeoutMs));
    // The resumed run is evaluated as a fresh training is.
    ASSERT_EQ(store->notice().title, u"Training complete"_s) << describe(*store).toStdString();
    const PersistedWorkspace &resumed = store->state();
    EXPECT_EQ(resumed.activeRunPath, run);
    EXPECT_EQ(resumed.activeRunState, u"completed"_s);
    EXPECT_TRUE(QFileInfo(run + u"/adapter"_s).isDir());
    EXPECT_EQ(resumed.operationProgress->operation, WorkspaceOperation::resume);
    EXPECT_EQ(resumed.operationProgress->status, OperationProgressStatus::complete);
    ASSERT_TRUE(resumed.candidateEvaluationPath);
    EXPECT_TRUE(QFileInfo(*resumed.candidateEvaluationPath).isFile());
    EXPECT_EQ(resumed.selectedSection, WorkspaceSection::compare);

    // What was recorded before the training is untouched.
    EXPECT_EQ(resumed.datasetRevision, beforeTraining.datasetRevision);
    EXPECT_EQ(resumed.datasetEvidence, beforeTraining.datasetEvidence);
    EXPECT_EQ(resumed.predictionsPath, beforeTraining.predictionsPath);
    EXPECT_EQ(resumed.baselineEvaluationPath, beforeTraining.baselineEvaluationPath);
    EXPECT_EQ(resumed.baselineEvidence, beforeTraining.baselineEvidence);
    EXPECT_EQ(resumed.modelCachePath, beforeTraining.modelCachePath);
    ASSERT_TRUE(beforeTraining.baselineEvaluationPath);
    EXPECT_TRUE(QFileInfo(*beforeTraining.baselineEvaluationPath).isFile());
    ASSERT_TRUE(beforeTraining.predictionsPath);
    EXPECT_TRUE(QFileInfo(*beforeTraining.predictionsPath).isFile());
}

TEST_P(ApplicationKilledDuringTraining, FreshRegistryRestoresReconcilesAndResumesTheRun)
{
    if (!qgetenv(childDefaultsVariable).isEmpty())
        GTEST_SKIP();
    ASSERT_TRUE(QFileInfo(QStringLiteral(PARVEL_ENGINE_PATH)).isExecutable());
    ASSERT_NO_FATAL_FAILURE(prepareProject());
    ASSERT_NO_FATAL_FAILURE(runChildUntilItEnds(GetParam().variable, GetParam().ending));
    EXPECT_EQ(killedRunState, GetParam().savedRunState);
    ASSERT_GT(enginePid, 0);
    if (GetParam().ending == Ending::quit) {
        // Every engine settled within the limit; none had to be left behind.
        EXPECT_EQ(enginesLeftRunning, 0);
        EXPECT_LT(quitMs, quitSettleLimit.count());
    }
    // The engine saves what it has and ends on its own.
    ASSERT_TRUE(waitFor([&] { return processGone(enginePid); }, 30'000))
        << "the engine kept running after its application ended";
    expectRestoredInterruptedRun(GetParam().savedRunState);
}

// Three projects open, one of them training: the quit closes every engine, waits for them all
// together, and the training one is left as after a crash.
TEST_F(ApplicationEndedDuringTraining, QuitWithThreeProjectsOpenSettlesEveryEngine)
{
    if (!qgetenv(childDefaultsVariable).isEmpty())
        GTEST_SKIP();
    ASSERT_NO_FATAL_FAILURE(prepareProject());
    ASSERT_NO_FATAL_FAILURE(openTwoMoreProjects());
    ASSERT_NO_FATAL_FAILURE(runChildUntilItEnds("mid-run", Ending::quit));
    EXPECT_EQ(killedRunState, u"running"_s);
    // Each open project reconciled through an engine of its own.
    EXPECT_GE(closedPids.size(), 3u);
    EXPECT_TRUE(std::find(closedPids.begin(), closedPids.end(), enginePid) != closedPids.end());
    EXPECT_EQ(enginesLeftRunning, 0);
    EXPECT_LT(quitMs, quitSettleLimit.count());
    for (const qint64 pid : closedPids)
        EXPECT_TRUE(processGone(pid)) << "engine " << pid << " outlived the quit";
    expectRestoredInterruptedRun(u"running"_s);
}

INSTANTIATE_TEST_SUITE_P(Moments, ApplicationKilledDuringTraining,
    ::testing::Values(Moment { "BeforeTheFirstCheckpoint", "before-first-checkpoint", u"running"_s },
        Moment { "MidRun", "mid-run", u"running"_s },
        Moment { "DuringACheckpoint", "during-checkpoint", u"checkpointing"_s },
        Moment { "QuitBeforeTheFirstCheckpoint", "before-first-checkpoint", u"running"_s, Ending::quit },
        Moment { "QuitMidRun", "mid-run", u"running"_s, Ending::quit },
        Moment { "QuitDuringACheckpoint", "during-checkpoint", u"checkpointing"_s, Ending::quit }),
    CaseName());

} // namespace
} // namespace parvel::projects_test
