/*
 * The coordinator turns one call into a chain of engine requests, and these tests check what it
 * sends, in what order, and how it ends when a step fails. Training configures the project,
 * trains, configures again, predicts and scores, with the path returned by one step feeding the
 * next. The fixture puts a scripted fake behind the coordinator, and a recorder notes how far the
 * engine had got when each callback fired. Further tests cover the connection that all calls
 * share, including refused and failed attempts. The last two run against a real engine process.
 */
#include "engine/WorkspaceWorkflowCoordinator.h"

#include "EngineTestSupport.h"
#include "model/EvidencePresentation.h"
#include "support/FakeEngineServing.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace parvel {
namespace {

using namespace parvel::testing;

// Forty hexadecimal digits, which the coordinator accepts as a resolved revision. The failure
// suite replaces it with "main" to get a refusal.
const QString revision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// A model whose id and revision reappear in the model_identity of the training and prediction
// requests.
SupportedModel hubModel()
{
    SupportedModel model;
    model.id = QStringLiteral("quorvane/alpha-mini");
    model.title = QStringLiteral("Alpha Mini");
    model.revision = revision;
    return model;
}

// Text that parses to something other than an object gives an empty object, so a mistake in an
// expected literal shows up as a failed comparison instead of a null dereference.
JSONValue::Object object(const char *text)
{
    const JSONValue value = json(text);
    return value.asObject() ? *value.asObject() : JSONValue::Object {};
}

// The expected manifest, runs, predictions and evaluations paths below are all built from this
// folder.
const QUrl project = QUrl::fromLocalFile(QStringLiteral("/work/projects/demo"));

// The store's side of a training run: what each callback saw when it was called.
struct TrainingRecorder {
    // One entry per callback: what happened, then the operations the engine had received by that
    // moment.
    QStringList timeline;
    // Frames from training and prediction land in the same list, in order of arrival.
    std::vector<ProtocolFrame> events;
    std::shared_ptr<FakeEngineServing> engine;

    // Starts a training run with fixed settings; tests vary only the model and the input limit.
    // The engine member must be set first because the callbacks read it, and the recorder must
    // stay alive and in place until the task has finished because they hold a pointer to it.
    QCoro::Task<EngineResult<TrainingWorkflowResult>> train(
        const std::shared_ptr<WorkspaceWorkflowCoordinator> &coordinator, SupportedModel model,
        std::optional<qint64> inputLimit = std::nullopt)
    {
        // Reads the operations when the callback fires, not when the run is set up. This is what
        // proves the timing: "started after handshake,project.configure" means that train.run had
        // not been sent yet.
        auto mark = [this](const QString &what) {
            timeline.append(what + QStringLiteral(" after ") + engine->operations().join(u','));
        };
        WorkspaceWorkflowCoordinator::TrainingRequest request {
            .projectURL = project,
            .datasetRevision = QStringLiteral("rev-1"),
            .model = std::move(model),
            .modelCache = QStringLiteral("/cache/alpha"),
            .learningRate = 1e-5,
            .iterations = 100,
            .trainingSequenceLength = 512,
            .generationTokenLimit = 256,
            .inputTokenLimit = inputLimit,
            .requestID = QStringLiteral("train-5f0c"),
            .predictionsUUID = QUuid::fromString(u"5c1e0a3b-7d9f-4e2a-9b8c-0d1e2f3a4b5c"),
            .onTrainingStarted = [mark] { mark(QStringLiteral("started")); },
            .onTrainingFinished =
                [mark](const QString &path, const QString &state) {
                    mark(QStringLiteral("finished ") + path + u' ' + state);
                },
            .onEvent = [this](const ProtocolFrame &frame) { events.push_back(frame); },
            .onEvaluationStarted = [mark] { mark(QStringLiteral("evaluating")); },
        };
        return coordinator->train(std::move(request));
    }
};

class CoordinatorTest : public ::testing::Test {
protected:
    // The recorder must share the coordinator's fake, or its timeline would list the operations of
    // an engine that no one calls.
    void SetUp() override
    {
        engine = FakeEngineServing::create();
        coordinator = WorkspaceWorkflowCoordinator::create(engine->session());
        recorder.engine = engine;
    }

