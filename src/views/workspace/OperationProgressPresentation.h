#pragma once

// What the operation progress panel shows for one progress record, decided without widgets.

#include "model/OperationProgress.h"
#include "views/workspace/StagePresentation.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace parvel {

class WorkspaceStore;

namespace ProgressFormatting {

// completed / total as a whole percentage: 0 for a fraction ≤ 0, else the fraction clamped to
// 1 times 100, rounded half away from zero.
qint64 percentage(qint64 completed, qint64 total);
// "mm:ss" of whole seconds (minutes keep counting past 59); "Unavailable" when not finite or
// beyond 64 bits; 0 for values ≤ 0.
QString formattedDuration(double seconds);
// "Updated now" under 2 seconds (also for a time in the future), else "Updated Ns ago".
QString updateDescription(const QDateTime &now, const QDateTime &updated);

} // namespace ProgressFormatting

struct ProgressButtonModel {
    bool shown = false;
    bool enabled = false;
    friend bool operator==(const ProgressButtonModel &, const ProgressButtonModel &) = default;
};

struct OperationProgressModel {
    QString title;
    QString subtitle;
    QString symbol;
    Tone tone = Tone::orange;
    QString statusValue; // the status's raw value, for accessibility
    bool measurable = false;
    double fraction = 0;
    QString percentText; // "33%"
    QString statusWord; // "Active"
    QString countText;
    std::optional<QString> remainingText;
    bool showsIndeterminate = false;
    bool showsSpinner = false;
    QString indeterminateText;
    std::vector<QString> pills;
    QString closeSafety;
    ProgressButtonModel cancel, retry, recover, resume;
    // The timing row counts live only while the operation is active.
    bool timingIsLive = false;
};

OperationProgressModel operationProgress(const OperationProgress &progress,
    const WorkspaceStore &store, bool reduceMotion, const QLocale &locale = QLocale());

struct ProgressTimingModel {
    QString elapsed;
    std::optional<QString> freshness;
    friend bool operator==(const ProgressTimingModel &, const ProgressTimingModel &) = default;
};
ProgressTimingModel progressTiming(const OperationProgress &progress, const QDateTime &now);

} // namespace parvel
