#pragma once

#include "views/workspace/pages/PageTone.h"

#include <QString>

namespace parvel {

// The verdict word of one metric's recorded change.
struct MetricSignal {
    QString word;
    PageTone tone = PageTone::muted;

    friend bool operator==(const MetricSignal &, const MetricSignal &) = default;
};

// "Improved" above 0, "Unchanged" at 0, "Review" for anything else (a fall or not a number).
MetricSignal metricSignal(double delta);

// The change of metric `name`: "%+.0f" for the "records" count, else percentage points
// "%+.1f pp". Always with a full stop, whatever the user's locale.
QString formattedDelta(double delta, const QString &name);

} // namespace parvel
