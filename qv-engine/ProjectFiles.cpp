#include "ProjectFiles.h"

#include "FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QMap>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace qv {

namespace {

QString renderMessages(const QJsonArray &messages, qsizetype count)
{
    QStringList lines;
    for (qsizetype i = 0; i < count; ++i) {
        const QJsonObject message = messages.at(i).toObject();
        lines.append(message.value(QStringLiteral("role")).toString() + QStringLiteral(": ")
            + message.value(QStringLiteral("content")).toString());
    }
    return lines.join(QLatin1Char('\n'));
}

RecordProblem invalid(const QString &problem)
{
    return RecordProblem { QStringLiteral("dataset.invalid_record"), problem };
}

// A manifest change holds the lock for milliseconds; waiting longer than this means another
// engine is stuck, and the user is better told than kept waiting.
constexpr qint64 kManifestLockPatienceMs = 2000;

OperationError revisionMissing(const QString &revisionId, const QString &split)
{
    return OperationError { QStringLiteral("dataset.revision_missing"),
        QStringLiteral("The dataset revision is not stored "
                       "in this project. Inspect the data "
                       "again."),
        QJsonObject { { QStringLiteral("revision"), revisionId.left(80) },
            { QStringLiteral("split"), split } } };
}

OperationError revisionChanged(const QString &revisionId, const QString &split)
{
    return OperationError { QStringLiteral("dataset.revision_changed"),
        QStringLiteral("The stored dataset revision no longer holds the data that was inspected "
                       "(%1 was changed). Inspect the dataset again.")
            .arg(split == QStringLiteral("report") ? QStringLiteral("its report")
                                                    : split + QStringLiteral(".jsonl")),
        QJsonObject { { QStringLiteral("revision"), revisionId }, { QStringLiteral("split"), split } } };
}

struct StoredSplit {
    double bytes = -1;
    QString sha256;
};

// The size and digest a revision's report records for one split; nothing when the report
// does not record them.
std::optional<StoredSplit> recordedSplit(const QJsonObject &report, const QString &split)
{
    const QJsonObject file = report.value(QStringLiteral("manifest"))
                                 .toObject()
                                 .value(QStringLiteral("files"))
                                 .toObject()
                                 .value(split)
                                 .toObject();
    const QJsonValue bytes = file.value(QStringLiteral("bytes"));
    const QString sha256 = file.value(QStringLiteral("sha256")).toString();
    if (!bytes.isDouble() || bytes.toDouble() < 0 || !isLowerHex(sha256, 64))
        return std::nullopt;
    return StoredSplit { bytes.toDouble(), sha256 };
}

// The revision's report, when it is the report of that revision.
Expected<QJsonObject> readRevisionReport(const QString &folder, const QString &revisionId)
{
    if (!isRevisionId(revisionId) || !QFileInfo(folder).isDir())
        return std::unexpected(revisionMissing(revisionId, QString()));
    auto report = readJsonObjectFile(folder + QStringLiteral("/report.json"));
    if (!report || report->value(QStringLiteral("revision_id")).toString() != revisionId)
        return std::unexpected(revisionChanged(revisionId, QStringLiteral("report")));
    return report;
}

QString splitPath(const QString &folder, const QString &split)
{
    return folder + QLatin1Char('/') + split + QStringLiteral(".jsonl");
}

bool isLink(const QString &path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The path with every link resolved, or an empty text when it cannot be.
QString resolved(const QString &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buffer))
        return {};
    return QFile::decodeName(buffer);
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The project a clean absolute path belongs to (see checkProjectDestination), or nothing.
QString projectOf(const QString &path)
{
    // Under ".quorvane" the outermost one decides, whatever was planted below it.
    const qsizetype marker
        = QString(path + QLatin1Char('/')).indexOf(QStringLiteral("/.quorvane/"));
    if (marker >= 0)
        return marker == 0 ? QStringLiteral("/") : path.left(marker);
    // Above the path itself: a "quorvane.yaml" planted in a destination names nothing.
    QString folder = parentOf(path);
    for (;;) {
        struct stat info { };
        const QString manifest = withoutTrailingSlashes(folder) + QStringLiteral("/quorvane.yaml");
        if (::lstat(QFile::encodeName(manifest).constData(), &info) == 0)
            return folder;
        if (folder == QStringLiteral("/"))
            return {};
        folder = parentOf(folder);
    }
}

OperationError linkRefused(const QString &message, const QString &path)
{
    return OperationError { QStringLiteral("project.link_refused"),
        message
            + QStringLiteral(" Replace the link with a real one, or use a copy of the project "
                             "that holds its own files."),
        QJsonObject { { QStringLiteral("path"), path } } };
}

// The project's ".quorvane", its engine folders, its staging area and "exports" are its own
// folders, not links to another place.
Expected<void> checkOwnFolders(const QString &base)
{
    QStringList folders { QStringLiteral(".quorvane"), QStringLiteral(".quorvane/staging") };
    for (const QString &folder : projectSubfolders())
        folders.append(QStringLiteral(".quorvane/") + folder);
    folders.append(QStringLiteral("exports"));
    for (const QString &folder : folders) {
        if (isLink(base + folder))
            return std::unexpected(linkRefused(
                QStringLiteral("The project's folder %1 is a link to another place, so the engine "
                               "does not work in it.")
                    .arg(folder),
                base + folder));
    }
    return {};
}

} // namespace

