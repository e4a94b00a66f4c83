/*
 * Turns a progress record and the store's current state into plain values a view can copy into its
 * widgets. operationProgress() decides the texts, the bar or indeterminate form, the figures and
 * the buttons. progressTiming() is separate because its result also depends on the current time,
 * so it can be recomputed without the rest. Neither keeps state between calls.
 */
#include "views/workspace/OperationProgressPresentation.h"

#include "workspace/OperationProgressMapper.h"
#include "workspace/WorkspaceStore.h"

#include <cmath>
#include <limits>

namespace parvel {

namespace ProgressFormatting {

// Divides as doubles, so 2 of 3 gives 66.67 and returns 67, and 15 of 10 is capped at 100.
qint64 percentage(qint64 completed, qint64 total)
{
    const double ratio = double(completed) / double(total);
    // Written as a negated test so that NaN, which 0 / 0 gives, also returns 0; a plain "ratio <=
    // 0" would let it through to the integer cast.
    if (!(ratio > 0))
        return 0;
    return qint64(std::round(std::min(ratio, 1.0) * 100.0));
}

// Rounds down, so a second counts only once it is complete: 3725.9 becomes 3725 and reads "62:05".
QString formattedDuration(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("Unavailable");
    const double whole = seconds <= 0 ? 0 : std::floor(seconds);
    // 2^63 is the first double too large for qint64, so it has to be caught before the cast below.
    if (whole >= 9223372036854775808.0)
        return QStringLiteral("Unavailable");
    const qint64 s = qint64(whole);
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(s / 60),
        static_cast<long long>(s % 60));
}

// An age of 1999 ms truncates to 1 and reads "Updated now"; 2000 ms reads "Updated 2s ago". A
// future time gives zero or a negative count and also reads as now.
QString updateDescription(const QDateTime &now, const QDateTime &updated)
{
    // Truncated toward zero, like the whole-second count it is shown as.
    const qint64 seconds = updated.msecsTo(now) / 1000;
    if (seconds < 2)
        return QStringLiteral("Updated now");
    return QStringLiteral("Updated ") + QString::number(seconds) + QStringLiteral("s ago");
}

} // namespace ProgressFormatting

namespace {

struct StatusLook {
    const char16_t *symbol;
    Tone tone;
};

StatusLook statusLook(OperationProgressStatus status)
{
    switch (status) {
    case OperationProgressStatus::active: return { u"progress.indicator", Tone::orange };
    case OperationProgressStatus::complete: return { u"checkmark.circle.fill", Tone::green };
    case OperationProgressStatus::failed: return { u"xmark.octagon.fill", Tone::red };
    case OperationProgressStatus::cancelled: return { u"stop.circle.fill", Tone::orange };
    case OperationProgressStatus::interrupted:
        return { u"exclamationmark.arrow.trianglehead.2.clockwise.rotate.90", Tone::orange };
    }
    // Reached only by a value outside the enumerators. With no default case above, the compiler
    // can still warn when a new status is not handled.
    return { u"progress.indicator", Tone::orange };
}

// Only an active record shows its own safety text; once it has ended, a fixed sentence for the
// outcome takes its place.
QString closeSafetyLine(const OperationProgress &progress)
{
    switch (progress.status) {
    case OperationProgressStatus::active: return progress.closeSafety;
    case OperationProgressStatus::complete:
        return QStringLiteral("The operation finished and its committed evidence remains stored in the project.");
    case OperationProgressStatus::failed:
        return QStringLiteral("The operation has stopped. Review the failure before retrying.");
    case OperationProgressStatus::cancelled:
        return QStringLiteral("The operation was cancelled safely. Saved project evidence remains available.");
    case OperationProgressStatus::interrupted:
        return QStringLiteral("The operation has stopped. Recover or resume the saved run when you are ready.");
    }
    return progress.closeSafety;
}

// An empty state compares unequal to each of these names, so having no run counts as settled.
bool isUnsettledRun(const std::optional<QString> &state)
{
    return state == QLatin1String("preparing") || state == QLatin1String("running")
        || state == QLatin1String("checkpointing");
}

} // namespace

