#pragma once

// Where things live in a project folder, the manifest, and dataset revisions.

#include "EngineCore.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

namespace qv {

// "<project>/quorvane.yaml" -> "<project>"
QString projectFolderFromManifest(const QString &manifestPath);
QString dotQuorvane(const QString &projectFolder); // "<project>/.quorvane"

// The manifest is JSON text (valid YAML 1.2). Reads fail with "project.manifest_missing" or
// "project.manifest_invalid"; writes are atomic.
Expected<QJsonObject> readManifest(const QString &manifestPath);
Expected<void> writeManifest(const QString &manifestPath, const QJsonObject &manifest);
// Changes the manifest as one step among engines: under the project's manifest lock it is read
// afresh, changed and written back, so a change another engine made meanwhile is kept. The
// change returns whether it changed anything (nothing is written otherwise) or refuses; a
// lock another engine keeps beyond a short wait gives "project.busy". The result is the
// manifest as it now stands.
using ManifestChange = std::function<Expected<bool>(QJsonObject &manifest)>;
Expected<QJsonObject> updateManifest(const QString &manifestPath, const ManifestChange &change);
// The manifest of a request that names the project's model: refused with
// "model.identity.mismatch" when the manifest pins another one.
Expected<QJsonObject> readManifestPinning(const QString &manifestPath, const QJsonObject &identity);

// One dataset example in its normalised form, whatever shape its line had.
struct DatasetExample {
    enum class Shape { promptAnswer, messages, text };
    Shape shape = Shape::promptAnswer;
    int line = 0; // 1-based physical line number in its file
    QString prompt; // the prompt, or the messages before the last assistant turn, as text
    QString answer; // the expected answer (empty for the "text" shape)
    QString text; // the whole record as training text
    bool scorable = false; // has a prompt and an answer
};

// ".quorvane/datasets/<revision_id>" of the project the manifest belongs to.
QString datasetRevisionFolder(const QString &manifestPath, const QString &revisionId);
// Checks every split file of a stored revision against the size and SHA-256 its report
// records and returns the report. Fails with "dataset.revision_missing" when the revision
// does not exist and "dataset.revision_changed" when its report or a split no longer holds
// what was inspected. The splits a request goes on to read with readRevisionSplit, which
// checks them as it reads them, are left to it, so no split is hashed twice.
Expected<QJsonObject> verifyRevision(const QString &manifestPath, const QString &revisionId,
    const QStringList &readAfterwards = {});
// The same for the revision folder itself.
Expected<QJsonObject> verifyRevisionFolder(const QString &folder, const QString &revisionId,
    const QStringList &readAfterwards = {});
// Reads one split ("train", "valid" or "test") of a stored revision, refusing it as
// verifyRevision does when its bytes are not the ones its report records. A request that has
// verified the revision passes the report verifyRevision returned, which is then not read again.
Expected<QList<DatasetExample>> readRevisionSplit(const QString &manifestPath,
    const QString &revisionId, const QString &split,
    const std::optional<QJsonObject> &verifiedReport = std::nullopt);

// The engine's own folders inside ".quorvane", as a new project holds them.
const QStringList &projectSubfolders();

// Every path parameter a request writes to stays inside the project folder it lies in, checked
// before any of the request's work: refused with "project.link_refused" when the project's
// ".quorvane", one of its engine folders, its staging area or "exports" is a link, or when the
// path itself resolves to a place outside the project. A path in no project passes. The
// project is the folder holding the ".quorvane" the path lies under, else the nearest folder
// above the path holding "quorvane.yaml".
Expected<void> checkRequestDestinations(const QString &operation, const QJsonObject &params);

// The file a model download leaves in its folder, naming the source it came from.
inline const QString kModelSourceMarker = QStringLiteral(".qv-source.json");

// ---- Additions shared by the dataset and run operations ----

// "train", "valid", "test", in the order revisions hash them.
QStringList datasetSplits();
// A revision id: 64 lower-case hexadecimal digits. Anything else never names a folder.
bool isRevisionId(const QString &text);

// Splits a byte stream into physical lines (without the line feed and a trailing carriage
// return) and numbers them from 1. A line longer than the cap is cut at the cap and flagged,
// so memory stays bounded whatever the file holds. A UTF-8 byte order mark at the very start
// is dropped.
class LineSplitter {
public:
    // Return false to stop the stream.
    using Sink = std::function<bool(const QByteArray &line, int lineNumber, bool overlong)>;
    LineSplitter(qsizetype maxLineBytes, Sink sink);
    bool feed(const char *data, qsizetype size);
    bool finish();

private:
    bool emitLine();
    bool feedBody(const char *data, qsizetype size);
    qsizetype m_max;
    Sink m_sink;
    QByteArray m_line;
    QByteArray m_head; // the first bytes, until it is known whether they are a byte order mark
    bool m_overlong = false;
    bool m_headChecked = false;
    int m_lineNumber = 0;
};

// Why one record line was refused: a code ("dataset.invalid_json", "dataset.invalid_record",
// "dataset.test_shape") and the problem as a phrase, e.g. "is not a JSON object".
struct RecordProblem {
    QString code;
    QString problem;
};

// Parses one non-empty record line of a split. The test split accepts only scorable records.
// When canonical is given it receives the record re-encoded with sorted keys, the form in
// which two records count as identical.
std::expected<DatasetExample, RecordProblem> parseDatasetRecord(
    const QByteArray &line, const QString &split, int lineNumber, QByteArray *canonical = nullptr);

} // namespace qv
