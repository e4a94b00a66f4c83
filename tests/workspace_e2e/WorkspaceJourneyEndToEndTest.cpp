// The whole journey of one workspace against the real engine, on a temporary project with the
// sample dataset.

#include "catalog/SavedModel.h"
#include "engine/EngineClient.h"
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "support/BuiltEngineFiles.h"
#include "support/CountingWorkspaceRepository.h"
#include "support/EventLoopWaiting.h"
#include "support/ScriptedWorkspaceFilePicker.h"
#include "support/ScriptedWorkspaceSystemActions.h"
#include "workspace/WorkspaceStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

// Takes a store and a running engine through a project's life: creation, model fetch, data
// inspection, baseline, training, comparison, example review and export. Long steps are started by
// a call that returns early; the tests then wait until execution is idle and read the notice,
// whose title tells success from failure. prepareThroughBaseline does the shared first half, and a
// test then goes on to export or disturbs one thing, such as a stored split, the engine process or
// the chosen evaluation, and checks the refusal or recovery. Reopening a workspace is played by
// passing a saved state to a second store.
constexpr int stepTimeoutMs = 120'000;

bool waitFor(const std::function<bool()> &condition, int milliseconds = stepTimeoutMs)
{
    return test::waitUntil(condition, milliseconds);
}

// Serves the store methods that return a task. Those that return nothing, such as startTraining,
// are followed by a wait for an idle store instead.
bool finish(QCoro::Task<> task)
{
    return test::finishTask(std::move(task), stepTimeoutMs);
}

// Added to failed checks because the title names the step that failed while the message carries
// the engine's reason.
QString describe(const WorkspaceStore &store)
{
    return store.notice().title % u": "_s % store.notice().message;
}

// Fetches the pinned model from the engine's bundled stand-in hub into the project, as the
// model chooser would before a baseline.
QCoro::Task<> fetchPinnedModel(std::shared_ptr<WorkspaceWorkflowCoordinator> workflow,
    QString project, ModelIdentity identity, std::shared_ptr<std::optional<QString>> cache)
{
    // The coroutine takes its arguments by value, since its frame may outlive the caller's
    // temporaries. An identity without a repository or revision sends an empty string.
    JSONValue::Object params {
        { u"source"_s, JSONValue(identity.repository().value_or(QString())) },
        { u"revision"_s, JSONValue(identity.revision().value_or(QString())) },
        { u"destination"_s, JSONValue(project % u"/.quorvane/models"_s) },
    };
    const EngineResult<EngineResponse> fetched
        = co_await workflow->request(u"model.fetch"_s, std::move(params));
    // The task itself returns nothing, so the path travels through the shared optional. After a
    // failed request that stays empty, and the caller's check of it ends the test.
    if (fetched)
        *cache = fetched->result.stringMember(u"cache_path"_s);
}

