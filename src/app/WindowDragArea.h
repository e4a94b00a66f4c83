#pragma once

#include "shell/TitleBarAction.h"

#include <QWidget>

namespace parvel {

// Makes the empty parts of the dark chrome behave like a title bar: a press moves the window
// (through the window system, so snapping and edges work as the desktop has them), a double
// click runs the title-bar action read afresh from `setting`. The desktop keeps its own title
// bar too; this only extends it. Transparent: the chrome draws through it.
class WindowDragArea : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragArea(QWidget *parent = nullptr, TitleBarSettingSource setting = {});

    // Minimise, zoom (maximise or restore) or nothing, for that window.
    static void perform(DoubleClickAction action, QWidget *window);

    // The application's title-bar setting source: this desktop has none, so it gives nothing.
    static TitleBarSettingSource defaultSetting();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    TitleBarSettingSource m_setting;
};

} // namespace parvel
