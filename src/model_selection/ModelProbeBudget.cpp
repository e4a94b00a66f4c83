/*
 * Turns a memory estimate in bytes and a machine limit in MiB into a verdict, a suggested limit
 * and the reasons shown to the user. The check of the estimate alone comes first in both the
 * suggestion and the limit check, so each works with the number only once it is known to be
 * present, finite and positive.
 */
#include "model_selection/ModelProbeBudget.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace parvel {

qint64 ModelProbeBudget::machineLimitMiB(quint64 physicalMemoryBytes)
{
    // Rounds down so the limit stays within the share: 16 GiB gives 16384 × 0.8 = 13107.2, so
    // 13107 MiB, while 32 GiB gives 26214 and is cut to 16384.
    const double mib = std::floor(
        double(physicalMemoryBytes) * machineShare * (1.0 / double(bytesPerMiB)));
    return qint64(std::min(mib, double(machineCapMiB)));
}

std::optional<QString> ModelProbeBudget::unavailableReason() const
{
    if (!estimateBytes || !std::isfinite(*estimateBytes) || !(*estimateBytes > 0))
        return u"The test memory estimate is unavailable. Inspect the model again before "
               u"testing."_s;
    if (*estimateBytes > largestEstimateBytes)
        return u"This model's test estimate exceeds Parvel's 16 GiB test ceiling. Choose a "
               u"smaller or more compact model."_s;
    // A machine limit under 512 MiB fails here even for a tiny estimate, since no permitted limit
    // would fit it.
    if (machineMiB >= smallestMiB && double(machineMiB) * double(bytesPerMiB) >= *estimateBytes)
        return std::nullopt;
    return u"This model's test estimate exceeds the limit for this computer ("_s % label(machineMiB)
        % u"). Choose a smaller model or a computer with more memory."_s;
}

std::optional<qint64> ModelProbeBudget::suggestedMiB() const
{
    if (unavailableReason() || !estimateBytes)
        return std::nullopt;
    // An estimate of 3000 MiB takes 6 steps, 3072 MiB, which the floor below lifts to 8192; one of
    // 9000 MiB takes 18 steps, 9216 MiB.
    const qint64 steps
        = qint64(std::ceil(*estimateBytes / double(bytesPerMiB) / double(smallestMiB)));
    // The machine limit is applied last and wins over the floor: with 6553 MiB allowed, 6553 is
    // suggested. It still covers the estimate, as unavailableReason() has checked.
    return std::min(machineMiB, std::max(steps * smallestMiB, smallestSuggestedMiB));
}

std::optional<QString> ModelProbeBudget::blockingReason(qint64 limitMiB) const
{
    if (std::optional<QString> reason = unavailableReason())
        return reason;
    if (limitMiB < smallestMiB || limitMiB > machineMiB)
        return u"Choose a test limit between "_s % QString::number(smallestMiB) % u" MiB"_s
            % u" and "_s % label(machineMiB) % u" to leave memory for the system."_s;
    if (double(limitMiB) * double(bytesPerMiB) < *estimateBytes)
        return u"The selected limit is below this model's test estimate. Use the suggested "
               u"limit or raise it within this computer's limit."_s;
    return std::nullopt;
}

QString ModelProbeBudget::label(qint64 mib)
{
    if (mib <= 1023)
        return QString::number(mib) % u" MiB"_s;
    const QLocale locale;
    QString text = locale.toString(double(mib) / 1024.0, 'f', 2);
    // Two fraction digits at most, trailing zeros dropped: 16, 12.8, 6.4.
    const QString point = locale.decimalPoint();
    if (const qsizetype at = text.lastIndexOf(point); at >= 0) {
        const QString zero = locale.zeroDigit();
        while (text.endsWith(zero) && text.size() > at + point.size())
            text.chop(zero.size());
        if (text.size() == at + point.size())
            text.chop(point.size());
    }
    return text % u" GiB"_s;
}

} // namespace parvel
