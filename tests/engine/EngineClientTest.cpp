/*
 * Drives EngineClient against a real child process that plays a scripted engine. Each script is a
 * JSON list of steps, and the process logs its launches, received frames and exits, so a test can
 * compare what the client reported with what the engine saw. send() runs one request to its end,
 * while finishInto() starts requests without waiting, so that several can be queued or cancelled
 * at once. The tests go from numbering and framing through ordering, cancellation and engine
 * failure to stopping a client and quitting the application. Many expected ids and counts follow
 * from the implicit handshake, which takes the first number.
 */
#include "engine/EngineClient.h"

#include "EngineTestSupport.h"

#include <QElapsedTimer>
#include <csignal>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace parvel {
namespace {

using namespace parvel::testing;

// The code reported by a request cancelled before it started. The scripted engine uses the same
// spelling for a run cancelled midway, which is why one test checks the error's kind as well.
const QString cancelledCode = QStringLiteral("execution.cancelled");

// Runs a single request to completion and returns its outcome, so two calls never overlap; tests
// that need a queue use finishInto(). Note the order: parameters come last here, although
// request() takes them second.
EngineResult<EngineResponse> send(const std::shared_ptr<EngineClient> &client,
    const QString &operation, std::optional<QString> requestID = std::nullopt,
    EngineEventHandler onEvent = {}, JSONValue::Object params = {})
{
    auto outcome = awaitTask(
        client->request(operation, std::move(params), std::move(requestID), std::move(onEvent)));
    // Turns the awaited value into the plain result, with the operation in the label so a failure
    // can be told apart from other requests in the same test.
    return finished(std::move(outcome), "request " + operation.toStdString());
}

// Tagged outcomes in the order their requests finished.
using FinishedRequests = std::vector<std::pair<QString, EngineResult<EngineResponse>>>;

// Starts at once and appends the outcome when the request ends, so positions in the list give the
// order of completion. Callers drop the returned task and the coroutine runs on. Everything is
// taken by value because it has to live in the coroutine's frame after the caller's arguments are
// gone, and the shared pointer keeps the list alive for a late finisher.
QCoro::Task<> finishInto(QCoro::Task<EngineResult<EngineResponse>> task,
    std::shared_ptr<FinishedRequests> into, QString tag)
{
    EngineResult<EngineResponse> outcome = co_await std::move(task);
    into->emplace_back(std::move(tag), std::move(outcome));
}

TEST(EngineClientTest, NumbersFramesWithTheCounterAndKeepsCallerIds)
{
    ScriptedEngine engine(R"([{"do":"serve"}])");
    auto client = engine.client();
    // The process is started by the first request, not by creating the client.
    EXPECT_EQ(engine.launches(), 0) << "creating a client launches nothing";
    auto first = send(client, QStringLiteral("data.preview"), std::nullopt, {},
        { { QStringLiteral("folder"), JSONValue(QStringLiteral("/data")) } });
    ASSERT_TRUE(first) << first.error().description().toStdString();
    // The "serve" step answers with the operation and parameters it received, so the result shows
    // what crossed the pipe.
    EXPECT_EQ(first->result, json(R"({"operation":"data.preview","params":{"folder":"/data"}})"));
    // A caller's id replaces the generated one but still uses up a number: handshake 1,
    // data.preview 2, train-abc 3, compare 4. Hence there is no macos-3 and the counter ends at 4.
    ASSERT_TRUE(send(client, QStringLiteral("train.run"), QStringLiteral("train-abc")));
    ASSERT_TRUE(send(client, QStringLiteral("compare")));

    EXPECT_EQ(engine.ids(),
        (QStringList { QStringLiteral("macos-1"), QStringLiteral("macos-2"),
            QStringLiteral("train-abc"), QStringLiteral("macos-4") }));
    EXPECT_EQ(engine.operations(),
        (QStringList { QStringLiteral("handshake"), QStringLiteral("data.preview"),
            QStringLiteral("train.run"), QStringLiteral("compare") }));
    EXPECT_EQ(client->sequence(), 4);
    const QJsonObject handshake = engine.requests().at(0);
    // QJsonObject returns its keys sorted, so this checks the exact set of members and not the
    // order in which they were written.
    EXPECT_EQ(handshake.keys(),
        (QStringList { QStringLiteral("id"), QStringLiteral("operation"), QStringLiteral("params"),
            QStringLiteral("protocol") }));
    EXPECT_EQ(handshake.value(QStringLiteral("protocol")).toInt(), 1);
    EXPECT_EQ(handshake.value(QStringLiteral("params")).toObject(),
        (QJsonObject {
            { QStringLiteral("min_version"), 1 }, { QStringLiteral("max_version"), 1 } }));
    EXPECT_EQ(engine.launches(), 1);
}

TEST(EngineClientTest, AnExplicitHandshakeIsNotPrecededByAnother)
{
    ScriptedEngine engine(R"([{"do":"serve"}])");
    auto client = engine.client();
    ASSERT_TRUE(send(client, QStringLiteral("handshake")));
    // The explicit handshake also counts for later requests; this one goes out without another in
    // front of it.
    ASSERT_TRUE(send(client, QStringLiteral("run.list")));
    EXPECT_EQ(engine.operations(),
        (QStringList { QStringLiteral("handshake"), QStringLiteral("run.list") }));
}

// One request after the handshake; the engine answers with `steps`.
struct ConversationCase {
    // Also becomes the suffix of the generated test name, so it must be unique and made of
    // letters, digits and underscores.
    const char *name;
    // Steps separated by commas, without the surrounding brackets; the test puts a handshake and
    // one expected request in front of them.
    const char *steps;
    // The result as JSON text, or nullptr when the request fails with `error`.
    const char *result;
    // The complete description shown to the user, not a part of it.
    const char *error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const ConversationCase &c, std::ostream *os)
{
    *os << c.name;
}

class EngineConversationTest : public ::testing::TestWithParam<ConversationCase> { };

TEST_P(EngineConversationTest, EndsWithTheFinalFrameOfItsId)
{
    const ConversationCase &c = GetParam();
    // The handshake is answered first, so the request under test is number 2 and $ID in a case
    // becomes macos-2.
    ScriptedEngine engine(QByteArray(R"([{"do":"handshake"},{"do":"expect"},)") + c.steps + "]");
    auto client = engine.client();
    const auto outcome = send(client, QStringLiteral("project.validate"));
    // A null pointer chooses the failure branch. The texts "0" and "{}" are real results and take
    // the success branch.
    if (c.result) {
        ASSERT_TRUE(outcome) << outcome.error().description().toStdString();
        EXPECT_EQ(outcome->result, json(c.result));
    } else {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().description(), QString::fromUtf8(c.error));
    }
}

