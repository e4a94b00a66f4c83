/*
 * Converts the progress record of an operation to JSON and back. Each direction lists the keys by
 * hand, so a field added to the struct has to be added to both, or it is lost on saving or on
 * loading. The key texts must also match between the two and stay as they are, or records already
 * saved no longer load fully.
 */
#include "model/OperationProgress.h"

#include "model/JsonCodec.h"

namespace parvel {

std::expected<JSONValue, CodingError> OperationProgress::toJson() const
{
    codec::ObjectWriter w;
    w.write(QStringLiteral("operation"), operation);
    w.write(QStringLiteral("phase"), phase);
    w.write(QStringLiteral("completed"), completed);
    w.write(QStringLiteral("total"), total);
    w.write(QStringLiteral("cancellable"), cancellable);
    w.write(QStringLiteral("closeSafety"), closeSafety);
    w.write(QStringLiteral("status"), status);
    w.write(QStringLiteral("startedAt"), startedAt);
    w.write(QStringLiteral("endedAt"), endedAt);
    w.write(QStringLiteral("unit"), unit);
    w.write(QStringLiteral("latestLoss"), latestLoss);
    w.write(QStringLiteral("iterationsPerSecond"), iterationsPerSecond);
    w.write(QStringLiteral("peakMemoryGB"), peakMemoryGB);
    w.write(QStringLiteral("lastUpdatedAt"), lastUpdatedAt);
    // The writes above return nothing that is looked at, so a value that JSON cannot hold shows up
    // here, as an error in place of the whole record.
    return std::move(w).finish();
}

std::expected<OperationProgress, CodingError> OperationProgress::fromJson(const JSONValue &json)
{
    // The initializers below must follow the declaration order of the struct, so moving a field
    // there means moving it here. Each field is named, so the defaults in the struct, such as the
    // active status, never fill in for a missing key.
    codec::ObjectReader r(json);
    OperationProgress progress {
        .operation = r.required<WorkspaceOperation>(QStringLiteral("operation")),
        .phase = r.required<QString>(QStringLiteral("phase")),
        .completed = r.optional<qint64>(QStringLiteral("completed")),
        .total = r.optional<qint64>(QStringLiteral("total")),
        .cancellable = r.required<bool>(QStringLiteral("cancellable")),
        .closeSafety = r.required<QString>(QStringLiteral("closeSafety")),
        .status = r.required<OperationProgressStatus>(QStringLiteral("status")),
        .startedAt = r.required<QDateTime>(QStringLiteral("startedAt")),
        .endedAt = r.optional<QDateTime>(QStringLiteral("endedAt")),
        .unit = r.optional<QString>(QStringLiteral("unit")),
        .latestLoss = r.optional<double>(QStringLiteral("latestLoss")),
        .iterationsPerSecond = r.optional<double>(QStringLiteral("iterationsPerSecond")),
        .peakMemoryGB = r.optional<double>(QStringLiteral("peakMemoryGB")),
        .lastUpdatedAt = r.optional<QDateTime>(QStringLiteral("lastUpdatedAt")),
    };
    return r.finish(std::move(progress));
}

} // namespace parvel
