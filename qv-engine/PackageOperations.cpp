// Exporting a portable package ("package") and the retired "document.extract".

#include "EngineCore.h"
#include "EvaluationChecks.h"
#include "ProjectFiles.h"
#include "RunStore.h"
#include "Staging.h"
#include "TextModel.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStorageInfo>
#include <algorithm>

namespace qv {

namespace {

constexpr qint64 kPackageOverheadBytes = 256 * 1024;

// Gives these failures one shared code, so a client can tell them apart only by the message.
// Trouble with the export folder or its free space has codes of its own.
OperationError packageFailed(const QString &message)
{
    return OperationError { QStringLiteral("package.failed"), message };
}

QString describeIdentity(const QJsonObject &identity)
{
    // Any kind other than "huggingface" is described as a local folder. Both values go into one
    // arg call, so a percent sign in the repository name is not taken for a placeholder.
    if (identity.value(QStringLiteral("kind")).toString() == QLatin1String("huggingface"))
        return QStringLiteral("Hugging Face repository `%1` at revision `%2`")
            .arg(identity.value(QStringLiteral("repository")).toString(),
                identity.value(QStringLiteral("revision")).toString());
    return QStringLiteral("local model folder with content SHA-256 `%1`")
        .arg(identity.value(QStringLiteral("content_sha256")).toString());
}

// What the adapter holds, said wherever the package describes itself.
const QString kTrainingDataNotice = QStringLiteral(
    "The adapter stores the training examples it learned (each prompt and answer, as text, in "
    "adapter/adapter.json), so share this package only where the training data may go.");

// Files are named relative to the package folder, so the notes hold nothing of the sender's
// account or folders.
QString usageText(const QJsonObject &identity, const QString &adapterFormat)
{
    QString text;
    text += QStringLiteral("# Using this adapter package\n\n");
    text += QStringLiteral(
        "This package holds a trained adapter, not a runnable model. The exact base model "
        "is required separately:\n\n");
    // With the repository owner/model at revision abc123, the line names the repository
    // `owner/model` and the revision `abc123`; a local folder is named by its digest and not by
    // its path.
    text += QStringLiteral("- Base model: ") + describeIdentity(identity) + QStringLiteral("\n");
    text += QStringLiteral("- The same identity is recorded in `package.json` under provenance → "
                           "model_identity.\n\n");
    text += QStringLiteral("## What the adapter holds\n\n");
    // The call to arg works on this piece alone, before it is appended, so the rest of the text is
    // not searched for placeholders.
    text += QStringLiteral(
        "The adapter stores the training examples it learned (each prompt and answer, as text, "
        "in `adapter/adapter.json`) in the `%1` format, which only the engine that trained it "
        "loads, so share this package only where the training data may go, and do not expect "
        "MLX-LM or any other runtime to run it.\n\n")
                .arg(adapterFormat);
    text += QStringLiteral("## Command form for adapters MLX-LM loads\n\n");
    text += QStringLiteral(
        "For an adapter in a format MLX-LM loads, the command takes this form, run in the "
        "package folder with the model path replaced by your local copy of the exact base "
        "model. It does not load this package's adapter:\n\n");
    text += QStringLiteral("```sh\n");
    text += QStringLiteral("python -m mlx_lm generate \\\n");
    text += QStringLiteral("  --model '/absolute/path/to/exact-base-model' \\\n");
    // The relative path must match the folder name package() copies the adapter into.
    text += QStringLiteral("  --adapter-path ./adapter \\\n");
    text += QStringLiteral("  --prompt 'Your prompt' --max-tokens 128 --temp 0\n");
    text += QStringLiteral("```\n\n");
    text += QStringLiteral(
        "128 is an example output budget. Use the model's native template. The adapter "
        "format is named in `adapter/adapter_config.json`.\n\n");
    text += QStringLiteral("## Verifying the package\n\n");
    text += QStringLiteral("In the package folder, run:\n\n");
    // The command relies on the file name package() writes and on paths relative to the package
    // folder, which is why it has to be run there.
    text += QStringLiteral("```sh\nsha256sum -c SHA256SUMS\n```\n\n");
    text += QStringLiteral(
        "Every line must report OK. `package.json` lists the same files with their sizes and "
        "SHA-256 digests.\n\n");
    text += QStringLiteral("## What is not included\n\n");
    text += QStringLiteral(
        "The package does not include the dataset files, the base model or a Python runtime, "
        "though the adapter holds the training examples it learned. The base model's license "
        "does not license the adapter or the dataset.\n");
    return text;
}

// The evaluation as the package holds it: the predictions by file name and digest, and the
// packaged adapter as "./adapter", so no local path of the sender's travels with it.
QJsonObject packagedEvaluation(QJsonObject evaluation, const QString &packagedAdapter)
{
    // The evaluation was passed by value, so the caller's object keeps its paths. toObject also
    // returns a copy, which is why the changed predictions are inserted again below.
    QJsonObject predictions = evaluation.value(QStringLiteral("predictions")).toObject();
    // For example, /data/runs/r1/predictions.jsonl becomes predictions.jsonl. A missing path stays
    // missing.
    if (predictions.value(QStringLiteral("path")).isString())
        predictions.insert(QStringLiteral("path"),
            QFileInfo(predictions.value(QStringLiteral("path")).toString()).fileName());
    evaluation.insert(QStringLiteral("predictions"), predictions);
    const QJsonValue adapter = evaluation.value(QStringLiteral("adapter"));
    // A value that is not a string, null included, is kept as it is.
    if (adapter.isString()) {
        // Cleaning both paths removes doubled and trailing slashes, so two spellings of one folder
        // compare equal. The comparison is on text only; links are not resolved.
        const QString path = QDir::cleanPath(adapter.toString());
        // Another adapter than the packaged one is named by its run and folder only.
        const QFileInfo info(path);
        // An adapter at /data/runs/r7/adapter that is not the packaged one is written as
        // r7/adapter.
        evaluation.insert(QStringLiteral("adapter"),
            path == QDir::cleanPath(packagedAdapter)
                ? QStringLiteral("./adapter")
                : QFileInfo(info.path()).fileName() + QLatin1Char('/') + info.fileName());
    }
    return evaluation;
}

// Copies a folder of regular files; links are refused so a package never carries content
// from outside its adapter.
Expected<void> copyTree(const QString &from, const QString &to, const OperationContext &context)
{
    // Also creates the missing parents of the target, which package() relies on for the package
    // folder itself.
    if (!QDir().mkpath(to))
        return std::unexpected(
            packageFailed(QStringLiteral("The package folder could not be written.")));
    // The System flag makes the walk list broken links, pipes and sockets, so the tests below
    // refuse them instead of leaving them out unnoticed. Hidden files are copied as well.
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        it.next();
        // Asked once for each entry, so a single large file is copied to its end before a shutdown
        // is noticed.
        if (context.terminating())
            return std::unexpected(packageFailed(QStringLiteral("The engine is shutting down.")));
        const QFileInfo info = it.fileInfo();
        const QString relative = source.relativeFilePath(info.filePath());
        // Must come before the folder and file tests, because those follow a link and would accept
        // it as whatever it points to.
        if (info.isSymLink())
            return std::unexpected(
                packageFailed(QStringLiteral("The adapter folder contains a link.")));
        if (info.isDir()) {
            // QFile::copy does not create parent folders, so they have to be made here; this also
            // keeps empty folders.
            if (!QDir().mkpath(to + QLatin1Char('/') + relative))
                return std::unexpected(
                    packageFailed(QStringLiteral("The package folder could not be written.")));
            continue;
        }
        if (!info.isFile())
            return std::unexpected(
                packageFailed(QStringLiteral("The adapter folder contains a special file.")));
        // The copy fails if the target already exists, so nothing in the package is overwritten.
        if (!QFile::copy(info.filePath(), to + QLatin1Char('/') + relative))
            return std::unexpected(
                packageFailed(QStringLiteral("The adapter could not be copied.")));
    }
    return {};
}

// Adds up file lengths, not disk blocks: files of 10 and 300 bytes give 310. Links are left out,
// and a missing folder gives 0.
qint64 treeBytes(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// One row of the package's file lists. The path is relative to the package folder, so it stays
// valid after the rename and on another machine.
struct PackagedFile {
    QString path;
    qint64 bytes = 0;
    QString sha256;
};

// Reads the file back from the package folder, so size and digest describe the bytes that will be
// published and not those of the source.
Expected<PackagedFile> packagedFile(const QString &folder, const QString &relative)
{
    const QString path = folder + QLatin1Char('/') + relative;
    auto digest = sha256HexOfFile(path);
    if (!digest)
        return std::unexpected(
            packageFailed(QStringLiteral("A package file could not be read back.")));
    return PackagedFile { relative, QFileInfo(path).size(), *digest };
}

// Compares by character code and not by language rules, so the order does not depend on the locale
// or on how the disk lists its files. "B.json" comes before "a.json".
void sortByPath(QList<PackagedFile> &files)
{
    std::sort(files.begin(), files.end(),
        [](const PackagedFile &a, const PackagedFile &b) { return a.path < b.path; });
}

// One unreadable file fails the whole listing, since a partial list would describe the package
// wrongly. Hidden files are listed, in step with copyTree.
Expected<QList<PackagedFile>> listFiles(const QString &folder)
{
    QList<PackagedFile> files;
    const QDir root(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        auto file = packagedFile(folder, root.relativeFilePath(it.filePath()));
        if (!file)
            return std::unexpected(file.error());
        files.append(std::move(*file));
    }
    sortByPath(files);
    return files;
}

// Names the package after the folder that holds the manifest, followed by the UTC time: a manifest
// in a folder called demo gives demo-yyyyMMdd-HHmmss with the time filled in. Two exports in the
// same second get the same name, which package() resolves with a number.
QString packageFolderName(const QString &experimentPath)
{
    QString project = QFileInfo(experimentPath).absoluteDir().dirName();
    // The name is empty when the manifest lies in the root folder, and a leading dot would make
    // the package a hidden folder.
    if (project.isEmpty() || project.startsWith(QLatin1Char('.')))
        project = QStringLiteral("package");
    return project + QLatin1Char('-')
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// Validates first, then stages, then publishes. The checks up to the export folder only read, so a
// refused request leaves nothing behind there.
OperationResult package(OperationContext &context)
{
    const QJsonObject &params = context.params();
    ParamReader read(params);
    const QString adapter = read.path(QStringLiteral("adapter"));
    const QString destination = read.path(QStringLiteral("destination"));
    const QString experiment = read.path(QStringLiteral("experiment"));
    const QString evaluationPath = read.path(QStringLiteral("evaluation"));
    const QJsonObject identity = read.identity(QStringLiteral("model_identity"));
    const QString revision = read.string(QStringLiteral("dataset_revision"));
    if (read.error())
        return std::unexpected(*read.error());
    // Read leniently: the licence is only ever shown, and the client may send it either way.
    QString license = params.value(QStringLiteral("license")).toString();
    // The second key is tried when the first is missing, empty or not a string. If neither gives
    // text, the manifest records null.
    if (license.isEmpty())
        license = params.value(QStringLiteral("base_model_license")).toString();

    QJsonObject adapterConfig;
    // Also fills adapterConfig, from which the identity check, the usage notes and the run id in
    // the manifest are taken.
    if (!loadAdapterFolder(adapter, &adapterConfig))
        return std::unexpected(
            packageFailed(QStringLiteral("The trained adapter is missing or incomplete.")));
    auto evaluation = readJsonObjectFile(evaluationPath);
    if (!evaluation)
        return std::unexpected(
            packageFailed(QStringLiteral("The evaluation file is missing or unreadable.")));
    if (!QFileInfo(experiment).isFile())
        return std::unexpected(packageFailed(QStringLiteral("The project manifest is missing.")));
    // The provenance must describe what the package really holds.
    if (!jsonEquals(adapterConfig.value(QStringLiteral("base_model_identity")), identity)
        || !jsonEquals(evaluation->value(QStringLiteral("model_identity")), identity))
        return std::unexpected(packageFailed(
            QStringLiteral("The adapter or evaluation was made with another base model.")));
    // A missing or non-string revision reads as empty text here, so it does not match a named
    // revision.
    if (evaluation->value(QStringLiteral("dataset_revision")).toString() != revision)
        return std::unexpected(
            packageFailed(QStringLiteral("The evaluation was made on another dataset revision.")));
    // The provenance names the revision, so it must still hold the data that was inspected.
    if (auto verified = verifyRevision(experiment, revision); !verified)
        return std::unexpected(verified.error());
    // The package certifies this run's adapter with this evaluation and its metrics.
    if (auto ok = checkEvaluationOfAdapter(*evaluation, evaluationPath, adapter); !ok)
        return std::unexpected(ok.error());
    if (auto ok = checkMetricsInRange(*evaluation, evaluationPath); !ok)
        return std::unexpected(ok.error());

    // Trailing slashes are removed so that the paths joined below, including the one returned to
    // the client, hold no double slash.
    const QString exports = withoutTrailingSlashes(destination);
    // mkpath also succeeds for a folder that already exists, so whether it can be written is asked
    // separately.
    if (!QDir().mkpath(exports) || !QFileInfo(exports).isDir() || !QFileInfo(exports).isWritable())
        return std::unexpected(OperationError { QStringLiteral("package.destination_unavailable"),
            QStringLiteral("The export folder cannot be written.") });
    // The fixed part leaves room for the notes, package.json and the checksum list. An adapter of
    // 1,000,000 bytes, a manifest of 2,000 and an evaluation of 8,000 need 1,272,144 bytes.
    const qint64 needed = treeBytes(adapter) + QFileInfo(experiment).size()
        + QFileInfo(evaluationPath).size() + kPackageOverheadBytes;
    const QStorageInfo storage(exports);
    // When the free space cannot be told, the test is passed over, and a full disk then shows up
    // as a failed write. Exactly enough space is accepted.
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < needed)
        return std::unexpected(OperationError { QStringLiteral("package.insufficient_disk"),
            QStringLiteral("There is not enough free disk space for the package.") });

    // Requested for the export folder itself, because the package is published by a rename and a
    // rename cannot cross file systems.
    auto stagingFolder = StagingFolder::create(exports);
    if (!stagingFolder)
        return std::unexpected(stagingFailure(stagingFolder.error(),
            OperationError { QStringLiteral("package.destination_unavailable"),
                QStringLiteral("The export folder cannot be written.") }));
    // Whatever is abandoned is removed with the staging folder.
    const QString staging = stagingFolder->path() + QStringLiteral("/package");
    const auto abandon
        = [](OperationError error) -> OperationResult { return std::unexpected(std::move(error)); };

    // A free final name; the publication still never replaces one that appears meanwhile.
    const QString baseName = packageFolderName(experiment);
    QString finalPath = exports + QLatin1Char('/') + baseName;
    // The suffix starts at 2, so taken names lead to -2, -3 and so on. A broken link counts as
    // taken as well: exists follows links and reports false for it.
    for (int n = 2; QFileInfo::exists(finalPath) || QFileInfo(finalPath).isSymLink(); ++n)
        finalPath = exports + QLatin1Char('/') + baseName + QLatin1Char('-') + QString::number(n);

    // Has to be the first step, because creating the adapter folder also creates the package
    // folder that the following copies go into.
    if (auto copied = copyTree(adapter, staging + QStringLiteral("/adapter"), context); !copied)
        return abandon(copied.error());
    // The manifest is copied byte for byte, while the evaluation is written anew from its packaged
    // form.
    if (!QFile::copy(experiment, staging + QStringLiteral("/experiment.yaml"))
        || !writeJsonAtomically(
            staging + QStringLiteral("/evaluation.json"), packagedEvaluation(*evaluation, adapter)))
        return abandon(packageFailed(
            QStringLiteral("The experiment card or evaluation could not be copied.")));
    const QString adapterFormat = adapterConfig.value(QStringLiteral("format")).toString();
    if (auto written = writeFileAtomically(
            staging + QStringLiteral("/USAGE.md"), usageText(identity, adapterFormat).toUtf8());
        !written)
        return abandon(packageFailed(QStringLiteral("The usage notes could not be written.")));

    // Taken once the files above are in place and before package.json exists, since that file
    // cannot hold its own digest.
    auto files = listFiles(staging);
    if (!files)
        return abandon(files.error());
    QJsonArray fileList;
    for (const PackagedFile &file : *files) {
        fileList.append(QJsonObject { { QStringLiteral("path"), file.path },
            { QStringLiteral("bytes"), double(file.bytes) },
            { QStringLiteral("sha256"), file.sha256 } });
    }
    // Provenance is built from values that were checked against each other above. Licences for the
    // adapter and the dataset are null in each package, and so is the base model's when none was
    // sent, so the keys are always there.
    const QJsonObject manifest { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("created_at"), nowRfc3339() },
        { QStringLiteral("provenance"),
            QJsonObject { { QStringLiteral("model_identity"), identity },
                { QStringLiteral("dataset_revision"), revision },
                { QStringLiteral("run_id"), adapterConfig.value(QStringLiteral("run_id")) },
                { QStringLiteral("evaluation_id"),
                    evaluation->value(QStringLiteral("evaluation_id")) },
                { QStringLiteral("engine"),
                    QJsonObject { { QStringLiteral("name"), QStringLiteral("qv-engine") },
                        { QStringLiteral("version"), engineVersion() } } } } },
        { QStringLiteral("licenses"),
            QJsonObject { { QStringLiteral("base_model"),
                              license.isEmpty() ? QJsonValue() : QJsonValue(license) },
                { QStringLiteral("adapter"), QJsonValue() },
                { QStringLiteral("dataset"), QJsonValue() } } },
        { QStringLiteral("metrics"), evaluation->value(QStringLiteral("metrics")) },
        { QStringLiteral("training_data_notice"), kTrainingDataNotice },
        { QStringLiteral("files"), fileList } };
    if (auto written = writeJsonAtomically(staging + QStringLiteral("/package.json"), manifest);
        !written)
        return abandon(
            packageFailed(QStringLiteral("The package description could not be written.")));

    // The checksum list covers every file, package.json included; the others are unchanged
    // since they were listed.
    auto description = packagedFile(staging, QStringLiteral("package.json"));
    // Its digest can only be taken now, after the last write to it.
    if (!description)
        return abandon(description.error());
    // Moves the rows out, so files must not be used after this; the JSON list was already built
    // from it.
    QList<PackagedFile> allFiles = std::move(*files);
    allFiles.append(std::move(*description));
    sortByPath(allFiles);
    QByteArray sums;
    // The digest, two spaces and the path form the line that sha256sum -c reads. The list does not
    // cover itself.
    for (const PackagedFile &file : allFiles)
        sums += file.sha256.toLatin1() + "  " + file.path.toUtf8() + '\n';
    if (auto written = writeFileAtomically(staging + QStringLiteral("/SHA256SUMS"), sums); !written)
        return abandon(packageFailed(QStringLiteral("The checksum list could not be written.")));

    // Never over an existing export, even one that appeared meanwhile.
    if (!publishByRename(staging, finalPath))
        return abandon(packageFailed(QStringLiteral("The package could not be published.")));
    // The count adds one for SHA256SUMS, which is not in the list. Two adapter files, the
    // manifest, the evaluation, the notes and package.json make 6, so 7 is reported.
    return QJsonObject { { QStringLiteral("package"), finalPath },
        { QStringLiteral("files"), double(allFiles.size() + 1) } };
}

// Ignores its input and always gives the same answer, which modelFetch also gives for the retired
// image download.
OperationResult documentExtract(OperationContext &)
{
    return std::unexpected(OperationError { QStringLiteral("operation.unsupported"),
        QStringLiteral("Document extraction is retired in this engine.") });
}

} // namespace

QV_ENGINE_OPERATION("package", package);
// The name stays registered so that a client still asking for it gets this explicit answer.
QV_ENGINE_OPERATION("document.extract", documentExtract);

} // namespace qv
