/*
 * Keeps each training run as a folder with its record, lock, metrics, numbered checkpoints and
 * finished adapter, and converts recipes and records to and from JSON. New runs, checkpoints and
 * adapters are assembled in a staging folder and moved into place whole, so a reader does not meet
 * a half-written one. A checkpoint carries the SHA-256 of its weights, which is computed again
 * whenever it is looked up or read. Metrics are the exception: they are appended in place, so a
 * kill can tear the last line, and both appending and cutting allow for that.
 */
#include "RunStore.h"

#include "Staging.h"
#include "TextModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace qv {

namespace {

// These names are the on-disk layout, so changing one makes existing runs unreadable.
// checkpoint.json sits in each step's folder, the other three directly in the run folder.
constexpr auto kRunRecordFile = "run.json";
constexpr auto kCheckpointFile = "checkpoint.json";
constexpr auto kMetricsFile = "metrics.jsonl";
constexpr auto kLockFile = "run.lock";

OperationError ioError(const QString &message)
{
    return OperationError { QStringLiteral("io.write"), message };
}

// The problem is a phrase that follows the setting's name: "max_iterations" with "must be a whole
// number from 10 to 2,000" ends the message as "max_iterations must be a whole number from 10 to
// 2,000."
OperationError configInvalid(const QString &name, const QString &problem)
{
    return OperationError { QStringLiteral("config.invalid"),
        QStringLiteral("The training settings are out of range: %1 %2.").arg(name, problem),
        QJsonObject { { QStringLiteral("key"), name } } };
}

QString checkpointsFolder(const QString &runPath)
{
    return runPath + QStringLiteral("/checkpoints");
}

} // namespace

// RunRecord::fromJson refuses a record whose state is not listed, so a new state has to be added
// here before anything saves it.
bool isKnownRunState(const QString &state)
{
    static const QStringList states { QString::fromLatin1(kRunPreparing),
        QString::fromLatin1(kRunRunning), QString::fromLatin1(kRunCheckpointing),
        QString::fromLatin1(kRunCompleted), QString::fromLatin1(kRunCancelled),
        QString::fromLatin1(kRunFailed), QString::fromLatin1(kRunInterrupted),
        QStringLiteral("queued") };
    return states.contains(state);
}

// The states in which a run has no outcome yet. "queued" is a known state but does not count as
// unsettled.
bool isUnsettledRunState(const QString &state)
{
    return state == QLatin1String(kRunPreparing) || state == QLatin1String(kRunRunning)
        || state == QLatin1String(kRunCheckpointing);
}