// Builds a "line" step by joining adjacent string literals. The text sits inside a JSON string, so
// quotes in a frame must be written as \" in the cases even though they use raw literals.
#define LINE(text) R"({"do":"line","text":")" text R"("})"

// A frame is parsed before its id is compared. Well-formed frames without an id, or with another
// one, are therefore skipped, while a broken line fails the request even if it names macos-9. A
// null result counts as missing, but 0 and {} are accepted. An id must be a string, so the number
// 2 is malformed although the request is the second. The oversized case sends 8388609 bytes, one
// over the limit, with no newline, so the client must fail without waiting for the line to end.
INSTANTIATE_TEST_SUITE_P(Replies, EngineConversationTest,
    ::testing::Values(
        ConversationCase { "skipsFramesOfNoIdOrAnotherId",
            LINE(R"({\"type\":\"result\",\"result\":\"no id\"})") "," LINE(R"({\"id\":null,\"type\":\"error\",\"error\":{\"code\":\"a\",\"message\":\"b\"}})") "," LINE(
                R"({\"id\":\"macos-9\",\"type\":\"result\",\"result\":1})") "," LINE(R"({\"id\":\"cancel-3\",\"type\":\"error\",\"error\":{\"code\":\"a\",\"message\":\"b\"}})") "," LINE(R"({\"id\":\"$ID\",\"type\":\"result\",\"result\":\"mine\"})"),
            R"("mine")", nullptr },
        ConversationCase { "malformedLineOfAnotherIdFails",
            LINE(R"({\"id\":\"macos-9\",\"type\":)") "," LINE(
                R"({\"id\":\"$ID\",\"type\":\"result\",\"result\":1})"),
            nullptr, "The engine returned an invalid protocol frame: Malformed JSON response" },
        ConversationCase { "emptyLineFails", LINE(""), nullptr,
            "The engine returned an invalid protocol frame: Malformed JSON response" },
        ConversationCase { "nullResultIsMissing",
            LINE(R"({\"id\":\"$ID\",\"type\":\"result\",\"result\":null})"), nullptr,
            "The engine returned an invalid protocol frame: result field is missing" },
        ConversationCase { "emptyObjectIsAResult",
            LINE(R"({\"id\":\"$ID\",\"type\":\"result\",\"result\":{}})"), "{}", nullptr },
        ConversationCase { "zeroIsAResult",
            LINE(R"({\"id\":\"$ID\",\"type\":\"result\",\"result\":0})"), "0", nullptr },
        ConversationCase { "errorWithoutMessageIsMalformed",
            LINE(R"({\"id\":\"$ID\",\"type\":\"error\",\"error\":{\"code\":\"a.b\"}})"), nullptr,
            "The engine returned an invalid protocol frame: Malformed JSON response" },
        ConversationCase { "errorFrameWithoutError", LINE(R"({\"id\":\"$ID\",\"type\":\"error\"})"),
            nullptr, "The engine returned an invalid protocol frame: error field is missing" },
        ConversationCase { "otherProtocolOkAndExtraMembersChangeNothing",
            LINE(
                R"({\"protocol\":2,\"ok\":false,\"id\":\"$ID\",\"type\":\"result\",\"result\":1,\"more\":[]})"),
            "1", nullptr },
        ConversationCase { "protocolAsStringIsMalformed",
            LINE(R"({\"protocol\":\"1\",\"id\":\"$ID\",\"type\":\"result\",\"result\":1})"),
            nullptr, "The engine returned an invalid protocol frame: Malformed JSON response" },
        ConversationCase { "numericIdIsMalformed",
            LINE(R"({\"id\":2,\"type\":\"result\",\"result\":1})"), nullptr,
            "The engine returned an invalid protocol frame: Malformed JSON response" },
        ConversationCase { "unknownType", LINE(R"({\"id\":\"$ID\",\"type\":\"progress\"})"),
            nullptr, "The engine returned an invalid protocol frame: unknown type progress" },
        ConversationCase { "typeIsCaseSensitive",
            LINE(R"({\"id\":\"$ID\",\"type\":\"Result\",\"result\":1})"), nullptr,
            "The engine returned an invalid protocol frame: unknown type Result" },
        ConversationCase { "errorFrameIsTheEngineFailure",
            R"({"do":"error","code":"model.download.insufficient_disk","message":"Not enough disk space."})",
            nullptr, "Not enough disk space. [model.download.insufficient_disk]" },
        ConversationCase { "outputEndingMidLine",
            R"({"do":"write","text":"{\"id\":\"$ID\",\"type\":\"res"},{"do":"exit"})", nullptr,
            "The engine process ended unexpectedly." },
        ConversationCase { "outputEndingWithoutReply", R"({"do":"exit","code":3})", nullptr,
            "The engine process ended unexpectedly." },
        ConversationCase { "lineOverTheLimitFailsBeforeItsFeed",
            R"({"do":"big","bytes":8388609,"newline":false})", nullptr,
            "The engine returned an invalid protocol frame: Response exceeds the frame size "
            "limit" }),
    [](const ::testing::TestParamInfo<ConversationCase> &param) {
        // Uses the case name instead of an index, so a failing test says which reply caused it.
        return std::string(param.param.name);
    });

