#pragma once

#include <QProcess>
#include <QString>
#include <optional>

namespace parvel::test {

// Another process holding a defaults file locked, as a second instance of the application or a
// backup tool can: a child copy of the running test program that takes the file's exclusive
// lock and keeps it until release().
class DefaultsFileLock {
public:
    explicit DefaultsFileLock(const QString &path);
    ~DefaultsFileLock();
    DefaultsFileLock(const DefaultsFileLock &) = delete;
    DefaultsFileLock &operator=(const DefaultsFileLock &) = delete;

    // True once the child holds the lock.
    bool isHeld() const { return m_held; }
    // Ends the child and with it the lock; true when it ended cleanly.
    bool release();

    // Called first by the test main: in a child started by DefaultsFileLock, holds the lock
    // and returns the exit code; otherwise nothing.
    static std::optional<int> runChildIfAsked();

private:
    QProcess m_child;
    bool m_held = false;
};

} // namespace parvel::test
