// The compatibility test ("model.probe"): a model folder is copied to a private snapshot,
// every tensor is read and folded into a small adapter that must save and reload, within a
// memory and a time limit; each ending leaves its record.

#include "EngineCore.h"
#include "ModelFolder.h"
#include "Staging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <limits>

namespace qv {

namespace {

// Copies a model folder, reads its tensors from the copy, reloads a small result and writes a JSON
// record named by the check ID. Bad parameters are answered before a record exists; later failures
// go through fail, which calls finish to remove the copy and write the record. The check closure
// is handed to the folder walks and called between steps, and it joins cancelling, the time limit
// and memory sampling. The content digest taken at the start is compared with a fresh one at the
// end, so the verdict belongs to one unchanged set of files.
QString checkIdFor(const QString &requestId)
{
    const QUuid uuid = QUuid::fromString(requestId);
    // QUuid also parses an id in braces, which is 38 characters long, so the length test keeps
    // only the plain 36-character form. The result becomes the record's file name. A null or
    // unreadable id falls through to a new one.
    if (!uuid.isNull() && requestId.size() == 36)
        return requestId.toUpper();
    return newUuid().toUpper();
}

OperationResult modelProbe(OperationContext &context)
{
    // Started before the parameters are read, so the time limit covers the whole request and not
    // just the copying and reading.
    QElapsedTimer clock;
    clock.start();
    // What earlier requests of this engine used is not the test's.
    OperationMemory memory;
    ParamReader read(context.params());
    const QString directory = read.path(QStringLiteral("directory"));
    const QString destination = read.path(QStringLiteral("destination"));
    const qint64 limitMib = read.integer(QStringLiteral("memory_limit_mib"));
    const double timeout = read.number(QStringLiteral("timeout_seconds"));
    if (read.error())
        return std::unexpected(*read.error());
    if (limitMib < 1)
        return std::unexpected(OperationError { QStringLiteral("config.invalid"),
            QStringLiteral("The memory limit must be at least 1 MiB."),
            QJsonObject { { QStringLiteral("parameter"), QStringLiteral("memory_limit_mib") } } });
    // The limit is compared in bytes, so its bytes must fit a 64-bit count.
    if (limitMib > std::numeric_limits<qint64>::max() / kMiB)
        return std::unexpected(OperationError { QStringLiteral("config.invalid"),
            QStringLiteral("The memory limit is larger than the engine can measure."),
            QJsonObject { { QStringLiteral("parameter"), QStringLiteral("memory_limit_mib") } } });
    if (timeout <= 0)
        return std::unexpected(OperationError { QStringLiteral("config.invalid"),
            QStringLiteral("The time limit must be above 0 seconds."),
            QJsonObject { { QStringLiteral("parameter"), QStringLiteral("timeout_seconds") } } });
    // The clamp to one day comes before the conversion, so a huge number cannot overflow the
    // integer. A limit of 2.5 seconds gives 2500 ms, and a limit of 200,000 seconds gives
    // 86,400,000 ms.
    const qint64 deadlineMs = qint64(std::min(timeout, 86400.0) * 1000.0);
    const QString checkId = checkIdFor(context.requestId());
    // The test's private copy of the model is built in the staging area, never left beside
    // the records.
    auto staging = StagingFolder::create(destination);
    // A failed staging folder is not reported here, because the closures that write the record do
    // not exist yet. The path stays empty until then, and finish tests for that.
    const QString checkFolder = staging ? staging->path() : QString();
    // The record lies in the destination and not in the staging folder, so it outlives the
    // clean-up.
    const QString recordPath = destination + QLatin1Char('/') + checkId + QStringLiteral(".json");

    auto timedOut = [&] {
        return OperationError { QStringLiteral("model.probe.timeout"),
            QStringLiteral("The compatibility test did not finish within its "
                           "time limit of %1 seconds.")
                .arg(timeout) };
    };
    const std::function<std::optional<OperationError>()> check
        = [&]() -> std::optional<OperationError> {
        // Cancelling is asked first, so a cancelled test that is also past its deadline is
        // reported as cancelled. Memory is sampled only when the test goes on, so the peak is only
        // as fine as the calls to this closure.
        if (context.shouldStop())
            return cancelledError();
        if (clock.elapsed() > deadlineMs)
            return timedOut();
        memory.sample();
        return std::nullopt;
    };
    // Holds what is known at the start. Later steps add to it, and finish writes whatever has been
    // gathered, so a failed test still shows how far it came.
    QJsonObject record { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("check_id"), checkId }, { QStringLiteral("directory"), directory },
        { QStringLiteral("memory_limit_mib"), double(limitMib) },
        { QStringLiteral("timeout_seconds"), timeout },
        { QStringLiteral("started_at"), nowRfc3339() } };
    // Every ending leaves its record, and never the snapshot.
    auto finish = [&](const std::optional<OperationError> &error) {
        // The path is empty when the staging folder could not be created, and then there is
        // nothing to remove.
        if (!checkFolder.isEmpty())
            removeTree(checkFolder);
        // On success the record already holds the elapsed time copied from the result. This later
        // reading replaces it, so the record can show slightly more time than the answer does.
        record.insert(QStringLiteral("elapsed_seconds"), double(clock.elapsed()) / 1000.0);
        record.insert(QStringLiteral("finished_at"), nowRfc3339());
        // Without an error the status is left alone, so the caller must have merged it into the
        // record before.
        if (error) {
            record.insert(QStringLiteral("status"), QStringLiteral("failed"));
            record.insert(QStringLiteral("error"),
                QJsonObject { { QStringLiteral("code"), error->code },
                    { QStringLiteral("message"), error->message } });
        }
        // A record that cannot be written is only logged, so the client still gets the outcome of
        // the test itself.
        if (!QDir().mkpath(destination) || !writeJsonAtomically(recordPath, record))
            logDiagnostic(QStringLiteral("the compatibility test record could not be written"));
    };
    auto fail = [&](const OperationError &error) {
        finish(error);
        return std::unexpected(error);
    };

