#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QShortcut;
class QWidget;

namespace parvel {

// Return (and Enter) on a page presses the page's primary button: the shortcut is scoped to
// the page, acts only while the button is visible and enabled, and never while the focused
// control is a text field that takes Return itself.
class PrimaryActionShortcut final : public QObject {
    Q_OBJECT
public:
    PrimaryActionShortcut(QWidget *page, QAbstractButton *button);

    // Whether Return would press the button now.
    bool canActivate() const;
    // Presses the button when canActivate(); true when it did.
    bool activate();

private:
    QPointer<QWidget> m_page;
    QPointer<QAbstractButton> m_button;
};

} // namespace parvel