const QStringList &projectSubfolders()
{
    static const QStringList folders { QStringLiteral("runs"), QStringLiteral("datasets"),
        QStringLiteral("predictions"), QStringLiteral("evaluations"), QStringLiteral("models"),
        QStringLiteral("model-checks"), QStringLiteral("documents") };
    return folders;
}

namespace {

// The resolved place of each project whose own folders one request has found to be no links,
// so the paths of a request that lie in one project check them once.
using SoundProjects = QHash<QString, QString>;

// A write at `path` stays inside its project (see checkRequestDestinations).
Expected<void> checkProjectDestination(const QString &path, SoundProjects &sound)
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    const QString clean = QDir::cleanPath(path);
    const QString project = projectOf(clean);
    if (project.isEmpty())
        return {};
    const QString base = withoutTrailingSlashes(project) + QLatin1Char('/');
    auto known = sound.constFind(project);
    if (known == sound.constEnd()) {
        if (auto own = checkOwnFolders(base); !own)
            return own;
        known = sound.insert(project, resolved(project));
    }
    const QString &projectPlace = *known;
    if (projectPlace.isEmpty())
        return {}; // no project on disk: whatever is made here is made inside it
    // What exists of the path, a dangling link included, must resolve inside the project.
    QString existing = clean;
    struct stat info { };
    while (::lstat(QFile::encodeName(existing).constData(), &info) != 0
        && existing != QStringLiteral("/"))
        existing = parentOf(existing);
    const QString place = resolved(existing);
    const bool inside = !place.isEmpty()
        && (place == projectPlace || projectPlace == QStringLiteral("/")
            || place.startsWith(projectPlace + QLatin1Char('/')));
    if (!inside) {
        const QString named = clean.size() > base.size() ? clean.mid(base.size()) : project;
        return std::unexpected(linkRefused(
            QStringLiteral("The project's %1 leads out of the project folder through a link, so "
                           "the engine does not work in it.")
                .arg(named),
            clean));
    }
    return {};
}

} // namespace