TEST(EngineClientTest, AcceptsALineOfExactlyTheFrameLimit)
{
    // 8388608 bytes is 8 * 1024 * 1024, the largest line accepted; the previous suite fails at one
    // byte more.
    ScriptedEngine engine(
        R"([{"do":"handshake"},{"do":"expect"},{"do":"big","bytes":8388608},{"do":"serve"}])");
    auto client = engine.client();
    const auto outcome = send(client, QStringLiteral("predict.run"));
    ASSERT_TRUE(outcome) << outcome.error().description().toStdString();
    ASSERT_TRUE(outcome->result.isString());
    const QByteArray frameHead = "{\"id\":\"macos-2\",\"type\":\"result\",\"result\":\"";
    // The frame is its head, the string and the two closing characters. With a head of 42 bytes
    // the string has 8388608 - 42 - 2 = 8388564 characters, which also shows that the newline is
    // not counted against the limit.
    EXPECT_EQ(outcome->result.asString()->size(), 8388608 - frameHead.size() - 2);
    // A line at the limit must leave the stream usable for the same process.
    EXPECT_TRUE(send(client, QStringLiteral("eval.run")));
    EXPECT_EQ(engine.launches(), 1);
}

TEST(EngineClientTest, HandsEventsToTheHandlerInArrivalOrder)
{
    // Four event frames and one result are sent. The one for macos-1 belongs to the finished
    // handshake and is skipped, leaving three for the handler; the last of these has no event name
    // and is still delivered.
    ScriptedEngine engine(R"([{"do":"handshake"},{"do":"expect"},
        {"do":"event","event":"training.started"},
        {"do":"line","text":"{\"id\":\"macos-1\",\"type\":\"event\",\"event\":\"late\"}"},
        {"do":"event","event":"training.metrics","data":{"loss":1.5}},
        {"do":"event"},
        {"do":"result","result":{"run":{"path":"/r"}}}])");
    auto client = engine.client();
    std::vector<ProtocolFrame> handled;
    const auto outcome = send(client, QStringLiteral("train.run"), QStringLiteral("train-1"),
        [&handled](const ProtocolFrame &frame) { handled.push_back(frame); });
    ASSERT_TRUE(outcome) << outcome.error().description().toStdString();
    ASSERT_EQ(handled.size(), 3u);
    EXPECT_EQ(handled[0].event, QStringLiteral("training.started"));
    EXPECT_EQ(handled[1].event, QStringLiteral("training.metrics"));
    EXPECT_EQ(handled[1].data, json(R"({"loss":1.5})"));
    EXPECT_FALSE(handled[2].event);
    // The response collects the same frames that the handler saw, so a caller without a handler
    // loses nothing.
    EXPECT_EQ(outcome->events, handled);
    EXPECT_FALSE(outcome->event);
}

TEST(EngineClientTest, ServesRequestsOneAtATimeInIssueOrder)
{
    // After taking the first request the engine waits 300 ms and then logs "quiet" if no further
    // input has arrived. A client that wrote queued frames early would be caught there.
    ScriptedEngine engine(R"([{"do":"handshake"},
        {"do":"expect","operation":"first"},{"do":"sleep","ms":300},{"do":"quiet"},
        {"do":"result","result":"one"},
        {"do":"expect","operation":"second"},{"do":"result","result":"two"},
        {"do":"expect","operation":"third"},{"do":"result","result":"three"}])");
    auto client = engine.client();
    // Inside this test the name hides the finished() helper; send() is defined outside and still
    // uses the helper.
    auto finished = std::make_shared<FinishedRequests>();
    // All three are issued before the event loop gets to run the conversation, so the second and
    // third have to queue behind the first.
    finishInto(client->request(QStringLiteral("first"), {}), finished, QStringLiteral("first"));
    finishInto(client->request(QStringLiteral("second"), {}), finished, QStringLiteral("second"));
    finishInto(client->request(QStringLiteral("third"), {}), finished, QStringLiteral("third"));
    ASSERT_TRUE(spinUntil([&] { return finished->size() == 3; }));

    EXPECT_EQ(engine.entries(QStringLiteral("quiet")).size(), 1)
        << "the second frame was written before the first request's final frame";
    // Each "expect" step names its operation, so an engine that received them in another order
    // would have logged a mismatch.
    EXPECT_TRUE(engine.entries(QStringLiteral("mismatch")).isEmpty());
    ASSERT_EQ(finished->at(0).first, QStringLiteral("first"));
    ASSERT_EQ(finished->at(1).first, QStringLiteral("second"));
    ASSERT_EQ(finished->at(2).first, QStringLiteral("third"));
    // Shows that replies are paired with their own requests and not merely finished in the right
    // order.
    EXPECT_EQ(finished->at(1).second->result, JSONValue(QStringLiteral("two")));
}

