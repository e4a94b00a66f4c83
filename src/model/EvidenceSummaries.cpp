/*
 * Turns the evidence records into JSON and back, with one toJson and fromJson pair for each record
 * type. Writing puts the fields into a codec::ObjectWriter under fixed keys and gives the writer
 * up to finish, which returns the JSON or an error. Reading builds the whole record from a
 * codec::ObjectReader and then hands it to finish. The reader's required and optional calls yield
 * plain field values, so it is the result of finish that carries a failed read to the caller. A
 * key has to be spelled the same in both halves of a pair.
 */
#include "model/EvidenceSummaries.h"

#include "model/JsonCodec.h"

using namespace Qt::Literals::StringLiterals;

namespace parvel {

std::expected<JSONValue, CodingError> DatasetSplitSummary::toJson() const
{
    codec::ObjectWriter w;
    w.write(u"name"_s, name);
    w.write(u"records"_s, records);
    w.write(u"duplicates"_s, duplicates);
    // finish is called on an rvalue: the writer is used up here and must not be written to
    // afterwards.
    return std::move(w).finish();
}

std::expected<DatasetSplitSummary, CodingError> DatasetSplitSummary::fromJson(const JSONValue &json)
{
    codec::ObjectReader r(json);
    // The designators have to follow the order in which the header declares the members, as C++
    // demands, and the fields are read in that order.
    DatasetSplitSummary record { .name = r.required<QString>(u"name"_s),
        .records = r.required<qint64>(u"records"_s),
        .duplicates = r.required<qint64>(u"duplicates"_s) };
    // The record is handed over without a check in between; finish decides whether the caller gets
    // it or an error.
    return r.finish(std::move(record));
}

std::expected<JSONValue, CodingError> DatasetEvidenceSummary::toJson() const
{
    codec::ObjectWriter w;
    w.write(u"revisionID"_s, revisionID);
    // path is a std::optional and goes to the writer without a test; fromJson reads it back with
    // optional to match.
    w.write(u"path"_s, path);
    w.write(u"splits"_s, splits);
    w.write(u"contaminationPairs"_s, contaminationPairs);
    return std::move(w).finish();
}

std::expected<DatasetEvidenceSummary, CodingError> DatasetEvidenceSummary::fromJson(
    const JSONValue &json)
{
    codec::ObjectReader r(json);
    // The reader supplies all four members, so the default of 0 that the header gives
    // contaminationPairs plays no part here.
    DatasetEvidenceSummary record {
        .revisionID = r.required<QString>(u"revisionID"_s),
        .path = r.optional<QString>(u"path"_s),
        .splits = r.required<std::vector<DatasetSplitSummary>>(u"splits"_s),
        .contaminationPairs = r.required<qint64>(u"contaminationPairs"_s),
    };
    return r.finish(std::move(record));
}

std::expected<JSONValue, CodingError> MetricSummary::toJson() const
{
    codec::ObjectWriter w;
    w.write(u"name"_s, name);
    w.write(u"value"_s, value);
    return std::move(w).finish();
}

std::expected<MetricSummary, CodingError> MetricSummary::fromJson(const JSONValue &json)
{
    codec::ObjectReader r(json);
    MetricSummary record { .name = r.required<QString>(u"name"_s),
        .value = r.required<double>(u"value"_s) };
    return r.finish(std::move(record));
}

std::expected<JSONValue, CodingError> EvaluationEvidenceSummary::toJson() const
{
    codec::ObjectWriter w;
    w.write(u"evaluationID"_s, evaluationID);
    w.write(u"path"_s, path);
    w.write(u"metrics"_s, metrics);
    return std::move(w).finish();
}

std::expected<EvaluationEvidenceSummary, CodingError> EvaluationEvidenceSummary::fromJson(
    const JSONValue &json)
{
    codec::ObjectReader r(json);
    // The other way round from DatasetEvidenceSummary: path is required here, while the identifier
    // may be absent.
    EvaluationEvidenceSummary record {
        .evaluationID = r.optional<QString>(u"evaluationID"_s),
        .path = r.required<QString>(u"path"_s),
        .metrics = r.required<std::vector<MetricSummary>>(u"metrics"_s),
    };
    return r.finish(std::move(record));
}

std::expected<JSONValue, CodingError> MetricComparisonSummary::toJson() const
{
    codec::ObjectWriter w;
    w.write(u"name"_s, name);
    w.write(u"baseline"_s, baseline);
    w.write(u"candidate"_s, candidate);
    w.write(u"delta"_s, delta);
    return std::move(w).finish();
}

std::expected<MetricComparisonSummary, CodingError> MetricComparisonSummary::fromJson(
    const JSONValue &json)
{
    codec::ObjectReader r(json);
    // delta is read as it was stored, not worked out from the other two: for a baseline of 0.80
    // and a candidate of 0.85 it still comes from its own key.
    MetricComparisonSummary record { .name = r.required<QString>(u"name"_s),
        .baseline = r.required<double>(u"baseline"_s),
        .candidate = r.required<double>(u"candidate"_s),
        .delta = r.required<double>(u"delta"_s) };
    return r.finish(std::move(record));
}

std::expected<JSONValue, CodingError> ComparisonEvidenceSummary::toJson() const
{
    codec::ObjectWriter w;
    w.write(u"metrics"_s, metrics);
    w.write(u"outcome"_s, outcome);
    w.write(u"modelIdentity"_s, modelIdentity);
    w.write(u"datasetRevision"_s, datasetRevision);
    return std::move(w).finish();
}

std::expected<ComparisonEvidenceSummary, CodingError> ComparisonEvidenceSummary::fromJson(
    const JSONValue &json)
{
    codec::ObjectReader r(json);
    // A comparison can be read without modelIdentity or datasetRevision; metrics and outcome are
    // what it cannot do without.
    ComparisonEvidenceSummary record {
        .metrics = r.required<std::vector<MetricComparisonSummary>>(u"metrics"_s),
        .outcome = r.required<ComparisonOutcome>(u"outcome"_s),
        .modelIdentity = r.optional<ModelIdentity>(u"modelIdentity"_s),
        .datasetRevision = r.optional<QString>(u"datasetRevision"_s),
    };
    return r.finish(std::move(record));
}

std::expected<JSONValue, CodingError> DocumentFieldSummary::toJson() const
{
    codec::ObjectWriter w;
    w.write(u"name"_s, name);
    w.write(u"value"_s, value);
    return std::move(w).finish();
}

std::expected<DocumentFieldSummary, CodingError> DocumentFieldSummary::fromJson(
    const JSONValue &json)
{
    codec::ObjectReader r(json);
    // A field can be listed by name and have no value, hence the optional read for value alone.
    DocumentFieldSummary record { .name = r.required<QString>(u"name"_s),
        .value = r.optional<QString>(u"value"_s) };
    return r.finish(std::move(record));
}

std::expected<JSONValue, CodingError> DocumentEvidenceSummary::toJson() const
{
    codec::ObjectWriter w;
    w.write(u"fields"_s, fields);
    w.write(u"path"_s, path);
    w.write(u"modelSource"_s, modelSource);
    w.write(u"modelRevision"_s, modelRevision);
    w.write(u"promptRevision"_s, promptRevision);
    w.write(u"resize"_s, resize);
    w.write(u"elapsedSeconds"_s, elapsedSeconds);
    return std::move(w).finish();
}

std::expected<DocumentEvidenceSummary, CodingError> DocumentEvidenceSummary::fromJson(
    const JSONValue &json)
{
    codec::ObjectReader r(json);
    // Only fields and path are required. The other five are optional, so state that lacks them can
    // still be read.
    DocumentEvidenceSummary record {
        .fields = r.required<std::vector<DocumentFieldSummary>>(u"fields"_s),
        .path = r.required<QString>(u"path"_s),
        .modelSource = r.optional<QString>(u"modelSource"_s),
        .modelRevision = r.optional<QString>(u"modelRevision"_s),
        .promptRevision = r.optional<QString>(u"promptRevision"_s),
        .resize = r.optional<QString>(u"resize"_s),
        .elapsedSeconds = r.optional<double>(u"elapsedSeconds"_s),
    };
    return r.finish(std::move(record));
}

std::expected<JSONValue, CodingError> ExportEvidenceSummary::toJson() const
{
    codec::ObjectWriter w;
    w.write(u"path"_s, path);
    w.write(u"modelRevision"_s, modelRevision);
    w.write(u"datasetRevision"_s, datasetRevision);
    w.write(u"license"_s, license);
    w.write(u"contents"_s, contents);
    w.write(u"modelIdentity"_s, modelIdentity);
    return std::move(w).finish();
}

std::expected<ExportEvidenceSummary, CodingError> ExportEvidenceSummary::fromJson(
    const JSONValue &json)
{
    codec::ObjectReader r(json);
    // Both revisions are required for an export, although DocumentEvidenceSummary lets
    // modelRevision be absent and ComparisonEvidenceSummary does the same for datasetRevision.
    // Here modelIdentity is the one optional field.
    ExportEvidenceSummary record {
        .path = r.required<QString>(u"path"_s),
        .modelRevision = r.required<QString>(u"modelRevision"_s),
        .datasetRevision = r.required<QString>(u"datasetRevision"_s),
        .license = r.required<QString>(u"license"_s),
        .contents = r.required<std::vector<QString>>(u"contents"_s),
        .modelIdentity = r.optional<ModelIdentity>(u"modelIdentity"_s),
    };
    return r.finish(std::move(record));
}

} // namespace parvel