    // Queues a success for training, prediction and scoring. The handshake and project.configure
    // are left to the fake's default replies. Replies join the end of their queue, so one that a
    // test scripted earlier is used first.
    void scriptSuccessfulTraining(const char *trainingResult = R"({"run":{"path":"/runs/r1"}})")
    {
        // The default result names a run path but no state, which lets a test see the state the
        // coordinator fills in.
        FakeEngineServing::Reply training = FakeEngineServing::success(json(trainingResult));
        training.events = { FakeEngineServing::eventFrame(QStringLiteral("training.run-created")),
            FakeEngineServing::eventFrame(
                QStringLiteral("training.metrics"), json(R"({"loss":2})")) };
        engine->script(QStringLiteral("train.run"), training);
        // The path in this reply differs from the destination the coordinator asks for, so a test
        // can tell which of the two is used afterwards.
        FakeEngineServing::Reply prediction = FakeEngineServing::success(
            json(R"({"path":"/work/projects/demo/.quorvane/predictions/engine-chosen.jsonl"})"));
        prediction.events = { FakeEngineServing::eventFrame(QStringLiteral("predict.progress")) };
        engine->script(QStringLiteral("predict.run"), prediction);
        engine->scriptResult(QStringLiteral("eval.run"),
            json(
                R"({"path":"/work/projects/demo/.quorvane/evaluations/e1","evaluation_id":"e1","metrics":{"accuracy":0.5}})"));
    }

