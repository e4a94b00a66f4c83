// Choosing a base model against the real engine and its bundled hub: resolve, download,
// inspect, test, cancel a test, apply; and a local folder whose files change after its test.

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
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

// Drives one WorkspaceStore, backed by a running engine process, through the choice of a base
// model and checks what the store shows, what it saves and what lies on disk. SetUp creates a
// project in a temporary folder; a test then moves the candidate from inspection through download
// or directly to its compatibility test and on to acceptance, in that order, since a step works on
// the candidate the previous one left. The shared weak pointer to the engine's client lets
// restartEngine stop the process when its environment has to change.
constexpr int stepTimeoutMs = 120'000;

bool waitFor(const std::function<bool()> &condition, int milliseconds = stepTimeoutMs)
{
    return test::waitUntil(condition, milliseconds);
}

// A true result says only that the task ended, not that the step succeeded: accepting a folder
// that has changed also finishes, and leaves its error in the store. Callers therefore look at the
// candidate or the error afterwards.
bool finish(QCoro::Task<> task)
{
    return test::finishTask(std::move(task), stepTimeoutMs);
}

std::string errorOf(const WorkspaceStore &store)
{
    return store.modelSelectionError().value_or(u"(none)"_s).toStdString();
}

class ModelSelectionEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QFileInfo(QStringLiteral(PARVEL_ENGINE_PATH)).isExecutable());
        // A value inherited from the shell would reach the engine process and hold the tests open
        // that are meant to run through, so it goes before the first request can start one.
        qunsetenv("QV_ENGINE_PROBE_MIN_SECONDS");
        repository = std::make_shared<CountingWorkspaceRepository>();
        // The repository starts empty and no project is given, and the lookup finds no saved
        // model. The cast comes before the shift because 16 << 30 is 17,179,869,184, too large for
        // a 32-bit int.
        store = WorkspaceStore::create(repository, std::nullopt,
            std::make_shared<ScriptedWorkspaceFilePicker>(),
            std::make_shared<ScriptedWorkspaceSystemActions>(), test::builtEngineWorkflow(client),
            quint64(16) << 30,
            [](const ModelIdentity &) { return std::optional<SavedModel>(); });

        std::optional<QUrl> created;
        store->createProject(QUrl::fromLocalFile(QDir(root.path()).canonicalPath()),
            u"Model Choice"_s, [&created](const QUrl &url) { created = url; });
        // The callback writes into the local above, so the result can be read only once the store
        // is idle.
        ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
        ASSERT_TRUE(created) << store->notice().message.toStdString();
        project = *store->state().projectPath;
    }

    void TearDown() override
    {
        // This runs even when a failed ASSERT has left a test between setting the variable and
        // unsetting it; otherwise the hold would carry over into the next test of this process.
        qunsetenv("QV_ENGINE_PROBE_MIN_SECONDS");
        restartEngine();
    }

    // The next request starts a new engine process, which sees the environment as it is then.
    void restartEngine()
    {
        // The weak pointer locks to null when no client is alive, and then there is nothing to
        // stop. The local shared pointer keeps the client alive until its stop has finished.
        if (const std::shared_ptr<EngineClient> running = client->lock()) {
            ASSERT_TRUE(finish(running->stop()));
        }
    }

    // A failed ASSERT in here leaves only this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    void probePasses()
    {
        ASSERT_TRUE(finish(store->probeCandidate()));
        ASSERT_TRUE(store->modelCandidate());
        ASSERT_TRUE(store->modelCandidate()->runtimeTested()) << errorOf(*store);
        EXPECT_EQ(store->state().operationProgress->phase, u"Compatibility test complete"_s);
    }

    // Declared first and so destroyed last: the folder is removed only after the store and
    // repository members are gone.
    QTemporaryDir root;
    std::shared_ptr<CountingWorkspaceRepository> repository;
    // The fixture hands this slot to the workflow it builds and later finds the client through it,
    // without keeping the client alive itself.
    std::shared_ptr<std::weak_ptr<EngineClient>> client
        = std::make_shared<std::weak_ptr<EngineClient>>();
    std::shared_ptr<WorkspaceStore> store;
    QString project;
};

