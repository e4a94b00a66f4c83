#pragma once

#include "model/JSONValue.h"
#include "model/WorkspaceEnums.h"

#include <QDateTime>
#include <QString>

#include <expected>
#include <optional>

namespace parvel {

// The record of one engine-backed operation: what runs, how far it got, whether it may be
// cancelled, what closing the application would do, and how it ended. It is kept in the
// saved state, so a record still `active` at load time marks an operation cut short.
// No rule ties the fields together (`completed` may come without `total`).
struct OperationProgress {
    WorkspaceOperation operation = WorkspaceOperation::projectCreation; // fixed
    QString phase;
    std::optional<qint64> completed;
    std::optional<qint64> total;
    bool cancellable = false;
    QString closeSafety; // fixed
    OperationProgressStatus status = OperationProgressStatus::active;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    std::optional<QString> unit;
    std::optional<double> latestLoss;
    std::optional<double> iterationsPerSecond;
    std::optional<double> peakMemoryGB;
    std::optional<QDateTime> lastUpdatedAt;

    friend bool operator==(const OperationProgress &, const OperationProgress &) = default;

    // Fails only for a value JSON cannot hold (a non-finite decimal, an invalid date).
    std::expected<JSONValue, CodingError> toJson() const;
    static std::expected<OperationProgress, CodingError> fromJson(const JSONValue &json);
};

} // namespace parvel
