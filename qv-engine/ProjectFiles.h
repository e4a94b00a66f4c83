#pragma once

// Where things live in a project folder, the manifest, and dataset revisions.

#include "EngineCore.h"

#include <QList>

namespace qv {

// "<project>/quorvane.yaml" -> "<project>"
QString projectFolderFromManifest(const QString &manifestPath);
QString dotQuorvane(const QString &projectFolder); // "<project>/.quorvane"

// The manifest is JSON text (valid YAML 1.2). Reads fail with "project.manifest_missing" or
// "project.manifest_invalid"; writes are atomic.
Expected<QJsonObject> readManifest(const QString &manifestPath);
Expected<void> writeManifest(const QString &manifestPath, const QJsonObject &manifest);

// One dataset example in its normalised form, whatever shape its line had.
struct DatasetExample {
    int line = 0;      // 1-based physical line number in its file
    QString prompt;    // the prompt, or the messages before the last assistant turn, as text
    QString answer;    // the expected answer (empty for the "text" shape)
    QString text;      // the whole record as training text
    bool scorable = false; // has a prompt and an answer
};

// ".quorvane/datasets/<revision_id>" of the project the manifest belongs to.
QString datasetRevisionFolder(const QString &manifestPath, const QString &revisionId);
// Reads one split ("train", "valid" or "test") of a stored revision. Fails with
// "dataset.revision_missing" when the revision does not exist.
Expected<QList<DatasetExample>> readRevisionSplit(const QString &manifestPath,
                                                  const QString &revisionId, const QString &split);

} // namespace qv
