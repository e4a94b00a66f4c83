/*
 * Checks how RunHistoryModel turns the engine's "run.list" replies into records, and what it shows
 * when a read fails, is overtaken or is refused. The engine is a fake: a test scripts its replies
 * first, calls load() and then inspects the model and the requests that were sent. Where timing
 * matters, a gate holds the reply back so that the test can close the model or change the store
 * while the read is in flight. Model and store share one engine, so a request that should not have
 * been sent shows up in its list.
 */
#include "ProjectsTestSupport.h"
#include "projects/InMemoryWorkspaceStateRepository.h"
#include "projects/RunHistory.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::projects_test {
namespace {

// The folder need not exist, because the fake engine answers without touching the disk.
const QString projectPath = u"/work/projects/demo"_s;

// The run id also ends the path, and the update time is the same for every run, so the time can't
// be what orders the records in these tests.
JSONValue run(const QString &uuid, const QString &state = u"completed"_s)
{
    const QString id = u"run_"_s + uuid;
    return JSONValue(JSONValue::Object { { u"run_id"_s, JSONValue(id) },
        { u"state"_s, JSONValue(state) },
        { u"path"_s, JSONValue(projectPath + u"/.quorvane/runs/"_s + id) },
        { u"updated_at"_s, JSONValue(u"2026-01-05T10:20:30Z"_s) } });
}

JSONValue listing(JSONValue::Array records, qint64 skipped = 0)
{
    return JSONValue(JSONValue::Object {
        { u"records"_s, JSONValue(std::move(records)) }, { u"skipped"_s, JSONValue(skipped) } });
}

const QString first = u"00000000-0000-4000-8000-000000000001"_s;
const QString second = u"00000000-0000-4000-8000-000000000002"_s;

class RunHistoryModelTest : public ::testing::Test {
protected:
    // With std::nullopt the store has no project, like the welcome workspace. Each store gets its
    // own repository but uses the fixture's engine.
    std::shared_ptr<WorkspaceStore> makeStore(std::optional<QString> project)
    {
        return WorkspaceStore::create(std::make_shared<InMemoryWorkspaceStateRepository>(),
            project ? std::optional(QUrl::fromLocalFile(*project)) : std::nullopt,
            std::make_shared<ScriptedWorkspaceFilePicker>(),
            std::make_shared<ScriptedWorkspaceSystemActions>(),
            WorkspaceWorkflowCoordinator::create(engine->session()), quint64(16) << 30,
            noSavedModels());
    }

    // The order of these three members matters: makeStore() uses the engine, and the model is
    // created from the store.
    std::shared_ptr<FakeEngineServing> engine = FakeEngineServing::create();
    std::shared_ptr<WorkspaceStore> store = makeStore(projectPath);
    std::shared_ptr<RunHistoryModel> model = RunHistoryModel::create(store);
};

TEST_F(RunHistoryModelTest, LoadKeepsTheEnginesOrderAndAskedForTheProject)
{
    // The higher id comes first and must stay first, so the model neither sorts by id nor reverses
    // the list.
    engine->scriptResult(u"run.list"_s, listing({ run(second, u"cancelled"_s), run(first) }, 2));
    ASSERT_TRUE(finish(model->load()));
    ASSERT_EQ(model->records().size(), 2u);
    EXPECT_EQ(model->records()[0].id, u"run_"_s + second);
    // The engine's state "cancelled" is shown to the user as "Stopped".
    EXPECT_EQ(model->records()[0].statusTitle(), u"Stopped"_s);
    EXPECT_EQ(model->records()[1].id, u"run_"_s + first);
    EXPECT_EQ(model->skipped(), 2);
    EXPECT_TRUE(model->hasLoaded());
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->error());
    const FakeEngineServing::Request *request = engine->lastRequest(u"run.list"_s);
    ASSERT_TRUE(request);
    // Compares the whole parameter object, so an additional parameter would fail the test as well.
    EXPECT_EQ(request->params, (JSONValue::Object { { u"project"_s, JSONValue(projectPath) } }));
    EXPECT_FALSE(request->requestID);
    // The read does not make the workspace busy.
    EXPECT_TRUE(store->execution().isIdle());
}

