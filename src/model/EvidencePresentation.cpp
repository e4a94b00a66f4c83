/*
 * Turns JSON results of engine requests into the typed summary structs the rest of the program
 * works with. The four builders for datasets, evaluations, comparisons and documents stand alone
 * and keep no state between calls. Each checks the one thing it can't do without and returns
 * nothing if that is absent, then fills the remaining members through small lookup helpers that
 * replace a missing parent or member with an empty object or a JSON null. Because of those
 * helpers, nested lookups can be chained without a check at each level.
 */
#include "model/EvidencePresentation.h"

#include "model/FilePaths.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace parvel::EvidencePresentation {

namespace {

// The helpers below return references, so their fallbacks must outlive the call; a local or
// temporary object here would leave callers with a dangling reference.
const JSONValue::Object emptyObject;
const JSONValue nullValue;

// The object at `value`, or an empty one for anything else.
const JSONValue::Object &objectOrEmpty(const JSONValue *value)
{
    const JSONValue::Object *object = value ? value->asObject() : nullptr;
    return object ? *object : emptyObject;
}

const JSONValue::Object &objectMemberOrEmpty(const JSONValue *parent, const QString &key)
{
    return objectOrEmpty(parent ? parent->member(key) : nullptr);
}

// The member of `parent`, or null when either is missing; the typed member reads of the
// result then give nothing.
const JSONValue &memberOrNull(const JSONValue *parent, const QString &key)
{
    const JSONValue *value = parent ? parent->member(key) : nullptr;
    return value ? *value : nullValue;
}

// Lists built from engine maps are shown and stored in ascending order of name.
template<class Item> void sortByName(std::vector<Item> &items)
{
    std::ranges::stable_sort(items, std::less<> {}, &Item::name);
}

} // namespace

std::vector<MetricSummary> metrics(const JSONValue *metricsObject)
{
    std::vector<MetricSummary> list;
    for (const auto &[name, value] : objectOrEmpty(metricsObject)) {
        // A member that is not a number is skipped rather than listed as zero, so it can't be
        // mistaken for a measured value.
        if (const std::optional<double> number = value.asNumber())
            list.push_back(MetricSummary { .name = name, .value = *number });
    }
    sortByName(list);
    return list;
}

std::optional<DatasetEvidenceSummary> dataset(const JSONValue &result)
{
    const std::optional<QString> revisionID = result.stringMember(u"revision_id"_s);
    if (!revisionID)
        return std::nullopt;

    const JSONValue *manifest = result.member(u"manifest"_s);
    const JSONValue *health = manifest ? manifest->member(u"health"_s) : nullptr;
    const JSONValue::Object &files = objectMemberOrEmpty(manifest, u"files"_s);
    // Keyed by split name, like the files object, which lets the loop below look up each split's
    // count by the same name.
    const JSONValue &duplicates = memberOrNull(health, u"duplicate_records"_s);

    DatasetEvidenceSummary summary { .revisionID = *revisionID,
        .path = result.stringMember(u"path"_s),
        .splits = {},
        .contaminationPairs = 0 };
    // The files object alone decides which splits are listed: a name found only among the
    // duplicates gets no entry, and a split without a count shows 0.
    for (const auto &[name, entry] : files) {
        summary.splits.push_back(DatasetSplitSummary {
            .name = name,
            .records = entry.integerMember(u"records"_s).value_or(0),
            .duplicates = duplicates.integerMember(name).value_or(0),
        });
    }
    if (const JSONValue::Array *pairs = health ? health->arrayMember(u"contamination"_s) : nullptr)
        summary.contaminationPairs = qint64(pairs->size());
    sortByName(summary.splits);
    return summary;
}

std::optional<EvaluationEvidenceSummary> evaluation(const JSONValue &result)
{
    const std::optional<QString> folder = result.stringMember(u"path"_s);
    if (!folder)
        return std::nullopt;
    return EvaluationEvidenceSummary {
        .evaluationID = result.stringMember(u"evaluation_id"_s),
        .path = appendingPathComponent(*folder, u"evaluation.json"_s),
        .metrics = metrics(result.member(u"metrics"_s)),
    };
}

