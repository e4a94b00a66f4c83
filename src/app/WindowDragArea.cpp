/*
 * Turns left-button input on this widget into actions on its top-level window: a press hands the
 * move to the window system, and a double click asks the setting source for the action that
 * perform carries out.
 */
#include "app/WindowDragArea.h"

#include <QMouseEvent>
#include <QWindow>

namespace parvel {

// An empty source is replaced by the default one, so a double click can call m_setting without
// testing it.
WindowDragArea::WindowDragArea(QWidget *parent, TitleBarSettingSource setting)
    : QWidget(parent)
    , m_setting(setting ? std::move(setting) : defaultSetting())
{
    setObjectName(QStringLiteral("window-drag-area"));
    setFocusPolicy(Qt::NoFocus);
}

TitleBarSettingSource WindowDragArea::defaultSetting()
{
    return [] { return std::optional<QString>(); };
}

void WindowDragArea::perform(DoubleClickAction action, QWidget *window)
{
    if (!window)
        return;
    switch (action) {
    case DoubleClickAction::minimize: window->showMinimized(); break;
    case DoubleClickAction::zoom: window->isMaximized() ? window->showNormal() : window->showMaximized(); break;
    case DoubleClickAction::none: break;
    }
}

void WindowDragArea::mousePressEvent(QMouseEvent *event)
{
    // The handle is null until the native window exists; an ignored press goes on to the parent
    // widget.
    QWindow *handle = window() ? window()->windowHandle() : nullptr;
    if (!handle || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    handle->startSystemMove();
}

void WindowDragArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!window() || !window()->windowHandle() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    perform(doubleClickAction(m_setting()), window());
}

} // namespace parvel
