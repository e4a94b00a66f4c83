#include "Staging.h"

#include "ProjectFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

const QString kProjectArea = QStringLiteral("/.quorvane/staging");
const QString kOutsideArea = QStringLiteral(".qv-staging");
// How long a creation waits for an area that another process holds, then gives up. Owners
// hold an area only for moments, so this is only ever reached when something keeps it.
constexpr auto kBusyWait = std::chrono::seconds(2);
constexpr auto kBusyStep = std::chrono::milliseconds(20);

// The names the engine gives its working folders in an area.
bool isStagingName(const QByteArray &name)
{
    static const QRegularExpression uuid(
        QStringLiteral("\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"));
    return uuid.match(QString::fromLatin1(name)).hasMatch();
}

// Closes a descriptor at the end of its scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

int openFolderAt(int parent, const QByteArray &name)
{
    return ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens `base`, then each of `components` below it without following a link among them.
int openBelow(const QString &base, const QStringList &components)
{
    int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QString &component : components) {
        if (fd < 0)
            return -1;
        const int next = openFolderAt(fd, QFile::encodeName(component));
        ::close(fd);
        fd = next;
    }
    return fd;
}

// An area's folder, reached from where it is trusted: a project's from the project folder
// down, an outside one from the folder beside which it lies.
int openArea(const QString &area)
{
    if (area.endsWith(kProjectArea)) {
        const QString project = area.left(area.size() - kProjectArea.size());
        return openBelow(project.isEmpty() ? QStringLiteral("/") : project,
            { QStringLiteral(".quorvane"), QStringLiteral("staging") });
    }
    const QFileInfo info(area);
    return openBelow(info.path(), { info.fileName() });
}

// Takes a lock, retrying while another holder has it for at most `wait`.
bool lockWithin(int fd, int operation, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kBusyStep);
    }
}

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
        if (sweptAreas().count(area) > 0)
            return;
    }
    // A busy area is swept at a later touch.
    if (sweepStagingArea(area)) {
        std::lock_guard lock(sweptMutex());
        sweptAreas().insert(area);
    }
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
    if (!project.isEmpty() && onOneDevice(existingAncestor(folder), dotQuorvane(project)))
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

OperationError busyError(const QString &path)
{
    return OperationError { QStringLiteral("io.busy"),
        QStringLiteral("Another program is holding the engine's working folder in this place, "
                       "so nothing was written. Try again when it has finished."),
        QJsonObject { { QStringLiteral("path"), path } } };
}

// Makes and locks a new folder in an opened folder; the lock descriptor, or -1.
int makeLockedAt(int parent, const QByteArray &name)
{
    if (::mkdirat(parent, name.constData(), 0755) != 0)
        return -1;
    const int fd = openFolderAt(parent, name);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0)
            ::close(fd);
        ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
        return -1;
    }
    return fd;
}

QList<QByteArray> namesIn(int folder)
{
    QList<QByteArray> names;
    const int fd = ::dup(folder);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

// Removes an entry of an opened folder and, for a folder, everything in it, never following a
// link: a link is removed as the link it is.
void removeTreeAt(int parent, const QByteArray &name)
{
    struct stat info { };
    if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlinkat(parent, name.constData(), 0);
        return;
    }
    const Descriptor folder(openFolderAt(parent, name));
    if (folder.get() >= 0) {
        for (const QByteArray &inner : namesIn(folder.get()))
            removeTreeAt(folder.get(), inner);
    }
    ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

// Removes the folders of an opened folder whose names the engine gave them and that no live
// request holds. The folder's own lock is held only while the leftovers are found and locked,
// so creators wait for a listing, never for a removal.
bool sweepFolder(int folder, const QString &where, bool (*owned)(const QByteArray &))
{
    if (!lockWithin(folder, LOCK_EX, std::chrono::milliseconds(0))) {
        logDiagnostic(QStringLiteral("%1 is busy; its leftovers stay for now").arg(where));
        return false;
    }
    std::vector<std::pair<QByteArray, int>> leftovers;
    for (const QByteArray &name : namesIn(folder)) {
        if (!owned(name))
            continue;
        const int fd = openFolderAt(folder, name);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            leftovers.emplace_back(name, fd);
        else
            ::close(fd);
    }
    ::flock(folder, LOCK_UN);
    for (const auto &[name, fd] : leftovers) {
        logDiagnostic(QStringLiteral("removing the leftover working folder %1/%2")
                          .arg(where, QFile::decodeName(name)));
        removeTreeAt(folder, name);
        ::close(fd);
    }
    return true;
}

bool isCreationName(const QByteArray &name)
{
    static const QRegularExpression staging(QStringLiteral(
        "\\A\\..+\\.tmp-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"));
    return staging.match(QFile::decodeName(name)).hasMatch();
}

} // namespace