TEST_F(ModelSelectionEndToEnd, TheDefaultModelIsResolvedDownloadedTestedAndApplied)
{
    const ModelIdentity expected { JSONValue::fromQJsonValue(test::defaultIdentity()).value() };

    // Resolve.
    ASSERT_TRUE(finish(store->inspectRemoteModel(u" "_s % test::kDefaultRepository % u"\n"_s,
        u"main"_s)));
    ASSERT_TRUE(store->modelCandidate()) << errorOf(*store);
    // The repository name was passed with a leading space and a trailing newline, so equality also
    // shows that neither reaches the identity.
    EXPECT_EQ(store->modelCandidate()->identity, expected);
    EXPECT_FALSE(store->modelCandidate()->folder);

    // Download: the saved byte counts move with the engine's events, in order.
    repository->clearSaves();
    ASSERT_TRUE(finish(store->downloadCandidate()));
    ASSERT_TRUE(store->modelCandidate()->folder) << errorOf(*store);
    const QString folder = *store->modelCandidate()->folder;
    EXPECT_TRUE(folder.startsWith(project % u"/.quorvane/models/"_s)) << folder.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder % u"/config.json"_s));
    std::vector<qint64> counts;
    // Saves of other operations, finished downloads and progress without a count are passed over,
    // so the last number kept comes from a download still marked active.
    for (const PersistedWorkspace &saved : repository->saves()) {
        const OperationProgress &p = *saved.operationProgress;
        if (p.operation == WorkspaceOperation::modelDownload
            && p.status == OperationProgressStatus::active && p.completed)
            counts.push_back(*p.completed);
    }
    // With fewer than two counts the order check would pass without proving anything, and back()
    // further down needs at least one. Equal neighbours still count as sorted.
    ASSERT_GE(counts.size(), 2u);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    const OperationProgress &downloaded = *store->state().operationProgress;
    EXPECT_EQ(downloaded.phase, u"Model download complete"_s);
    EXPECT_EQ(downloaded.unit, u"bytes"_s);
    ASSERT_TRUE(downloaded.total);
    EXPECT_EQ(downloaded.completed, downloaded.total);
    EXPECT_EQ(counts.back(), *downloaded.total);
    ASSERT_TRUE(store->modelCandidate()->probeMemoryBytes());
    // The memory for the test is already set to the budget's suggestion, without the user choosing
    // a number.
    EXPECT_EQ(store->modelProbeMemoryMiB(), *store->modelProbeBudget().suggestedMiB());

    // Test.
    ASSERT_NO_FATAL_FAILURE(probePasses());
    EXPECT_TRUE(QDir(project % u"/.quorvane/model-checks"_s).exists());

    // A second test, held open by the engine, is cancelled.
    qputenv("QV_ENGINE_PROBE_MIN_SECONDS", "30");
    ASSERT_NO_FATAL_FAILURE(restartEngine());
    // The task is kept instead of being finished here, because the cancel has to arrive while it
    // is still pending.
    auto running = store->probeCandidate();
    ASSERT_TRUE(waitFor([&] { return store->execution().isRunning(WorkspaceOperation::modelProbe); }));
    // The sleep blocks this thread without handling events; the wait below has a condition that is
    // never true and so handles events for 500 ms. After about 800 ms the test must still be
    // running, which shows that the hold works and the cancel has something to stop.
    QThread::msleep(300);
    waitFor([] { return false; }, 500);
    ASSERT_TRUE(store->execution().isRunning(WorkspaceOperation::modelProbe));
    QElapsedTimer stopping;
    stopping.start();
    // Despite its name the call also stops a compatibility test. What is finished afterwards is
    // the test's own task, so the measured time runs until that has really ended.
    std::optional<QCoro::Task<>> stop = store->cancelTraining();
    ASSERT_TRUE(stop);
    ASSERT_TRUE(finish(std::move(running)));
    // The engine holds the test for 30 s: a stop that is honoured ends it far sooner, even on
    // a loaded machine; one that is not waits out the hold.
    EXPECT_LT(stopping.elapsed(), 10'000);
    EXPECT_EQ(store->modelSelectionError(), u"Test cancelled. You can run it again when ready."_s);
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::cancelled);
    EXPECT_EQ(store->state().operationProgress->phase, u"Compatibility test cancelled"_s);
    // The candidate survives the cancel but carries no test result, which is why it is tested
    // again before it is applied.
    EXPECT_FALSE(store->modelCandidate()->probe);
    qunsetenv("QV_ENGINE_PROBE_MIN_SECONDS");
    ASSERT_NO_FATAL_FAILURE(restartEngine());

    // Tested again, then applied.
    ASSERT_NO_FATAL_FAILURE(probePasses());
    ASSERT_TRUE(finish(store->acceptModelCandidate()));
    EXPECT_FALSE(store->modelSelectionError()) << errorOf(*store);
    // Accepting empties the candidate and moves its identity, folder and details into the
    // workspace state, as the next checks confirm.
    EXPECT_FALSE(store->modelCandidate());
    const PersistedWorkspace &state = store->state();
    EXPECT_EQ(state.selectedModelIdentity, expected);
    EXPECT_EQ(state.modelCachePath, folder);
    ASSERT_TRUE(state.selectedModelDetails);
    EXPECT_TRUE(state.selectedModelDetails->runtimeTested());
    EXPECT_EQ(state.operationProgress->phase, u"Model inspection complete"_s);
    EXPECT_EQ(repository->stored(), state);

    // The size is recorded and printed as a measurement; no limit is asserted on it.
    const qsizetype savedBytes = repository->stored()->toJson()->toJsonBytes().size();
    RecordProperty("saved_state_bytes", int(savedBytes));
    std::cout << "saved state after applying the bundled model: " << savedBytes << " bytes\n";
}