// The anchors tie the pattern to the whole text; "$" in place of "\z" would also accept a trailing
// line feed. The id doubles as the run's folder name, so slashes and dots must not get through.
bool isRunId(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\Arun_[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return pattern.match(name).hasMatch();
}

// ---------------------------------------------------------------------------------------

QJsonObject TrainingRecipe::toJson() const
{
    // Writes all four settings, defaults included, so a saved run keeps its recipe even if the
    // defaults change later.
    return QJsonObject { { QStringLiteral("learning_rate"), learningRate },
        { QStringLiteral("max_iterations"), double(maxIterations) },
        { QStringLiteral("max_sequence_length"), double(maxSequenceLength) },
        { QStringLiteral("generation_max_tokens"), double(generationMaxTokens) } };
}

// Starts from the default recipe and overrides only what the object holds. The first setting out
// of range ends the reading with an error that names it.
Expected<TrainingRecipe> TrainingRecipe::fromJson(const QJsonObject &object)
{
    TrainingRecipe recipe;
    if (object.contains(QStringLiteral("learning_rate"))) {
        const QJsonValue value = object.value(QStringLiteral("learning_rate"));
        // Any non-number becomes NaN and is refused. That includes null, which the integer
        // settings below treat as absent.
        const double rate = value.toDouble(std::nan(""));
        if (!value.isDouble() || !std::isfinite(rate) || rate <= 0.0 || rate > 0.01)
            return std::unexpected(configInvalid(QStringLiteral("learning_rate"),
                QStringLiteral("must lie above 0 and at most 0.01")));
        recipe.learningRate = rate;
    }
    // An absent or null key leaves the default in place. Once a value is present, failing to read
    // it as an integer is an error and not a reason to fall back.
    const auto integer = [&](const char *key, qint64 low, qint64 high, qint64 &out,
                             const QString &problem) -> Expected<void> {
        const QString name = QString::fromLatin1(key);
        if (!object.contains(name) || object.value(name).isNull())
            return {};
        const auto value = optionalInteger(object, name);
        if (!value || *value < low || *value > high)
            return std::unexpected(configInvalid(name, problem));
        out = *value;
        return {};
    };
    if (auto ok = integer("max_iterations", 10, 2000, recipe.maxIterations,
            QStringLiteral("must be a whole number from 10 to 2,000"));
        !ok)
        return std::unexpected(ok.error());
    // No upper bounds beyond what configure accepts: a budget it stored must train.
    constexpr qint64 kUnbounded = std::numeric_limits<qint64>::max();
    if (auto ok = integer("max_sequence_length", 2, kUnbounded, recipe.maxSequenceLength,
            QStringLiteral("must be a whole number of at least 2"));
        !ok)
        return std::unexpected(ok.error());
    if (auto ok = integer("generation_max_tokens", 1, kUnbounded, recipe.generationMaxTokens,
            QStringLiteral("must be a whole number of at least 1"));
        !ok)
        return std::unexpected(ok.error());
    return recipe;
}

// A project that was never configured has no "training_parameters", which reads as an empty object
// and so gives the default recipe.
Expected<TrainingRecipe> TrainingRecipe::fromManifest(const QJsonObject &manifest)
{
    return fromJson(manifest.value(QStringLiteral("training_parameters")).toObject());
}

QJsonObject RunCheckpoint::toJson() const
{
    return QJsonObject { { QStringLiteral("step"), double(step) }, { QStringLiteral("path"), path },
        { QStringLiteral("adapter_sha256"), adapterSha256 } };
}

QJsonObject RunRecord::toJson() const
{
    // A run without a checkpoint gets an explicit null, which fromJson turns back into no
    // checkpoint. The failure text is added only when there is one.
    QJsonObject object { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("run_id"), runId }, { QStringLiteral("state"), state },
        { QStringLiteral("created_at"), createdAt }, { QStringLiteral("updated_at"), updatedAt },
        { QStringLiteral("manifest"), manifest },
        { QStringLiteral("dataset_revision"), datasetRevision },
        { QStringLiteral("model_identity"), modelIdentity },
        { QStringLiteral("recipe"), recipe.toJson() }, { QStringLiteral("step"), double(step) },
        { QStringLiteral("checkpoint"),
            checkpoint ? QJsonValue(checkpoint->toJson()) : QJsonValue(QJsonValue::Null) } };
    if (!failure.isEmpty())
        object.insert(QStringLiteral("failure"), failure);
    return object;
}

// Strict about what identifies a run and lenient about the rest: id, state, both times and a valid
// recipe are required, while other fields fall back to empty or 0.
Expected<RunRecord> RunRecord::fromJson(const QJsonObject &object)
{
    const auto unreadable = [] {
        return std::unexpected(OperationError { QStringLiteral("run.unreadable"),
            QStringLiteral("The saved run record is not readable.") });
    };
    RunRecord record;
    const auto text = [&](const char *key, QString &out) {
        const QJsonValue value = object.value(QString::fromLatin1(key));
        out = value.toString();
        return value.isString();
    };
    if (!text("run_id", record.runId) || !text("state", record.state)
        || !text("created_at", record.createdAt) || !text("updated_at", record.updatedAt)
        || !isRunId(record.runId) || !isKnownRunState(record.state))
        return unreadable();
    // The results are ignored on purpose here: a missing text leaves the field empty and the
    // record still loads.
    text("manifest", record.manifest);
    text("dataset_revision", record.datasetRevision);
    text("failure", record.failure);
    record.modelIdentity = object.value(QStringLiteral("model_identity")).toObject();
    if (auto recipe = TrainingRecipe::fromJson(object.value(QStringLiteral("recipe")).toObject()))
        record.recipe = *recipe;
    else
        return unreadable();
    record.step = optionalInteger(object, QStringLiteral("step")).value_or(0);
    const QJsonObject checkpoint = object.value(QStringLiteral("checkpoint")).toObject();
    // Null, a missing key and an empty object all arrive here as an empty object and mean that no
    // checkpoint was recorded.
    if (!checkpoint.isEmpty()) {
        RunCheckpoint c;
        c.step = optionalInteger(checkpoint, QStringLiteral("step")).value_or(0);
        c.path = checkpoint.value(QStringLiteral("path")).toString();
        c.adapterSha256 = checkpoint.value(QStringLiteral("adapter_sha256")).toString();
        record.checkpoint = c;
    }
    return record;
}

