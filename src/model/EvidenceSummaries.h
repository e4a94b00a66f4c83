/*
 * Declares plain value records for dataset, evaluation, comparison, document and export evidence,
 * and the smaller records they hold in vectors. Each record pairs toJson, which leaves it
 * unchanged, with a static fromJson that returns a record or a CodingError. Equality is defaulted
 * and so covers every member. A new member therefore counts in comparisons at once, but has to be
 * added to both JSON functions by hand.
 */
#pragma once

#include "model/JSONValue.h"
#include "model/ModelIdentity.h"
#include "model/WorkspaceEnums.h"

#include <QString>
#include <expected>
#include <optional>
#include <vector>

namespace parvel {

// The compact records of what the engine established for a workspace. They are stored in
// the saved state, so their JSON keys are a stored format: keep them as they are.

struct DatasetSplitSummary {
    QString name;
    // The counts start at 0 because a qint64 without an initializer would hold an indeterminate
    // value in a default-initialized record.
    qint64 records = 0;
    qint64 duplicates = 0;

    // The reference points into this record, so it must not be used after the record is gone.
    const QString &id() const { return name; }
    friend bool operator==(const DatasetSplitSummary &, const DatasetSplitSummary &) = default;

    std::expected<JSONValue, CodingError> toJson() const;
    static std::expected<DatasetSplitSummary, CodingError> fromJson(const JSONValue &json);
};

struct DatasetEvidenceSummary {
    QString revisionID;
    // An absent path and an empty one are different values and compare unequal.
    std::optional<QString> path;
    // Order matters for equality: the same splits in another order make two records differ.
    std::vector<DatasetSplitSummary> splits;
    qint64 contaminationPairs = 0;

    friend bool operator==(const DatasetEvidenceSummary &, const DatasetEvidenceSummary &)
        = default;

    std::expected<JSONValue, CodingError> toJson() const;
    static std::expected<DatasetEvidenceSummary, CodingError> fromJson(const JSONValue &json);
};

struct MetricSummary {
    QString name;
    double value = 0;

    const QString &id() const { return name; }
    // value is compared exactly, without a tolerance, and a NaN would make a record unequal even
    // to itself.
    friend bool operator==(const MetricSummary &, const MetricSummary &) = default;

    std::expected<JSONValue, CodingError> toJson() const;
    static std::expected<MetricSummary, CodingError> fromJson(const JSONValue &json);
};

struct EvaluationEvidenceSummary {
    std::optional<QString> evaluationID;
    QString path;
    std::vector<MetricSummary> metrics;

    friend bool operator==(const EvaluationEvidenceSummary &, const EvaluationEvidenceSummary &)
        = default;

    std::expected<JSONValue, CodingError> toJson() const;
    static std::expected<EvaluationEvidenceSummary, CodingError> fromJson(const JSONValue &json);
};

struct MetricComparisonSummary {
    QString name;
    double baseline = 0;
    double candidate = 0;
    // Stored on its own: changing baseline or candidate does not update it.
    double delta = 0;

    const QString &id() const { return name; }
    friend bool operator==(const MetricComparisonSummary &, const MetricComparisonSummary &)
        = default;

    std::expected<JSONValue, CodingError> toJson() const;
    static std::expected<MetricComparisonSummary, CodingError> fromJson(const JSONValue &json);
};

struct ComparisonEvidenceSummary {
    std::vector<MetricComparisonSummary> metrics;
    // A default-built comparison says unchanged until an outcome is set.
    ComparisonOutcome outcome = ComparisonOutcome::unchanged;
    std::optional<ModelIdentity> modelIdentity;
    std::optional<QString> datasetRevision;

    friend bool operator==(const ComparisonEvidenceSummary &, const ComparisonEvidenceSummary &)
        = default;

    std::expected<JSONValue, CodingError> toJson() const;
    static std::expected<ComparisonEvidenceSummary, CodingError> fromJson(const JSONValue &json);
};

struct DocumentFieldSummary {
    QString name;
    // Without a value the field is still listed, which is not the same as having an empty string.
    std::optional<QString> value;

    const QString &id() const { return name; }
    friend bool operator==(const DocumentFieldSummary &, const DocumentFieldSummary &) = default;

    std::expected<JSONValue, CodingError> toJson() const;
    static std::expected<DocumentFieldSummary, CodingError> fromJson(const JSONValue &json);
};

// Kept readable for workspaces saved while document extraction was still offered.
struct DocumentEvidenceSummary {
    std::vector<DocumentFieldSummary> fields;
    QString path;
    std::optional<QString> modelSource;
    std::optional<QString> modelRevision;
    std::optional<QString> promptRevision;
    std::optional<QString> resize;
    std::optional<double> elapsedSeconds;

    friend bool operator==(const DocumentEvidenceSummary &, const DocumentEvidenceSummary &)
        = default;

    std::expected<JSONValue, CodingError> toJson() const;
    static std::expected<DocumentEvidenceSummary, CodingError> fromJson(const JSONValue &json);
};

struct ExportEvidenceSummary {
    QString path;
    QString modelRevision;
    QString datasetRevision;
    QString license;
    std::vector<QString> contents;
    // The one member that fromJson reads as optional.
    std::optional<ModelIdentity> modelIdentity;

    friend bool operator==(const ExportEvidenceSummary &, const ExportEvidenceSummary &) = default;

    std::expected<JSONValue, CodingError> toJson() const;
    static std::expected<ExportEvidenceSummary, CodingError> fromJson(const JSONValue &json);
};

} // namespace parvel