TEST_F(RunHistoryModelTest, FailedRefreshKeepsTheEarlierRecordsBesideTheError)
{
    engine->scriptResult(u"run.list"_s, listing({ run(first) }));
    // Replies are used up in order: the first load succeeds, the second gets this listing with the
    // same run twice, and the third gets the engine failure. A repeated run makes the whole
    // listing invalid.
    engine->scriptResult(u"run.list"_s, listing({ run(first), run(first) }));
    engine->scriptFailure(u"run.list"_s, EngineClientError::processEnded());
    ASSERT_TRUE(finish(model->load()));
    ASSERT_TRUE(model->hasLoaded());

    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(finish(model->load()));
        EXPECT_EQ(model->error(), RunHistoryModel::failureText);
        // One record remains after both failures, so neither the two repeated entries nor an empty
        // list replaced the earlier result.
        EXPECT_EQ(model->records().size(), 1u);
        EXPECT_TRUE(model->hasLoaded());
        EXPECT_FALSE(model->isLoading());
    }
    EXPECT_EQ(RunHistoryModel::failureText,
        u"History could not be read. Retry when the engine is idle, or open the project's run "
        u"folder in your file manager. Linked run folders and histories over 2,000 entries are not "
        u"supported in this view."_s);
}

TEST_F(RunHistoryModelTest, ClosingDuringAReadLeavesTheInitialState)
{
    auto gate = std::make_shared<FakeEngineGate>();
    FakeEngineServing::Reply reply = FakeEngineServing::success(listing({ run(first) }, 3));
    reply.gate = gate;
    engine->script(u"run.list"_s, reply);
    QCoro::Task<> reading = model->load();
    // Waits until the request has reached the engine, so that what follows really happens during
    // the read.
    ASSERT_TRUE(waitFor([&] { return gate->isWaiting(); }));
    EXPECT_TRUE(model->isLoading());
    // A second load while one is in flight sends nothing.
    ASSERT_TRUE(finish(model->load()));
    EXPECT_EQ(engine->operations().count(u"run.list"_s), 1);

    // The held reply carries one record and a skipped count of 3; after close() neither may appear
    // in the model.
    model->close();
    gate->open();
    // The first read has to finish before the checks, otherwise they would pass simply because the
    // late reply had not been handled yet.
    ASSERT_TRUE(finish(std::move(reading)));
    EXPECT_TRUE(model->records().empty());
    EXPECT_EQ(model->skipped(), 0);
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->hasLoaded());
    EXPECT_FALSE(model->error());
}

TEST_F(RunHistoryModelTest, ReplyForAProjectTheStoreNoLongerHasIsDroppedSilently)
{
    auto gate = std::make_shared<FakeEngineGate>();
    // The reply is a failure on purpose: if it were not dropped, the model would show an error.
    FakeEngineServing::Reply reply = FakeEngineServing::failure(EngineClientError::processEnded());
    reply.gate = gate;
    engine->script(u"run.list"_s, reply);
    QCoro::Task<> reading = model->load();
    ASSERT_TRUE(waitFor([&] { return gate->isWaiting(); }));
    // The project changes after the request was sent with the old path, so the answer no longer
    // belongs to the store's project.
    store->setStateField(&PersistedWorkspace::projectPath, std::optional(u"/work/projects/next"_s));
    gate->open();
    ASSERT_TRUE(finish(std::move(reading)));
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(model->hasLoaded());
    EXPECT_FALSE(model->isLoading());
}

TEST_F(RunHistoryModelTest, RefusedWithoutAProjectOrWhileTheStoreWorks)
{
    const std::shared_ptr<RunHistoryModel> welcome = RunHistoryModel::create(makeStore(std::nullopt));
    ASSERT_TRUE(finish(welcome->load()));
    // Marks the store as busy directly, without engine work, so the refusal depends on the
    // execution state alone.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::training));
    ASSERT_TRUE(finish(model->load()));
    // Both stores use the same engine, so this one check covers the model without a project as
    // well as the busy one. A refusal is silent and sets no error.
    EXPECT_FALSE(engine->operations().contains(u"run.list"_s));
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(welcome->isLoading());
    EXPECT_FALSE(model->error());
}

} // namespace
} // namespace parvel::projects_test
