#pragma once

// An exclusive lock on a lock file, shared by every engine process that opens the same
// project. The lock is never waited for in the kernel: it is tried, and retried for a short
// while at most, so no request hangs behind another engine. The kernel drops it when its
// process ends, however it ends.

#include <QString>

namespace qv {

class FileLock {
public:
    // One attempt.
    static FileLock tryTake(const QString &path);
    // Attempts until the lock is held or `patienceMs` have passed.
    static FileLock take(const QString &path, qint64 patienceMs);

    FileLock() = default;
    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&other) noexcept;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock();

    bool held() const { return m_fd >= 0; }
    // Another open description holds it: another engine, or another request of this one.
    bool busy() const { return m_busy; }

private:
    int m_fd = -1;
    bool m_busy = false;
};

} // namespace qv