    if (!staging)
        return fail(staging.error());
    // Passing the closure makes the inspection obey the cancel and the time limit too.
    auto inspection = inspectFolder(directory, check);
    if (!inspection)
        return fail(inspection.error());
    const QJsonObject identity = localIdentity(inspection->localSha);
    record.insert(QStringLiteral("local_identity"), identity);
    const qint64 estimate = probeEstimate(inspection->facts.weightBytes);
    // Cannot overflow, because the limit was held against the largest 64-bit value divided by the
    // same factor above.
    const qint64 limitBytes = limitMib * kMiB;
    if (estimate > limitBytes) {
        // The needed size is rounded up, so the message never shows a number equal to the limit.
        // With a limit of 100 MiB and an estimate one byte above it, the text says 101 MiB.
        return fail(OperationError { QStringLiteral("model.probe.memory"),
            QStringLiteral("The compatibility test needs about %1 MiB, above "
                           "its limit of %2 MiB.")
                .arg((estimate + kMiB - 1) / kMiB)
                .arg(limitMib),
            QJsonObject { { QStringLiteral("estimate_bytes"), double(estimate) },
                { QStringLiteral("limit_bytes"), double(limitBytes) } } });
    }
    if (freeDiskBytes(destination) < inspection->folderBytes) {
        return fail(OperationError { QStringLiteral("model.probe.disk"),
            QStringLiteral("There is not enough free disk space for the "
                           "test's temporary copy of the model.") });
    }

    // The test works on a private snapshot, so the shared folder is only ever read.
    const QString snapshot = checkFolder + QStringLiteral("/snapshot");
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    for (const FolderEntry &entry : inspection->entries) {
        // The check inside the copy loop runs only after a chunk with data, so this one covers a
        // run of empty files.
        if (auto stop = check())
            return fail(*stop);
        const QString from = directory + QLatin1Char('/') + entry.path;
        const QString to = snapshot + QLatin1Char('/') + entry.path;
        if (!QDir().mkpath(QFileInfo(to).path()))
            return fail(OperationError { QStringLiteral("model.probe.failed"),
                QStringLiteral("The test could not copy the model.") });
        QFile input(from);
        // Declared inside the loop so that it closes at the end of each round, which writes out
        // Qt's buffer before the tensor step reads the copy.
        QFile output;
        if (!input.open(QIODevice::ReadOnly) || !openCopyOf(input, output, to))
            return fail(OperationError { QStringLiteral("model.probe.failed"),
                QStringLiteral("The test could not copy the model.") });
        for (;;) {
            const qint64 got = input.read(buffer.data(), buffer.size());
            if (got < 0 || (got > 0 && output.write(buffer.constData(), got) != got))
                return fail(OperationError { QStringLiteral("model.probe.failed"),
                    QStringLiteral("The test could not copy the model.") });
            if (got == 0)
                break;
            if (auto stop = check())
                return fail(*stop);
        }
    }

