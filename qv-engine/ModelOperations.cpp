// Model operations: resolving a hub repository to a commit ("model.resolve"), downloading it
// into the project ("model.fetch") and inspecting a model folder ("model.inspect").

#include "EngineCore.h"
#include "ModelFolder.h"
#include "ModelHub.h"
#include "ProjectFiles.h"
#include "Staging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <sys/stat.h>

namespace qv {

namespace {

// Turns a hub revision or a local folder into checked model facts, and publishes a revision as a
// folder named after its commit. Resolving and fetching both start from resolveRequest, whose
// result carries the source folder, the file list and the total size. Fetching copies those files
// into a staging folder while hashing them, adds a source record, and only then swaps the folder
// into its final place. A target that already matches the revision is reused, so a repeated fetch
// copies nothing.
OperationResult modelInspect(OperationContext &context)
{
    ParamReader read(context.params());
    const QString directory = read.path(QStringLiteral("directory"));
    // The reader keeps its error, so the reads come first and one test after them is enough.
    if (read.error())
        return std::unexpected(*read.error());
    auto inspection = inspectFolder(directory, stopCheck(context));
    if (!inspection)
        return std::unexpected(inspection.error());
    QJsonObject result = describe(inspection->facts);
    result.insert(QStringLiteral("status"), QStringLiteral("inspected"));
    result.insert(QStringLiteral("directory"), directory);
    result.insert(QStringLiteral("local_identity"), localIdentity(inspection->localSha));
    // The local identity is reported for any folder that passes inspection, but this key is added
    // only when the folder has a source identity, so a client must expect it to be absent.
    if (inspection->sourceIdentity)
        result.insert(QStringLiteral("source_identity"), *inspection->sourceIdentity);
    result.insert(QStringLiteral("files"), double(inspection->entries.size()));
    result.insert(QStringLiteral("resources"),
        QJsonObject { { QStringLiteral("weight_bytes"), double(inspection->facts.weightBytes) },
            { QStringLiteral("snapshot_disk_bytes"), double(inspection->folderBytes) },
            { QStringLiteral("probe_memory_estimate_bytes"),
                double(probeEstimate(inspection->facts.weightBytes)) } });
    return result;
}

OperationResult modelResolve(OperationContext &context)
{
    auto revision = resolveRequest(context.params(), false);
    if (!revision)
        return std::unexpected(revision.error());
    // The repository's files are checked where they are; nothing is downloaded.
    auto facts = checkModel(revision->folder);
    if (!facts)
        return std::unexpected(facts.error());
    QJsonObject result = describe(*facts);
    result.insert(
        QStringLiteral("identity"), huggingFaceIdentity(revision->repository, revision->commit));
    result.insert(QStringLiteral("download_bytes"), double(revision->totalBytes));
    // Twice the revision's size, the same amount modelFetch demands before it starts, so a client
    // can warn early. A revision of 3,000,000,000 bytes reports 6,000,000,000.
    result.insert(QStringLiteral("required_free_disk_bytes"), double(2 * revision->totalBytes));
    result.insert(QStringLiteral("files"), double(revision->files.size()));
    result.insert(QStringLiteral("resources"),
        QJsonObject { { QStringLiteral("weight_bytes"), double(facts->weightBytes) },
            { QStringLiteral("probe_memory_estimate_bytes"),
                double(probeEstimate(facts->weightBytes)) } });
    return result;
}

// Both phases of a fetch share this shape. Counts go out as doubles, which hold whole numbers
// exactly up to 2^53, far above real model sizes.
QJsonObject progress(const QString &phase, qint64 done, qint64 total)
{
    return QJsonObject { { QStringLiteral("phase"), phase },
        { QStringLiteral("downloaded_bytes"), double(done) },
        { QStringLiteral("total_bytes"), double(total) } };
}

// True when the folder holds exactly the revision's files with their published sums.
bool matchesRevision(const QString &folder, const HubRevision &revision)
{
    // The callback never reports an error, and an empty answer means carry on, so this listing is
    // not interrupted by a cancelled request.
    auto entries = listFolder(folder, [] { return std::optional<OperationError>(); });
    // The counts are compared first because the loop below indexes both lists by the same
    // position. One extra or missing file already decides the answer.
    if (!entries || entries->size() != revision.files.size())
        return false;
    const QList<HubFile> &expected = revision.files;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Entries are compared position by position, so both lists must come in the same order;
        // the right files in another order count as a mismatch. A link fails even when its target
        // has the right content.
        const FolderEntry &entry = (*entries)[i];
        if (entry.link || entry.path != expected[i].path || entry.size != expected[i].size
            || entry.sha256 != expected[i].sha256)
            return false;
    }
    // Matching contents are not enough: the folder must also name this repository and commit as
    // its source. A folder without a source identity is not reused.
    const auto identity = readSourceIdentity(folder, *entries);
    return identity
        && jsonEquals(*identity, huggingFaceIdentity(revision.repository, revision.commit));
}

// Settles the parameters, the revision and the reuse of an existing folder before it writes
// anything. Copies then go to the staging folder until the final swap, so a failure while copying
// leaves the target as it was.
OperationResult modelFetch(OperationContext &context)
{
    const QJsonObject &params = context.params();
    // The retired visual download is told by its extra member, whatever else it sends.
    if (params.value(QStringLiteral("modality")).toString() == QStringLiteral("image"))
        return std::unexpected(OperationError { QStringLiteral("operation.unsupported"),
            QStringLiteral("Document extraction is retired in this engine.") });
    ParamReader read(params);
    const QString destination = read.path(QStringLiteral("destination"));
    if (read.error())
        return std::unexpected(*read.error());
    auto revision = resolveRequest(params, true);
    if (!revision)
        return std::unexpected(revision.error());

    // The repository id must hold a slash, since both parts are indexed below. For "owner/name" at
    // commit abc123 the target becomes destination/owner--name/abc123, so several commits of one
    // repository can lie side by side.
    const QStringList parts = revision->repository.split(QLatin1Char('/'));
    const QString repoFolder
        = destination + QLatin1Char('/') + parts[0] + QStringLiteral("--") + parts[1];
    const QString target = repoFolder + QLatin1Char('/') + revision->commit;
    const QJsonObject identity = huggingFaceIdentity(revision->repository, revision->commit);
    const qint64 total = revision->totalBytes;
    // Shared by the exits that succeed. The download size is the revision's total even when a
    // matching folder was found and nothing was copied.
    auto done = [&] {
        return QJsonObject { { QStringLiteral("cache_path"), target },
            { QStringLiteral("identity"), identity },
            { QStringLiteral("download_bytes"), double(total) },
            { QStringLiteral("files"), double(revision->files.size()) } };
    };
    context.sendEvent(QStringLiteral("model.download.progress"),
        progress(QStringLiteral("Downloading model files"), 0, total));
    // Tested before the free space, so a full disk does not block a model that is already present.
    if (QFileInfo(target).isDir() && matchesRevision(target, *revision)) {
        context.sendEvent(QStringLiteral("model.download.progress"),
            progress(QStringLiteral("Verifying model files"), total, total));
        return done();
    }
    const qint64 freeBytes = freeDiskBytes(destination);
    // With a total of 4,000,000,000 bytes and 7,500,000,000 free, the request is refused and the
    // message names 8000.0 MB needed and 7500.0 MB free. No folder has been created at this point,
    // which is why the message can say that the cache was not changed.
    if (freeBytes < 2 * total) {
        return std::unexpected(OperationError { QStringLiteral("model.download.insufficient_disk"),
            QStringLiteral("The download needs %1 MB of free disk space, but only %2 MB are free. "
                           "The model cache was not changed.")
                .arg(QString::number(double(2 * total) / 1e6, 'f', 1),
                    QString::number(double(freeBytes) / 1e6, 'f', 1)),
            QJsonObject { { QStringLiteral("required_bytes"), double(2 * total) },
                { QStringLiteral("available_bytes"), double(freeBytes) } } });
    }
    if (!QDir().mkpath(repoFolder)) {
        return std::unexpected(OperationError { QStringLiteral("model.download.failed"),
            QStringLiteral("The model cache folder cannot be "
                           "created."),
            QJsonObject { { QStringLiteral("path"), repoFolder } } });
    }
    // A partial download lives in the staging area, where a kill's leftover is swept.
    auto staging = StagingFolder::create(repoFolder);
    if (!staging) {
        return std::unexpected(stagingFailure(staging.error(),
            OperationError { QStringLiteral("model.download.failed"),
                QStringLiteral("The model cache folder cannot be "
                               "written."),
                QJsonObject { { QStringLiteral("path"), repoFolder } } }));
    }
    const QString temporary = staging->path();
    // Logs the repository along with the reason, while the client's message carries the reason
    // only. It removes nothing itself; the unfinished files go with the staging folder.
    auto failed = [&](const QString &why) {
        logDiagnostic(QStringLiteral("download of %1 failed: %2").arg(revision->repository, why));
        return std::unexpected(OperationError { QStringLiteral("model.download.failed"),
            QStringLiteral("The download could not be completed "
                           "(%1). The incomplete download was "
                           "removed and the existing model cache "
                           "is unchanged.")
                .arg(why) });
    };

    EventThrottle throttle;
    // Runs on across the files for the progress events, while copied starts again at 0 for each
    // file and is held against that file's size.
    qint64 downloaded = 0;
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    QJsonArray markerFiles;
    for (const HubFile &file : revision->files) {
        const QString from = revision->folder + QLatin1Char('/') + file.path;
        const QString to = temporary + QLatin1Char('/') + file.path;
        struct stat info { };
        // lstat does not follow a link in the last part of the path, so a link is refused like a
        // missing file instead of being copied through.
        if (::lstat(QFile::encodeName(from).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            return failed(QStringLiteral("%1 is missing from the repository").arg(file.path));
        if (!QDir().mkpath(QFileInfo(to).path()))
            return failed(QStringLiteral("a folder could not be created"));
        QFile input(from);
        QFile output(to);
        // NewOnly makes the open fail when the file exists, so a path listed twice ends the fetch
        // rather than overwriting the first copy.
        if (!input.open(QIODevice::ReadOnly)
            || !output.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return failed(QStringLiteral("%1 could not be copied").arg(file.path));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 copied = 0;
        for (;;) {
            // Asked before each chunk, so a cancel takes effect within about one chunk. It returns
            // its own error instead of the download failure.
            if (context.shouldStop())
                return std::unexpected(cancelledError());
            const qint64 got = input.read(buffer.data(), buffer.size());
            if (got < 0)
                return failed(QStringLiteral("%1 could not be read").arg(file.path));
            if (got == 0)
                break;
            if (output.write(buffer.constData(), got) != got)
                return failed(QStringLiteral("%1 could not be written").arg(file.path));
            // Only the first got bytes belong to this read; the rest of the buffer may still hold
            // an earlier chunk.
            hash.addData(QByteArrayView(buffer.constData(), got));
            copied += got;
            downloaded += got;
            if (throttle.ready())
                context.sendEvent(QStringLiteral("model.download.progress"),
                    progress(QStringLiteral("Downloading model files"), downloaded, total));
        }
        // The order matters: flush hands Qt's buffer to the system, and fsync then forces the data
        // to disk. Without the flush, fsync could miss the last bytes written.
        if (!output.flush() || ::fsync(output.handle()) != 0)
            return failed(QStringLiteral("%1 could not be written").arg(file.path));
        // The digest was built from the bytes as they were copied, so the source is read only
        // once. toHex gives lowercase digits and the comparison is exact, so the published sum
        // must be lowercase too. A file listed with 10 bytes that yields 12 fails on its size
        // alone.
        if (copied != file.size || QString::fromLatin1(hash.result().toHex()) != file.sha256)
            return failed(
                QStringLiteral("%1 does not match its published checksum").arg(file.path));
        markerFiles.append(QJsonObject { { QStringLiteral("path"), file.path },
            { QStringLiteral("size"), double(file.size) },
            { QStringLiteral("sha256"), file.sha256 } });
    }
    context.sendEvent(QStringLiteral("model.download.progress"),
        progress(QStringLiteral("Verifying model files"), downloaded, total));
    const QJsonObject marker { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("source_identity"), identity },
        { QStringLiteral("fetched_at"), nowRfc3339() }, { QStringLiteral("files"), markerFiles } };
    // The record goes into the staged folder after the files have passed their checksums, so it
    // appears at the target together with them.
    if (auto written
        = writeJsonAtomically(temporary + QLatin1Char('/') + kModelSourceMarker, marker);
        !written)
        return failed(QStringLiteral("the source record could not be written"));

    // Another engine process may have finished the same download meanwhile.
    if (QFileInfo(target).isDir() && matchesRevision(target, *revision))
        return done();
    // A folder already at the target that failed verification is swapped out, never merged.
    if (!replaceFolder(temporary, target))
        return failed(QStringLiteral("the model folder could not be published"));
    // Reached only after the swap succeeded; the earlier exits, including the one for a folder
    // another process finished, skip it.
    staging->release();
    return done();
}

} // namespace

// The functions sit in an unnamed namespace, so other source files cannot call them by name;
// requests reach them through these operation names.
QV_ENGINE_OPERATION("model.resolve", modelResolve);
QV_ENGINE_OPERATION("model.fetch", modelFetch);
QV_ENGINE_OPERATION("model.inspect", modelInspect);

} // namespace qv
