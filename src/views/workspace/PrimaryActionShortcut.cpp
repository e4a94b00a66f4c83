/*
 * Installs page-wide shortcuts that click one button, testing at each key press whether the click
 * is allowed.
 */
#include "views/workspace/PrimaryActionShortcut.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

namespace parvel {

namespace {

// A null widget, when nothing has focus, fails each cast and so does not block the shortcut.
bool takesReturn(const QWidget *focused)
{
    return qobject_cast<const QLineEdit *>(focused) || qobject_cast<const QTextEdit *>(focused)
        || qobject_cast<const QPlainTextEdit *>(focused)
        || qobject_cast<const QAbstractSpinBox *>(focused);
}

} // namespace

PrimaryActionShortcut::PrimaryActionShortcut(QWidget *page, QAbstractButton *button)
    : QObject(page)
    , m_page(page)
    , m_button(button)
{
    // Qt reports the main key as Return and the keypad's as Enter, so each needs its own shortcut.
    for (const QKeySequence &key : { QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) }) {
        auto *shortcut = new QShortcut(key, page);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { activate(); });
    }
}

bool PrimaryActionShortcut::canActivate() const
{
    // The guarded pointers become null if the page or button is destroyed first.
    if (!m_page || !m_button || !m_button->isVisible() || !m_button->isEnabled())
        return false;
    return !takesReturn(QApplication::focusWidget());
}

bool PrimaryActionShortcut::activate()
{
    if (!canActivate())
        return false;
    m_button->click();
    return true;
}

} // namespace parvel
