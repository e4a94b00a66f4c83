#include "support/FakeEngineServing.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

namespace parvel {
namespace {

using namespace parvel::testing;

// The fake stands in for the engine in other layers' tests; these pin the behaviour they rely on.
TEST(FakeEngineServingTest, RepliesInScriptOrderAndRepeatsTheLast)
{
    auto engine = FakeEngineServing::create();
    // Two replies are queued for one operation: the first request gets 1, the second gets the
    // failure, and the third gets the failure again because the queue keeps its last entry.
    engine->scriptResult(QStringLiteral("run.status"), JSONValue(1));
    engine->scriptFailure(QStringLiteral("run.status"), EngineClientError::processEnded());
    EXPECT_EQ(finished(awaitTask(engine->request(QStringLiteral("run.status"), {})))->result,
        JSONValue(1));
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(finished(awaitTask(engine->request(QStringLiteral("run.status"), {}))).error(),
            EngineClientError::processEnded());
    // Operations without a script still succeed: the handshake answers with the capable result and
    // other names with an empty object.
    EXPECT_EQ(finished(awaitTask(engine->request(QStringLiteral("handshake"), {})))->result,
        FakeEngineServing::capableHandshake());
    EXPECT_EQ(finished(awaitTask(engine->request(QStringLiteral("other"), {})))->result,
        JSONValue(JSONValue::Object {}));
    // Frame ids count requests across all operations: three run.status, one handshake and one
    // other make this the fifth.
    EXPECT_EQ(engine->requests().back().frameID, QStringLiteral("macos-5"));
}

TEST(FakeEngineServingTest, DeliversEventsWithTheRequestsIdBeforeTheOutcome)
{
    auto engine = FakeEngineServing::create();
    auto reply = FakeEngineServing::success(JSONValue(QStringLiteral("done")));
    // The frames are built without an id; the fake fills in the id of the request they answer, as
    // the handler's output shows.
    reply.events = { FakeEngineServing::eventFrame(QStringLiteral("a")),
        FakeEngineServing::eventFrame(QStringLiteral("b")) };
    engine->script(QStringLiteral("train.run"), reply);
    QStringList seen;
    const auto outcome = finished(awaitTask(engine->request(QStringLiteral("train.run"), {},
        QStringLiteral("train-1"),
        [&seen](const ProtocolFrame &frame) { seen.append(*frame.event + u'@' + *frame.id); })));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(seen, (QStringList { QStringLiteral("a@train-1"), QStringLiteral("b@train-1") }));
    // Frames passed to the handler are kept in the outcome as well.
    EXPECT_EQ(outcome->events.size(), 2u);
}

TEST(FakeEngineServingTest, AGatedRequestWaitsAndACancellationEndsIt)
{
    auto engine = FakeEngineServing::create();
    auto reply = FakeEngineServing::success(JSONValue(QStringLiteral("late")));
    reply.gate = std::make_shared<FakeEngineGate>();
    engine->script(QStringLiteral("model.probe"), reply);

    // The task is held rather than awaited, since awaiting a gated reply here would block before
    // the cancellation could be sent.
    auto running = engine->request(QStringLiteral("model.probe"), {}, QStringLiteral("ABC"));
    EXPECT_TRUE(reply.gate->isWaiting());
    EXPECT_EQ(engine->requestsInFlight(), 1);
    ASSERT_TRUE(awaitTask(engine->requestCancellation(QStringLiteral("ABC"))));
    const auto outcome = finished(awaitTask(std::move(running)));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code(), QStringLiteral("execution.cancelled"));
    EXPECT_EQ(engine->cancellations(), QStringList { QStringLiteral("ABC") });
    EXPECT_EQ(engine->requestsInFlight(), 0);
}

TEST(FakeEngineServingTest, AnIdCancelledBeforeItsRequestStopsThatRequestOnce)
{
    auto engine = FakeEngineServing::create();
    // No request is in flight yet, so the fake can only remember the id.
    ASSERT_TRUE(awaitTask(engine->requestCancellation(QStringLiteral("train-1"))));
    const auto refused = finished(
        awaitTask(engine->request(QStringLiteral("train.run"), {}, QStringLiteral("train-1"))));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), EngineClientError::cancelledBeforeStarting());
    EXPECT_TRUE(engine->requests().empty()) << "it never reached the engine";

    // The refusal consumed the cancellation.
    EXPECT_TRUE(finished(
        awaitTask(engine->request(QStringLiteral("train.run"), {}, QStringLiteral("train-1")))));
    // One entry, although two requests were made: the refused one leaves no trace here.
    EXPECT_EQ(engine->operations(), QStringList { QStringLiteral("train.run") });
}

} // namespace
} // namespace parvel