// The fixture holds no store: tests make their own with makeStore, and two of them make a second
// one to play a restart.
class JourneyEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QFileInfo(QStringLiteral(PARVEL_ENGINE_PATH)).isExecutable());
        // The sample folder belongs to the source tree and is only read; the test that edits a
        // split edits the project's stored copy.
        dataset = QStringLiteral(PARVEL_SOURCE_DIR "/examples/quick-facts");
        ASSERT_TRUE(QFileInfo::exists(dataset % u"/train.jsonl"_s));
    }

    // A store with a connection of its own to a fresh engine process.
    std::shared_ptr<WorkspaceStore> makeStore(
        std::optional<PersistedWorkspace> stored, std::optional<QUrl> projectURL)
    {
        // A second call replaces the repository, and with it the saved state of the first store. A
        // test that reopens a workspace must copy stored() out beforehand.
        repository = std::make_shared<CountingWorkspaceRepository>(std::move(stored));
        return WorkspaceStore::create(repository, std::move(projectURL), picker, actions,
            test::builtEngineWorkflow(client), quint64(16) << 30,
            [](const ModelIdentity &) { return std::optional<SavedModel>(); });
    }

    // Creation, model folder, dataset inspection and baseline: what training builds on.
    void prepareThroughBaseline(const std::shared_ptr<WorkspaceStore> &store)
    {
        // Filled by the callback during the wait below; if it is still empty once the store is
        // idle, creation failed and the notice says why.
        std::optional<QUrl> created;
        store->createProject(QUrl::fromLocalFile(QDir(root.path()).canonicalPath()),
            u"Quick Facts"_s, [&created](const QUrl &url) { created = url; });
        ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
        ASSERT_TRUE(created) << describe(*store).toStdString();
        project = *store->state().projectPath;
        // The folder name is derived from the title: "Quick Facts" becomes quick-facts. The
        // canonical path matters here because the paths are compared as text, and a link in the
        // temporary path would make them differ.
        EXPECT_EQ(project, QDir(root.path()).canonicalPath() % u"/quick-facts"_s);
        EXPECT_TRUE(QFileInfo::exists(project % u"/quorvane.yaml"_s));

        auto cache = std::make_shared<std::optional<QString>>();
        ASSERT_TRUE(
            finish(fetchPinnedModel(store->workflow(), project, store->selectedIdentity(), cache)));
        ASSERT_TRUE(*cache);
        // The fetch went straight to the workflow, past the store, so its state has to be told
        // where the model lies before the baseline can use it.
        store->setStateField(&PersistedWorkspace::modelCachePath, *cache);

        // The answer has to be queued before the chooser is opened, since nobody is there to give
        // one. The path is in the state as soon as the call returns, without a wait.
        picker->queueAnswer(QUrl::fromLocalFile(dataset));
        store->chooseDatasetFolder();
        ASSERT_EQ(store->state().datasetFolderPath, dataset);
        ASSERT_TRUE(finish(store->previewDataset()));
        ASSERT_TRUE(store->datasetPreview())
            << store->datasetPreviewError().value_or(QString()).toStdString();
        EXPECT_FALSE(store->datasetPreview()->records.empty());
        // The preview only yields records to look at; the dataset revision and the evidence that
        // later steps build on are checked after this inspection.
        store->inspectData();
        ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
        // An idle store shows only that the operation ended, in success or failure, so the title
        // is checked before any result is read.
        ASSERT_EQ(store->notice().title, u"Data Health complete"_s)
            << describe(*store).toStdString();
        ASSERT_TRUE(store->state().datasetRevision);
        ASSERT_TRUE(store->state().datasetEvidence);
        EXPECT_EQ(store->state().datasetEvidence->splits.size(), 3u);

        ASSERT_TRUE(store->canRunBaseline());
        store->runBaseline();
        ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
        ASSERT_EQ(store->notice().title, u"Baseline complete"_s) << describe(*store).toStdString();
        ASSERT_TRUE(store->state().baselineEvaluationPath);
        // A path in the state could point at nothing, so the file behind it is checked as well.
        EXPECT_TRUE(QFileInfo(*store->state().baselineEvaluationPath).isFile());
        ASSERT_TRUE(store->state().predictionsPath);
        EXPECT_TRUE(QFileInfo(*store->state().predictionsPath).isFile());
    }

    qint64 engineProcessId() const
    {
        // Zero stands for no live client. It must not be passed on to kill, so the caller checks
        // for a positive number first.
        const std::shared_ptr<EngineClient> running = client->lock();
        return running ? running->processId() : 0;
    }

    // The stores are locals of the tests and are gone before the fixture's members, so the folder
    // is not removed under a living store.
    QTemporaryDir root;
    QString dataset;
    QString project;
    std::shared_ptr<CountingWorkspaceRepository> repository;
    // The picker and the system actions are shared by the stores of one test, while makeStore
    // renews the repository.
    std::shared_ptr<ScriptedWorkspaceFilePicker> picker
        = std::make_shared<ScriptedWorkspaceFilePicker>();
    std::shared_ptr<ScriptedWorkspaceSystemActions> actions
        = std::make_shared<ScriptedWorkspaceSystemActions>();
    std::shared_ptr<std::weak_ptr<EngineClient>> client
        = std::make_shared<std::weak_ptr<EngineClient>>();
};

