/*
 * Turns a running operation and the saved progress into the text, colour and flags of a project
 * tab. projectTab asks the two helper functions for the text and the colour, and builds the tool
 * tip and the accessible value from that same text. The functions keep no state, so equal input
 * gives equal presentations.
 */
#include "app/ProjectTabPresentation.h"

#include "design/ParvelDesign.h"
#include "shell/ProgressPercent.h"

namespace parvel {

// A running operation takes precedence over the saved status. If progressPercent gives 40, the
// text is the operation's title followed by " 40%"; if it gives nothing, the phase is shown alone;
// with no progress at all, the title is.
QString projectTabStatusText(std::optional<WorkspaceOperation> running,
                             const std::optional<OperationProgress> &progress)
{
    if (running) {
        // The title is always the running operation's, whatever the saved progress names.
        if (progress) {
            if (const auto percent = progressPercent(progress->completed, progress->total))
                return title(*running) + QLatin1Char(' ') + QString::number(*percent) + QLatin1Char('%');
            return progress->phase;
        }
        return title(*running);
    }
    if (!progress)
        return QStringLiteral("Idle");
    switch (progress->status) {
    case OperationProgressStatus::active: return title(progress->operation);
    case OperationProgressStatus::complete: return QStringLiteral("Idle");
    case OperationProgressStatus::failed: return QStringLiteral("Needs attention");
    case OperationProgressStatus::cancelled: return QStringLiteral("Cancelled");
    case OperationProgressStatus::interrupted: return QStringLiteral("Interrupted");
    }
    // The switch has no default, so a compiler can warn about a status it does not handle; this
    // line covers a value outside the named ones.
    return QStringLiteral("Idle");
}

// The colour follows the saved progress alone. A running operation does not change it, so without
// progress the colour is muted even while the spinner turns.
QColor projectTabStatusColor(const std::optional<OperationProgress> &progress)
{
    if (!progress)
        return ParvelDesign::shellMuted();
    switch (progress->status) {
    case OperationProgressStatus::active: return ParvelDesign::shellAccent();
    case OperationProgressStatus::failed:
    case OperationProgressStatus::interrupted: return ParvelDesign::signal();
    case OperationProgressStatus::complete:
    case OperationProgressStatus::cancelled: return ParvelDesign::shellMuted();
    }
    return ParvelDesign::shellMuted();
}

ProjectTabPresentation projectTab(const QString &projectName, bool selected,
                                  std::optional<WorkspaceOperation> running,
                                  const std::optional<OperationProgress> &progress)
{
    const QString status = projectTabStatusText(running, progress);
    return {
        .statusText = status,
        .statusColor = projectTabStatusColor(progress),
        .spinner = running.has_value(),
        .closeEnabled = !running.has_value(),
        .toolTip = projectName + QStringLiteral(" \u2014 ") + status,
        .accessibleValue = selected ? QStringLiteral("Selected, ") + status : status,
    };
}

} // namespace parvel