TEST_F(ModelSelectionEndToEnd, ALocalFolderChangedAfterItsTestIsNotApplied)
{
    // The folder lies beside the project, not inside it, and is a copy, so the edit below leaves
    // the bundled model as it was.
    const QString folder = root.filePath(u"local-copy"_s);
    ASSERT_TRUE(test::copyBundledModel(folder));
    ASSERT_TRUE(finish(store->inspectLocalModel(folder)));
    ASSERT_TRUE(store->modelCandidate()) << errorOf(*store);
    EXPECT_TRUE(store->modelCandidate()->identity.isLocal());
    ASSERT_NO_FATAL_FAILURE(probePasses());
    // This must be a copy: state() is read again after the refusal and compared with these values.
    const PersistedWorkspace before = store->state();

    // Appending a line to the README is enough: the check is not limited to the weights or the
    // configuration.
    QFile readme(folder % u"/README.md"_s);
    ASSERT_TRUE(readme.open(QIODevice::Append));
    ASSERT_GT(readme.write("\nEdited after the test.\n"), 0);
    // Closing writes out Qt's buffer, so the engine, a separate process, sees the edit when the
    // model is accepted.
    readme.close();
    ASSERT_TRUE(finish(store->acceptModelCandidate()));

    EXPECT_EQ(store->modelSelectionError(),
        u"The engine returned an invalid protocol frame: Model files changed after the test. "
        u"Inspect and test them again."_s);
    ASSERT_TRUE(store->modelCandidate());
    // The refused candidate stays selected but loses its test, so it cannot be applied on the
    // strength of the old result.
    EXPECT_FALSE(store->modelCandidate()->probe);
    EXPECT_EQ(store->state().selectedModelIdentity, before.selectedModelIdentity);
    EXPECT_EQ(store->state().modelCachePath, before.modelCachePath);
    EXPECT_EQ(store->state().operationProgress->phase, u"Model inspection failed"_s);
}

} // namespace
} // namespace parvel
