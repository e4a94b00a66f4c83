/*
 * Checks what the comparison page would say for a given store, without building any widget. The
 * first part feeds single input rows from a table of cases, and the rest stage a store at some
 * point of the journey and read the presentation computed from it. A presentation is a value taken
 * at one moment, so a test that changes the store computes a new one.
 */
#include "support/PageStoreFixtures.h"

#include "views/workspace/pages/ComparisonPresentation.h"

using namespace Qt::StringLiterals;

namespace parvel::pagetest {
namespace {

// The identifier and path are fixed fillers. The cases differ in their metrics alone.
EvaluationEvidenceSummary evidenceWith(std::vector<MetricSummary> metrics)
{
    return EvaluationEvidenceSummary { u"e"_s, u"/p/e.json"_s, std::move(metrics) };
}

// One row of the input table: whether a path is available and which evidence exists, followed by
// the status, tone and primary metric expected from them.
struct InputCase {
    const char *name;
    bool available;
    std::optional<EvaluationEvidenceSummary> evidence;
    const char16_t *status;
    PageTone tone;
    std::optional<MetricSummary> primary;
};

class ComparisonInputStatus : public ::testing::TestWithParam<InputCase> { };

// Evidence decides first and the path counts only without it. In "evidenceWithoutPath" nothing is
// available, yet the row reads "Frozen" with the success tone, and its primary metric is f1 at
// 0.7, the first in the list. With an empty list the status is still "Frozen" but there is no
// primary metric.
TEST_P(ComparisonInputStatus, EvidenceOutranksThePath)
{
    const InputCase &c = GetParam();
    const ComparisonInputRow row = ComparisonInputRow::of(u"Candidate"_s, c.available, c.evidence);
    EXPECT_EQ(row.status, QString::fromUtf16(c.status));
    EXPECT_EQ(row.tone, c.tone);
    EXPECT_EQ(row.primaryMetric, c.primary);
}

INSTANTIATE_TEST_SUITE_P(Rows, ComparisonInputStatus,
    ::testing::Values(InputCase { "nothing", false, std::nullopt, u"Required", PageTone::alert,
                          std::nullopt },
        InputCase { "pathOnly", true, std::nullopt, u"Selected", PageTone::success, std::nullopt },
        InputCase { "evidenceWithoutPath", false,
            evidenceWith({ { u"f1"_s, 0.7 }, { u"exact_match"_s, 0.2 } }), u"Frozen",
            PageTone::success, MetricSummary { u"f1"_s, 0.7 } },
        InputCase { "evidenceWithoutMetrics", true, evidenceWith({}), u"Frozen",
            PageTone::success, std::nullopt }),
    CaseName());

TEST(ComparisonPage, BeforeAnyEvaluationBothRowsAreRequiredAndCompareWaits)
{
    PageStoreFixture fixture;
    const auto store = fixture.make(journeyState(Stage::modelReady));

    const ComparisonPresentation page = ComparisonPresentation::of(*store);

    EXPECT_FALSE(page.comparison);
    EXPECT_EQ(page.baselineRow.status, u"Required"_s);
    EXPECT_EQ(page.candidateRow.status, u"Required"_s);
    EXPECT_FALSE(page.compareEnabled);
    // Choosing a candidate does not wait for the evaluations, so it is open while compare is not.
    EXPECT_TRUE(page.chooseCandidateEnabled);
    EXPECT_EQ(page.compareHint, u"Complete baseline and candidate evaluations first."_s);
}

TEST(ComparisonPage, BothEvaluationsEnableCompareOnlyWhileIdle)
{
    PageStoreFixture fixture;
    const auto store = fixture.make(journeyState(Stage::trained));
    EXPECT_TRUE(ComparisonPresentation::of(*store).compareEnabled);

    // An export is running here, not a comparison: work of another kind also closes both actions.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::export_));
    const ComparisonPresentation busy = ComparisonPresentation::of(*store);
    EXPECT_FALSE(busy.compareEnabled);
    EXPECT_FALSE(busy.chooseCandidateEnabled);
}

TEST(ComparisonPage, RecordedComparisonShowsModelDecisionAndTheWayOn)
{
    PageStoreFixture fixture;
    PersistedWorkspace state = journeyState(Stage::compared);
    // Dereferenced without a check, which relies on the compared stage carrying comparison
    // evidence.
    state.comparisonEvidence->modelIdentity = localModelIdentity();
    state.comparisonEvidence->outcome = ComparisonOutcome::regression;
    const auto store = fixture.make(state);

    const ComparisonPresentation page = ComparisonPresentation::of(*store);

    ASSERT_TRUE(page.comparison);
    EXPECT_EQ(page.comparedModel, u"Local model"_s);
    ASSERT_TRUE(page.decision);
    EXPECT_EQ(page.decision->title, u"At least one observed quality metric regressed."_s);
    EXPECT_TRUE(page.comparisonCompleted);
    EXPECT_FALSE(page.compareEnabled) << "a finished comparison is not run again";
}

TEST(ComparisonPage, ComparisonWithoutCompletionOrIdentityShowsResultsOnly)
{
    PageStoreFixture fixture;
    PersistedWorkspace state = journeyState(Stage::compared);
    // Completion and identity are cleared while the evidence itself stays. The results hang on the
    // evidence alone, so they still appear, without a model line and not marked as completed.
    state.comparisonCompleted.reset();
    state.comparisonEvidence->modelIdentity.reset();
    const auto store = fixture.make(state);

    const ComparisonPresentation page = ComparisonPresentation::of(*store);

    EXPECT_TRUE(page.comparison);
    EXPECT_FALSE(page.comparedModel);
    EXPECT_FALSE(page.comparisonCompleted);
}

} // namespace
} // namespace parvel::pagetest