TEST(EngineClientTest, BytesAfterAFinalFrameAreTheNextConversationsFirstLine)
{
    // Both lines arrive in a single write. Handshake and first request take numbers 1 and 2, so
    // the second line is already addressed to the id the next request will get, macos-3.
    ScriptedEngine engine(R"([{"do":"handshake"},{"do":"expect"},
        {"do":"write","text":"{\"id\":\"$ID\",\"type\":\"result\",\"result\":\"first\"}\n{\"id\":\"macos-3\",\"type\":\"result\",\"result\":\"early\"}\n"}])");
    auto client = engine.client();
    const auto first = send(client, QStringLiteral("first"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->result, JSONValue(QStringLiteral("first")));
    // Already waiting in the stream before this request was written.
    const auto second = send(client, QStringLiteral("second"));
    // The script has no step that answers the second request, so it can succeed only if the client
    // kept the rest of the buffer between conversations.
    ASSERT_TRUE(second) << second.error().description().toStdString();
    EXPECT_EQ(second->result, JSONValue(QStringLiteral("early")));
}

TEST(EngineClientTest, AMalformedLeftOverLineFailsTheNextRequest)
{
    ScriptedEngine engine(R"([{"do":"handshake"},{"do":"expect"},
        {"do":"write","text":"{\"id\":\"$ID\",\"type\":\"result\",\"result\":1}\nnot a frame\n"}])");
    auto client = engine.client();
    // The bad line is already in the stream, but nobody reads past the first request's final
    // frame, so this one succeeds.
    ASSERT_TRUE(send(client, QStringLiteral("first")));
    const auto second = send(client, QStringLiteral("second"));
    ASSERT_FALSE(second);
    // The leftover is parsed as the second request's first line, and that request carries the
    // failure.
    EXPECT_EQ(
        second.error(), EngineClientError::invalidFrame(QStringLiteral("Malformed JSON response")));
}

TEST(EngineClientTest, AnErrorFrameFailsOnlyItsRequest)
{
    ScriptedEngine engine(R"([{"do":"handshake"},{"do":"expect"},
        {"do":"error","code":"project.invalid","message":"No manifest."},{"do":"serve"}])");
    auto client = engine.client();
    // The failure is checked inside the lambda so that only the process id of that moment is left
    // for the comparison below.
    const qint64 pid = [&] {
        auto failed = send(client, QStringLiteral("project.validate"));
        EXPECT_FALSE(failed);
        // The code and message come straight from the engine's frame; the third member stays empty
        // because the frame had nothing more.
        EXPECT_EQ(failed.error(),
            EngineClientError::protocolFailure({ QStringLiteral("project.invalid"),
                QStringLiteral("No manifest."), std::nullopt }));
        return client->processId();
    }();
    EXPECT_TRUE(client->isProcessRunning());
    ASSERT_TRUE(send(client, QStringLiteral("project.init")));
    // An error frame is a proper answer, so process and handshake are kept. A malformed line ends
    // the engine instead, as the next test shows.
    EXPECT_EQ(client->processId(), pid);
    EXPECT_EQ(engine.launches(), 1);
    EXPECT_EQ(engine.operations().count(QStringLiteral("handshake")), 1);
}

