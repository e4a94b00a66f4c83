#include "views/workspace/pages/ComparisonMetrics.h"

using namespace Qt::StringLiterals;

namespace parvel {

MetricSignal metricSignal(double delta)
{
    if (delta > 0)
        return { u"Improved"_s, PageTone::success };
    if (delta == 0)
        return { u"Unchanged"_s, PageTone::muted };
    return { u"Review"_s, PageTone::alert };
}

QString formattedDelta(double delta, const QString &name)
{
    // QString::asprintf formats in the C locale whatever the process locale is. Adding 0
    // turns a negative zero into +0, so "Unchanged" never stands beside "-0.0 pp".
    const double change = delta + 0.0;
    if (name == u"records"_s)
        return QString::asprintf("%+.0f", change);
    return QString::asprintf("%+.1f pp", change * 100);
}

} // namespace parvel
