#pragma once

// The model hub the engine downloads from: a folder of repositories,
// "<owner>/<name>/refs.json" naming branch and tag commits and
// "<owner>/<name>/<commit>/manifest.json" listing the files under ".../<commit>/files/" with
// their sizes and SHA-256 sums. It travels with the engine ("hub" beside the executable); the
// variable QV_ENGINE_HUB points at another one.

#include "EngineCore.h"

#include <QList>
#include <QString>

namespace qv {

struct HubFile {
    QString path;
    qint64 size = 0;
    QString sha256;
};

struct HubRevision {
    QString repository;
    QString commit;
    QString folder; // ".../<commit>/files"
    QList<HubFile> files;
    qint64 totalBytes = 0;
};

// The commit a repository's branch, tag or commit names, with its published files.
Expected<HubRevision> resolveHub(const QString &repository, const QString &revision);
// The revision a request's "source" (owner/name or a repository address) and "revision" name;
// "revision" may be left out only when it is not required.
Expected<HubRevision> resolveRequest(const QJsonObject &params, bool revisionRequired);

} // namespace qv
