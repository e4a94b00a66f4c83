/*
 * Derives from the store's state what the Compare page displays. `ComparisonPresentation::of`
 * collects the recorded comparison, both input rows and the button states in one go, leaving each
 * row's wording to `ComparisonInputRow::of` and the verdict to `DecisionSummary::of`.
 */
#include "views/workspace/pages/ComparisonPresentation.h"

#include "views/workspace/pages/PageFormats.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

ComparisonInputRow ComparisonInputRow::of(
    QString title, bool available, const std::optional<EvaluationEvidenceSummary> &evidence)
{
    ComparisonInputRow row;
    row.title = std::move(title);
    if (evidence) {
        row.status = u"Frozen"_s;
        row.tone = PageTone::success;
        // `front()` on an empty vector is undefined behaviour, so evidence without metrics leaves
        // the optional empty.
        if (!evidence->metrics.empty())
            row.primaryMetric = evidence->metrics.front();
    } else if (available) {
        row.status = u"Selected"_s;
        row.tone = PageTone::success;
    } else {
        row.status = u"Required"_s;
        row.tone = PageTone::alert;
    }
    return row;
}

DecisionSummary DecisionSummary::of(ComparisonOutcome outcome)
{
    switch (outcome) {
    case ComparisonOutcome::improved:
        return { outcome, u"arrow.up.right.circle.fill"_s,
            u"Candidate improved the observed quality metrics."_s };
    case ComparisonOutcome::regression:
        return { outcome, u"arrow.down.right.circle.fill"_s,
            u"At least one observed quality metric regressed."_s };
    // Leaves the switch for the shared return below, which also gives a value outside the three
    // enumerators the unchanged wording.
    case ComparisonOutcome::unchanged:
        break;
    }
    return { ComparisonOutcome::unchanged, u"equal.circle.fill"_s,
        u"Candidate matched the observed baseline metrics."_s };
}

ComparisonPresentation ComparisonPresentation::of(const WorkspaceStore &store)
{
    const PersistedWorkspace &state = store.state();
    const WorkflowReadiness readiness = store.readiness(WorkspaceSection::compare);
    const bool idle = store.execution().isIdle();
    ComparisonPresentation result;
    result.comparison = state.comparisonEvidence;
    // Model line and decision are filled together with the comparison. `ComparisonView::refresh`
    // relies on this when it dereferences the decision after testing only the comparison.
    if (result.comparison) {
        result.comparedModel = PageFormats::modelIdentityLine(result.comparison->modelIdentity);
        result.decision = DecisionSummary::of(result.comparison->outcome);
    }
    result.baselineRow = ComparisonInputRow::of(
        u"Baseline"_s, state.baselineEvaluationPath.has_value(), state.baselineEvidence);
    result.candidateRow = ComparisonInputRow::of(
        u"Candidate"_s, state.candidateEvaluationPath.has_value(), state.candidateEvidence);
    result.chooseCandidateEnabled = idle;
    // Choosing a candidate needs only an idle store, comparing also a ready stage; the hint is
    // passed on in either case.
    result.compareEnabled = idle && readiness.status == WorkflowStageStatus::ready;
    result.compareHint = readiness.message;
    result.comparisonCompleted = state.comparisonCompleted == true;
    return result;
}

} // namespace parvel