OperationProgressModel operationProgress(const OperationProgress &progress,
    const WorkspaceStore &store, bool reduceMotion, const QLocale &locale)
{
    OperationProgressModel model;
    const StatusLook look = statusLook(progress.status);
    model.title = title(progress.operation);
    model.subtitle = progress.phase;
    model.symbol = QString::fromUtf16(look.symbol);
    model.tone = look.tone;
    model.statusValue = rawValue(progress.status);
    model.statusWord = model.statusValue.left(1).toUpper() + model.statusValue.mid(1);
    // Both counts must be present, and a total of at least 1 keeps the divisions below away from
    // zero.
    model.measurable = progress.completed && progress.total && *progress.total >= 1;
    if (model.measurable) {
        model.fraction = std::clamp(double(*progress.completed) / double(*progress.total), 0.0, 1.0);
        model.percentText
            = QString::number(ProgressFormatting::percentage(*progress.completed, *progress.total))
            + QLatin1Char('%');
        model.countText = OperationProgressDescriptions::countDescription(progress);
        if (const std::optional<double> left = OperationProgressDescriptions::estimatedRemaining(progress))
            model.remainingText = QStringLiteral("About ")
                + ProgressFormatting::formattedDuration(*left) + QStringLiteral(" remaining");
    } else if (progress.status == OperationProgressStatus::active) {
        // A record that has ended without usable counts gets neither the bar nor this row, just
        // its status word.
        model.showsIndeterminate = true;
        model.showsSpinner = !reduceMotion;
        model.indeterminateText = OperationProgressDescriptions::indeterminateDescription(progress);
    }
    // Each figure is optional and the present ones close up in this order, so a pill's position
    // does not identify its figure.
    if (progress.latestLoss)
        model.pills.push_back(QStringLiteral("Loss  ") + locale.toString(*progress.latestLoss, 'f', 3));
    if (progress.iterationsPerSecond)
        model.pills.push_back(QStringLiteral("Speed  ")
            + locale.toString(*progress.iterationsPerSecond, 'f', 2) + QStringLiteral(" it/s"));
    if (progress.peakMemoryGB)
        model.pills.push_back(QStringLiteral("Peak memory  ")
            + locale.toString(*progress.peakMemoryGB, 'f', 1) + QStringLiteral(" GB"));
    model.closeSafety = closeSafetyLine(progress);

    const WorkspaceExecution &execution = store.execution();
    const bool idle = execution.isIdle();
    // Shown depends on the record, enabled on the live execution. Once a stop is requested the
    // button therefore stays in place but is disabled.
    model.cancel = { progress.status == OperationProgressStatus::active && progress.cancellable,
        execution.isRunning() && execution.requestID().has_value() && !store.isStopRequested() };
    model.retry = { store.canRetryLastOperation(), idle };
    // The remaining actions are offered according to the store, and stay disabled until the
    // execution is idle.
    model.recover = { isUnsettledRun(store.state().activeRunState), idle };
    model.resume = { store.canResumeRun(), idle };
    model.timingIsLive = progress.status == OperationProgressStatus::active;
    return model;
}

ProgressTimingModel progressTiming(const OperationProgress &progress, const QDateTime &now)
{
    // A finished operation is measured to its end date, so its elapsed time no longer grows with
    // now.
    const QDateTime end = OperationProgressDescriptions::terminalDate(progress).value_or(now);
    ProgressTimingModel model;
    // For example, 90500 ms is 90.5 seconds and reads "01:30".
    model.elapsed = ProgressFormatting::formattedDuration(progress.startedAt.msecsTo(end) / 1000.0);
    if (progress.status == OperationProgressStatus::active && progress.lastUpdatedAt)
        model.freshness = ProgressFormatting::updateDescription(now, *progress.lastUpdatedAt);
    return model;
}

} // namespace parvel
