#include "Staging.h"

#include "ProjectFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

const QString kProjectArea = QStringLiteral("/.quorvane/staging");
const QString kOutsideArea = QStringLiteral(".qv-staging");

int openFolder(const QString &path)
{
    return ::open(
        QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Holds a shared or exclusive lock on a folder for the scope: creators share the area,
// a sweep has it alone, so a sweep never sees a folder that is made but not yet locked.
class FolderLock {
public:
    FolderLock(const QString &path, int operation)
        : m_fd(openFolder(path))
    {
        if (m_fd >= 0) {
            while (::flock(m_fd, operation) != 0 && errno == EINTR) { }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

std::mutex &sweptMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Areas this process has swept already.
std::set<QString> &sweptAreas()
{
    static std::set<QString> areas;
    return areas;
}

void sweepOnce(const QString &area)
{
    {
        std::lock_guard lock(sweptMutex());
        if (!sweptAreas().insert(area).second)
            return;
    }
    sweepStagingArea(area);
}

// The nearest folder of the path that exists.
QString existingAncestor(QString path)
{
    while (!QFileInfo::exists(path) && path != QStringLiteral("/"))
        path = QFileInfo(path).path();
    return path;
}

bool onOneDevice(const QString &a, const QString &b)
{
    struct stat first { };
    struct stat second { };
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev;
}

// The staging areas that may serve a publish folder, best first.
QStringList areasFor(const QString &publishFolder)
{
    const QString folder = QDir::cleanPath(publishFolder);
    const QString project = enclosingProject(folder);
    if (!project.isEmpty()
        && onOneDevice(existingAncestor(folder), dotQuorvane(project)))
        return { project + kProjectArea };
    const QString parent = QFileInfo(folder).path();
    QStringList areas;
    if (parent != folder)
        areas.append(withoutTrailingSlashes(parent) + QLatin1Char('/') + kOutsideArea);
    // A parent that cannot be written to: inside the folder itself.
    areas.append(folder + QLatin1Char('/') + kOutsideArea);
    return areas;
}

OperationError stagingError(const QString &path)
{
    return OperationError { QStringLiteral("io.write"),
        QStringLiteral("The engine could not create a working folder."),
        QJsonObject { { QStringLiteral("path"), path } } };
}

// Makes and locks a new folder at `path`; the lock descriptor, or -1.
int makeLocked(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0)
        return -1;
    const int fd = openFolder(path);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0)
            ::close(fd);
        ::rmdir(QFile::encodeName(path).constData());
        return -1;
    }
    return fd;
}

// Removes an entry of an area unless a live request holds it.
void removeIfUnowned(const QString &path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        QFile::remove(path);
        return;
    }
    const int fd = openFolder(path);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        logDiagnostic(QStringLiteral("removing the leftover working folder %1").arg(path));
        removeTree(path);
    }
    ::close(fd);
}

} // namespace

Expected<StagingFolder> StagingFolder::create(const QString &publishFolder)
{
    for (const QString &area : areasFor(publishFolder)) {
        // A releasing owner may remove an area it left empty between these steps: try again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!QDir().mkpath(area))
                break;
            sweepOnce(area);
            const FolderLock shared(area, LOCK_SH);
            if (!shared.held())
                continue;
            const QString path = area + QLatin1Char('/') + newUuid();
            const int fd = makeLocked(path);
            if (fd >= 0) {
                const bool inProject = area.endsWith(kProjectArea);
                return StagingFolder(path, fd, inProject ? QString() : area);
            }
        }
    }
    return std::unexpected(stagingError(publishFolder));
}

Expected<StagingFolder> StagingFolder::createAt(const QString &path)
{
    const FolderLock shared(QFileInfo(path).path(), LOCK_SH);
    const int fd = makeLocked(path);
    if (fd < 0)
        return std::unexpected(stagingError(path));
    return StagingFolder(path, fd, QString());
}

StagingFolder::StagingFolder(StagingFolder &&other) noexcept
    : m_path(std::move(other.m_path))
    , m_lockFd(other.m_lockFd)
    , m_area(std::move(other.m_area))
    , m_released(other.m_released)
{
    other.m_lockFd = -1;
    other.m_released = true;
}

StagingFolder::~StagingFolder()
{
    // Removed while still locked, so no sweep works on it at the same time.
    if (!m_released && !m_path.isEmpty())
        removeTree(m_path);
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
    // An area outside a project is not left behind empty; one still in use stays.
    if (!m_area.isEmpty())
        ::rmdir(QFile::encodeName(m_area).constData());
}

QString enclosingProject(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    QString folder = QDir::cleanPath(path);
    for (;;) {
        if (QFileInfo(folder + QStringLiteral("/quorvane.yaml")).isFile()
            && QFileInfo(dotQuorvane(folder)).isDir())
            return folder;
        if (folder == QStringLiteral("/"))
            return {};
        folder = QFileInfo(folder).path();
    }
}

void touchProject(const QString &projectFolder)
{
    const QString area = projectFolder + kProjectArea;
    if (QFileInfo(area).isDir() && !QFileInfo(area).isSymLink())
        sweepOnce(area);
}

void touchProjectsOf(const QJsonObject &params)
{
    std::set<QString> projects;
    const auto look = [&](const QJsonValue &value) {
        const QString text = value.toString();
        if (!value.isString() || !text.startsWith(QLatin1Char('/')) || text.size() > 4096
            || text.contains(QChar(0)))
            return;
        const QString project = enclosingProject(text);
        if (!project.isEmpty())
            projects.insert(project);
    };
    for (const QJsonValue &value : params) {
        look(value);
        // Nested path maps, such as the splits of an inspection.
        if (value.isObject()) {
            for (const QJsonValue &inner : value.toObject())
                look(inner);
        }
    }
    for (const QString &project : projects)
        touchProject(project);
}

void sweepStagingArea(const QString &area)
{
    const FolderLock exclusive(area, LOCK_EX);
    if (!exclusive.held())
        return;
    const QStringList names = QDir(area).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        removeIfUnowned(area + QLatin1Char('/') + name);
}

void sweepProjectCreations(const QString &parent)
{
    static const QRegularExpression staging(QStringLiteral(
        "\\A\\..+\\.tmp-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"));
    const FolderLock exclusive(parent, LOCK_EX);
    if (!exclusive.held())
        return;
    const QStringList names
        = QDir(parent).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString path = parent + QLatin1Char('/') + name;
        if (staging.match(name).hasMatch() && !QFileInfo(path).isSymLink())
            removeIfUnowned(path);
    }
}

QString projectCreationStagingPath(const QString &parent, const QString &name)
{
    return withoutTrailingSlashes(parent) + QStringLiteral("/.") + name + QStringLiteral(".tmp-")
        + newUuid();
}

} // namespace qv