    std::shared_ptr<FakeEngineServing> engine;
    std::shared_ptr<WorkspaceWorkflowCoordinator> coordinator;
    TrainingRecorder recorder;
};

TEST_F(CoordinatorTest, TrainingRunsConfigureTrainPredictAndScoreInOrder)
{
    scriptSuccessfulTraining();
    const auto outcome = finished(awaitTask(recorder.train(coordinator, hubModel())));
    ASSERT_TRUE(outcome) << outcome.error().description().toStdString();

    // The project is configured twice, before training with the training settings and before
    // prediction with the generation and input limits.
    EXPECT_EQ(engine->operations(),
        (QStringList { QStringLiteral("handshake"), QStringLiteral("project.configure"),
            QStringLiteral("train.run"), QStringLiteral("project.configure"),
            QStringLiteral("predict.run"), QStringLiteral("eval.run") }));
    // The finish is reported before the second configure, so the caller learns of the run even if
    // evaluation fails later. Evaluation is reported only once predict.run has answered and before
    // eval.run is sent. The state reads "completed" although the scripted result has none.
    EXPECT_EQ(recorder.timeline,
        (QStringList { QStringLiteral("started after handshake,project.configure"),
            QStringLiteral(
                "finished /runs/r1 completed after handshake,project.configure,train.run"),
            QStringLiteral(
                "evaluating after "
                "handshake,project.configure,train.run,project.configure,predict.run") }));

    // Index 0 is the handshake, so the workflow's own requests start at 1.
    const auto &requests = engine->requests();
    EXPECT_EQ(requests[1].params,
        object(R"({"manifest":"/work/projects/demo/quorvane.yaml","learning_rate":1e-5,
        "max_iterations":100,"max_sequence_length":512,"generation_max_tokens":256})"));
    // The caller's request id goes on train.run, not on the configure step before it.
    EXPECT_FALSE(requests[1].requestID);
    EXPECT_EQ(requests[2].params,
        object(R"({"manifest":"/work/projects/demo/quorvane.yaml","model_cache":"/cache/alpha",
        "runs":"/work/projects/demo/.quorvane/runs","dataset_revision":"rev-1",
        "model_identity":{"schema_version":1,"kind":"huggingface","repository":"quorvane/alpha-mini",
                          "revision":"0123456789abcdef0123456789abcdef01234567"}})"));
    EXPECT_EQ(requests[2].requestID, QStringLiteral("train-5f0c"));
    // Without an input limit this request says so with an explicit null, whereas the prediction
    // request leaves its own limit out.
    EXPECT_EQ(requests[3].params, object(R"({"manifest":"/work/projects/demo/quorvane.yaml",
        "generation_max_tokens":256,"input_max_tokens":null})"));

    // The file name is the label "candidate", a hyphen and the caller's UUID without braces. The
    // adapter is the folder of that name below the run path from the training result.
    EXPECT_EQ(requests[4].params,
        object(R"({"manifest":"/work/projects/demo/quorvane.yaml","dataset_revision":"rev-1",
        "destination":"/work/projects/demo/.quorvane/predictions/candidate-5c1e0a3b-7d9f-4e2a-9b8c-0d1e2f3a4b5c.jsonl",
        "model_identity":{"schema_version":1,"kind":"huggingface","repository":"quorvane/alpha-mini",
                          "revision":"0123456789abcdef0123456789abcdef01234567"},
        "model_cache":"/cache/alpha","max_tokens":256,"adapter":"/runs/r1/adapter"})"))
        << "no max_input_tokens without an input limit";
    // Scoring reads the path that the prediction reported, not the destination that was requested.
    EXPECT_EQ(requests[5].params,
        object(R"({"input":"/work/projects/demo/.quorvane/predictions/engine-chosen.jsonl",
        "destination":"/work/projects/demo/.quorvane/evaluations"})"));

    EXPECT_EQ(outcome->runPath, QStringLiteral("/runs/r1"));
    EXPECT_EQ(outcome->runState, QStringLiteral("completed"));
    EXPECT_EQ(outcome->evaluation.predictionsPath,
        QStringLiteral("/work/projects/demo/.quorvane/predictions/engine-chosen.jsonl"));
    // The evidence must equal what the presentation code makes of the same JSON, so the test does
    // not repeat its fields.
    EXPECT_EQ(outcome->evaluation.evidence,
        *EvidencePresentation::evaluation(json(
            R"({"path":"/work/projects/demo/.quorvane/evaluations/e1","evaluation_id":"e1","metrics":{"accuracy":0.5}})")));

    // Two frames come from training and one from prediction; the single handler receives both
    // streams.
    ASSERT_EQ(recorder.events.size(), 3u) << "events of the training and of the prediction";
    EXPECT_EQ(recorder.events[0].event, QStringLiteral("training.run-created"));
    EXPECT_EQ(recorder.events[2].event, QStringLiteral("predict.progress"));
}

// The run path ends in a slash here. It is reported unchanged, while the adapter path joins it
// without doubling the slash: "/runs/r2/" gives "/runs/r2/adapter". A state named by the engine
// replaces the default, and a stopped run is still evaluated.
TEST_F(CoordinatorTest, TrainingReportsTheEnginesRunStateAndPassesTheInputLimit)
{
    scriptSuccessfulTraining(R"({"run":{"path":"/runs/r2/","state":"stopped"}})");
    const auto second = finished(awaitTask(recorder.train(coordinator, hubModel(), 1024)));
    ASSERT_TRUE(second) << second.error().description().toStdString();
    EXPECT_EQ(second->runPath, QStringLiteral("/runs/r2/"));
    EXPECT_EQ(second->runState, QStringLiteral("stopped"));
    const auto *prediction = engine->lastRequest(QStringLiteral("predict.run"));
    ASSERT_TRUE(prediction);
    EXPECT_EQ(prediction->params.at(QStringLiteral("adapter")),
        JSONValue(QStringLiteral("/runs/r2/adapter")));
    EXPECT_EQ(prediction->params.at(QStringLiteral("max_input_tokens")), JSONValue(1024));
    // Training sends this operation twice; the input limit is looked up in the last of them.
    const auto *configure = engine->lastRequest(QStringLiteral("project.configure"));
    EXPECT_EQ(configure->params.at(QStringLiteral("input_max_tokens")), JSONValue(1024));
}

// One way for training to fail: the step that goes wrong, its reply, the error the caller must get
// and the callbacks that come before it.
struct FailureCase {
    const char *name;
    // Which operation replies with what; an unresolved model when operation is empty.
    const char *operation;
    // When set, the operation fails with this error; otherwise it succeeds with the result below.
    std::optional<EngineClientError> error;
    // JSON text of a reply that succeeds but lacks something the coordinator needs. It is null,
    // and not read, where an error is set or no operation is named.
    const char *result;
    EngineClientError expected;
    // The callbacks that must have fired, in order.
    QStringList callbacks;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

// Takes the parameter interface alone, since TestWithParam would bring in a second copy of the
// Test base that the fixture already has.
class CoordinatorFailureTest : public CoordinatorTest,
                               public ::testing::WithParamInterface<FailureCase> { };

// Puts one bad reply in front of an otherwise successful script, then checks the error, the
// callbacks that fired and that the failing operation was the last one sent.
TEST_P(CoordinatorFailureTest, EndsTheWorkflowAtTheFailingStep)
{
    const FailureCase &c = GetParam();
    SupportedModel model = hubModel();
    if (QByteArrayView(c.operation).isEmpty()) {
        // A branch name instead of a commit hash leaves the model unresolved, which the
        // coordinator refuses before it connects.
        model.revision = QStringLiteral("main");
    } else {
        // Ahead of the scripted successes, so it is the first reply of its operation.
        engine->script(QString::fromUtf8(c.operation),
            c.error ? FakeEngineServing::failure(*c.error)
                    : FakeEngineServing::success(json(c.result)));
    }
    // The later steps would succeed if they were reached, so a workflow that carried on after the
    // failure would show up as a different last operation.
    scriptSuccessfulTraining();
    const auto outcome = finished(awaitTask(recorder.train(coordinator, model)));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.expected) << outcome.error().description().toStdString();
    QStringList fired;
    // Keeps the first word of each entry: "finished /runs/r1 completed after ..." becomes
    // "finished".
    for (const QString &entry : recorder.timeline)
        fired.append(entry.section(u' ', 0, 0));
    EXPECT_EQ(fired, c.callbacks);
    if (QByteArrayView(c.operation).isEmpty()) {
        EXPECT_TRUE(engine->requests().empty()) << "nothing may be sent for an unresolved model";
        // Not even a connection is opened, so the check of the model comes before the handshake.
        EXPECT_EQ(engine->factoryCalls(), 0);
    } else {
        EXPECT_EQ(engine->operations().last(), QString::fromUtf8(c.operation));
    }
}

// Serves as both the scripted reply and the expected outcome, which requires the engine's own code
// and message to reach the caller unchanged.
const EngineClientError trainingCancelled = EngineClientError::protocolFailure(
    { QStringLiteral("execution.cancelled"), QStringLiteral("Training cancelled."), std::nullopt });

// The callbacks mark how far each case got. A training result without a usable run path never
// reports "finished", even though the engine answered with success. A prediction without a path
// never reports "evaluating", because that callback waits for a usable path. Scoring fails after
// all three have fired.
INSTANTIATE_TEST_SUITE_P(Steps, CoordinatorFailureTest,
    ::testing::Values(
        FailureCase { "unresolvedModel", "", std::nullopt, nullptr,
            EngineClientError::invalidFrame(QStringLiteral("model selection is unresolved")), {} },
        FailureCase { "configureFails", "project.configure", EngineClientError::processEnded(),
            nullptr, EngineClientError::processEnded(), {} },
        FailureCase { "trainingCancelled", "train.run", trainingCancelled, nullptr,
            trainingCancelled, { QStringLiteral("started") } },
        FailureCase { "trainingWithoutRun", "train.run", std::nullopt, R"({"runs":[]})",
            EngineClientError::invalidFrame(QStringLiteral("training result omitted the run path")),
            { QStringLiteral("started") } },
        FailureCase { "trainingRunPathNotText", "train.run", std::nullopt,
            R"({"run":{"path":7,"state":"completed"}})",
            EngineClientError::invalidFrame(QStringLiteral("training result omitted the run path")),
            { QStringLiteral("started") } },
        FailureCase { "predictionWithoutPath", "predict.run", std::nullopt,
            R"({"destination":"/x"})",
            EngineClientError::invalidFrame(
                QStringLiteral("prediction result omitted the output path")),
            { QStringLiteral("started"), QStringLiteral("finished") } },
        FailureCase { "scoringWithoutEvidence", "eval.run", std::nullopt,
            R"({"metrics":{"accuracy":1}})",
            EngineClientError::invalidFrame(
                QStringLiteral("evaluation result omitted its evidence path")),
            { QStringLiteral("started"), QStringLiteral("finished"),
                QStringLiteral("evaluating") } }),
    [](const ::testing::TestParamInfo<FailureCase> &param) {
        return std::string(param.param.name);
    });

// Calls the evaluation on its own, without training and with empty callbacks, which the
// coordinator must accept.
TEST_F(CoordinatorTest, EvaluationWithoutAdapterNamesItsFileByLabelAndUUID)
{
    // One script serves both rounds, because the last reply of a queue repeats.
    engine->scriptResult(QStringLiteral("predict.run"), json(R"({"path":"/p.jsonl"})"));
    engine->scriptResult(QStringLiteral("eval.run"), json(R"({"path":"/e"})"));
    QStringList destinations;
    // Only the UUID changes between rounds: its last byte is 1 and then 2. The two destinations
    // differ by that alone, so repeated baselines do not share a file.
    for (int round = 0; round < 2; ++round) {
        const auto outcome = finished(awaitTask(coordinator->evaluate({
            .projectURL = project,
            .datasetRevision = QStringLiteral("rev-1"),
            .model = hubModel(),
            .modelCache = QStringLiteral("/cache"),
            .generationTokenLimit = 64,
            .inputTokenLimit = std::nullopt,
            .label = QStringLiteral("baseline"),
            .predictionsUUID = QUuid(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, uchar(round + 1)),
            .adapterPath = std::nullopt,
            .onEvent = {},
            .onEvaluationStarted = {},
        })));
        ASSERT_TRUE(outcome) << outcome.error().description().toStdString();
        const auto *prediction = engine->lastRequest(QStringLiteral("predict.run"));
        // The member must be missing altogether, not sent as null.
        EXPECT_FALSE(prediction->params.contains(QStringLiteral("adapter")));
        destinations.append(*prediction->params.at(QStringLiteral("destination")).asString());
    }
    EXPECT_EQ(destinations,
        (QStringList {
            QStringLiteral("/work/projects/demo/.quorvane/predictions/"
                           "baseline-00000000-0000-0000-0000-000000000001.jsonl"),
            QStringLiteral("/work/projects/demo/.quorvane/predictions/"
                           "baseline-00000000-0000-0000-0000-000000000002.jsonl") }));
}

// Holds the handshake at a gate so that the second call arrives while the first is still
// connecting.
TEST_F(CoordinatorTest, ConcurrentCallersShareOneConnectionAttempt)
{
    auto handshake = FakeEngineServing::success(FakeEngineServing::capableHandshake());
    handshake.gate = std::make_shared<FakeEngineGate>();
    engine->script(QStringLiteral("handshake"), handshake);

    // Both tasks are started and kept without being awaited; awaiting the first would block on the
    // gate before the second existed.
    auto first = coordinator->request(QStringLiteral("data.preview"), {});
    auto second = coordinator->request(QStringLiteral("run.list"), {});
    ASSERT_TRUE(handshake.gate->isWaiting());
    handshake.gate->open();
    ASSERT_TRUE(finished(awaitTask(std::move(first))));
    ASSERT_TRUE(finished(awaitTask(std::move(second))));

    // The factory and the handshake each ran once for two callers, so the second joined the
    // attempt under way.
    EXPECT_EQ(engine->factoryCalls(), 1);
    EXPECT_EQ(engine->operations().count(QStringLiteral("handshake")), 1);
    // Asking again after the connection is up must hand out the same one, with no new attempt.
    const auto a = finished(awaitTask(coordinator->connectedEngine()));
    const auto b = finished(awaitTask(coordinator->connectedEngine()));
    ASSERT_TRUE(a && b);
    // The connection points to the fake itself, not to a wrapper around it.
    EXPECT_EQ(a->get(), engine.get());
    EXPECT_EQ(*a, *b);
}

// Two callers wait on one attempt that ends in a refusal. Both must get the same error, and the
// failure must not be remembered for later calls.
TEST_F(CoordinatorTest, ARefusedConnectionFailsEveryWaiterAndTheNextCallStartsAfresh)
{
    // The engine answers the handshake successfully but lists only version 2 in both fields, and
    // the coordinator turns that into an invalid frame error.
    auto refused = FakeEngineServing::success(
        json(R"({"model_identity_versions":[2],"text_policy_versions":[2]})"));
    refused.gate = std::make_shared<FakeEngineGate>();
    engine->script(QStringLiteral("handshake"), refused);
    // Second in the queue, so it answers the handshake of the new attempt after the refusal has
    // used up the first reply.
    engine->scriptResult(QStringLiteral("handshake"), FakeEngineServing::capableHandshake());

    auto first = coordinator->request(QStringLiteral("data.preview"), {});
    // A cancellation needs the connection too, so it waits for the same handshake and fails with
    // it.
    auto second = coordinator->cancel(QStringLiteral("train-1"));
    refused.gate->open();
    const auto firstOutcome = finished(awaitTask(std::move(first)));
    const auto secondOutcome = finished(awaitTask(std::move(second)));
    ASSERT_FALSE(firstOutcome);
    ASSERT_FALSE(secondOutcome);
    EXPECT_EQ(firstOutcome.error().kind(), EngineClientError::Kind::invalidFrame);
    EXPECT_EQ(firstOutcome.error(), secondOutcome.error());
    // Still one attempt for the two waiters; the refusal alone does not start another.
    EXPECT_EQ(engine->factoryCalls(), 1);

    // The new call builds a fresh connection, which raises the factory count to 2.
    ASSERT_TRUE(finished(awaitTask(coordinator->request(QStringLiteral("data.preview"), {}))));
    EXPECT_EQ(engine->factoryCalls(), 2);
}

// Operations outside the workflows go through the same request method, and parameters, request id,
// event handler, result and error must all pass without change.
TEST_F(CoordinatorTest, ThePassThroughHandsArgumentsAndOutcomesOnUnchanged)
{
    auto reply = FakeEngineServing::success(json(R"({"ok":1})"));
    // Sets the event of the closing frame, which is separate from the progress frames listed next
    // and does not reach the handler: the handled count stays at 1.
    reply.event = QStringLiteral("done");
    reply.events
        = { FakeEngineServing::eventFrame(QStringLiteral("model.fetch.progress"), json("0.5")) };
    engine->script(QStringLiteral("model.fetch"), reply);
    // An error reported by the engine side keeps its kind and reason on the way through.
    engine->scriptFailure(
        QStringLiteral("compare"), EngineClientError::invalidFrame(QStringLiteral("x")));

    int handled = 0;
    const auto fetched = finished(awaitTask(
        coordinator->request(QStringLiteral("model.fetch"), object(R"({"repository":"a/b"})"),
            QStringLiteral("ABC-1"), [&handled](const ProtocolFrame &) { ++handled; })));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->result, json(R"({"ok":1})"));
    EXPECT_EQ(fetched->event, QStringLiteral("done"));
    EXPECT_EQ(handled, 1);
    const auto *sent = engine->lastRequest(QStringLiteral("model.fetch"));
    EXPECT_EQ(sent->params, object(R"({"repository":"a/b"})"));
    // The caller's id is used as given, so the caller can later cancel the request by it.
    EXPECT_EQ(sent->requestID, QStringLiteral("ABC-1"));

