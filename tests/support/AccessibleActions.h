#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QWidget>

namespace parvel::testing {

// What an assistive tool sees of `widget`.
inline QAccessibleInterface *accessible(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

// Runs `action` (QAccessibleActionInterface::toggleAction(), pressAction(), …) as an assistive
// tool would; false when the widget does not offer it.
inline bool doAccessibleAction(QWidget *widget, const QString &action)
{
    QAccessibleInterface *interface = accessible(widget);
    QAccessibleActionInterface *actions = interface ? interface->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action))
        return false;
    actions->doAction(action);
    return true;
}

} // namespace parvel::testing
