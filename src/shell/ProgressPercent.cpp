/*
 * Settles missing, empty and complete counts first, so that only a true fraction reaches the
 * division.
 */
#include "shell/ProgressPercent.h"

namespace parvel {

std::optional<int> progressPercent(std::optional<qint64> completed, std::optional<qint64> total)
{
    if (!completed || !total || *total <= 0)
        return std::nullopt;
    if (*completed <= 0)
        return 0;
    if (*completed >= *total)
        return 100;
    // 0 < completed < total: 100 × completed needs up to 70 bits.
    __extension__ using Wide = unsigned __int128;
    // 199 of 200 gives 19900 / 200, cut to 99, so 100 appears only on completion.
    return int(Wide(*completed) * 100 / Wide(*total));
}

} // namespace parvel
