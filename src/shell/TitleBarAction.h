#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace parvel {

// What a double click on the window's drag area does, from the user's title-bar setting.
enum class DoubleClickAction { minimize, zoom, none };

// Absent: zoom. "minimize" or "none" in any letter case: that. Anything else: zoom.
DoubleClickAction doubleClickAction(const std::optional<QString> &stored);

// Where the drag area reads the title-bar setting from, afresh at each double click. This
// desktop offers no such setting, so the application's source gives nothing (zoom).
using TitleBarSettingSource = std::function<std::optional<QString>()>;

} // namespace parvel
