#pragma once

// In-place updates for views refreshed on every change: a control is written only when its
// value differs, so focus, selection and layout stay put.

#include <QLabel>
#include <QWidget>

namespace parvel::ViewUpdates {

inline void setShown(QWidget *widget, bool shown)
{
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

inline void setText(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

inline void setEnabled(QWidget *widget, bool enabled)
{
    // The widget's own flag, not isEnabled(): under a disabled parent a child asked to be
    // disabled must still be marked so, or it comes back enabled with its parent.
    if (widget->testAttribute(Qt::WA_ForceDisabled) == enabled)
        widget->setEnabled(enabled);
}

} // namespace parvel::ViewUpdates
