#pragma once

#include <QColor>

namespace parvel {

// The colour roles the stage views draw with, decided by their pure presentation: design
// tokens, the standard status colours among them.
enum class Tone { muted, accent, experimental, success, blue, red, green, orange };

QColor toneColor(Tone tone);

} // namespace parvel
