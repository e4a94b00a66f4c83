/*
 * Turns the stored title-bar setting into the action a double click performs, with zoom as the
 * answer for anything unrecognised.
 */
#include "shell/TitleBarAction.h"

namespace parvel {

DoubleClickAction doubleClickAction(const std::optional<QString> &stored)
{
    if (!stored)
        return DoubleClickAction::zoom;
    const QString value = stored->toLower();
    if (value == u"minimize")
        return DoubleClickAction::minimize;
    if (value == u"none")
        return DoubleClickAction::none;
    return DoubleClickAction::zoom;
}

} // namespace parvel