TEST(EngineClientTest, AMalformedReplyStopsTheEngineAndTheNextRequestStartsAFreshOne)
{
    // The "launches" form gives each start of the process its own script: the first breaks the
    // protocol, the second behaves.
    ScriptedEngine engine(R"({"launches":[
        [{"do":"handshake"},{"do":"expect"},{"do":"line","text":"<html>"}],
        [{"do":"serve"}]]})");
    auto client = engine.client();
    auto failed = send(client, QStringLiteral("project.validate"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(
        failed.error(), EngineClientError::invalidFrame(QStringLiteral("Malformed JSON response")));
    // Must already hold when the failure is reported, or the next request could be written to the
    // broken conversation.
    EXPECT_FALSE(client->isProcessRunning());

    ASSERT_TRUE(send(client, QStringLiteral("project.validate")));
    EXPECT_EQ(engine.launches(), 2);
    // A new process knows nothing of the old handshake, so the client sends one again before the
    // second request.
    EXPECT_EQ(engine.operations(),
        (QStringList { QStringLiteral("handshake"), QStringLiteral("project.validate"),
            QStringLiteral("handshake"), QStringLiteral("project.validate") }));
    // The frame counter goes on across the restart.
    EXPECT_EQ(engine.ids(),
        (QStringList { QStringLiteral("macos-1"), QStringLiteral("macos-2"),
            QStringLiteral("macos-3"), QStringLiteral("macos-4") }));
    // The old engine's exit can be logged later than the failure it caused, so this polls for it.
    // The second engine is still serving, which keeps the count at 1.
    ASSERT_TRUE(spinUntil([&] { return engine.exitedPids().size() == 1; }));
}

TEST(EngineClientTest, EngineDeathFailsTheRequestAndTheQueuedOneRelaunches)
{
    // The first engine reports progress and then exits with code 9 without a final frame.
    ScriptedEngine engine(R"({"launches":[
        [{"do":"handshake"},{"do":"expect"},{"do":"event","event":"training.started"},{"do":"exit","code":9}],
        [{"do":"serve"}]]})");
    auto client = engine.client();
    auto finished = std::make_shared<FinishedRequests>();
    // Issued back to back, so run.status is waiting in the queue when the engine dies.
    finishInto(client->request(QStringLiteral("train.run"), {}, QStringLiteral("train-1")),
        finished, QStringLiteral("train"));
    finishInto(
        client->request(QStringLiteral("run.status"), {}), finished, QStringLiteral("status"));
    ASSERT_TRUE(spinUntil([&] { return finished->size() == 2; }));

    ASSERT_FALSE(finished->at(0).second);
    // The request that was running is failed and not repeated: train.run appears once in the
    // operations below.
    EXPECT_EQ(finished->at(0).second.error(), EngineClientError::processEnded());
    EXPECT_EQ(finished->at(0).second.error().description(),
        QStringLiteral("The engine process ended unexpectedly."));
    // The queued request had not reached the dead engine, so it is not failed along with it. It
    // gets a fresh process with its own handshake.
    ASSERT_TRUE(finished->at(1).second);
    EXPECT_EQ(engine.launches(), 2);
    EXPECT_EQ(engine.operations(),
        (QStringList { QStringLiteral("handshake"), QStringLiteral("train.run"),
            QStringLiteral("handshake"), QStringLiteral("run.status") }));
}

TEST(EngineClientTest, AQueuedRequestCancelledBeforeItsTurnNeverReachesTheEngine)
{
    // The 200 ms pause keeps the first request running while the second one is cancelled in the
    // queue.
    ScriptedEngine engine(R"([{"do":"handshake"},{"do":"expect"},{"do":"sleep","ms":200},
        {"do":"result","result":"done"},{"do":"serve"}])");
    auto client = engine.client();
    auto finished = std::make_shared<FinishedRequests>();
    finishInto(
        client->request(QStringLiteral("model.inspect"), {}), finished, QStringLiteral("running"));
    finishInto(client->request(QStringLiteral("run.resume"), {}, QStringLiteral("resume-1")),
        finished, QStringLiteral("queued"));
    const auto cancelled = awaitTask(client->requestCancellation(QStringLiteral("resume-1")));
    // Two layers are checked here and in the other cancellations: the outer optional says that the
    // task finished, the inner result that the cancellation succeeded.
    ASSERT_TRUE(cancelled && *cancelled);
    ASSERT_TRUE(spinUntil([&] { return finished->size() == 2; }));

    // The cancelled request comes second in the list although it was cancelled while the first was
    // still running: it ends when its turn comes, not at the moment of cancellation.
    ASSERT_TRUE(finished->at(0).second);
    ASSERT_FALSE(finished->at(1).second);
    // Marked by its kind, so nothing has to recognise it by its wording.
    EXPECT_EQ(finished->at(1).second.error().kind(),
        EngineClientError::Kind::cancelledBeforeStarting);
    EXPECT_EQ(finished->at(1).second.error().code(), cancelledCode);
    EXPECT_FALSE(engine.ids().contains(QStringLiteral("resume-1")));
    EXPECT_TRUE(client->isProcessRunning());
    // Number 1 is the handshake and number 2 is model.inspect, so the cancelled request used up
    // none.
    EXPECT_EQ(client->sequence(), 2) << "no frame was written for it";

    // The id was consumed by its request: the same id can run again.
    ASSERT_TRUE(send(client, QStringLiteral("run.resume"), QStringLiteral("resume-1")));
    EXPECT_EQ(engine.launches(), 1);
}

TEST(EngineClientTest, CancellingDuringTheImplicitHandshakeSendsNoCancelFrame)
{
    // Spells the handshake out step by step in order to delay its reply by 300 ms, which opens the
    // window in which train.run has been issued but not written.
    ScriptedEngine engine(R"([{"do":"expect","operation":"handshake"},{"do":"sleep","ms":300},
        {"do":"line","text":"{\"id\":\"$ID\",\"type\":\"result\",\"result\":{}}"},{"do":"serve"}])");
    auto client = engine.client();
    auto finished = std::make_shared<FinishedRequests>();
    finishInto(client->request(QStringLiteral("train.run"), {}, QStringLiteral("train-7")),
        finished, QStringLiteral("train"));
    const auto cancelled = awaitTask(client->requestCancellation(QStringLiteral("train-7")));
    ASSERT_TRUE(cancelled && *cancelled);
    ASSERT_TRUE(spinUntil([&] { return finished->size() == 1; }));

    ASSERT_FALSE(finished->at(0).second);
    EXPECT_EQ(finished->at(0).second.error(), EngineClientError::cancelledBeforeStarting());
    // Neither train.run nor a cancel frame was written. The engine has never heard of the id, so
    // there is nothing to tell it, and it stays up for later requests.
    EXPECT_EQ(engine.operations(), QStringList { QStringLiteral("handshake") });
    EXPECT_TRUE(client->isProcessRunning());
}