std::optional<ComparisonEvidenceSummary> comparison(const JSONValue &result)
{
    const JSONValue::Object &baseline = objectOrEmpty(result.member(u"baseline"_s));
    const JSONValue::Object &candidate = objectOrEmpty(result.member(u"candidate"_s));
    // A numeric delta from the engine takes precedence over the local subtraction, which is
    // candidate minus baseline: 0.5 before and 0.75 after give 0.25.
    const JSONValue &delta = memberOrNull(&result, u"delta"_s);

    // Kept apart from the metric list because a shared name counts even if its values can't be
    // compared. The result is then a summary with an empty list, not nothing.
    bool sharesName = false;
    ComparisonEvidenceSummary summary;
    for (const auto &[name, baselineValue] : baseline) {
        const auto candidateEntry = candidate.find(name);
        if (candidateEntry == candidate.end())
            continue;
        sharesName = true;
        const std::optional<double> before = baselineValue.asNumber();
        const std::optional<double> after = candidateEntry->second.asNumber();
        if (!before || !after)
            continue;
        // A difference of two huge values can overflow; such a delta has no JSON form, so
        // the metric is left out as if it could not be compared.
        const double change = delta.numberMember(name).value_or(*after - *before);
        if (!std::isfinite(change))
            continue;
        summary.metrics.push_back(MetricComparisonSummary {
            .name = name, .baseline = *before, .candidate = *after, .delta = change });
    }
    if (!sharesName)
        return std::nullopt;
    sortByName(summary.metrics);

    // The record count is shown but never decides the verdict.
    bool anyBelow = false;
    bool anyAbove = false;
    for (const MetricComparisonSummary &metric : summary.metrics) {
        if (metric.name == u"records"_s)
            continue;
        anyBelow = anyBelow || metric.delta < 0;
        anyAbove = anyAbove || metric.delta > 0;
    }
    // The sign alone decides, and one drop outweighs any number of gains: deltas of 0.3 and -0.1
    // give regression. With no metrics, or with the record count alone, the outcome is unchanged.
    summary.outcome = anyBelow ? ComparisonOutcome::regression
        : anyAbove             ? ComparisonOutcome::improved
                               : ComparisonOutcome::unchanged;

    if (const JSONValue *identity = result.member(u"model_identity"_s))
        summary.modelIdentity = ModelIdentity { *identity };
    summary.datasetRevision = result.stringMember(u"dataset_revision"_s);
    return summary;
}

std::optional<DocumentEvidenceSummary> document(const JSONValue &result)
{
    const std::optional<QString> path = result.stringMember(u"path"_s);
    if (!path)
        return std::nullopt;

    const JSONValue &fields = memberOrNull(&result, u"fields"_s);
    DocumentEvidenceSummary summary;
    summary.path = *path;
    // The names are fixed, so the list has the same three entries in the same order for every
    // document, including fields the result lacks.
    for (const QString &name : { u"seller_name"_s, u"date"_s, u"total"_s })
        summary.fields.push_back(
            DocumentFieldSummary { .name = name, .value = fields.stringMember(name) });

    const JSONValue *recipe = result.member(u"recipe"_s);
    if (const JSONValue::Array *sizes = recipe ? recipe->arrayMember(u"resize"_s) : nullptr) {
        QStringList parts;
        for (const JSONValue &size : *sizes) {
            // Entries that are not integers are dropped and the rest joined: 1024 and 768 become
            // "1024 × 768", while a single 1024 stays "1024".
            if (const std::optional<qint64> value = size.asInteger())
                parts.append(QString::number(*value));
        }
        if (!parts.isEmpty())
            summary.resize = parts.join(u" \u00d7 "_s);
    }
    if (recipe) {
        summary.modelSource = recipe->stringMember(u"model_source"_s);
        summary.modelRevision = recipe->stringMember(u"model_revision"_s);
        summary.promptRevision = recipe->stringMember(u"prompt_revision"_s);
    }
    summary.elapsedSeconds = result.numberMember(u"elapsed_seconds"_s);
    return summary;
}

} // namespace parvel::EvidencePresentation
