#pragma once

// A model folder as the engine sees it: its entries with their content digests, the local
// identity they add up to, the checks every usable model passes and what inspection reports.

#include "EngineCore.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qv {

// Model files are copied and hashed in chunks of this size.
inline constexpr qint64 kCopyChunk = 256 * 1024;

OperationError modelError(const char *code, const QString &message, QJsonValue details = {});
// A model error whose details name the path.
OperationError folderError(const char *code, const QString &message, const QString &path);

// Asked between chunks of long work: an error ends it (a cancel, a time limit).
using StopCheck = std::function<std::optional<OperationError>()>;
// Stops when the request is cancelled or the engine shuts down.
StopCheck stopCheck(OperationContext &context);

struct FolderEntry {
    QString path; // relative, "/"-separated
    qint64 size = 0;
    QString sha256; // of the content, or of the link target text for an inner link
    bool link = false;
};

struct Tensor {
    QString name;
    QString dtype;
    qint64 begin = 0;
    qint64 end = 0;
};

struct WeightsFile {
    QString path;
    qint64 dataStart = 0;
    QList<Tensor> tensors;
};

struct ModelFacts {
    QJsonObject config;
    QString architecture;
    std::optional<qint64> maxContext;
    std::optional<qint64> bits;
    std::optional<qint64> groupSize;
    std::optional<QString> license;
    QStringList tokenizerFiles;
    QString templateSource;
    QList<WeightsFile> weights;
    qint64 weightBytes = 0;
};

struct ModelFolderInspection {
    ModelFacts facts;
    QList<FolderEntry> entries;
    QString localSha;
    std::optional<QJsonObject> sourceIdentity;
    qint64 folderBytes = 0;
};

// Every entry of the folder, sorted by path, hashed. Links that leave the folder, and entries
// that are neither files, folders nor inner links, are refused.
Expected<QList<FolderEntry>> listFolder(const QString &root, const StopCheck &check);
// The local identity: SHA-256 over the sorted (path, size, content digest) list.
QString contentIdentity(const QList<FolderEntry> &entries);
// The checks every usable model passes, in the order the failures are reported.
Expected<ModelFacts> checkModel(const QString &folder);
// The memory the compatibility test is expected to need.
qint64 probeEstimate(qint64 weightBytes);
// What inspection and resolution report of a model's facts.
QJsonObject describe(const ModelFacts &facts);
// The hub identity a downloaded folder was written with, while its files are exactly those.
std::optional<QJsonObject> readSourceIdentity(
    const QString &folder, const QList<FolderEntry> &entries);
// The checks, then every file hashed: a folder that is no model is refused before hashing.
Expected<ModelFolderInspection> inspectFolder(const QString &folder, const StopCheck &check);

// The base model folder a request names holds the model of the identity it names, told apart
// as inspection tells them: a local identity is the digest of the folder's content; a hub
// identity is the one its download recorded, while the folder holds exactly the files recorded
// with it. Fails with "model.cache_unavailable" when there is no folder and
// "model.identity.mismatch" when it holds another model (or a changed one).
Expected<void> checkModelFolder(
    const QString &folder, const QJsonObject &identity, const StopCheck &check);

// Free bytes where the path is or would be created.
qint64 freeDiskBytes(const QString &path);

} // namespace qv
