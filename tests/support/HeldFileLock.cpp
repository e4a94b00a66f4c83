/*
 * Takes an flock through its own descriptor and gives it up by closing that descriptor; a refused
 * lock closes it at once.
 */
#include "support/HeldFileLock.h"

#include <QFile>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace parvel::test {

HeldFileLock::HeldFileLock(const QString &path, int flags, int operation)
    : m_fd(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644))
{
    if (m_fd >= 0 && ::flock(m_fd, operation | LOCK_NB) != 0)
        release();
}

HeldFileLock::~HeldFileLock()
{
    release();
}

void HeldFileLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Lets the destructor follow an explicit release().
    m_fd = -1;
}

} // namespace parvel::test
