/*
 * Runs the project workflow against the real engine executable: it creates a project, chooses and
 * inspects a dataset, fetches the model, trains three runs and reads them back through
 * RunHistoryModel. The steps depend on one another, since training needs the project path, the
 * dataset revision and the model cache that earlier steps produce. Project creation and inspection
 * go through the store, whereas fetching and training are sent directly to its workflow. The paths
 * collected during training are then the reference for the order of the history.
 */
#include "ProjectsTestSupport.h"
#include "engine/EngineSession.h"
#include "projects/RunHistory.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::projects_test {
namespace {

// Two minutes for a single step; the coroutine that fetches and trains gets three times that, six
// minutes in all.
constexpr int stepTimeoutMs = 120'000;

// Carries results out of the coroutine, whose task returns no value. An empty failure means that
// all steps succeeded, and runs then holds one path per run in training order.
struct Outcome {
    QStringList runs;
    QString failure;
};

QString describe(const EngineClientError &error)
{
    return error.description();
}

// Fetches the pinned model, then trains three short runs one after another, as the Train
// page would, through the project's own engine connection.
QCoro::Task<> trainThreeRuns(std::shared_ptr<WorkspaceWorkflowCoordinator> workflow,
    QString project, QString revision, JSONValue identity, std::shared_ptr<Outcome> outcome)
{
    // The arguments were taken by value and live in the coroutine frame, so they stay valid across
    // every co_await after the caller's temporaries are gone.
    JSONValue::Object fetchParams {
        { u"source"_s, JSONValue(identity.stringMember(u"repository"_s).value_or(QString())) },
        { u"revision"_s, JSONValue(identity.stringMember(u"revision"_s).value_or(QString())) },
        { u"destination"_s, JSONValue(project + u"/.quorvane/models"_s) },
    };
    const EngineResult<EngineResponse> fetched
        = co_await workflow->request(u"model.fetch"_s, std::move(fetchParams));
    // The first failure ends the whole sequence, with the operation's name put in front of the
    // message so the test output tells which step broke.
    if (!fetched) {
        outcome->failure = u"model.fetch: "_s + describe(fetched.error());
        co_return;
    }
    const QString cache = fetched->result.stringMember(u"cache_path"_s).value_or(QString());
    for (int i = 0; i < 3; ++i) {
        // Built anew in each round because the request takes it by move. Ten iterations keep each
        // training short.
        JSONValue::Object configureParams {
            { u"manifest"_s, JSONValue(project + u"/quorvane.yaml"_s) },
            { u"learning_rate"_s, JSONValue(1e-5) },
            { u"max_iterations"_s, JSONValue(10) },
            { u"max_sequence_length"_s, JSONValue(512) },
            { u"generation_max_tokens"_s, JSONValue(64) },
        };
        const EngineResult<EngineResponse> configured
            = co_await workflow->request(u"project.configure"_s, std::move(configureParams));
        if (!configured) {
            outcome->failure = u"project.configure: "_s + describe(configured.error());
            co_return;
        }
        // The identity is copied into the parameters, not moved, because the following rounds need
        // it again.
        JSONValue::Object trainParams {
            { u"manifest"_s, JSONValue(project + u"/quorvane.yaml"_s) },
            { u"model_cache"_s, JSONValue(cache) },
            { u"runs"_s, JSONValue(project + u"/.quorvane/runs"_s) },
            { u"dataset_revision"_s, JSONValue(revision) },
            { u"model_identity"_s, identity },
        };
        // A fresh UUID gives each training request an id of its own.
        const QString id = u"train-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const EngineResult<EngineResponse> trained
            = co_await workflow->request(u"train.run"_s, std::move(trainParams), id);
        if (!trained) {
            outcome->failure = u"train.run: "_s + describe(trained.error());
            co_return;
        }
        const JSONValue *run = trained->result.member(u"run"_s);
        // A reply without a path still adds an empty entry, so there is one entry per run and the
        // comparison with the history fails visibly instead of shifting.
        outcome->runs.append(run ? run->stringMember(u"path"_s).value_or(QString()) : QString());
    }
}

TEST(RunHistoryEndToEnd, RealEngineListsThreeRunsNewestFirst)
{
    // Checks the engine and the sample data up front, so a missing prerequisite is reported here
    // and not as a timeout later.
    ASSERT_TRUE(QFileInfo(QStringLiteral(PARVEL_ENGINE_PATH)).isExecutable());
    const QString dataset = QStringLiteral(PARVEL_SOURCE_DIR "/examples/quick-facts");
    ASSERT_TRUE(QFileInfo::exists(dataset + u"/train.jsonl"_s));

    RegistryHarness harness;
    ProjectSessionRegistry::StoreEnvironment environment;
    environment.savedModelLookup = noSavedModels();
    const QString engine = QStringLiteral(PARVEL_ENGINE_PATH);
    // The null catalog is the same choice makeRegistry() makes by default; the difference is the
    // factory, which starts sessions on the real executable. It captures the path by value and so
    // does not depend on the local variable.
    ProjectSessionRegistry registry(harness.defaults, nullptr, harness.picker, harness.actions,
        [engine] {
            return WorkspaceWorkflowCoordinator::create(
                EngineSession { EngineSession::clientFactory(engine) });
        },
        environment);

    registry.createProject(QUrl::fromLocalFile(harness.root()), u"History"_s);
    const std::shared_ptr<WorkspaceStore> store = registry.activeWorkspace();
    // The new project's workspace is already active when createProject() returns, while its engine
    // work may still be going on; hence the wait for idle that follows.
    ASSERT_NE(store, registry.welcomeStore());
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }, stepTimeoutMs));
    ASSERT_EQ(store->notice().title, u"Project created"_s) << store->notice().message.toStdString();
    const QString project = *store->state().projectPath;

    // The answer has to be queued before chooseDatasetFolder() asks the picker for a folder.
    harness.picker->queueAnswer(QUrl::fromLocalFile(dataset));
    store->chooseDatasetFolder();
    store->inspectData();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }, stepTimeoutMs));
    // The revision is dereferenced below as a training parameter, so the test must stop here if
    // inspection did not produce one.
    ASSERT_TRUE(store->state().datasetRevision) << store->notice().message.toStdString();

    auto outcome = std::make_shared<Outcome>();
    ASSERT_TRUE(finish(trainThreeRuns(store->workflow(), project, *store->state().datasetRevision,
                           store->selectedIdentity().raw, outcome),
        3 * stepTimeoutMs));
    ASSERT_TRUE(outcome->failure.isEmpty()) << outcome->failure.toStdString();
    ASSERT_EQ(outcome->runs.size(), 3);

    const std::shared_ptr<RunHistoryModel> history = RunHistoryModel::create(store);
    ASSERT_TRUE(finish(history->load(), stepTimeoutMs));
    ASSERT_FALSE(history->error()) << history->error()->toStdString();
    ASSERT_TRUE(history->hasLoaded());
    ASSERT_EQ(history->records().size(), 3u);
    EXPECT_EQ(history->skipped(), 0);
    // The history runs opposite to the training order: record 0 is compared with runs[2], record 1
    // with runs[1] and record 2 with runs[0].
    for (std::size_t i = 0; i < 3; ++i) {
        const HistoricalRun &run = history->records()[i];
        // Newest update first: the last run trained leads.
        EXPECT_EQ(run.path, outcome->runs[qsizetype(2 - i)]);
        EXPECT_EQ(run.id, QFileInfo(run.path).fileName());
        EXPECT_EQ(run.statusTitle(), u"Completed"_s);
        if (i > 0) {
            // Allows equal times, since two runs may carry the same timestamp.
            EXPECT_LE(run.updatedAt, history->records()[i - 1].updatedAt);
        }
    }
}

} // namespace
} // namespace parvel::projects_test