TEST(EngineClientTest, CancellingAnUnknownIdSucceedsSilently)
{
    ScriptedEngine engine(R"([{"do":"serve"}])");
    auto client = engine.client();
    // Asked once before any engine runs and once while one is idle; neither call may fail or write
    // a frame.
    const auto idle = awaitTask(client->requestCancellation(QStringLiteral("train-x")));
    ASSERT_TRUE(idle && *idle);
    ASSERT_TRUE(send(client, QStringLiteral("run.list")));
    const auto afterwards = awaitTask(client->requestCancellation(QStringLiteral("train-y")));
    ASSERT_TRUE(afterwards && *afterwards);
    // Handshake and run.list account for both numbers.
    EXPECT_EQ(client->sequence(), 2);
    EXPECT_FALSE(engine.operations().contains(QStringLiteral("cancel")));
}

TEST(EngineClientTest, CancellingTheRunningRequestWritesACancelFrame)
{
    ScriptedEngine engine(
        R"([{"do":"handshake"},{"do":"expect"},{"do":"event","event":"training.started"},
        {"do":"awaitCancel"},
        {"do":"line","text":"{\"id\":\"cancel-3\",\"type\":\"result\",\"result\":{}}"},
        {"do":"error","code":"execution.cancelled","message":"Training cancelled."},{"do":"serve"}])");
    auto client = engine.client();
    std::optional<QCoro::Task<EngineResult<void>>> cancellation;
    // Cancelling from the event handler guarantees that the request is running, since the engine
    // has already sent an event for it. The task is kept outside and awaited after send(), and the
    // check makes sure that only one cancellation is started.
    const auto outcome = send(
        client, QStringLiteral("train.run"), QStringLiteral("train-9"), [&](const ProtocolFrame &) {
            if (!cancellation)
                cancellation = client->requestCancellation(QStringLiteral("train-9"));
        });
    ASSERT_TRUE(cancellation);
    const auto cancelled = awaitTask(std::move(*cancellation));
    ASSERT_TRUE(cancelled && *cancelled) << cancelled->error().description().toStdString();
    // The cancellation itself succeeds, but the request still ends with the engine's own error
    // frame. Its wording therefore differs from that of a request cancelled before it started.
    ASSERT_FALSE(outcome);
    EXPECT_EQ(
        outcome.error().description(), QStringLiteral("Training cancelled. [execution.cancelled]"));

    const QList<QJsonObject> requests = engine.requests();
    ASSERT_EQ(requests.size(), 3);
    // The cancel frame draws from the same counter with its own prefix: handshake 1, train-9 takes
    // 2, cancel-3 is next. The id to be cancelled travels in the parameters.
    EXPECT_EQ(requests[2].value(QStringLiteral("id")).toString(), QStringLiteral("cancel-3"));
    EXPECT_EQ(requests[2].value(QStringLiteral("operation")).toString(), QStringLiteral("cancel"));
    EXPECT_EQ(requests[2].value(QStringLiteral("params")).toObject(),
        (QJsonObject { { QStringLiteral("request_id"), QStringLiteral("train-9") } }));
    // The engine stays, and the cancel frame's own reply was skipped.
    ASSERT_TRUE(send(client, QStringLiteral("run.status")));
    EXPECT_EQ(engine.launches(), 1);
}

TEST(EngineClientTest, CancellingAfterTheEngineExitedIsUnavailable)
{
    ScriptedEngine engine(
        R"([{"do":"handshake"},{"do":"expect"},{"do":"event","event":"training.started"},
        {"do":"exit"}])");
    auto client = engine.client();
    // Optional so that a handler that never ran can be told apart from a cancellation that failed.
    std::optional<EngineResult<void>> cancelled;
    const auto outcome = send(
        client, QStringLiteral("train.run"), QStringLiteral("train-2"), [&](const ProtocolFrame &) {
            // The reader is busy here, so it has not yet seen the end of output.
            spinUntil([&] { return !client->isProcessRunning(); });
            // The process is gone by now, so there is nothing to write to and the call has to fail
            // instead of succeeding silently as it does for an unknown id.
            cancelled = awaitTask(client->requestCancellation(QStringLiteral("train-2")));
        });
    ASSERT_FALSE(outcome);
    // The request fails for its own reason once the handler returns and the reader reaches the end
    // of output.
    EXPECT_EQ(outcome.error(), EngineClientError::processEnded())
        << outcome.error().description().toStdString();
    ASSERT_TRUE(cancelled);
    ASSERT_FALSE(cancelled->has_value());
    EXPECT_EQ(cancelled->error().description(),
        QStringLiteral("The Quorvane engine process is not available."));
}

