#pragma once

#include <QString>

namespace parvel::test {

// A lock held from the test process, as another engine or another account that can open the
// file or folder would hold it. Opened close-on-exec, so engines the test starts meanwhile do
// not inherit it and keep it after release().
class HeldFileLock {
public:
    // Opens `path` with `flags` (a missing file is made 0644 when they hold O_CREAT) and takes
    // the flock `operation` on it without waiting.
    HeldFileLock(const QString &path, int flags, int operation);
    ~HeldFileLock();
    HeldFileLock(const HeldFileLock &) = delete;
    HeldFileLock &operator=(const HeldFileLock &) = delete;

    bool held() const { return m_fd >= 0; }
    void release();

private:
    int m_fd = -1;
};

} // namespace parvel::test
