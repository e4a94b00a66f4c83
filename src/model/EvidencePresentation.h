#pragma once

#include "model/EvidenceSummaries.h"
#include "model/JSONValue.h"

#include <optional>
#include <vector>

// Builds the evidence summaries from engine results. Results are read leniently: a member
// that is missing or of another JSON type takes its fallback and is never an error; only
// what a summary cannot do without makes the result nothing.
namespace parvel::EvidencePresentation {

// From the result of "data.inspect"; nothing without a string "revision_id".
std::optional<DatasetEvidenceSummary> dataset(const JSONValue &result);
// From the result of "eval.run"; nothing without a string "path" (the evaluation folder).
std::optional<EvaluationEvidenceSummary> evaluation(const JSONValue &result);
// From the result of "compare"; nothing when baseline and candidate share no metric name.
std::optional<ComparisonEvidenceSummary> comparison(const JSONValue &result);
// From the result of "document.extract"; nothing without a string "path".
std::optional<DocumentEvidenceSummary> document(const JSONValue &result);

// The numeric members of a metrics object, sorted by name; anything else gives no metrics.
std::vector<MetricSummary> metrics(const JSONValue *metricsObject);

} // namespace parvel::EvidencePresentation