Expected<StagingFolder> StagingFolder::create(const QString &publishFolder)
{
    bool busy = false;
    for (const QString &area : areasFor(publishFolder)) {
        // A releasing owner may remove an area it left empty between these steps: try again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!QDir().mkpath(area))
                break;
            sweepOnce(area);
            const Descriptor folder(openArea(area));
            if (folder.get() < 0)
                continue;
            // Shared with other creators; a sweep has the area alone for a moment.
            if (!lockWithin(folder.get(), LOCK_SH, kBusyWait)) {
                busy = true;
                break;
            }
            const QString name = newUuid();
            const int fd = makeLockedAt(folder.get(), QFile::encodeName(name));
            if (fd >= 0) {
                const bool inProject = area.endsWith(kProjectArea);
                return StagingFolder(
                    area + QLatin1Char('/') + name, fd, inProject ? QString() : area);
            }
        }
    }
    return std::unexpected(busy ? busyError(publishFolder) : stagingError(publishFolder));
}

Expected<StagingFolder> StagingFolder::createAt(const QString &path)
{
    const QFileInfo info(path);
    const Descriptor parent(
        ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return std::unexpected(stagingError(path));
    if (!lockWithin(parent.get(), LOCK_SH, kBusyWait))
        return std::unexpected(busyError(path));
    const int fd = makeLockedAt(parent.get(), QFile::encodeName(info.fileName()));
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
        // The engine's folder counts only as the folder it is: a link to one elsewhere would
        // make the engine sweep and write wherever it points.
        struct stat info { };
        if (QFileInfo(folder + QStringLiteral("/quorvane.yaml")).isFile()
            && ::lstat(QFile::encodeName(dotQuorvane(folder)).constData(), &info) == 0
            && S_ISDIR(info.st_mode))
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

bool sweepStagingArea(const QString &area)
{
    const Descriptor folder(openArea(area));
    if (folder.get() < 0)
        return true;
    return sweepFolder(folder.get(), area, isStagingName);
}

void removeUnfinishedWrites(const QString &folder)
{
    const Descriptor opened(::open(
        QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (opened.get() < 0)
        return;
    for (const QByteArray &name : namesIn(opened.get())) {
        struct stat info { };
        if (!isCreationName(name)
            || ::fstatat(opened.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(info.st_mode))
            continue;
        logDiagnostic(QStringLiteral("removing the unfinished write %1/%2")
                          .arg(folder, QFile::decodeName(name)));
        ::unlinkat(opened.get(), name.constData(), 0);
    }
}

void sweepProjectCreations(const QString &parent)
{
    const Descriptor folder(
        ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        sweepFolder(folder.get(), parent, isCreationName);
}

OperationError stagingFailure(const OperationError &error, OperationError fallback)
{
    return error.code == QStringLiteral("io.busy") ? error : fallback;
}

QString projectCreationStagingPath(const QString &parent, const QString &name)
{
    return withoutTrailingSlashes(parent) + QStringLiteral("/.") + name + QStringLiteral(".tmp-")
        + newUuid();
}

} // namespace qv