// ---------------------------------------------------------------------------------------

Expected<RunStore> RunStore::create(const QString &runsFolder, RunRecord &record, FileLock &lock)
{
    if (!QDir().mkpath(runsFolder))
        return std::unexpected(ioError(QStringLiteral("The runs folder could not be created.")));
    // Id, state and times are set in the caller's record, replacing whatever it held. The
    // remaining fields are saved as the caller filled them in.
    record.runId = QStringLiteral("run_") + newUuid();
    record.state = QString::fromLatin1(kRunPreparing);
    record.createdAt = nowRfc3339();
    record.updatedAt = record.createdAt;

    // Built beside its final place and renamed, so a run folder never exists without its
    // record.
    auto stagingFolder = StagingFolder::create(runsFolder);
    if (!stagingFolder)
        return std::unexpected(stagingFailure(stagingFolder.error(),
            ioError(QStringLiteral("The run folder could not be created."))));
    const QString staging = stagingFolder->path();
    // writeCheckpoint stages its work inside this folder, so it has to be there from the start.
    if (!QDir().mkpath(staging + QStringLiteral("/checkpoints")))
        return std::unexpected(ioError(QStringLiteral("The run folder could not be created.")));
    if (auto written = writeJsonAtomically(
            staging + QLatin1Char('/') + QString::fromLatin1(kRunRecordFile), record.toJson());
        !written)
        return std::unexpected(written.error());
    // The lock stays with the file when the folder is renamed.
    lock = FileLock::tryTake(staging + QLatin1Char('/') + QString::fromLatin1(kLockFile));
    // The folder takes its name from the run id. The lock was requested before this rename, so the
    // run does not become visible first and get locked later.
    const QString path = runsFolder + QLatin1Char('/') + record.runId;
    if (!publishByRename(staging, path))
        return std::unexpected(ioError(QStringLiteral("The run folder could not be created.")));
    stagingFolder->release();
    return RunStore(path);
}

QString RunStore::adapterPath() const
{
    return m_path + QStringLiteral("/adapter");
}

void RunStore::removeUnfinishedWrites() const
{
    // The qualifier is needed: inside the class the plain name finds this method, which hides the
    // free function taking a folder.
    qv::removeUnfinishedWrites(m_path);
    qv::removeUnfinishedWrites(checkpointsFolder(m_path));
}

// Uses the same file as create, so whoever holds the lock of a new run also keeps out callers of
// this method.
FileLock RunStore::tryLock() const
{
    return FileLock::tryTake(m_path + QLatin1Char('/') + QString::fromLatin1(kLockFile));
}

// Tells a run that is gone ("run.not_found") from one whose record is damaged ("run.unreadable").
Expected<RunRecord> RunStore::load() const
{
    const QFileInfo folder(m_path);
    if (!folder.isDir())
        return std::unexpected(OperationError {
            QStringLiteral("run.not_found"), QStringLiteral("The run folder does not exist.") });
    auto object
        = readJsonObjectFile(m_path + QLatin1Char('/') + QString::fromLatin1(kRunRecordFile));
    if (!object)
        return std::unexpected(OperationError { QStringLiteral("run.unreadable"),
            QStringLiteral("The saved run record is not readable.") });
    return RunRecord::fromJson(*object);
}

Expected<void> RunStore::save(RunRecord &record) const
{
    // The new time goes into the caller's record as well, and stays there even if the write fails.
    record.updatedAt = nowRfc3339();
    return writeJsonAtomically(
        m_path + QLatin1Char('/') + QString::fromLatin1(kRunRecordFile), record.toJson());
}