Expected<void> checkRequestDestinations(const QString &operation, const QJsonObject &params)
{
    // The parameters each operation writes to (or, for the manifest, that names the project).
    static const QMap<QString, QStringList> destinations {
        { QStringLiteral("project.validate"), { QStringLiteral("manifest") } },
        { QStringLiteral("project.configure"), { QStringLiteral("manifest") } },
        { QStringLiteral("project.select-model"), { QStringLiteral("manifest") } },
        { QStringLiteral("data.inspect"),
            { QStringLiteral("manifest"), QStringLiteral("destination") } },
        { QStringLiteral("model.fetch"), { QStringLiteral("destination") } },
        { QStringLiteral("model.probe"), { QStringLiteral("destination") } },
        { QStringLiteral("train.run"), { QStringLiteral("manifest"), QStringLiteral("runs") } },
        { QStringLiteral("run.recover"), { QStringLiteral("run_path") } },
        { QStringLiteral("run.resume"), { QStringLiteral("run_path") } },
        { QStringLiteral("predict.run"),
            { QStringLiteral("manifest"), QStringLiteral("destination") } },
        { QStringLiteral("eval.run"), { QStringLiteral("destination") } },
        { QStringLiteral("package"), { QStringLiteral("destination") } },
    };
    SoundProjects sound;
    for (const QString &name : destinations.value(operation)) {
        const QJsonValue value = params.value(name);
        // A missing or malformed parameter is the operation's own error to report.
        if (!value.isString() || value.toString().contains(QChar(0)))
            continue;
        if (auto contained = checkProjectDestination(value.toString(), sound); !contained)
            return contained;
    }
    return {};
}

QString projectFolderFromManifest(const QString &manifestPath)
{
    const qsizetype slash = manifestPath.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return manifestPath.left(slash);
}

QString dotQuorvane(const QString &projectFolder)
{
    return projectFolder + QStringLiteral("/.quorvane");
}

Expected<QJsonObject> readManifest(const QString &manifestPath)
{
    const QFileInfo info(manifestPath);
    if (!info.exists() || !info.isFile()) {
        return std::unexpected(OperationError { QStringLiteral("project.manifest_missing"),
            QStringLiteral("The project manifest quorvane.yaml "
                           "is missing."),
            QJsonObject { { QStringLiteral("path"), manifestPath } } });
    }
    auto unreadable = [&](const QString &why) {
        return std::unexpected(OperationError { QStringLiteral("project.manifest_invalid"),
            QStringLiteral("The project manifest quorvane.yaml "
                           "cannot be read: %1.")
                .arg(why),
            QJsonObject { { QStringLiteral("path"), manifestPath } } });
    };
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(QStringLiteral("it cannot be opened"));
    if (file.size() > kMaxManifestBytes)
        return unreadable(QStringLiteral("it is too large"));
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return unreadable(QStringLiteral("it is not in the engine's format"));
    const QJsonObject manifest = doc.object();
    if (manifest.value(QStringLiteral("schema_version")) != QJsonValue(1))
        return unreadable(QStringLiteral("its schema version is not supported"));
    return manifest;
}

Expected<void> writeManifest(const QString &manifestPath, const QJsonObject &manifest)
{
    return writeJsonAtomically(manifestPath, manifest);
}

Expected<QJsonObject> updateManifest(const QString &manifestPath, const ManifestChange &change)
{
    // The lock is a file of its own: the manifest is replaced by a rename on every write, and
    // a lock on it would stay with the replaced file.
    const QString engineFolder = dotQuorvane(projectFolderFromManifest(manifestPath));
    FileLock lock;
    if (QFileInfo(engineFolder).isDir()) {
        lock = FileLock::take(engineFolder + QStringLiteral("/manifest.lock"),
            kManifestLockPatienceMs);
        if (lock.busy())
            return std::unexpected(OperationError { QStringLiteral("project.busy"),
                QStringLiteral("Another engine is changing this project. Try again in a "
                               "moment.") });
    }
    auto manifest = readManifest(manifestPath);
    if (!manifest)
        return manifest;
    auto changed = change(*manifest);
    if (!changed)
        return std::unexpected(changed.error());
    if (*changed) {
        if (auto written = writeManifest(manifestPath, *manifest); !written)
            return std::unexpected(written.error());
    }
    return manifest;
}

Expected<QJsonObject> readManifestPinning(const QString &manifestPath, const QJsonObject &identity)
{
    auto manifest = readManifest(manifestPath);
    if (!manifest)
        return manifest;
    if (!jsonEquals(manifest->value(QStringLiteral("model_identity")), identity))
        return std::unexpected(OperationError { QStringLiteral("model.identity.mismatch"),
            QStringLiteral("The project pins another base model than the one requested.") });
    return manifest;
}

