#pragma once

// Where operations build what they publish, and how what a killed engine left there goes away.
//
// Everything published into a project is built in "<project>/.quorvane/staging/<uuid>/" and
// renamed into place. Outside a project the staging area is a hidden ".qv-staging" folder
// beside the folder published into, so the rename stays on one file system. Project creation
// builds beside its final place, under the hidden name "<parent>/.<name>.tmp-<uuid>".
//
// A staging folder is locked (flock) by its owner for as long as it lives; the lock goes with
// the process, however it ends. A sweep removes the staging folders nobody holds, and only
// folders bearing the names the engine gives them; it works through opened folders and never
// follows a link. The engine sweeps a project's area the first time a request touches that
// project. Sweeps skip an area another process holds; creation waits for one only briefly.

#include "EngineCore.h"

#include <QString>

namespace qv {

class StagingFolder {
public:
    // A new, empty staging folder for something to be published into `publishFolder`. Fails
    // with "io.busy" when another process keeps the area locked, else "io.write".
    static Expected<StagingFolder> create(const QString &publishFolder);
    // A new, empty staging folder at exactly `path` (project creation's hidden name).
    static Expected<StagingFolder> createAt(const QString &path);

    StagingFolder(StagingFolder &&other) noexcept;
    StagingFolder &operator=(StagingFolder &&other) = delete;
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;
    // Removes the folder unless it was published (released) meanwhile, and drops the lock.
    ~StagingFolder();

    const QString &path() const { return m_path; }
    // The folder was renamed into place: nothing is left to remove.
    void release() { m_released = true; }

private:
    StagingFolder(QString path, int lockFd, QString area)
        : m_path(std::move(path))
        , m_lockFd(lockFd)
        , m_area(std::move(area))
    {
    }

    QString m_path;
    int m_lockFd = -1;
    QString m_area; // removed when it is left empty, outside projects
    bool m_released = false;
};

// The folder of the project enclosing `path` (the nearest ancestor holding "quorvane.yaml" and
// a real ".quorvane/" folder, not a link), or an empty text.
QString enclosingProject(const QString &path);

// Sweeps the project's staging area once per engine process; later calls do nothing.
void touchProject(const QString &projectFolder);
// Sweeps the project's staging area once per engine process for every project a request's
// path parameters lie in.
void touchProjectsOf(const QJsonObject &params);

// Removes every staging folder of an area that no live request holds; false when another
// process held the area, so nothing was looked at.
bool sweepStagingArea(const QString &area);
// Removes the leftovers of project creations in a parent folder that no live request holds.
void sweepProjectCreations(const QString &parent);
// Removes the files an atomic write left in `folder` under their hidden temporary name, when its
// process ended between naming one and renaming it into place. Only for a folder whose writers
// the caller holds off, as a run's lock does for the run; links are left alone.
void removeUnfinishedWrites(const QString &folder);

// A failed creation's error when it is "io.busy", which says more than a caller's own
// "cannot be written"; else the caller's error.
OperationError stagingFailure(const OperationError &error, OperationError fallback);

// The hidden name a project creation builds under, beside the final folder.
QString projectCreationStagingPath(const QString &parent, const QString &name);

} // namespace qv