// Writes weights and description to staging, then moves the folder to "checkpoints/<step>". The
// run record is not touched; the caller gets the checkpoint back to store there.
Expected<RunCheckpoint> RunStore::writeCheckpoint(
    qint64 step, const QJsonObject &adapterState) const
{
    const QString parent = checkpointsFolder(m_path);
    auto stagingFolder = StagingFolder::create(parent);
    if (!stagingFolder)
        return std::unexpected(stagingFailure(stagingFolder.error(),
            ioError(QStringLiteral("The checkpoint could not be written."))));
    const QString staging = stagingFolder->path();
    // The hash covers exactly these bytes, and the same bytes are written below. Encoding the
    // object a second time for the file could break the match that readers check.
    const QByteArray weights = QJsonDocument(adapterState).toJson(QJsonDocument::Compact);
    RunCheckpoint checkpoint;
    checkpoint.step = step;
    checkpoint.path = parent + QLatin1Char('/') + QString::number(step);
    checkpoint.adapterSha256 = sha256Hex(weights);
    const QJsonObject description { { QStringLiteral("step"), double(step) },
        { QStringLiteral("adapter_sha256"), checkpoint.adapterSha256 },
        { QStringLiteral("created_at"), nowRfc3339() } };
    Expected<void> written = writeFileAtomically(
        staging + QLatin1Char('/') + QString::fromLatin1(kAdapterWeightsFile), weights);
    if (written)
        written = writeJsonAtomically(
            staging + QLatin1Char('/') + QString::fromLatin1(kCheckpointFile), description);
    // Each step runs only if the one before succeeded, so an incomplete folder never takes the
    // final name. A checkpoint already stored for this step is replaced.
    if (written)
        written = replaceFolder(staging, checkpoint.path);
    if (!written)
        return std::unexpected(written.error());
    stagingFolder->release();
    return checkpoint;
}

// Finds the highest step up to maxStep whose files are all present and intact, passing over
// damaged ones in favour of an earlier step. It also deletes leftovers, so it must not run while a
// checkpoint is being written.
std::optional<RunCheckpoint> RunStore::lastCompleteCheckpoint(qint64 maxStep) const
{
    const QString parent = checkpointsFolder(m_path);
    QDir dir(parent);
    // Leftovers of writes that a kill interrupted.
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // Folders starting with a dot are not checkpoints. Links are left alone, so the clean-up
        // stays inside this folder.
        if (name.startsWith(QLatin1Char('.')) && !QFileInfo(dir.filePath(name)).isSymLink())
            QDir(dir.filePath(name)).removeRecursively();
    }
    std::optional<RunCheckpoint> best;
    // Accepts a step only in the form QString::number writes it, so "007" is not a second name for
    // 7. Ten digits at most also keep the conversion from overflowing.
    static const QRegularExpression digits(QStringLiteral("\\A(0|[1-9][0-9]{0,9})\\z"));
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = dir.filePath(name);
        if (!digits.match(name).hasMatch() || QFileInfo(folder).isSymLink())
            continue;
        const qint64 step = name.toLongLong();
        // Compares numbers because the listing is sorted by name. With folders 10, 100 and 9 and a
        // maxStep of 50, 10 is taken if intact, 100 is too high and 9 is skipped without reading
        // its files.
        if (step > maxStep || (best && best->step >= step))
            continue;
        auto description
            = readJsonObjectFile(folder + QLatin1Char('/') + QString::fromLatin1(kCheckpointFile));
        // A description without a step compares unequal as well, so this also drops a folder whose
        // content belongs to another step.
        if (!description || optionalInteger(*description, QStringLiteral("step")) != step)
            continue;
        const QString expected = description->value(QStringLiteral("adapter_sha256")).toString();
        QFile weights(folder + QLatin1Char('/') + QString::fromLatin1(kAdapterWeightsFile));
        if (!weights.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = weights.readAll();
        if (expected.isEmpty() || sha256Hex(bytes) != expected)
            continue;
        // Matching bytes are not enough: the weights must also load as an adapter, or an older
        // checkpoint is the better choice.
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (!document.isObject() || !RetrievalAdapter::fromJson(document.object()))
            continue;
        // The path is taken from where the folder was found, so the result holds even if the
        // project has been moved.
        best = RunCheckpoint { step, folder, expected };
    }
    return best;
}

