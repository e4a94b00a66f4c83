#pragma once

#include "model/ModelIdentity.h"

#include <QString>
#include <optional>

namespace parvel::PageFormats {

// A count in the user's locale, with its digit grouping ("1,200" in English).
QString wholeNumber(qint64 value);
// A token budget: the grouped count followed by " tokens".
QString tokenCount(qint64 value);
// A count inside a sentence: plain decimal digits, never grouped.
QString plainNumber(qint64 value);
// A learning rate with the fewest digits that read back as the same value, in the locale's
// decimal separator and never in exponent form (0.00001 stays "0.00001").
QString learningRate(double value);
// The repository of a valid model identity, "Local model" for a valid local one, and
// nothing for an absent or invalid identity.
std::optional<QString> modelIdentityLine(const std::optional<ModelIdentity> &identity);

} // namespace parvel::PageFormats