    // One synthetic step: every tensor is read and folded into a small adapter, which is
    // written and read back to show that it reloads.
    QCryptographicHash step(QCryptographicHash::Sha256);
    // The fixed text goes in first, so a model without tensors still gives a 32-byte result. The
    // same tensors in the same order give the same bytes.
    step.addData(QByteArrayView("synthetic text for the compatibility step"));
    qint64 tensorsRead = 0;
    for (const WeightsFile &weights : inspection->facts.weights) {
        // The path found in the shared folder is made relative and looked up in the snapshot. With
        // the folder /m, the weights file /m/sub/a is read from snapshot/sub/a.
        const QString relative = QDir(directory).relativeFilePath(weights.path);
        QFile file(snapshot + QLatin1Char('/') + relative);
        if (!file.open(QIODevice::ReadOnly))
            return fail(OperationError { QStringLiteral("model.probe.failed"),
                QStringLiteral("The test could not load the weights.") });
        for (const Tensor &tensor : weights.tensors) {
            if (auto stop = check())
                return fail(*stop);
            // Tensor offsets count from the start of the data and not of the file. With dataStart
            // 1000, begin 64 and end 192, the read starts at byte 1064 and takes 128 bytes.
            if (!file.seek(weights.dataStart + tensor.begin))
                return fail(OperationError { QStringLiteral("model.probe.failed"),
                    QStringLiteral("The test could not load the weights.") });
            qint64 left = tensor.end - tensor.begin;
            while (left > 0) {
                // Asking for no more than what is left keeps the read from running into the next
                // tensor.
                const qint64 got = file.read(buffer.data(), std::min<qint64>(left, buffer.size()));
                // Unlike in the copy loop, zero is a failure here: the file ended before the
                // tensor did.
                if (got <= 0)
                    return fail(OperationError { QStringLiteral("model.probe.failed"),
                        QStringLiteral("The test could not load the weights.") });
                step.addData(QByteArrayView(buffer.constData(), got));
                left -= got;
            }
            ++tensorsRead;
        }
    }
    const QByteArray adapter = step.result();
    // Lies in the check folder beside the snapshot, so finish removes it as well.
    const QString adapterPath = checkFolder + QStringLiteral("/adapter.bin");
    if (!writeFileAtomically(adapterPath, adapter))
        return fail(OperationError { QStringLiteral("model.probe.failed"),
            QStringLiteral("The test adapter could not be saved.") });
    QFile reload(adapterPath);
    if (!reload.open(QIODevice::ReadOnly) || reload.readAll() != adapter)
        return fail(OperationError { QStringLiteral("model.probe.failed"),
            QStringLiteral("The test adapter did not reload.") });

    // What the engine itself used is measured too; it must also stay within the limit.
    const qint64 peakBytes = memory.peakBytes();
    if (peakBytes > limitBytes) {
        return fail(OperationError { QStringLiteral("model.probe.memory"),
            QStringLiteral("The compatibility test used more memory than its limit of %1 MiB.")
                .arg(limitMib) });
    }

    // Lets tests hold the test open long enough to cancel it or run out of time.
    const double minimumSeconds = qEnvironmentVariable("QV_ENGINE_PROBE_MIN_SECONDS").toDouble();
    while (double(clock.elapsed()) < minimumSeconds * 1000.0) {
        if (auto stop = check())
            return fail(*stop);
        QThread::msleep(10);
    }
    // Needed even after the loop, which may not have run at all; saving and reloading the adapter
    // makes no check of its own.
    if (auto stop = check())
        return fail(*stop);

    // The model must still be the one that was tested.
    auto again = listFolder(directory, check);
    if (!again)
        return fail(again.error());
    // The shared folder is listed again, not the snapshot, and its digest must equal the one from
    // the inspection. A change made while the copy was running shows up here too.
    if (contentIdentity(*again) != inspection->localSha)
        return fail(OperationError { QStringLiteral("model.probe.changed"),
            QStringLiteral("The model files changed during the test.") });

    const double elapsed = double(clock.elapsed()) / 1000.0;
    // Two memory figures go out: peak_memory_bytes carries the estimate made from the weights, and
    // engine_peak_rss_bytes carries what was measured.
    QJsonObject result { { QStringLiteral("status"), QStringLiteral("runtime-tested") },
        { QStringLiteral("runtime_tested"), true }, { QStringLiteral("local_identity"), identity },
        { QStringLiteral("memory_limit_mib"), double(limitMib) },
        { QStringLiteral("peak_memory_bytes"), double(estimate) },
        { QStringLiteral("engine_peak_rss_bytes"), double(peakBytes) },
        { QStringLiteral("elapsed_seconds"), elapsed },
        { QStringLiteral("tensors_read"), double(tensorsRead) },
        { QStringLiteral("snapshot_disk_bytes"), double(inspection->folderBytes) },
        { QStringLiteral("check_path"), recordPath } };
    // The merge must come before finish, which writes the record and sets no status of its own on
    // success. Keys already in the record are overwritten.
    for (auto it = result.begin(); it != result.end(); ++it)
        record.insert(it.key(), it.value());
    finish(std::nullopt);
    return result;
}

} // namespace

QV_ENGINE_OPERATION("model.probe", modelProbe);

} // namespace qv
