#pragma once

// Drives the application's windows as a user would: controls are found by their object
// names (their accessibility identifiers) among the visible widgets of every window, clicked
// with the mouse and typed into with the keyboard, and each step waits, with the event loop
// running, until the window shows its outcome.

#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace parvel::test {

class WindowDriver {
public:
    // Pictures of each step go to `shotsFolder` when it is not empty.
    explicit WindowDriver(QString shotsFolder = {});

    // The first visible widget of that name (of that type), waiting up to `ms` for one.
    QWidget *find(const QString &objectName, int ms = 30000) const;
    template <class T> T *find(const QString &objectName, int ms = 30000) const
    {
        return qobject_cast<T *>(find(objectName, ms));
    }
    // The first visible button whose text is `text` exactly, below `within` (all windows when
    // null): for the few controls that carry only their title.
    QAbstractButton *buttonTitled(const QString &text, QWidget *within = nullptr, int ms = 30000) const;

    // Waits until the named button is visible and enabled, then clicks its centre. False (with
    // failure() saying why) when it never became clickable.
    bool click(const QString &objectName, int ms = 30000);
    bool click(QAbstractButton *button, int ms = 30000);
    // Gives the named text field focus, selects what it holds and types `text` over it.
    bool type(const QString &objectName, const QString &text);

    // Runs the event loop until `condition` holds (true) or `ms` pass (false).
    static bool waitFor(const std::function<bool()> &condition, int ms);

    // Saves a picture of the active window (or the given one) as "<n>-<name>.png".
    void shot(const QString &name, QWidget *window = nullptr);

    const QString &failure() const { return m_failure; }

private:
    QString m_shots;
    QString m_failure;
    int m_shotCount = 0;
};

// The text of every visible label, button and text view below `root`, joined by new lines.
QString visibleText(const QWidget *root);

} // namespace parvel::test
