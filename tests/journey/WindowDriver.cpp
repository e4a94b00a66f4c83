/*
 * Finds widgets by object name or title in the visible windows, sends them mouse and key events,
 * and takes numbered pictures. The finders poll through waitFor, which keeps the event loop
 * running, and return null when the time runs out. click and type build on find; when they find no
 * usable control they leave the reason in m_failure and return false, so a caller can stop at the
 * first failing step. Calls belong on the GUI thread, since each one touches widgets.
 */
#include "journey/WindowDriver.h"

#include "support/EventLoopWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QTest>

namespace parvel::test {

namespace {

// Every visible widget of that name, windows in stacking order of creation, dialogs first so
// that a sheet's control wins over one of the window behind it.
QList<QWidget *> visibleNamed(const QString &objectName)
{
    // A dialog parented to a window is reached twice, once as a top-level widget and once as that
    // window's descendant, so the list can hold duplicates. That does no harm to find, which takes
    // the first entry, and the partition has put dialogs in front.
    QList<QWidget *> found;
    QList<QWidget *> windows = QApplication::topLevelWidgets();
    std::stable_partition(windows.begin(), windows.end(), [](QWidget *window) {
        return window->isModal() || window->inherits("QDialog");
    });
    for (QWidget *window : windows) {
        if (!window->isVisible())
            continue;
        if (window->objectName() == objectName)
            found.append(window);
        for (QWidget *child : window->findChildren<QWidget *>(objectName))
            if (child->isVisible())
                found.append(child);
    }
    return found;
}

} // namespace

WindowDriver::WindowDriver(QString shotsFolder)
    : m_shots(std::move(shotsFolder))
{
    if (!m_shots.isEmpty())
        QDir().mkpath(m_shots);
}

bool WindowDriver::waitFor(const std::function<bool()> &condition, int ms)
{
    // The namespace must be spelled out: a plain waitFor here would name this member and call
    // itself without end.
    return test::waitFor(condition, ms);
}

QWidget *WindowDriver::find(const QString &objectName, int ms) const
{
    QWidget *widget = nullptr;
    waitFor([&] {
        const QList<QWidget *> found = visibleNamed(objectName);
        // Set afresh on each try, so after a timeout the result is null and not a widget seen
        // earlier.
        widget = found.isEmpty() ? nullptr : found.first();
        return widget != nullptr;
    }, ms);
    return widget;
}

QAbstractButton *WindowDriver::buttonTitled(const QString &text, QWidget *within, int ms) const
{
    QAbstractButton *button = nullptr;
    waitFor([&] {
        QList<QWidget *> roots;
        if (within)
            roots.append(within);
        else
            roots = QApplication::topLevelWidgets();
        for (QWidget *root : roots) {
            if (!root->isVisible())
                continue;
            for (QAbstractButton *candidate : root->findChildren<QAbstractButton *>()) {
                if (candidate->isVisible() && candidate->text() == text) {
                    button = candidate;
                    return true;
                }
            }
        }
        return false;
    }, ms);
    return button;
}

bool WindowDriver::click(const QString &objectName, int ms)
{
    // A visible widget of that name which is not a button also comes back null from the cast, and
    // is reported the same way.
    auto *button = find<QAbstractButton>(objectName, ms);
    if (!button) {
        m_failure = QStringLiteral("no visible button \"") + objectName + u'"';
        return false;
    }
    return click(button, ms);
}

bool WindowDriver::click(QAbstractButton *button, int ms)
{
    if (!button) {
        m_failure = QStringLiteral("no button to click");
        return false;
    }
    const QString name = button->objectName().isEmpty() ? button->text() : button->objectName();
    if (!waitFor([&] { return button->isVisible() && button->isEnabled(); }, ms)) {
        m_failure = QStringLiteral("button \"") + name + QStringLiteral("\" never became enabled");
        return false;
    }
    button->window()->activateWindow();
    // Within the drawn control: a check box stretched over a row reacts only on its box and
    // its text, at the leading end.
    const QPoint point(std::min(button->width(), button->sizeHint().width()) / 2, button->height() / 2);
    // A check box 400 wide with a size hint of 120 is clicked at x = 60, not at 200 where the row
    // is blank.
    QTest::mouseClick(button, Qt::LeftButton, {}, point);
    return true;
}

bool WindowDriver::type(const QString &objectName, const QString &text)
{
    auto *field = find<QLineEdit>(objectName);
    if (!field) {
        m_failure = QStringLiteral("no visible text field \"") + objectName + u'"';
        return false;
    }
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    // Reading the text back catches a validator or a length limit that dropped some of the keys.
    return field->text() == text;
}

void WindowDriver::shot(const QString &name, QWidget *window)
{
    if (m_shots.isEmpty())
        return;
    if (!window)
        window = QApplication::activeWindow();
    // With no active window the last visible top-level widget is taken, as the loop runs on after
    // a match.
    if (!window) {
        for (QWidget *candidate : QApplication::topLevelWidgets())
            if (candidate->isVisible())
                window = candidate;
    }
    if (!window)
        return;
    waitFor([] { return false; }, 30);
    // The counter is raised first, so numbering starts at 01. The arguments go into the file name
    // alone; a percent sign in the folder path is left as it is.
    window->grab().save(m_shots + QStringLiteral("/%1-%2.png").arg(++m_shotCount, 2, 10, QLatin1Char('0')).arg(name));
}

QString visibleText(const QWidget *root)
{
    QStringList lines;
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisible())
            continue;
        // A widget adds at most one entry. Line edits match none of the three casts, so typed
        // field contents do not appear.
        if (const auto *label = qobject_cast<const QLabel *>(widget); label && !label->text().isEmpty())
            lines.append(label->text());
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && !button->text().isEmpty())
            lines.append(button->text());
        else if (const auto *edit = qobject_cast<const QTextEdit *>(widget); edit && !edit->document()->isEmpty())
            lines.append(edit->toPlainText());
    }
    return lines.join(u'\n');
}

} // namespace parvel::test