QString datasetRevisionFolder(const QString &manifestPath, const QString &revisionId)
{
    return dotQuorvane(projectFolderFromManifest(manifestPath)) + QStringLiteral("/datasets/")
        + revisionId;
}

QStringList datasetSplits()
{
    return { QStringLiteral("train"), QStringLiteral("valid"), QStringLiteral("test") };
}

bool isRevisionId(const QString &text)
{
    return isLowerHex(text, 64);
}

LineSplitter::LineSplitter(qsizetype maxLineBytes, Sink sink)
    : m_max(maxLineBytes)
    , m_sink(std::move(sink))
{
}

bool LineSplitter::emitLine()
{
    ++m_lineNumber;
    if (!m_overlong && m_line.endsWith('\r'))
        m_line.chop(1);
    const bool keepGoing = m_sink(m_line, m_lineNumber, m_overlong);
    m_line.clear();
    m_overlong = false;
    return keepGoing;
}

bool LineSplitter::feed(const char *data, qsizetype size)
{
    if (!m_headChecked) {
        // The mark may arrive split over several reads.
        while (size > 0 && m_head.size() < 3) {
            m_head.append(*data++);
            --size;
        }
        if (m_head.size() < 3)
            return true;
        m_headChecked = true;
        const QByteArray head = m_head == QByteArray("\xEF\xBB\xBF") ? QByteArray() : m_head;
        m_head.clear();
        if (!head.isEmpty() && !feedBody(head.constData(), head.size()))
            return false;
    }
    return feedBody(data, size);
}

bool LineSplitter::feedBody(const char *data, qsizetype size)
{
    while (size > 0) {
        const char *newline
            = static_cast<const char *>(std::memchr(data, '\n', static_cast<size_t>(size)));
        const qsizetype chunk = newline ? newline - data : size;
        const qsizetype room = m_max - m_line.size();
        if (chunk > room) {
            m_line.append(data, room);
            m_overlong = true;
        } else {
            m_line.append(data, chunk);
        }
        if (!newline)
            return true;
        if (!emitLine())
            return false;
        data = newline + 1;
        size -= chunk + 1;
    }
    return true;
}

bool LineSplitter::finish()
{
    if (!m_headChecked) {
        m_headChecked = true;
        const QByteArray head = m_head;
        m_head.clear();
        if (!head.isEmpty() && !feedBody(head.constData(), head.size()))
            return false;
    }
    if (m_line.isEmpty() && !m_overlong)
        return true;
    return emitLine();
}