// Reads the weights a record points to and compares them with the hash in that record, not with
// the one in the checkpoint's own description. Weights replaced since the record was saved are
// refused.
Expected<QJsonObject> RunStore::readCheckpointAdapter(const RunCheckpoint &checkpoint) const
{
    QFile weights(checkpoint.path + QLatin1Char('/') + QString::fromLatin1(kAdapterWeightsFile));
    if (!weights.open(QIODevice::ReadOnly))
        return std::unexpected(OperationError { QStringLiteral("run.checkpoint_invalid"),
            QStringLiteral("The run's checkpoint is not readable.") });
    const QByteArray bytes = weights.readAll();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (sha256Hex(bytes) != checkpoint.adapterSha256 || !document.isObject())
        return std::unexpected(OperationError { QStringLiteral("run.checkpoint_invalid"),
            QStringLiteral("The run's checkpoint does not match its record.") });
    return document.object();
}

// Stages weights and configuration together and swaps them in as one folder, so the two always
// belong to each other. If a write to staging fails, an adapter published earlier stays as it was.
Expected<void> RunStore::publishAdapter(const QJsonObject &weights, const QJsonObject &config) const
{
    auto stagingFolder = StagingFolder::create(m_path);
    if (!stagingFolder)
        return std::unexpected(stagingFolder.error());
    const QString staging = stagingFolder->path();
    Expected<void> written = writeJsonAtomically(
        staging + QLatin1Char('/') + QString::fromLatin1(kAdapterWeightsFile), weights);
    if (written)
        written = writeJsonAtomically(
            staging + QLatin1Char('/') + QString::fromLatin1(kAdapterConfigFile), config);
    if (written)
        written = replaceFolder(staging, adapterPath());
    if (written)
        stagingFolder->release();
    return written;
}

// Returns nothing, and a file that cannot be opened is skipped: losing a metrics line does not
// stop a run.
void RunStore::appendMetrics(const QJsonObject &line) const
{
    QFile file(m_path + QLatin1Char('/') + QString::fromLatin1(kMetricsFile));
    // Read access is needed to look at the last byte. This mode creates a missing file and keeps
    // the content of an existing one.
    if (!file.open(QIODevice::ReadWrite))
        return;
    QByteArray bytes;
    if (file.size() > 0) {
        // If a kill tore the last line, a line feed closes it first. After a torn {"step":5 the
        // new record starts on its own line and stays readable, and the fragment is dropped by the
        // next cutMetricsAfter.
        file.seek(file.size() - 1);
        if (file.read(1) != "\n")
            bytes.append('\n');
    }
    file.seek(file.size());
    bytes.append(QJsonDocument(line).toJson(QJsonDocument::Compact));
    bytes.append('\n');
    file.write(bytes);
    file.flush();
}

// Drops the metrics recorded after a given step, so that steps trained again do not show up twice.
// With step 20, lines for 10 and 20 stay, while one for 30 and a torn last line go.
Expected<void> RunStore::cutMetricsAfter(qint64 step) const
{
    const QString path = m_path + QLatin1Char('/') + QString::fromLatin1(kMetricsFile);
    QFile file(path);
    // A run that has logged nothing yet has no file, which counts as success.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(ioError(QStringLiteral("The run's metrics could not be read.")));
    const QByteArray bytes = file.readAll();
    file.close();
    QByteArray kept;
    kept.reserve(bytes.size());
    qsizetype start = 0;
    bool cut = false;
    while (start < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', start);
        if (newline < 0) {
            cut = true; // a line torn by a kill
            break;
        }
        const QByteArray line = bytes.mid(start, newline - start);
        start = newline + 1;
        // A line that is not valid JSON yields an empty object and so has no step, which removes
        // it like a line past the limit.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        const std::optional<qint64> lineStep = optionalInteger(object, QStringLiteral("step"));
        if (!lineStep || *lineStep > step) {
            cut = true;
            // Goes on to the next line instead of stopping, so a line with a lower step further
            // down is still kept.
            continue;
        }
        kept += line;
        kept += '\n';
    }
    // An unchanged file is not rewritten. Otherwise the kept lines replace it atomically, so a
    // kill leaves either the old metrics or the cut ones.
    if (!cut)
        return {};
    return writeFileAtomically(path, kept);
}

} // namespace qv