    const auto compared = finished(awaitTask(coordinator->request(QStringLiteral("compare"), {})));
    ASSERT_FALSE(compared);
    EXPECT_EQ(compared.error(), EngineClientError::invalidFrame(QStringLiteral("x")));
}

TEST_F(CoordinatorTest, AFailingFactoryLeavesTheCoordinatorAsNew)
{
    // The factory lambda refers to this counter, so it is declared before the coordinator that
    // holds the lambda and outlives it.
    int calls = 0;
    auto missing = WorkspaceWorkflowCoordinator::create(
        EngineSession { [&calls]() -> EngineResult<EngineConnection> {
            ++calls;
            return std::unexpected(EngineClientError::executableMissing());
        } });
    // The count must rise with each round. A remembered failure would return the same error but
    // leave the count at 1.
    for (int round = 1; round <= 2; ++round) {
        const auto outcome = finished(awaitTask(missing->request(QStringLiteral("run.list"), {})));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), EngineClientError::executableMissing());
        EXPECT_EQ(calls, round);
    }
}

// Against the real client: cancelling before any connection launches the engine, shakes hands
// and only records the id.
TEST(CoordinatorEngineTest, CancelOnANewCoordinatorConnectsAndSendsNoCancelFrame)
{
    // The script is read by a separate engine process; the factory below launches that executable
    // when a connection is first needed.
    ScriptedEngine engine(R"([{"do":"serve"}])");
    auto coordinator = WorkspaceWorkflowCoordinator::create(
        EngineSession { EngineSession::clientFactory(ScriptedEngine::executable()) });
    const auto cancelled = finished(awaitTask(coordinator->cancel(QStringLiteral("train-1"))));
    ASSERT_TRUE(cancelled) << cancelled.error().description().toStdString();
    // The cancellation succeeds with nothing to cancel, and the handshake is the only operation
    // the process has seen.
    EXPECT_EQ(engine.operations(), QStringList { QStringLiteral("handshake") });

    // The recorded id stops a later request with it before it is sent.
    const auto refused = finished(awaitTask(
        coordinator->request(QStringLiteral("train.run"), {}, QStringLiteral("train-1"))));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), QStringLiteral("execution.cancelled"));
    // The list is unchanged: the client itself refused train.run, and the process never received
    // it.
    EXPECT_EQ(engine.operations(), QStringList { QStringLiteral("handshake") });
    // Both calls used one process, so the refusal did not cost the connection.
    EXPECT_EQ(engine.launches(), 1);
}

// A running request keeps its connection, and so its engine, after the coordinator is gone.
TEST(CoordinatorEngineTest, ARunningRequestOutlivesItsCoordinator)
{
    // After the handshake the engine takes one request, waits 200 milliseconds and then answers.
    // The delay keeps the request unanswered while the coordinator is released.
    ScriptedEngine engine(R"([{"do":"handshake"},{"do":"expect"},{"do":"sleep","ms":200},
        {"do":"result","result":"kept"}])");
    auto coordinator = WorkspaceWorkflowCoordinator::create(
        EngineSession { EngineSession::clientFactory(ScriptedEngine::executable()) });
    // Must start before the reset, so that the task has its own hold on what it needs to finish.
    auto running = coordinator->request(QStringLiteral("run.list"), {});
    // Drops the test's reference while the request is still running.
    coordinator.reset();
    const auto outcome = finished(awaitTask(std::move(running)));
    ASSERT_TRUE(outcome) << outcome.error().description().toStdString();
    EXPECT_EQ(outcome->result, JSONValue(QStringLiteral("kept")));
    // With the last holder gone the engine is ended.
    EXPECT_TRUE(spinUntil([&] { return engine.exitedPids().size() == 1; }));
}

} // namespace
} // namespace parvel