std::expected<DatasetExample, RecordProblem> parseDatasetRecord(
    const QByteArray &line, const QString &split, int lineNumber, QByteArray *canonical)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError) {
        if (error.error == QJsonParseError::IllegalUTF8String)
            return std::unexpected(RecordProblem {
                QStringLiteral("dataset.invalid_json"), QStringLiteral("is not valid UTF-8") });
        return std::unexpected(RecordProblem { QStringLiteral("dataset.invalid_json"),
            QStringLiteral("is not valid JSON (%1 at character "
                           "%2)")
                .arg(error.errorString())
                .arg(error.offset + 1) });
    }
    if (!doc.isObject())
        return std::unexpected(RecordProblem {
            QStringLiteral("dataset.invalid_json"), QStringLiteral("is not a JSON object") });
    const QJsonObject object = doc.object();
    if (canonical)
        *canonical = QJsonDocument(object).toJson(QJsonDocument::Compact);

    const bool hasPromptShape
        = object.contains(QStringLiteral("prompt")) || object.contains(QStringLiteral("answer"));
    const bool hasMessages = object.contains(QStringLiteral("messages"));
    const bool hasText = object.contains(QStringLiteral("text"));
    if (int(hasPromptShape) + int(hasMessages) + int(hasText) > 1)
        return std::unexpected(invalid(QStringLiteral("mixes the prompt and answer, messages and "
                                                      "text shapes")));

    DatasetExample example;
    example.line = lineNumber;
    if (hasPromptShape) {
        const QJsonValue prompt = object.value(QStringLiteral("prompt"));
        const QJsonValue answer = object.value(QStringLiteral("answer"));
        if (!prompt.isString())
            return std::unexpected(invalid(QStringLiteral("needs \"prompt\" as a string")));
        if (!answer.isString())
            return std::unexpected(invalid(QStringLiteral("needs \"answer\" as a string")));
        if (prompt.toString().trimmed().isEmpty())
            return std::unexpected(invalid(QStringLiteral("has an empty \"prompt\"")));
        example.shape = DatasetExample::Shape::promptAnswer;
        example.prompt = prompt.toString();
        example.answer = answer.toString();
        example.text = example.prompt + QLatin1Char('\n') + example.answer;
        example.scorable = true;
        return example;
    }
    if (hasMessages) {
        const QJsonValue messagesValue = object.value(QStringLiteral("messages"));
        if (!messagesValue.isArray() || messagesValue.toArray().isEmpty())
            return std::unexpected(invalid(QStringLiteral("needs \"messages\" as a non-empty "
                                                          "array")));
        const QJsonArray messages = messagesValue.toArray();
        qsizetype lastAssistant = -1;
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const QJsonObject message = messages.at(i).toObject();
            const QJsonValue role = message.value(QStringLiteral("role"));
            const QJsonValue content = message.value(QStringLiteral("content"));
            if (!messages.at(i).isObject() || !role.isString() || !content.isString())
                return std::unexpected(invalid(QStringLiteral("has message %1 without string "
                                                              "\"role\" and \"content\"")
                                                   .arg(i + 1)));
            const QString roleText = role.toString();
            if (roleText != QStringLiteral("system") && roleText != QStringLiteral("user")
                && roleText != QStringLiteral("assistant") && roleText != QStringLiteral("tool"))
                return std::unexpected(invalid(QStringLiteral("has message %1 with the unknown "
                                                              "role \"%2\"")
                                                   .arg(i + 1)
                                                   .arg(roleText.left(40))));
            if (roleText == QStringLiteral("assistant"))
                lastAssistant = i;
        }
        const bool endsWithAnswer = lastAssistant == messages.size() - 1 && lastAssistant > 0;
        example.shape = DatasetExample::Shape::messages;
        example.text = renderMessages(messages, messages.size());
        if (endsWithAnswer) {
            const QJsonObject first = messages.at(0).toObject();
            if (lastAssistant == 1
                && first.value(QStringLiteral("role")) == QJsonValue(QStringLiteral("user")))
                example.prompt = first.value(QStringLiteral("content")).toString();
            else
                example.prompt = renderMessages(messages, lastAssistant);
            example.answer
                = messages.at(lastAssistant).toObject().value(QStringLiteral("content")).toString();
            example.scorable = true;
        } else {
            example.prompt = example.text;
        }
        if (split == QStringLiteral("test") && !example.scorable)
            return std::unexpected(RecordProblem { QStringLiteral("dataset.test_shape"),
                QStringLiteral("must end with an assistant "
                               "message after the conversation "
                               "so it can be scored") });
        return example;
    }
    if (hasText) {
        const QJsonValue text = object.value(QStringLiteral("text"));
        if (!text.isString() || text.toString().trimmed().isEmpty())
            return std::unexpected(invalid(QStringLiteral("needs \"text\" as a non-empty string")));
        if (split == QStringLiteral("test"))
            return std::unexpected(RecordProblem { QStringLiteral("dataset.test_shape"),
                QStringLiteral("uses raw text, which cannot be "
                               "scored; test records need a "
                               "prompt and answer or a "
                               "conversation ending in an "
                               "assistant message") });
        example.shape = DatasetExample::Shape::text;
        example.text = text.toString();
        example.prompt = example.text;
        return example;
    }
    return std::unexpected(invalid(QStringLiteral("has none of \"prompt\" and \"answer\", "
                                                  "\"messages\" or \"text\"")));
}

