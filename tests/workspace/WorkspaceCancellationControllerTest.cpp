/*
 * Exercises how a cancellation request is accepted, deduplicated, reported and dropped. The
 * fixture gives the controller a check that the operation is still current, a send that stays
 * suspended until the test releases it, and counters for success and failure. Tests set the order
 * by hand: request, wait for the send to be entered, change a flag, release the send, then wait
 * for a counter or for pending() to empty. The callbacks capture the fixture, so a started send
 * has to end before its test returns.
 */
#include "workspace/WorkspaceCancellationController.h"

#include "StoreTestSupport.h"

#include <QCoroTimer>
#include <chrono>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

// A send that the test finishes: it waits until `finish` is set, then reports `result`.
struct ControlledSend {
    int calls = 0;
    bool finish = false;
    EngineResult<void> result;

    // Holds a plain pointer, so the struct must outlive the coroutine. The count rises on entry,
    // before the first wait, which lets a test tell a started send from one still pending.
    static QCoro::Task<EngineResult<void>> run(ControlledSend *self)
    {
        ++self->calls;
        while (!self->finish)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return self->result;
    }
};

using test::waitUntil;

void spinFor(int milliseconds)
{
    // The predicate is never true, so the full time passes and the false result is expected. This
    // gives an unwanted second send time to show up.
    waitUntil([] { return false; }, milliseconds);
}

class CancellationControllerTest : public testing::Test {
protected:
    WorkspaceCancellationContext context { 3, WorkspaceOperation::training, u"train-abc"_s,
        u"/projects/demo"_s };
    WorkspaceCancellationController controller;
    ControlledSend send;
    bool current = true;
    int sent = 0;
    int failed = 0;

    // An empty optional means nothing was started. Several tests drop the returned task at once,
    // and its work still runs on to the callbacks.
    std::optional<QCoro::Task<>> request(WorkspaceCancellationContext which)
    {
        return controller.request(
            std::move(which), [this] { return current; },
            [this] { return ControlledSend::run(&send); }, [this] { ++sent; },
            [this] { ++failed; });
    }
};

TEST_F(CancellationControllerTest, ASecondEqualRequestWhileTheFirstIsUnderWayDoesNothing)
{
    EXPECT_TRUE(request(context).has_value());
    EXPECT_FALSE(request(context).has_value());
    ASSERT_TRUE(waitUntil([&] { return send.calls == 1; }));
    send.finish = true;
    ASSERT_TRUE(waitUntil([&] { return sent == 1; }));
    spinFor(10);
    EXPECT_EQ(send.calls, 1);
    EXPECT_EQ(failed, 0);
}

TEST_F(CancellationControllerTest, AnotherContextIsItsOwnRequest)
{
    WorkspaceCancellationContext later = context;
    // Generation 4 instead of 3 is the sole difference, and it is enough to make the contexts
    // unequal.
    later.generation = 4;
    EXPECT_TRUE(request(context).has_value());
    EXPECT_TRUE(request(later).has_value());
    EXPECT_EQ(controller.pending().size(), 2u);
    // Both sends end before the test does.
    send.finish = true;
    ASSERT_TRUE(waitUntil([&] { return controller.pending().empty(); }));
}

TEST_F(CancellationControllerTest, NothingIsStartedForAStaleOperation)
{
    current = false;
    EXPECT_FALSE(request(context).has_value());
    EXPECT_TRUE(controller.pending().empty());
}

TEST_F(CancellationControllerTest, AnOperationThatEndsBeforeTheSendStartsSendsNothing)
{
    ASSERT_TRUE(request(context).has_value());
    // The request was accepted while current, so the check has to be made again before the send
    // begins.
    current = false;
    ASSERT_TRUE(waitUntil([&] { return controller.pending().empty(); }));
    EXPECT_EQ(send.calls, 0);
    EXPECT_EQ(sent + failed, 0);
}

TEST_F(CancellationControllerTest, AnOperationThatEndsWhileSendingHearsNothing)
{
    ASSERT_TRUE(request(context).has_value());
    ASSERT_TRUE(waitUntil([&] { return send.calls == 1; }));
    current = false;
    send.finish = true;
    ASSERT_TRUE(waitUntil([&] { return controller.pending().empty(); }));
    EXPECT_EQ(sent + failed, 0);
}

TEST_F(CancellationControllerTest, AFailedSendIsReportedAndTheContextCanBeRequestedAgain)
{
    send.result = std::unexpected(EngineClientError::processEnded());
    send.finish = true;
    ASSERT_TRUE(request(context).has_value());
    ASSERT_TRUE(waitUntil([&] { return failed == 1; }));
    ASSERT_TRUE(waitUntil([&] { return controller.pending().empty(); }));
    EXPECT_EQ(sent, 0);

    // finish is still true, so the second send returns without waiting.
    send.result = {};
    ASSERT_TRUE(request(context).has_value());
    ASSERT_TRUE(waitUntil([&] { return sent == 1; }));
    EXPECT_EQ(send.calls, 2);
}

TEST_F(CancellationControllerTest, ATaskOutlivingItsControllerEndsCleanly)
{
    auto owned = std::make_unique<WorkspaceCancellationController>();
    bool reported = false;
    std::optional<QCoro::Task<>> task = owned->request(
        context, [] { return true; }, [this] { return ControlledSend::run(&send); },
        [&] { reported = true; }, [] {});
    ASSERT_TRUE(task.has_value());
    ASSERT_TRUE(waitUntil([&] { return send.calls == 1; }));
    // The send is suspended here, so the task must finish without touching the controller.
    owned.reset();
    send.finish = true;
    ASSERT_TRUE(waitUntil([&] { return reported; }));
}

} // namespace
} // namespace parvel
