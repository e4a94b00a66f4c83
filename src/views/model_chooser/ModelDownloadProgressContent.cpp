#include "views/model_chooser/ModelDownloadProgressContent.h"

#include "workspace/OperationProgressMapper.h"

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

namespace {
// One decimal digit of numerator / denominator: numerator × 10 divided by denominator as a
// digit and a remainder, by repeated addition so nothing overflows (numerator < denominator).
std::pair<quint64, quint64> nextDigit(quint64 numerator, quint64 denominator)
{
    quint64 digit = 0;
    quint64 remainder = 0;
    for (int step = 0; step < 10; ++step) {
        remainder += numerator;
        if (remainder >= denominator) {
            remainder -= denominator;
            ++digit;
        }
    }
    return { digit, remainder };
}

// The whole percent of completed / total, rounded down and clamped to 0..100, computed in
// integers so that byte counts of any size give the exact figure.
std::optional<int> wholePercent(std::optional<qint64> completed, std::optional<qint64> total)
{
    if (!completed || !total || *total < 1)
        return std::nullopt;
    if (*completed <= 0)
        return 0;
    if (*completed >= *total)
        return 100;
    const auto [tens, remainder] = nextDigit(quint64(*completed), quint64(*total));
    const auto [units, unused] = nextDigit(remainder, quint64(*total));
    return int(tens * 10 + units);
}
} // namespace

ModelDownloadProgressContent modelDownloadProgressContent(
    const std::optional<OperationProgress> &progress)
{
    ModelDownloadProgressContent content;
    content.phase = progress ? progress->phase : u"Connecting to the model provider…"_s;
    if (progress)
        content.percent = wholePercent(progress->completed, progress->total);
    content.measurable = content.percent.has_value();
    if (content.measurable) {
        content.percentText = QString::number(*content.percent) + u'%';
        content.barAccessibilityLabel = u"Model download"_s;
        content.barAccessibilityValue = OperationProgressDescriptions::countDescription(*progress);
        content.barIdentifier = u"model-download-progress"_s;
    } else {
        content.barAccessibilityLabel = progress ? progress->phase : u"Preparing model download"_s;
        content.barIdentifier = u"model-download-indeterminate"_s;
    }
    if (progress && progress->unit == u"bytes" && progress->completed) {
        content.byteLine = progress->total
            ? OperationProgressDescriptions::countDescription(*progress)
            : OperationProgressDescriptions::indeterminateDescription(*progress);
    }
    return content;
}

} // namespace parvel
