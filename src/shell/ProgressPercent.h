#pragma once

#include <QtGlobal>

#include <optional>

namespace parvel {

// The whole percentage of `completed` out of `total`, cut, never rounded: 0 for nothing or
// less done, 100 at most. Worked out in integers, so 29 of 100 is 29 (not 28 as in floating
// point) and byte counts up to the largest 64-bit value neither overflow nor lose digits.
// Nothing when it cannot be measured: a count is missing or the total is not above 0.
std::optional<int> progressPercent(std::optional<qint64> completed, std::optional<qint64> total);

} // namespace parvel