TEST(EngineClientTest, ATorrentOnStandardErrorDoesNotStallTheConversation)
{
    // 10485760 bytes is 10 MiB, far more than a pipe holds. If the client did not drain standard
    // error, the engine would block in its write and never get to the result.
    ScriptedEngine engine(R"([{"do":"handshake"},{"do":"expect"},{"do":"stderr","bytes":10485760},
        {"do":"result","result":"after"}])");
    auto client = engine.client();
    const auto outcome = send(client, QStringLiteral("model.fetch"));
    ASSERT_TRUE(outcome) << outcome.error().description().toStdString();
    EXPECT_EQ(outcome->result, JSONValue(QStringLiteral("after")));
}

TEST(EngineClientTest, AFailedLaunchIsReportedAndHoldsNothing)
{
    QTemporaryDir dir;
    // The path lies in a new empty directory, so the launch is bound to fail.
    auto client = EngineClient::create(dir.filePath(QStringLiteral("no-such-engine")));
    // The second round matters most: a failed launch that kept its place in the queue would leave
    // this request waiting for ever.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto outcome = send(client, QStringLiteral("project.validate"));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind(), EngineClientError::Kind::systemFailure);
        EXPECT_FALSE(outcome.error().description().isEmpty());
        EXPECT_FALSE(client->isProcessRunning());
    }
}

TEST(EngineExecutableTest, TheBundledEngineMustExistAndBeExecutable)
{
    QTemporaryDir share;
    ASSERT_TRUE(QDir(share.path()).mkpath(QStringLiteral("Engine")));
    const QString path = share.filePath(QStringLiteral("Engine/qv-engine"));

    // Only the folder exists at this point.
    const auto missing = EngineExecutable::bundled(share.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().description(),
        QStringLiteral("The bundled Quorvane engine is missing. Reinstall the application."));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    // A file without the execute bit gives the same error as no file at all, so callers have one
    // case to handle.
    EXPECT_EQ(EngineExecutable::bundled(share.path()),
        std::unexpected(EngineClientError::executableMissing()));

    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The file is checked but not started, so its content does not matter here.
    EXPECT_EQ(EngineExecutable::bundled(share.path()), QFileInfo(path).absoluteFilePath());
}

// Stopping: the main thread never waits, the old engine is kept until it is gone, and a new one
// is started only after that.
TEST(EngineClientStopTest, StopReturnsAtOnceAndTheRelaunchWaitsForTheExit)
{
    // The first engine goes on for 3 s after it is told to terminate; the second has no such
    // delay.
    ScriptedEngine engine(R"({"launches":[
        [{"do":"onTerm","delayMs":3000},{"do":"serve"}],
        [{"do":"serve"}]]})");
    auto client = engine.client();
    ASSERT_TRUE(send(client, QStringLiteral("run.list")));
    const qint64 first = client->processId();

    // The old engine takes 3 s to exit: far apart from a stop that returns at once, even on a
    // loaded machine.
    QElapsedTimer timer;
    // Started before stop() and never restarted, so both limits below count from the same moment.
    timer.start();
    ASSERT_TRUE(awaitTask(client->stop()));
    EXPECT_LT(timer.elapsed(), 2000) << "stop must not wait for the 3 s exit";
    // The old process is still alive here. The client has merely given it up as its current
    // engine.
    EXPECT_FALSE(client->isProcessRunning());

    ASSERT_TRUE(send(client, QStringLiteral("run.list")));
    // The 100 ms below the full 3 s allows for timer inaccuracy.
    EXPECT_GE(timer.elapsed(), 2900) << "the new engine must wait for the old one to exit";
    const QStringList log = engine.log();
    const auto exitLine = log.indexOf(QStringLiteral("exit %1 term").arg(first));
    const auto secondLaunch = log.lastIndexOf(QRegularExpression(QStringLiteral("launch .*")));
    // indexOf() gives -1 when the exit was never logged, and that would pass the order check
    // below, so it is ruled out first.
    ASSERT_GE(exitLine, 0);
    EXPECT_LT(exitLine, secondLaunch);
    EXPECT_TRUE(spinUntil([&] { return !processExists(first); }))
        << "the old engine was never reaped";
}

TEST(EngineClientStopTest, AnEngineIgnoringTerminateIsKilledAndReaped)
{
    // A delay of -1 makes the engine ignore the request to terminate, so only a kill can end it.
    ScriptedEngine engine(R"({"launches":[
        [{"do":"onTerm","delayMs":-1},{"do":"serve"}],
        [{"do":"serve"}]]})");
    auto client = engine.client();
    ASSERT_TRUE(send(client, QStringLiteral("run.list")));
    const qint64 first = client->processId();
    ASSERT_TRUE(awaitTask(client->stop()));

    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(send(client, QStringLiteral("run.list")));
    // The client has to wait out the whole grace period before it kills. The 500 ms of slack
    // covers the part that passed before this timer started.
    EXPECT_GE(timer.elapsed(), EngineClient::exitGraceMilliseconds - 500);
    // Needs no polling: the second engine is started only after the first is gone, and it has
    // already answered.
    EXPECT_FALSE(processExists(first));
    EXPECT_EQ(engine.launches(), 2);
}

