#pragma once

#include "model/EvidenceSummaries.h"
#include "views/workspace/pages/PageTone.h"

#include <QString>
#include <optional>

namespace parvel {

class WorkspaceStore;

// One row of the evaluation inputs grid.
struct ComparisonInputRow {
    QString title;
    // "Frozen", "Selected" or "Required".
    QString status;
    PageTone tone = PageTone::alert;
    // The first metric of the evidence; the row shows an em dash without one.
    std::optional<MetricSummary> primaryMetric;

    // Evidence counts before the path: recorded evidence reads "Frozen" either way.
    static ComparisonInputRow of(QString title, bool available,
        const std::optional<EvaluationEvidenceSummary> &evidence);

    friend bool operator==(const ComparisonInputRow &, const ComparisonInputRow &) = default;
};

// The decision line under the metrics, by the recorded outcome.
struct DecisionSummary {
    ComparisonOutcome outcome = ComparisonOutcome::unchanged;
    QString symbol;
    QString title;

    static DecisionSummary of(ComparisonOutcome outcome);
};

struct ComparisonPresentation {
    // Results (with the decision) when a comparison is recorded, else the inputs grid.
    std::optional<ComparisonEvidenceSummary> comparison;
    // "Compared model" line.
    std::optional<QString> comparedModel;
    std::optional<DecisionSummary> decision;
    ComparisonInputRow baselineRow;
    ComparisonInputRow candidateRow;
    bool chooseCandidateEnabled = false;
    bool compareEnabled = false;
    // The Compare readiness message: tooltip and hint of "Compare Results".
    QString compareHint;
    // The example review and "Continue to Export" stand only after a finished comparison.
    bool comparisonCompleted = false;

    static ComparisonPresentation of(const WorkspaceStore &store);
};

} // namespace parvel