TEST_F(JourneyEndToEnd, CreationThroughExportLeavesEvidenceAndFiles)
{
    auto store = makeStore(std::nullopt, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(prepareThroughBaseline(store));

    ASSERT_TRUE(store->canStartTraining());
    store->startTraining();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    ASSERT_EQ(store->notice().title, u"Training complete"_s) << describe(*store).toStdString();
    // A reference into the store, not a copy, so these checks have to come before the next
    // operation changes the state.
    const PersistedWorkspace &trained = store->state();
    ASSERT_TRUE(trained.activeRunPath);
    EXPECT_TRUE(trained.activeRunPath->startsWith(project % u"/.quorvane/runs/run_"_s));
    EXPECT_EQ(trained.activeRunState, u"completed"_s);
    EXPECT_TRUE(QFileInfo(*trained.activeRunPath % u"/adapter"_s).isDir());
    ASSERT_TRUE(trained.candidateEvaluationPath);
    EXPECT_TRUE(QFileInfo(*trained.candidateEvaluationPath).isFile());
    // Training evaluates its adapter into a file of its own; were the baseline's path reused, the
    // comparison would set a file against itself.
    EXPECT_NE(trained.candidateEvaluationPath, trained.baselineEvaluationPath);
    // Nothing in the test chose this section: a completed training moves the workspace there by
    // itself.
    EXPECT_EQ(trained.selectedSection, WorkspaceSection::compare);

    store->compareResults();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    ASSERT_EQ(store->notice().title, u"Comparison complete"_s) << describe(*store).toStdString();
    ASSERT_TRUE(store->state().comparisonEvidence);
    EXPECT_FALSE(store->state().comparisonEvidence->metrics.empty());
    // The comparison has to rest on the very dataset revision that the workspace now shows.
    EXPECT_EQ(store->state().comparisonEvidence->datasetRevision, store->state().datasetRevision);

    ASSERT_TRUE(store->canReviewExamples());
    // Examples are counted from zero, so this asks for the first one, and the offset checked below
    // has to be 0 as well.
    ASSERT_TRUE(finish(store->reviewComparisonExample(0)));
    ASSERT_TRUE(store->comparisonExample())
        << store->comparisonExampleError().value_or(QString()).toStdString();
    EXPECT_EQ(store->comparisonExample()->offset, 0);
    EXPECT_GT(store->comparisonExample()->total, 0);

    store->exportPackage();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    ASSERT_EQ(store->notice().title, u"Export complete"_s) << describe(*store).toStdString();
    const PersistedWorkspace &exported = store->state();
    ASSERT_TRUE(exported.packagePath);
    EXPECT_TRUE(exported.packagePath->startsWith(project % u"/exports/"_s));
    // The package needs its description, its usage notes and the adapter; a failure names the
    // entry that is absent.
    for (const QString &entry : { u"package.json"_s, u"USAGE.md"_s, u"adapter"_s })
        EXPECT_TRUE(QFileInfo::exists(*exported.packagePath % u'/' % entry)) << entry.toStdString();
    ASSERT_TRUE(exported.exportEvidence);
    EXPECT_EQ(exported.exportEvidence->path, *exported.packagePath);
    EXPECT_EQ(exported.exportEvidence->datasetRevision, *exported.datasetRevision);
    EXPECT_EQ(exported.operationProgress->status, OperationProgressStatus::complete);

    // What was saved last is what the workspace shows.
    ASSERT_TRUE(repository->stored());
    EXPECT_EQ(*repository->stored(), store->state());
}

TEST_F(JourneyEndToEnd, AProjectWhoseFolderLinksElsewhereIsRefusedInTheEnginesWords)
{
    auto store = makeStore(std::nullopt, std::nullopt);
    std::optional<QUrl> created;
    store->createProject(QUrl::fromLocalFile(QDir(root.path()).canonicalPath()), u"Received"_s,
        [&created](const QUrl &url) { created = url; });
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    ASSERT_TRUE(created) << describe(*store).toStdString();
    project = *store->state().projectPath;
    // As a project received from someone else may hold it: its dataset folder is a link.
    const QString elsewhere = root.filePath(u"elsewhere"_s);
    // The link's target has to exist, so that the refusal is about the link itself and not about a
    // folder that cannot be found.
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // QFile::link does not replace an existing entry, so the project's own folder has to go first.
    ASSERT_TRUE(QDir(project % u"/.quorvane/datasets"_s).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, project % u"/.quorvane/datasets"_s));
    const QString sentence = u"The project's folder .quorvane/datasets is a link to another "
                             u"place, so the engine does not work in it."_s;

    picker->queueAnswer(QUrl::fromLocalFile(dataset));
    store->chooseDatasetFolder();
    // The dataset can still be chosen, since that only sets a path. The linked folder matters once
    // the inspection has to store its copy there.
    store->inspectData();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::error);
    EXPECT_TRUE(store->notice().title.endsWith(u" failed"_s)) << describe(*store).toStdString();
    // The sentence has to come first and the bracketed code may follow, so the user reads the
    // reason before the identifier.
    EXPECT_TRUE(store->notice().message.startsWith(sentence)) << describe(*store).toStdString();
    EXPECT_TRUE(store->notice().message.contains(u"[project.link_refused]"_s));
    EXPECT_FALSE(store->state().datasetRevision);
    // Nothing was written through the link, so the refusal came before any file was stored, not
    // after a partial copy.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    // Opening it again says the same before anything else is tried.
    const PersistedWorkspace saved = *repository->stored();
    // The first store is released before the second opens the same project. Its saved state was
    // copied above, because makeStore is about to replace the repository.
    store.reset();
    auto reopened = makeStore(saved, QUrl::fromLocalFile(project));
    // Restoring the model is enough to meet the refusal; neither the dataset nor a run has been
    // touched by this store.
    ASSERT_TRUE(finish(reopened->reconcileProjectModel()));
    EXPECT_EQ(reopened->notice().title, u"Model restoration failed"_s)
        << describe(*reopened).toStdString();
    EXPECT_TRUE(reopened->notice().message.startsWith(sentence))
        << describe(*reopened).toStdString();
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(JourneyEndToEnd, AStoredSplitChangedByHandStopsTrainingWithTheEnginesAdvice)
{
    auto store = makeStore(std::nullopt, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(prepareThroughBaseline(store));
    // A copy, because the baseline path is compared with it after the failed training.
    const PersistedWorkspace before = store->state();
    // Stored splits lie in a folder named after their dataset revision. The edit changes the
    // content under an unchanged name, which is what the engine has to notice.
    const QString split
        = project % u"/.quorvane/datasets/"_s % *before.datasetRevision % u"/test.jsonl"_s;
    QFile file(split);
    ASSERT_TRUE(file.open(QIODevice::Append));
    const QByteArray added = "{\"prompt\":\"added by hand\",\"answer\":\"x\"}\n";
    // The whole line must be written and the file closed before training starts, or the engine
    // could read the split unchanged.
    ASSERT_EQ(file.write(added), added.size());
    file.close();

    store->startTraining();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    EXPECT_EQ(store->notice().title, u"Training failed"_s);
    EXPECT_TRUE(store->notice().message.contains(
        u"(test.jsonl was changed). Inspect the dataset again. [dataset.revision_changed]"_s))
        << store->notice().message.toStdString();
    // The refusal comes before a run is recorded, so there is nothing to recover or resume
    // afterwards.
    EXPECT_FALSE(store->state().activeRunPath);
    // The earlier baseline stays in the state; a refused training does not discard it.
    EXPECT_EQ(store->state().baselineEvaluationPath, before.baselineEvaluationPath);
}

TEST_F(JourneyEndToEnd, EngineKilledDuringTrainingIsRecoveredAndResumed)
{
    auto store = makeStore(std::nullopt, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(prepareThroughBaseline(store));

    store->startTraining();
    // Well into the run, past a checkpoint.
    ASSERT_TRUE(waitFor([&] {
        const std::optional<OperationProgress> &progress = store->state().operationProgress;
        return progress && progress->unit == u"iterations"_s
            && progress->completed.value_or(0) >= 50;
    })) << describe(*store).toStdString();
    ASSERT_TRUE(store->state().activeRunPath);
    // Copied out now, because the run has to keep this path through the kill, the reopening and
    // the resume.
    const QString run = *store->state().activeRunPath;
    // The state as saved at this moment, as if the application went down with its engine.
    const PersistedWorkspace savedMidRun = *repository->stored();
    // The copy has to be taken before the kill: the first store goes on to record the
    // interruption, and the second store would then not meet a state still marked active.
    ASSERT_EQ(savedMidRun.operationProgress->status, OperationProgressStatus::active);

    const qint64 pid = engineProcessId();
    // kill with 0 would signal the test's own process group, so a client that is already gone has
    // to end the test here.
    ASSERT_GT(pid, 0);
    // SIGKILL cannot be caught, so the engine has no chance to close the run or write a last
    // state.
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    // The store that was watching notices the loss of its engine by itself and keeps the run's
    // path.
    EXPECT_EQ(store->notice().title, u"Training interrupted"_s) << describe(*store).toStdString();
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::interrupted);
    EXPECT_EQ(store->state().activeRunPath, run);
    store.reset();

    // The second store is given the state from before the kill, in which training is still active,
    // as an application that went down would have left it.
    auto reopened = makeStore(savedMidRun, QUrl::fromLocalFile(project));
    // The change from active to interrupted is made while the store is created; no task has been
    // finished and no wait has passed in between.
    EXPECT_EQ(reopened->state().operationProgress->status, OperationProgressStatus::interrupted);
    EXPECT_EQ(reopened->state().operationProgress->phase, u"Interrupted when the app closed"_s);
    EXPECT_EQ(reopened->notice().title, u"Operation interrupted"_s);

    // The model is restored first and the run is looked at next; resuming later needs both.
    ASSERT_TRUE(finish(reopened->reconcileProjectModel()));
    EXPECT_FALSE(reopened->modelReconciliationIssue()) << describe(*reopened).toStdString();
    EXPECT_TRUE(reopened->state().modelCachePath);
    ASSERT_TRUE(finish(reopened->reconcileRunState()));
    ASSERT_EQ(reopened->notice().title, u"Run needs recovery"_s)
        << describe(*reopened).toStdString();
    // A run that was cut off is offered for recovery and not for a plain retry of the last
    // operation.
    ASSERT_TRUE(reopened->canRecoverRun());
    EXPECT_FALSE(reopened->canRetryLastOperation());

    reopened->recoverRun();
    ASSERT_TRUE(waitFor([&] { return reopened->execution().isIdle(); }));
    ASSERT_EQ(reopened->notice().title, u"Run recovered"_s) << describe(*reopened).toStdString();
    // Recovery does not carry on training. It brings the run's recorded state to interrupted, and
    // from there it can be resumed.
    EXPECT_EQ(reopened->state().activeRunState, u"interrupted"_s);
    ASSERT_TRUE(reopened->canResumeRun());

    reopened->resumeRun();
    ASSERT_TRUE(waitFor([&] { return reopened->execution().isIdle(); }));
    // The resumed run is evaluated as a fresh training would be, and leads on to Compare.
    ASSERT_EQ(reopened->notice().title, u"Training complete"_s)
        << describe(*reopened).toStdString();
    const PersistedWorkspace &resumed = reopened->state();
    EXPECT_EQ(resumed.activeRunState, u"completed"_s);
    // The same folder as before the kill: the run was continued, not replaced by a new one.
    EXPECT_EQ(resumed.activeRunPath, run);
    EXPECT_TRUE(QFileInfo(run % u"/adapter"_s).isDir());
    // The title is that of a fresh training, but the recorded operation remains resume, which
    // tells the two apart.
    EXPECT_EQ(resumed.operationProgress->operation, WorkspaceOperation::resume);
    EXPECT_EQ(resumed.operationProgress->status, OperationProgressStatus::complete);
    EXPECT_EQ(resumed.operationProgress->phase, u"Candidate evidence saved"_s);
    EXPECT_EQ(resumed.selectedSection, WorkspaceSection::compare);
    ASSERT_TRUE(resumed.candidateEvaluationPath);
    ASSERT_TRUE(resumed.candidatePredictionsPath);
    EXPECT_TRUE(QFileInfo(*resumed.candidatePredictionsPath).isFile());
    const QJsonObject candidate = test::readJson(*resumed.candidateEvaluationPath);
    // The evaluation names the adapter it measured, so this ties the candidate to the resumed run
    // and not to some earlier result.
    EXPECT_EQ(candidate.value(u"adapter"_s).toString(), run % u"/adapter"_s);
    EXPECT_EQ(reopened->readiness(WorkspaceSection::train).status, WorkflowStageStatus::complete);
    const std::vector<QString> &log = reopened->activity();
    EXPECT_NE(std::ranges::find(log, u"Training completed. Evaluating the trained adapter…"_s),
        log.end());

    reopened->compareResults();
    ASSERT_TRUE(waitFor([&] { return reopened->execution().isIdle(); }));
    ASSERT_EQ(reopened->notice().title, u"Comparison complete"_s)
        << describe(*reopened).toStdString();
    reopened->exportPackage();
    ASSERT_TRUE(waitFor([&] { return reopened->execution().isIdle(); }));
    ASSERT_EQ(reopened->notice().title, u"Export complete"_s) << describe(*reopened).toStdString();
    ASSERT_TRUE(reopened->state().packagePath);
    const QString package = *reopened->state().packagePath;
    // The contents are compared, not just the presence of the file, so the package holds the
    // description of this run's adapter.
    EXPECT_EQ(test::readFile(package % u"/adapter/adapter.json"_s),
        test::readFile(run % u"/adapter/adapter.json"_s));
    // Matching ids show that the package carries the evaluation made after the resume.
    EXPECT_EQ(test::readJson(package % u"/evaluation.json"_s).value(u"evaluation_id"_s),
        candidate.value(u"evaluation_id"_s));
    EXPECT_EQ(*repository->stored(), reopened->state());
}

TEST_F(JourneyEndToEnd, ExportShowsTheRefusalOfAnEvaluationThatIsNotOfTheTrainedAdapter)
{
    auto store = makeStore(std::nullopt, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(prepareThroughBaseline(store));
    store->startTraining();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    ASSERT_EQ(store->notice().title, u"Training complete"_s) << describe(*store).toStdString();
    // Both paths are copied as strings, because choosing another candidate below changes the state
    // they come from.
    const QString baseline = *store->state().baselineEvaluationPath;
    const QString candidate = *store->state().candidateEvaluationPath;
    // The candidate's own file with a rate no evaluation can reach.
    const QString forgedFolder = root.filePath(u"chosen/eval_forged"_s);
    ASSERT_TRUE(QDir().mkpath(forgedFolder));
    // Starting from a genuine evaluation leaves the rate as the only difference, so the later
    // refusal can be about nothing else.
    QJsonObject forged = test::readJson(candidate);
    // QJsonObject hands out values, not references: the changed metrics have to be inserted back,
    // or the forged file would still hold the true rate.
    QJsonObject metrics = forged.value(u"metrics"_s).toObject();
    metrics.insert(u"exact_match"_s, 1.5);
    forged.insert(u"metrics"_s, metrics);
    ASSERT_TRUE(test::writeJson(forgedFolder % u"/evaluation.json"_s, forged));

    // The baseline chosen as the candidate compares, but is no package of the trained adapter.
    picker->queueAnswer(QUrl::fromLocalFile(baseline));
    // The picker's queued answer replaces the candidate that training had set, while the trained
    // run stays as it was.
    store->chooseCandidateEvaluation();
    store->compareResults();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    ASSERT_EQ(store->notice().title, u"Comparison complete"_s) << describe(*store).toStdString();
    store->exportPackage();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::error);
    EXPECT_EQ(store->notice().title, u"Export failed"_s);
    EXPECT_TRUE(store->notice().message.contains(u"[package.evaluation_not_candidate]"_s))
        << describe(*store).toStdString();
    // The message names the folder that holds the refused evaluation, so the user can tell which
    // one was chosen.
    EXPECT_TRUE(store->notice().message.contains(QFileInfo(baseline).dir().dirName()))
        << describe(*store).toStdString();
    // The failed export leaves neither a path nor evidence behind, so the export stage cannot pass
    // for complete.
    EXPECT_FALSE(store->state().packagePath);
    EXPECT_FALSE(store->state().exportEvidence);
    EXPECT_NE(store->readiness(WorkspaceSection::export_).status, WorkflowStageStatus::complete);
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::failed);

    // Metrics out of their range are refused by the comparison already.
    picker->queueAnswer(QUrl::fromLocalFile(forgedFolder % u"/evaluation.json"_s));
    store->chooseCandidateEvaluation();
    store->compareResults();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    EXPECT_EQ(store->notice().title, u"Comparison failed"_s);
    // The file is named together with its folder, which is why the forged copy was put into a
    // recognisable eval_forged.
    EXPECT_TRUE(
        store->notice().message.contains(u"eval_forged/evaluation.json gives exact_match as 1.5"_s))
        << describe(*store).toStdString();
    EXPECT_TRUE(store->notice().message.contains(u"[evaluation.metrics_invalid]"_s));
    // The comparison that succeeded a moment ago no longer counts once another candidate has been
    // chosen and refused.
    EXPECT_NE(store->state().comparisonCompleted, true);
    // The list is also empty when the folder does not exist, so this holds whether the refused
    // export created it or not; what it rules out is a package left half written.
    EXPECT_TRUE(
        QDir(project % u"/exports"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
} // namespace parvel