TEST(EngineClientStopTest, ReleasingTheClientEndsItsEngine)
{
    ScriptedEngine engine(R"([{"do":"serve"}])");
    auto client = engine.client();
    ASSERT_TRUE(send(client, QStringLiteral("run.list")));
    const qint64 pid = client->processId();
    ASSERT_TRUE(processExists(pid));
    // Drops the test's reference to the client, which must end the engine without a call to
    // stop().
    client.reset();
    EXPECT_TRUE(spinUntil([&] { return !processExists(pid); }));
    // The exit line shows that the engine ended in an orderly way, since a killed process could
    // not have written it.
    EXPECT_EQ(engine.exitedPids(), QStringList { QString::number(pid) });
}

} // namespace
} // namespace parvel

// Quitting the application: engines are left to settle, as when their application dies, and
// the quit waits for them only so long.
namespace parvel {
namespace {

using namespace parvel::testing;

// Matches a whole log line, for example "exit 4711 eof" for an engine that ended because its input
// closed, or "term" for one that was told to terminate.
bool loggedExit(const ScriptedEngine &engine, qint64 pid, const char *why)
{
    return engine.log().contains(QStringLiteral("exit %1 %2").arg(pid).arg(QLatin1StringView(why)));
}

TEST(EngineClientQuitTest, TheEngineSeesItsInputCloseAndEndsOnItsOwnUnheard)
{
    // The engine is busy for 300 ms and then answers, so the quit begins in the middle of a
    // request.
    ScriptedEngine engine(R"([{"do":"handshake"},{"do":"expect"},{"do":"sleep","ms":300},
        {"do":"result","result":{}}])");
    auto client = engine.client();
    auto finishedRequests = std::make_shared<FinishedRequests>();
    finishInto(client->request(QStringLiteral("train.run"), {}), finishedRequests, QStringLiteral("train"));
    // Waits until the engine has logged the request; otherwise the quit might begin during launch
    // or handshake.
    ASSERT_TRUE(spinUntil([&] { return engine.operations().contains(QStringLiteral("train.run")); }));
    const qint64 pid = client->processId();

    QElapsedTimer timer;
    timer.start();
    const std::optional<EngineQuitReport> report = awaitTask(EngineClient::settleAllForQuit(5s));
    ASSERT_TRUE(report);
    // The limit is 5 s, so finishing below 4 s shows that the wait ends with the last engine and
    // does not use up the whole time.
    EXPECT_LT(timer.elapsed(), 4000);
    // An engine that ended within the limit is listed as closed, and one that did not as left
    // running.
    EXPECT_EQ(report->closed, std::vector<qint64> { pid });
    EXPECT_TRUE(report->leftRunning.empty());
    // It answered, read the end of its input and exited by itself: no terminate, no kill.
    EXPECT_TRUE(loggedExit(engine, pid, "eof")) << engine.log().join(u'\n').toStdString();
    EXPECT_FALSE(processExists(pid));
    // Nobody was told: the reply came after the quit began.
    EXPECT_TRUE(finishedRequests->empty());

    // A request made during the quit launches nothing and never ends.
    finishInto(client->request(QStringLiteral("run.list"), {}), finishedRequests, QStringLiteral("late"));
    // The condition is never true, so this simply runs the event loop for 300 ms and gives a wrong
    // launch or reply the time to show up.
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(engine.launches(), 1);
    EXPECT_TRUE(finishedRequests->empty());
}

TEST(EngineClientQuitTest, EnginesStillBusyAtTheLimitAreLeftRunningWithinOneBoundForAll)
{
    ScriptedEngine engine(R"([{"do":"onTerm","delayMs":-1},{"do":"serve"}])");
    // Two clients with the same script, each with its own process, because one engine could not
    // tell a shared limit from separate ones.
    std::vector<std::shared_ptr<EngineClient>> clients { engine.client(), engine.client() };
    std::vector<qint64> pids;
    for (const auto &client : clients) {
        ASSERT_TRUE(send(client, QStringLiteral("run.list")));
        pids.push_back(client->processId());
    }

    QElapsedTimer timer;
    timer.start();
    const std::optional<EngineQuitReport> report = awaitTask(EngineClient::settleAllForQuit(1000ms));
    ASSERT_TRUE(report);
    // One bound for all the engines, not one each.
    EXPECT_GE(timer.elapsed(), 900);
    // Waiting 1000 ms for each engine in turn would take about 2000 ms, so the upper limit
    // excludes it.
    EXPECT_LT(timer.elapsed(), 1900);
    // The order must match too: the report lists the engines in the order in which they were
    // started here.
    EXPECT_EQ(report->leftRunning, pids);
    // Outside a quit, releasing a client ends its engine. After a quit it must not, and the checks
    // below would fail if it did.
    clients.clear();
    // Neither the quit nor the clients' end stopped them; they finish in their own time.
    spinUntil([] { return false; }, 300ms);
    for (const qint64 pid : pids) {
        EXPECT_TRUE(processExists(pid));
        // No exit on terminate was logged either. The test then kills both processes itself, as
        // they would otherwise outlive it.
        EXPECT_FALSE(loggedExit(engine, pid, "term"));
        ::kill(pid_t(pid), SIGKILL);
    }
    EXPECT_TRUE(spinUntil([&] { return !processExists(pids[0]) && !processExists(pids[1]); }));
}

} // namespace
} // namespace parvel
