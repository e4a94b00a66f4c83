/*
 * Tests how an operation decides whether the active run is its own and how it remembers a stop
 * request. Ownership is worked out from how the operation was created and the run path that is
 * active when asked. The stop tests check that the first request's state is kept and that
 * assigning a new operation clears it.
 */
#include "support/TestOutput.h"
#include "workspace/OperationRun.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

// `activeRunPath` is the path at the moment of asking, which may differ from the one given to
// `after`.
struct OwnershipCase {
    const char *name;
    OperationRun run;
    std::optional<QString> activeRunPath;
    bool owned;
};

class OperationRunOwnership : public testing::TestWithParam<OwnershipCase> { };

TEST_P(OperationRunOwnership, OwnsOnlyARunItDidNotInherit)
{
    const OwnershipCase &c = GetParam();
    EXPECT_EQ(c.run.owns(c.activeRunPath), c.owned);
}

// An operation made with `after` owns a path only if it is present and differs from the one it was
// given: after "/p/runs/a" it owns "/p/runs/b" but not "/p/runs/a". A resumed operation owns the
// recorded path itself. With no path, neither owns anything.
INSTANTIATE_TEST_SUITE_P(Cases, OperationRunOwnership,
    testing::Values(OwnershipCase { "ResumeOwnsTheRecordedRun", OperationRun::ofRecordedRun(),
                        u"/p/runs/a"_s, true },
        OwnershipCase { "ResumeWithNoRecordedRunOwnsNothing", OperationRun::ofRecordedRun(),
            std::nullopt, false },
        OwnershipCase { "TrainingDoesNotOwnTheEarlierRun", OperationRun::after(u"/p/runs/a"_s),
            u"/p/runs/a"_s, false },
        OwnershipCase { "TrainingOwnsTheRunTheEngineNamed", OperationRun::after(u"/p/runs/a"_s),
            u"/p/runs/b"_s, true },
        OwnershipCase { "FirstTrainingOwnsTheRunTheEngineNamed", OperationRun::after(std::nullopt),
            u"/p/runs/b"_s, true },
        OwnershipCase { "TrainingBeforeAnyRunOwnsNothing", OperationRun::after(std::nullopt),
            std::nullopt, false },
        OwnershipCase { "TrainingWhoseRunWasClearedOwnsNothing",
            OperationRun::after(u"/p/runs/a"_s), std::nullopt, false }),
    test::CaseName());

TEST(OperationRunStop, KeepsTheStateBeforeTheFirstStopOnly)
{
    OperationRun run = OperationRun::after(std::nullopt);
    EXPECT_FALSE(run.isStopRequested());

    run.markStopRequested(u"running"_s);
    // A repeated stop sees the first one's mark; putting that back would be wrong.
    run.markStopRequested(u"cancellation-requested"_s);

    EXPECT_TRUE(run.isStopRequested());
    EXPECT_EQ(run.runStateBeforeStop(), u"running"_s);
}

TEST(OperationRunStop, AStopOnARunWithoutStateIsStillAStop)
{
    // Put back as "no state", which differs from "no stop was requested".
    OperationRun run = OperationRun::ofRecordedRun();
    // The request and the state are separate facts: the state is empty here, yet the stop counts
    // as requested.
    run.markStopRequested(std::nullopt);
    EXPECT_TRUE(run.isStopRequested());
    EXPECT_EQ(run.runStateBeforeStop(), std::nullopt);
}

TEST(OperationRunStop, ANewOperationForgetsTheEarlierStop)
{
    OperationRun run = OperationRun::ofRecordedRun();
    run.markStopRequested(u"running"_s);
    // Assignment replaces the whole value, so neither the mark nor "running" carries over.
    run = OperationRun::after(u"/p/runs/a"_s);
    EXPECT_FALSE(run.isStopRequested());
    EXPECT_EQ(run.runStateBeforeStop(), std::nullopt);
}

} // namespace
} // namespace parvel
