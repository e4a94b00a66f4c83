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

#include <QStringList>

namespace parvel::testing {

// The widgets under `root` that the keyboard can reach but that an assistive tool would
// announce without a name ("scroll area", "progress bar", "text").
inline QStringList unnamedFocusableWidgets(QWidget *root)
{
    QStringList unnamed;
    const auto widgets = root->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(root))
            continue;
        QAccessibleInterface *interface = accessible(widget);
        if (interface && interface->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.append(QString::fromLatin1(widget->metaObject()->className()) + u' '
                + widget->objectName());
    }
    return unnamed;
}

} // namespace parvel::testing
