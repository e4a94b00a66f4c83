/*
 * Wraps a non-blocking exclusive flock in an object that owns the descriptor and closes it when
 * destroyed. An open failure, or a lock error other than contention, leaves the result neither
 * held nor busy, so callers can tell it from a lock somebody else has.
 */
#include "FileLock.h"

#include "EngineCore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv {

FileLock FileLock::tryTake(const QString &path)
{
    FileLock lock;
    // Opened for writing, so the lock also holds where flock is carried by byte-range locks
    // (network file systems).
    const int fd = ::open(QFile::encodeName(path).constData(),
        O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        logDiagnostic(QStringLiteral("the lock file %1 cannot be opened: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return lock;
    }
    int result = 0;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
    if (result == 0) {
        lock.m_fd = fd;
        return lock;
    }
    // errno is read here and in the message before close(), which may overwrite it.
    lock.m_busy = errno == EWOULDBLOCK;
    if (!lock.m_busy)
        logDiagnostic(QStringLiteral("the lock file %1 cannot be locked: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
    return lock;
}

FileLock FileLock::take(const QString &path, qint64 patienceMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        FileLock lock = tryTake(path);
        // Only a busy lock is retried; other failures return at once. A patience of 0 gives
        // exactly one attempt.
        if (!lock.busy() || clock.elapsed() >= patienceMs)
            return lock;
        QThread::msleep(10);
    }
}

FileLock::FileLock(FileLock &&other) noexcept
    : m_fd(other.m_fd)
    , m_busy(other.m_busy)
{
    // Without this the moved-from object would close the descriptor and drop the lock.
    other.m_fd = -1;
}

FileLock &FileLock::operator=(FileLock &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_busy = other.m_busy;
        other.m_fd = -1;
    }
    return *this;
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace qv