Expected<QJsonObject> verifyRevisionFolder(
    const QString &folder, const QString &revisionId, const QStringList &readAfterwards)
{
    auto report = readRevisionReport(folder, revisionId);
    if (!report)
        return report;
    for (const QString &split : datasetSplits()) {
        if (readAfterwards.contains(split))
            continue;
        const std::optional<StoredSplit> recorded = recordedSplit(*report, split);
        const QString path = splitPath(folder, split);
        const QFileInfo info(path);
        if (!recorded || info.isSymLink() || !info.isFile() || double(info.size()) != recorded->bytes)
            return std::unexpected(revisionChanged(revisionId, split));
        auto digest = sha256HexOfFile(path);
        if (!digest || *digest != recorded->sha256)
            return std::unexpected(revisionChanged(revisionId, split));
    }
    return report;
}

Expected<QJsonObject> verifyRevision(
    const QString &manifestPath, const QString &revisionId, const QStringList &readAfterwards)
{
    if (!isRevisionId(revisionId))
        return std::unexpected(revisionMissing(revisionId, QString()));
    return verifyRevisionFolder(
        datasetRevisionFolder(manifestPath, revisionId), revisionId, readAfterwards);
}

Expected<QList<DatasetExample>> readRevisionSplit(const QString &manifestPath,
    const QString &revisionId, const QString &split,
    const std::optional<QJsonObject> &verifiedReport)
{
    if (!isRevisionId(revisionId) || !datasetSplits().contains(split))
        return std::unexpected(revisionMissing(revisionId, split));
    const QString folder = datasetRevisionFolder(manifestPath, revisionId);
    const Expected<QJsonObject> report
        = verifiedReport ? *verifiedReport : readRevisionReport(folder, revisionId);
    if (!report) {
        if (report.error().code == QStringLiteral("dataset.revision_missing"))
            return std::unexpected(revisionMissing(revisionId, split));
        return std::unexpected(report.error());
    }
    const std::optional<StoredSplit> recorded = recordedSplit(*report, split);
    const QString path = splitPath(folder, split);
    QFile file(path);
    if (!recorded || QFileInfo(path).isSymLink() || !QFileInfo(path).isFile()
        || !file.open(QIODevice::ReadOnly))
        return std::unexpected(revisionChanged(revisionId, split));

    QList<DatasetExample> examples;
    std::optional<OperationError> failure;
    LineSplitter splitter(kMaxRecordBytes, [&](const QByteArray &line, int number, bool overlong) {
        if (overlong) {
            failure = OperationError { QStringLiteral("dataset.invalid_record"),
                QStringLiteral("%1.jsonl line %2 of the stored revision is "
                               "too long.")
                    .arg(split)
                    .arg(number) };
            return false;
        }
        if (line.trimmed().isEmpty())
            return true;
        auto example = parseDatasetRecord(line, split, number);
        if (!example) {
            failure = OperationError { example.error().code,
                QStringLiteral("%1.jsonl line %2 of the stored revision %3.")
                    .arg(split)
                    .arg(number)
                    .arg(example.error().problem) };
            return false;
        }
        examples.append(std::move(*example));
        return true;
    });
    // The bytes parsed are the bytes hashed, so what is read is exactly what the report
    // records, even if the file is changed meanwhile. A record that fails to parse is first
    // told apart from a file that was changed.
    Sha256 hash;
    qint64 total = 0;
    bool parsing = true;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0)
            return std::unexpected(revisionChanged(revisionId, split));
        if (got == 0)
            break;
        total += got;
        hash.add(buffer.constData(), got);
        if (parsing)
            parsing = splitter.feed(buffer.constData(), got);
    }
    if (double(total) != recorded->bytes || hash.hex() != recorded->sha256)
        return std::unexpected(revisionChanged(revisionId, split));
    if (!failure)
        splitter.finish();
    if (failure)
        return std::unexpected(*failure);
    return examples;
}

} // namespace qv
