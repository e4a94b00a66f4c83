/*
 * Checks the paging through paired baseline and candidate examples: when it is allowed, what the
 * compare.examples request carries, which pages are accepted and which late replies are dropped.
 * reviewComparisonExample returns a coroutine task that finish runs to its end. Tests about timing
 * queue a reply that is held, wait until the engine holds it, change the store and only then
 * release it. Loading a page has its own flag and does not count as a workspace operation.
 */
#include "JourneyTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::journey {
namespace {

// The same text is expected for an engine error and for a page with an unusable offset, so the
// engine's own code does not show in it.
const QString exampleFailure
    = u"Could not verify these example files. Keep the matching prediction and evaluation files "
      u"together, or rerun baseline and candidate evaluation. Preview supports files up to 64 MiB "
      u"each."_s;

class ExamplesTest : public ::testing::Test {
protected:
    JourneyFixture fixture;
};

TEST_F(ExamplesTest, LocalModelWithoutRevisionMayBeReviewedButNotWithoutCandidatePredictions)
{
    PersistedWorkspace state = compared();
    state.selectedModelIdentity = localIdentity();
    state.selectedModelID = *localIdentity().selectionID();
    auto store = fixture.make(state);
    // The identity write cleared the evidence of the old model; restore it for the new one.
    PersistedWorkspace restored = compared();
    restored.selectedModelIdentity = localIdentity();
    // Identity, id and evidence go back in one write. The store already has this identity by now,
    // so this write does not cost the evidence again.
    restored.selectedModelID = store->state().selectedModelID;
    store->setState(restored);
    // Entry 3 is empty for the local model, yet the review stays allowed. Missing candidate
    // predictions, tested below, do block it.
    EXPECT_FALSE(store->comparisonExampleInputs()[3]);
    EXPECT_TRUE(store->canReviewExamples());

    store->setStateField(&PersistedWorkspace::candidatePredictionsPath, std::nullopt);
    EXPECT_FALSE(store->canReviewExamples());
}

TEST_F(ExamplesTest, PageIsShownAndTheRequestCarriesTheInputs)
{
    auto store = fixture.make(compared());
    fixture.engine->queueResult(u"compare.examples"_s, examplePage(1, 4));

    ASSERT_TRUE(finish(store->reviewComparisonExample(1)));

    ASSERT_TRUE(store->comparisonExample());
    EXPECT_EQ(store->comparisonExample()->offset, 1);
    EXPECT_TRUE(store->comparisonExample()->candidateMatch);
    EXPECT_FALSE(store->isLoadingComparisonExample());
    const JSONValue params(fixture.engine->last(u"compare.examples"_s)->params);
    EXPECT_EQ(params.stringMember(u"manifest"_s), u"/projects/demo/quorvane.yaml"_s);
    EXPECT_EQ(params.stringMember(u"baseline_predictions"_s), store->state().predictionsPath);
    EXPECT_EQ(
        params.stringMember(u"candidate_predictions"_s), store->state().candidatePredictionsPath);
    EXPECT_EQ(params.integerMember(u"offset"_s), 1);
    EXPECT_EQ(params.stringMember(u"baseline"_s), store->state().baselineEvaluationPath);
    EXPECT_EQ(params.stringMember(u"candidate"_s), store->state().candidateEvaluationPath);
    EXPECT_EQ(params.stringMember(u"dataset_revision"_s), u"rev-1"_s);
    EXPECT_EQ(*params.member(u"model_identity"_s), builtInIdentity().toJson());
    // The eight members are the ones checked above, so an added or dropped parameter fails here.
    EXPECT_EQ(fixture.engine->last(u"compare.examples"_s)->params.size(), 8u);
    EXPECT_FALSE(store->state().operationProgress);
}

struct BadPageCase {
    const char *name;
    // Holds either a page or an engine error, which lets one test body cover both kinds of bad
    // reply.
    EngineResult<JSONValue> outcome;
};

void PrintTo(const BadPageCase &c, std::ostream *out)
{
    *out << c.name;
}

class BadPageTest : public ExamplesTest, public ::testing::WithParamInterface<BadPageCase> { };

TEST_P(BadPageTest, UnusablePageShowsTheFixedText)
{
    auto store = fixture.make(compared());
    fixture.engine->queue(
        u"compare.examples"_s, JourneyEngine::Reply { {}, GetParam().outcome, false });

    ASSERT_TRUE(finish(store->reviewComparisonExample(0)));

    EXPECT_FALSE(store->comparisonExample());
    EXPECT_EQ(store->comparisonExampleError(), exampleFailure);
    EXPECT_FALSE(store->isLoadingComparisonExample());
}

// With a total of 4 the valid offsets run from 0 to 3, so 4 and -1 lie just outside on either
// side.
INSTANTIATE_TEST_SUITE_P(Cases, BadPageTest,
    ::testing::Values(BadPageCase { "OffsetAtTotal", examplePage(4, 4) },
        BadPageCase { "NegativeOffset", examplePage(-1, 4) },
        BadPageCase {
            "EngineError", std::unexpected(engineFailure(u"compare.examples.mismatch"_s)) }),
    CaseName());

TEST_F(ExamplesTest, FractionalOffsetIsNotAPage)
{
    auto store = fixture.make(compared());
    JSONValue page = examplePage(0, 4);
    // An offset of 1.5 must be refused, not cut down to 1, which would be a valid offset in a
    // total of 4.
    page.insert(u"offset"_s, JSONValue(1.5));
    fixture.engine->queueResult(u"compare.examples"_s, page);

    ASSERT_TRUE(finish(store->reviewComparisonExample(0)));

    EXPECT_EQ(store->comparisonExampleError(), exampleFailure);
}

enum class ExampleChange { otherSection, training, cleared };

struct StaleExampleCase {
    const char *name;
    ExampleChange change;
};

void PrintTo(const StaleExampleCase &c, std::ostream *out)
{
    *out << c.name;
}

class StaleExampleTest : public ExamplesTest,
                         public ::testing::WithParamInterface<StaleExampleCase> { };

TEST_P(StaleExampleTest, LateReplyIsDropped)
{
    auto store = fixture.make(compared());
    fixture.engine->queue(
        u"compare.examples"_s, JourneyEngine::Reply { {}, examplePage(0, 4), true });
    // A QCoro task starts running at once, so the request goes out before anything awaits the
    // task. It is kept here to be finished after the release.
    QCoro::Task<> review = store->reviewComparisonExample(0);
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"compare.examples"_s); }));
    EXPECT_TRUE(store->isLoadingComparisonExample());

    switch (GetParam().change) {
    case ExampleChange::otherSection:
        store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::export_);
        break;
    case ExampleChange::training:
        // A page request does not make the workspace busy, so training may start.
        fixture.engine->queue(
            u"project.configure"_s, JourneyEngine::Reply { {}, object({}), true });
        store->startTraining();
        break;
    case ExampleChange::cleared:
        store->clearComparisonExample();
        break;
    }
    // The loading flag drops with the change itself, while the engine still holds the reply.
    EXPECT_FALSE(store->isLoadingComparisonExample());

    // The released page is a valid one, so its absence below can only come from being out of date.
    // A dropped reply must not leave an error text either.
    fixture.engine->release(u"compare.examples"_s);
    ASSERT_TRUE(finish(std::move(review)));
    EXPECT_FALSE(store->comparisonExample());
    EXPECT_FALSE(store->comparisonExampleError());
    EXPECT_FALSE(store->isLoadingComparisonExample());
    if (GetParam().change == ExampleChange::training) {
        // The engine serves one request at a time: the configuration waited behind the page
        // and is handed its turn from the event loop, so it may not be held yet.
        ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"project.configure"_s); }));
        // An error ends the training at its first step, so no replies for later steps are needed
        // before the store goes idle.
        fixture.engine->release(
            u"project.configure"_s, std::unexpected(engineFailure(u"config.invalid"_s)));
        ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleExampleTest,
    ::testing::Values(StaleExampleCase { "OtherSection", ExampleChange::otherSection },
        StaleExampleCase { "TrainingStarted", ExampleChange::training },
        StaleExampleCase { "Cleared", ExampleChange::cleared }),
    CaseName());

TEST_F(ExamplesTest, NoPageIsAskedForWhileBusyOrWhileAnotherLoads)
{
    auto store = fixture.make(compared());
    fixture.engine->queue(
        u"compare.examples"_s, JourneyEngine::Reply { {}, examplePage(0, 4), true });
    QCoro::Task<> review = store->reviewComparisonExample(0);
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"compare.examples"_s); }));
    // This call finishes although the first page is still held: it is turned away without a
    // request, so the count stays at 1.
    ASSERT_TRUE(finish(store->reviewComparisonExample(1)));
    EXPECT_EQ(fixture.engine->requests().size(), 1u);
    fixture.engine->release(u"compare.examples"_s);
    ASSERT_TRUE(finish(std::move(review)));

    // No page is loading any more, so the running export alone has to stop the next request. The
    // page at offset 0 stays on show.
    store->beginOperation(WorkspaceOperation::export_);
    ASSERT_TRUE(finish(store->reviewComparisonExample(1)));
    EXPECT_EQ(fixture.engine->requests().size(), 1u);
    EXPECT_EQ(store->comparisonExample()->offset, 0);
}

} // namespace
} // namespace parvel::journey
