#pragma once

#include "engine/ProtocolFrame.h"
#include "model/OperationProgress.h"
#include "model/WorkspaceEnums.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace parvel {

// Turns engine event frames into changes of the operation progress. Pure functions of
// their inputs and the given time.
namespace OperationProgressMapper {

// Applies one frame to `progress`. A frame without an event name changes nothing at all;
// any other frame at least sets `lastUpdatedAt` to `now`.
void apply(const ProtocolFrame &frame, OperationProgress &progress, const QDateTime &now);

// The phase shown for a training run state reported by the engine.
QString phase(const std::optional<QString> &runState);

} // namespace OperationProgressMapper

// Each blank-separated word with its first letter upper case and the rest lower case
// ("checkpointing" reads "Checkpointing").
QString capitalizedWords(const QString &text);

// The phase a new progress record of `operation` starts with.
QString initialPhase(WorkspaceOperation operation);

// What the user is told about closing the application while `operation` runs.
QString closeSafety(WorkspaceOperation operation);

// Whether `operation` may be cancelled from its start.
bool isCancellableFromStart(WorkspaceOperation operation);

// Texts and figures the progress views derive from a record.
namespace OperationProgressDescriptions {

// "3 of 10 records", or byte counts for downloads ("1.2 MB of 4 GB").
QString countDescription(const OperationProgress &progress);
// What is shown while nothing is measurable yet.
QString indeterminateDescription(const OperationProgress &progress);
// Seconds left of a running training, when its speed and counts are known.
std::optional<double> estimatedRemaining(const OperationProgress &progress);
// When the operation ended; nothing while it is active.
std::optional<QDateTime> terminalDate(const OperationProgress &progress);

} // namespace OperationProgressDescriptions

} // namespace parvel
