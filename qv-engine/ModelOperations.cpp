// Model operations: resolving a hub repository to a commit, downloading it into the project,
// inspecting a model folder and testing that it loads within a memory and time limit.
//
// The hub is a folder of repositories, "<owner>/<name>/refs.json" naming branch and tag commits
// and "<owner>/<name>/<commit>/manifest.json" listing the files under ".../<commit>/files/" with
// their sizes and SHA-256 sums. It travels with the engine ("hub" beside the executable); the
// variable QV_ENGINE_HUB points at another one.

#include "EngineCore.h"
#include "ProjectFiles.h"
#include "Staging.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QStorageInfo>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kCopyChunk = 256 * 1024;
constexpr qint64 kMaxConfigBytes = 16 * kMiB;
constexpr qint64 kMaxSafetensorsHeader = 100 * kMiB;

OperationError modelError(const char *code, const QString &message, QJsonValue details = {})
{
    return OperationError { QString::fromLatin1(code), message, details };
}

// ---- The hub -------------------------------------------------------------------------------

QString hubRoot()
{
    const QString configured = qEnvironmentVariable("QV_ENGINE_HUB");
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/hub");
}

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

struct Source {
    QString repository;
    std::optional<QString> revision; // from a "/tree/<rev>" address
};

OperationError invalidSource()
{
    return modelError("model.source.invalid",
        QStringLiteral("Enter owner/model or a public repository address without "
                       "credentials or query parameters."));
}

Expected<Source> parseSource(const QString &text)
{
    const QString source = text.trimmed();
    if (source.isEmpty())
        return std::unexpected(invalidSource());
    for (const QChar c : source) {
        if (c.unicode() < 0x20 || c.isSpace())
            return std::unexpected(invalidSource());
    }
    if (!source.contains(QStringLiteral("://"))) {
        if (!isValidRepository(source))
            return std::unexpected(invalidSource());
        return Source { source, std::nullopt };
    }
    const QUrl url(source, QUrl::StrictMode);
    const QString host = url.host().toLower();
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment() || (url.port() != -1 && url.port() != 443)
        || (host != QStringLiteral("huggingface.co") && host != QStringLiteral("www.huggingface.co")
            && host != QStringLiteral("hf.co")))
        return std::unexpected(invalidSource());
    QStringList parts = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    if (!parts.isEmpty() && parts.first().isEmpty())
        parts.removeFirst();
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    Source result;
    if (parts.size() == 2) {
        result.repository = parts[0] + QLatin1Char('/') + parts[1];
    } else if (parts.size() == 4 && parts[2] == QStringLiteral("tree") && !parts[3].isEmpty()) {
        result.repository = parts[0] + QLatin1Char('/') + parts[1];
        result.revision = parts[3];
    } else {
        return std::unexpected(invalidSource());
    }
    if (!isValidRepository(result.repository))
        return std::unexpected(invalidSource());
    return result;
}

OperationError unavailable(const QString &repository)
{
    return modelError("model.source.unavailable",
        QStringLiteral("The repository %1 is not available.").arg(repository),
        QJsonObject { { QStringLiteral("repository"), repository } });
}

Expected<HubRevision> resolveHub(const QString &repository, const QString &revision)
{
    const QString repoFolder = hubRoot() + QLatin1Char('/') + repository;
    if (!QFileInfo(repoFolder).isDir())
        return std::unexpected(unavailable(repository));
    QJsonObject refsFile;
    if (QFileInfo(repoFolder + QStringLiteral("/refs.json")).isFile()) {
        auto refs = readJsonObjectFile(repoFolder + QStringLiteral("/refs.json"));
        if (!refs)
            return std::unexpected(unavailable(repository));
        refsFile = *refs;
    }
    // Private and gated repositories need signing in, which the engine never does.
    const QString access
        = refsFile.value(QStringLiteral("access")).toString(QStringLiteral("public"));
    if (access != QStringLiteral("public"))
        return std::unexpected(unavailable(repository));

    QString commit;
    if (isLowerHex(revision, 40) && QFileInfo(repoFolder + QLatin1Char('/') + revision).isDir()) {
        commit = revision;
    } else {
        const QJsonValue named = refsFile.value(QStringLiteral("refs")).toObject().value(revision);
        if (named.isString() && isLowerHex(named.toString(), 40))
            commit = named.toString();
    }
    if (commit.isEmpty()) {
        return std::unexpected(modelError("model.revision.unavailable",
            QStringLiteral("The revision %1 does not exist in %2.")
                .arg(revision.left(80), repository),
            QJsonObject { { QStringLiteral("repository"), repository },
                { QStringLiteral("revision"), revision } }));
    }
    const QString commitFolder = repoFolder + QLatin1Char('/') + commit;
    auto manifest = readJsonObjectFile(commitFolder + QStringLiteral("/manifest.json"));
    if (!manifest)
        return std::unexpected(unavailable(repository));

    HubRevision result { repository, commit, commitFolder + QStringLiteral("/files"), {}, 0 };
    auto broken = [&] {
        return std::unexpected(modelError("model.source.invalid_listing",
            QStringLiteral("The repository %1 lists its files in a "
                           "form the engine refuses.")
                .arg(repository)));
    };
    QSet<QString> seen;
    for (const QJsonValue &entry : manifest->value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = entry.toObject();
        const QString path = file.value(QStringLiteral("path")).toString();
        const double size = file.value(QStringLiteral("size")).toDouble(-1);
        const QString sha = file.value(QStringLiteral("sha256")).toString();
        // A listed name must stay inside the destination and never overwrite the marker.
        if (!isSafeRelativePath(path) || path == kModelSourceMarker || seen.contains(path)
            || size < 0 || std::floor(size) != size || !isLowerHex(sha, 64))
            return broken();
        seen.insert(path);
        result.files.append(HubFile { path, qint64(size), sha });
        result.totalBytes += qint64(size);
    }
    if (result.files.isEmpty())
        return broken();
    std::sort(result.files.begin(), result.files.end(),
        [](const HubFile &a, const HubFile &b) { return a.path < b.path; });
    return result;
}

// ---- Folder contents -----------------------------------------------------------------------

struct FolderEntry {
    QString path; // relative, "/"-separated
    qint64 size = 0;
    QString sha256; // of the content, or of the link target text for an inner link
    bool link = false;
};

// A file's content is taken as unchanged while its path, size, modification time, device,
// inode and change time all are. Copy tools restore the modification time, but writing a file
// or setting its times always moves the change time, and replacing it changes the inode.
struct DigestKey {
    QString path;
    qint64 size;
    qint64 mtimeNs;
    quint64 device;
    quint64 inode;
    qint64 ctimeNs;
    bool operator==(const DigestKey &other) const = default;
};
size_t qHash(const DigestKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.path, key.size, key.mtimeNs, key.device, key.inode, key.ctimeNs);
}

DigestKey digestKey(const QString &path, const struct stat &info)
{
    return DigestKey { QFileInfo(path).absoluteFilePath(), qint64(info.st_size),
        qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, quint64(info.st_dev),
        quint64(info.st_ino), qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec };
}

// Content digests by file key: re-inspecting a large model is cheap.
QHash<DigestKey, QString> &digestCache()
{
    static QHash<DigestKey, QString> cache;
    return cache;
}

OperationError folderError(const char *code, const QString &message, const QString &path)
{
    return modelError(code, message, QJsonObject { { QStringLiteral("path"), path } });
}

// Every entry of the folder, sorted by path, hashed. Links that leave the folder, and entries
// that are neither files, folders nor inner links, are refused.
Expected<QList<FolderEntry>> listFolder(
    const QString &root, const std::function<std::optional<OperationError>()> &check)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty() || !QFileInfo(canonicalRoot).isDir())
        return std::unexpected(folderError(
            "model.folder.missing", QStringLiteral("The model folder does not exist."), root));
    QList<FolderEntry> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        struct stat info { };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return std::unexpected(folderError("model.folder.unreadable",
                QStringLiteral("The model folder cannot be read."), path));
        if (S_ISDIR(info.st_mode))
            continue;
        if (S_ISLNK(info.st_mode)) {
            const QString target = QFileInfo(path).canonicalFilePath();
            if (target.isEmpty() || !(target.startsWith(canonicalRoot + QLatin1Char('/')))) {
                return std::unexpected(folderError("model.folder.link_outside",
                    QStringLiteral("The model folder links to %1 "
                                   "outside itself. Copy the files "
                                   "into the folder instead.")
                        .arg(relative),
                    path));
            }
            const QString targetText = QDir(canonicalRoot).relativeFilePath(target);
            entries.append(FolderEntry { relative, 0, sha256Hex(targetText.toUtf8()), true });
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            return std::unexpected(folderError("model.folder.invalid",
                QStringLiteral("The model folder holds %1, which is "
                               "not a regular file.")
                    .arg(relative),
                path));
        }
        if (relative == kModelSourceMarker)
            continue;
        if (auto stop = check())
            return std::unexpected(*stop);
        const DigestKey key = digestKey(path, info);
        QString digest = digestCache().value(key);
        if (digest.isEmpty()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return std::unexpected(folderError("model.folder.unreadable",
                    QStringLiteral("The model file %1 cannot be read.").arg(relative), path));
            QCryptographicHash hash(QCryptographicHash::Sha256);
            QByteArray buffer(kCopyChunk * 4, Qt::Uninitialized);
            for (;;) {
                const qint64 got = file.read(buffer.data(), buffer.size());
                if (got < 0)
                    return std::unexpected(folderError("model.folder.unreadable",
                        QStringLiteral("The model file %1 cannot be read.").arg(relative), path));
                if (got == 0)
                    break;
                hash.addData(QByteArrayView(buffer.constData(), got));
                if (auto stop = check())
                    return std::unexpected(*stop);
            }
            digest = QString::fromLatin1(hash.result().toHex());
            digestCache().insert(key, digest);
        }
        entries.append(FolderEntry { relative, qint64(info.st_size), digest, false });
    }
    std::sort(entries.begin(), entries.end(),
        [](const FolderEntry &a, const FolderEntry &b) { return a.path < b.path; });
    return entries;
}

// The local identity: SHA-256 over the sorted (path, size, content digest) list.
QString contentIdentity(const QList<FolderEntry> &entries)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const FolderEntry &entry : entries) {
        const QByteArray line = entry.path.toUtf8() + '\0'
            + (entry.link ? QByteArray("link") : QByteArray::number(entry.size)) + '\0'
            + entry.sha256.toLatin1() + '\n';
        hash.addData(line);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// ---- Model checks --------------------------------------------------------------------------

const QSet<QString> &knownArchitectures()
{
    static const QSet<QString> names { QStringLiteral("llama"), QStringLiteral("mistral"),
        QStringLiteral("mixtral"), QStringLiteral("qwen2"), QStringLiteral("qwen2_moe"),
        QStringLiteral("qwen3"), QStringLiteral("qwen3_moe"), QStringLiteral("gemma"),
        QStringLiteral("gemma2"), QStringLiteral("gemma3_text"), QStringLiteral("phi"),
        QStringLiteral("phi3"), QStringLiteral("starcoder2"), QStringLiteral("cohere"),
        QStringLiteral("olmo2"), QStringLiteral("granite"), QStringLiteral("stablelm"),
        QStringLiteral("smollm3") };
    return names;
}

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

qint64 dtypeBytes(const QString &dtype)
{
    static const QHash<QString, qint64> sizes { { QStringLiteral("BOOL"), 1 },
        { QStringLiteral("U8"), 1 }, { QStringLiteral("I8"), 1 }, { QStringLiteral("F8_E4M3"), 1 },
        { QStringLiteral("F8_E5M2"), 1 }, { QStringLiteral("U16"), 2 },
        { QStringLiteral("I16"), 2 }, { QStringLiteral("F16"), 2 }, { QStringLiteral("BF16"), 2 },
        { QStringLiteral("U32"), 4 }, { QStringLiteral("I32"), 4 }, { QStringLiteral("F32"), 4 },
        { QStringLiteral("U64"), 8 }, { QStringLiteral("I64"), 8 }, { QStringLiteral("F64"), 8 } };
    return sizes.value(dtype, 0);
}

// Reads and checks a safetensors header: 8-byte little-endian length, a JSON object of tensors
// whose data ranges fit the file and match their shapes.
Expected<WeightsFile> readSafetensors(const QString &path, const QString &relative)
{
    auto invalid = [&](const QString &why) {
        return std::unexpected(folderError("model.weights.invalid",
            QStringLiteral("The weights file %1 is damaged or "
                           "incomplete (%2).")
                .arg(relative, why),
            path));
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return invalid(QStringLiteral("it cannot be read"));
    const qint64 fileSize = file.size();
    const QByteArray lengthBytes = file.read(8);
    if (lengthBytes.size() != 8)
        return invalid(QStringLiteral("no header"));
    quint64 headerLength = 0;
    for (int i = 7; i >= 0; --i)
        headerLength = (headerLength << 8) | quint8(lengthBytes[i]);
    if (headerLength == 0 || headerLength > quint64(kMaxSafetensorsHeader)
        || qint64(headerLength) > fileSize - 8)
        return invalid(QStringLiteral("bad header length"));
    QJsonParseError error {};
    const QJsonDocument header = QJsonDocument::fromJson(file.read(qint64(headerLength)), &error);
    if (error.error != QJsonParseError::NoError || !header.isObject())
        return invalid(QStringLiteral("unreadable header"));
    WeightsFile weights { path, 8 + qint64(headerLength), {} };
    const qint64 dataSize = fileSize - weights.dataStart;
    const QJsonObject object = header.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QStringLiteral("__metadata__"))
            continue;
        const QJsonObject tensor = it.value().toObject();
        const QString dtype = tensor.value(QStringLiteral("dtype")).toString();
        const QJsonArray shape = tensor.value(QStringLiteral("shape")).toArray();
        const QJsonArray offsets = tensor.value(QStringLiteral("data_offsets")).toArray();
        if (dtypeBytes(dtype) == 0 || offsets.size() != 2)
            return invalid(QStringLiteral("tensor %1").arg(it.key().left(80)));
        double elements = 1;
        for (const QJsonValue &dimension : shape) {
            if (!dimension.isDouble() || dimension.toDouble() < 0)
                return invalid(QStringLiteral("tensor %1").arg(it.key().left(80)));
            elements *= dimension.toDouble();
        }
        const double begin = offsets.at(0).toDouble(-1);
        const double end = offsets.at(1).toDouble(-1);
        if (begin < 0 || end < begin || end > double(dataSize)
            || end - begin != elements * double(dtypeBytes(dtype)))
            return invalid(
                QStringLiteral("tensor %1 does not fit the file").arg(it.key().left(80)));
        weights.tensors.append(Tensor { it.key(), dtype, qint64(begin), qint64(end) });
    }
    if (weights.tensors.isEmpty())
        return invalid(QStringLiteral("no tensors"));
    return weights;
}

// The front matter "license:" of a model card, when there is one.
std::optional<QString> cardLicense(const QString &folder)
{
    QFile card(folder + QStringLiteral("/README.md"));
    if (!card.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = card.read(256 * 1024).split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != "---")
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line == "---")
            break;
        if (line.startsWith("license:")) {
            QString value = QString::fromUtf8(line.mid(8)).trimmed();
            if (value.size() >= 2
                && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
                value = value.mid(1, value.size() - 2);
            if (!value.isEmpty())
                return value;
        }
    }
    return std::nullopt;
}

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

Expected<QJsonObject> readConfig(const QString &folder)
{
    const QString path = folder + QStringLiteral("/config.json");
    if (!QFileInfo(path).isFile())
        return std::unexpected(folderError("model.config.missing",
            QStringLiteral("The model has no config.json. Choose a "
                           "complete MLX text model."),
            path));
    if (QFileInfo(path).size() > kMaxConfigBytes)
        return std::unexpected(folderError(
            "model.config.invalid", QStringLiteral("The model's config.json is too large."), path));
    auto config = readJsonObjectFile(path);
    if (!config)
        return std::unexpected(folderError("model.config.invalid",
            QStringLiteral("The model's config.json cannot be read."), path));
    return config;
}

// The checks every usable model passes, in the order the failures are reported.
Expected<ModelFacts> checkModel(const QString &folder)
{
    auto config = readConfig(folder);
    if (!config)
        return std::unexpected(config.error());
    ModelFacts facts;
    facts.config = *config;
    if (config->contains(QStringLiteral("auto_map")))
        return std::unexpected(modelError("model.remote_code.required",
            QStringLiteral("This model requires custom executable "
                           "code, which the engine never runs.")));
    const QString modelType = config->value(QStringLiteral("model_type")).toString();
    if (config->contains(QStringLiteral("vision_config"))
        || config->contains(QStringLiteral("image_token_id"))
        || config->contains(QStringLiteral("audio_config"))
        || modelType.contains(QStringLiteral("_vl")))
        return std::unexpected(modelError("model.modality.unsupported",
            QStringLiteral("This model takes images or audio; the "
                           "engine trains text models only.")));
    if (!knownArchitectures().contains(modelType))
        return std::unexpected(modelError("model.architecture.unsupported",
            modelType.isEmpty() ? QStringLiteral("The model's config.json does not "
                                                 "name its architecture.")
                                : QStringLiteral("The architecture %1 is not "
                                                 "supported by the engine.")
                                      .arg(modelType.left(80))));
    facts.architecture = modelType;
    QJsonObject quantization = config->value(QStringLiteral("quantization")).toObject();
    if (quantization.isEmpty())
        quantization = config->value(QStringLiteral("quantization_config")).toObject();
    if (!quantization.isEmpty()) {
        const std::optional<qint64> bits = optionalInteger(quantization, QStringLiteral("bits"));
        if (!bits || (*bits != 4 && *bits != 8))
            return std::unexpected(modelError("model.quantization.unsupported",
                QStringLiteral("Only 4-bit and 8-bit quantized "
                               "weights are supported.")));
        facts.bits = bits;
        facts.groupSize = optionalInteger(quantization, QStringLiteral("group_size"));
    }
    const std::optional<qint64> context
        = optionalInteger(*config, QStringLiteral("max_position_embeddings"));
    if (context && *context > 0)
        facts.maxContext = context;

    for (const QString &name :
        { QStringLiteral("tokenizer.json"), QStringLiteral("tokenizer_config.json") }) {
        if (QFileInfo(folder + QLatin1Char('/') + name).isFile())
            facts.tokenizerFiles.append(name);
    }
    if (facts.tokenizerFiles.isEmpty())
        return std::unexpected(modelError(
            "model.tokenizer.missing", QStringLiteral("The model folder has no tokenizer.")));
    if (QFileInfo(folder + QStringLiteral("/chat_template.jinja")).isFile()) {
        facts.templateSource = QStringLiteral("chat_template.jinja");
    } else if (QFileInfo(folder + QStringLiteral("/chat_template.json")).isFile()) {
        facts.templateSource = QStringLiteral("chat_template.json");
    } else if (facts.tokenizerFiles.contains(QStringLiteral("tokenizer_config.json"))) {
        auto tokenizerConfig
            = readJsonObjectFile(folder + QStringLiteral("/tokenizer_config.json"));
        const QJsonValue chatTemplate = tokenizerConfig
            ? tokenizerConfig->value(QStringLiteral("chat_template"))
            : QJsonValue();
        if ((chatTemplate.isString() && !chatTemplate.toString().isEmpty())
            || (chatTemplate.isArray() && !chatTemplate.toArray().isEmpty()))
            facts.templateSource = QStringLiteral("tokenizer_config.json");
    }
    if (facts.templateSource.isEmpty())
        return std::unexpected(modelError(
            "model.template.missing", QStringLiteral("The model folder has no chat template.")));

    const QStringList weightNames = QDir(folder).entryList(
        { QStringLiteral("*.safetensors") }, QDir::Files | QDir::Hidden, QDir::Name);
    if (weightNames.isEmpty())
        return std::unexpected(modelError("model.weights.missing",
            QStringLiteral("The model folder has no .safetensors "
                           "weights.")));
    for (const QString &name : weightNames) {
        auto weights = readSafetensors(folder + QLatin1Char('/') + name, name);
        if (!weights)
            return std::unexpected(weights.error());
        facts.weightBytes += QFileInfo(weights->path).size();
        facts.weights.append(std::move(*weights));
    }
    // A sharded model names every shard in its index; a missing shard is an incomplete copy.
    const QString index = folder + QStringLiteral("/model.safetensors.index.json");
    if (QFileInfo(index).isFile()) {
        auto indexObject = readJsonObjectFile(index);
        if (!indexObject)
            return std::unexpected(folderError("model.weights.invalid",
                QStringLiteral("The weights index cannot be read."), index));
        const QJsonObject map = indexObject->value(QStringLiteral("weight_map")).toObject();
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QString shard = it.value().toString();
            if (!weightNames.contains(shard))
                return std::unexpected(folderError("model.weights.invalid",
                    QStringLiteral("The weights shard %1 is missing.").arg(shard.left(120)),
                    index));
        }
    }
    facts.license = cardLicense(folder);
    return facts;
}

qint64 probeEstimate(qint64 weightBytes)
{
    return qint64(std::ceil(1.2 * double(weightBytes))) + 512 * kMiB;
}

// The configuration members worth showing; the whole file can be large and is not kept.
QJsonObject configurationSummary(const QJsonObject &config)
{
    QJsonObject summary;
    for (const char *key : { "model_type", "architectures", "hidden_size", "num_hidden_layers",
             "num_attention_heads", "num_key_value_heads", "intermediate_size", "vocab_size",
             "max_position_embeddings", "torch_dtype", "tie_word_embeddings" }) {
        const QString name = QString::fromLatin1(key);
        const QJsonValue value = config.value(name);
        if (value.isDouble() || value.isBool()
            || (value.isString() && value.toString().size() <= 200))
            summary.insert(name, value);
        else if (value.isArray() && value.toArray().size() <= 16)
            summary.insert(name, value);
    }
    return summary;
}

QJsonObject describe(const ModelFacts &facts)
{
    QJsonObject result { { QStringLiteral("architecture"), facts.architecture },
        { QStringLiteral("tokenizer"),
            QJsonObject {
                { QStringLiteral("files"), QJsonArray::fromStringList(facts.tokenizerFiles) } } },
        { QStringLiteral("chat_template"),
            QJsonObject { { QStringLiteral("present"), true },
                { QStringLiteral("source"), facts.templateSource } } },
        { QStringLiteral("remote_code"), false },
        { QStringLiteral("configuration"), configurationSummary(facts.config) } };
    if (facts.maxContext)
        result.insert(QStringLiteral("context_capability"),
            QJsonObject { { QStringLiteral("max_context_tokens"), double(*facts.maxContext) } });
    if (facts.bits) {
        QJsonObject quantization { { QStringLiteral("bits"), double(*facts.bits) } };
        if (facts.groupSize)
            quantization.insert(QStringLiteral("group_size"), double(*facts.groupSize));
        result.insert(QStringLiteral("quantization"), quantization);
    }
    if (facts.license)
        result.insert(QStringLiteral("license"), *facts.license);
    return result;
}

// ---- Inspection ----------------------------------------------------------------------------

struct Inspection {
    ModelFacts facts;
    QList<FolderEntry> entries;
    QString localSha;
    std::optional<QJsonObject> sourceIdentity;
    qint64 folderBytes = 0;
};

// The hub identity a downloaded folder was written with, while its files are exactly those.
std::optional<QJsonObject> readSourceIdentity(
    const QString &folder, const QList<FolderEntry> &entries)
{
    const QString path = folder + QLatin1Char('/') + kModelSourceMarker;
    if (QFileInfo(path).isSymLink() || !QFileInfo(path).isFile())
        return std::nullopt;
    auto marker = readJsonObjectFile(path);
    if (!marker)
        return std::nullopt;
    const QJsonValue identity = marker->value(QStringLiteral("source_identity"));
    if (!isValidModelIdentity(identity)
        || identity.toObject().value(QStringLiteral("kind")).toString()
            != QStringLiteral("huggingface"))
        return std::nullopt;
    const QJsonArray files = marker->value(QStringLiteral("files")).toArray();
    if (files.size() != entries.size())
        return std::nullopt;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QJsonObject file = files.at(i).toObject();
        if (entries[i].link || file.value(QStringLiteral("path")).toString() != entries[i].path
            || file.value(QStringLiteral("sha256")).toString() != entries[i].sha256
            || file.value(QStringLiteral("size")).toDouble(-1) != double(entries[i].size))
            return std::nullopt;
    }
    return identity.toObject();
}

Expected<Inspection> inspectFolder(
    const QString &folder, const std::function<std::optional<OperationError>()> &check)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return std::unexpected(folderError(
            "model.folder.missing", QStringLiteral("The model folder does not exist."), folder));
    Inspection inspection;
    // The cheap checks first: a folder that is no model at all (a wrong pick in the folder
    // panel) is refused before any of its files is hashed.
    auto facts = checkModel(folder);
    if (!facts)
        return std::unexpected(facts.error());
    auto entries = listFolder(folder, check);
    if (!entries)
        return std::unexpected(entries.error());
    inspection.facts = std::move(*facts);
    inspection.entries = std::move(*entries);
    inspection.localSha = contentIdentity(inspection.entries);
    for (const FolderEntry &entry : inspection.entries)
        inspection.folderBytes += entry.size;
    inspection.sourceIdentity = readSourceIdentity(folder, inspection.entries);
    return inspection;
}

std::function<std::optional<OperationError>()> stopCheck(OperationContext &context)
{
    return [&context]() -> std::optional<OperationError> {
        if (context.shouldStop())
            return cancelledError();
        return std::nullopt;
    };
}

OperationResult modelInspect(OperationContext &context)
{
    const auto directory = pathParam(context.params(), QStringLiteral("directory"));
    if (!directory)
        return std::unexpected(directory.error());
    auto inspection = inspectFolder(*directory, stopCheck(context));
    if (!inspection)
        return std::unexpected(inspection.error());
    QJsonObject result = describe(inspection->facts);
    result.insert(QStringLiteral("status"), QStringLiteral("inspected"));
    result.insert(QStringLiteral("directory"), *directory);
    result.insert(QStringLiteral("local_identity"), localIdentity(inspection->localSha));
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

// ---- Resolve and fetch ---------------------------------------------------------------------

Expected<HubRevision> resolveRequest(const QJsonObject &params, bool revisionRequired)
{
    const auto sourceText = stringParam(params, QStringLiteral("source"));
    if (!sourceText)
        return std::unexpected(sourceText.error());
    std::optional<QString> revision;
    if (revisionRequired) {
        const auto given = stringParam(params, QStringLiteral("revision"));
        if (!given)
            return std::unexpected(given.error());
        revision = given->trimmed();
    } else {
        const auto given = optionalStringParam(params, QStringLiteral("revision"));
        if (!given)
            return std::unexpected(given.error());
        revision = *given;
        if (revision)
            revision = revision->trimmed();
    }
    auto source = parseSource(*sourceText);
    if (!source)
        return std::unexpected(source.error());
    if (revision && revision->isEmpty())
        revision.reset();
    if (source->revision && revision && *source->revision != *revision)
        return std::unexpected(modelError("model.source.invalid",
            QStringLiteral("The address names the revision %1, but "
                           "%2 was entered.")
                .arg(source->revision->left(80), revision->left(80))));
    const QString wanted = revision ? *revision : source->revision.value_or(QStringLiteral("main"));
    return resolveHub(source->repository, wanted);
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
    result.insert(QStringLiteral("required_free_disk_bytes"), double(2 * revision->totalBytes));
    result.insert(QStringLiteral("files"), double(revision->files.size()));
    result.insert(QStringLiteral("resources"),
        QJsonObject { { QStringLiteral("weight_bytes"), double(facts->weightBytes) },
            { QStringLiteral("probe_memory_estimate_bytes"),
                double(probeEstimate(facts->weightBytes)) } });
    return result;
}

qint64 freeDiskBytes(const QString &path)
{
    // Lets tests stand in for a full disk.
    bool ok = false;
    const qint64 forced = qEnvironmentVariable("QV_ENGINE_FREE_DISK_BYTES").toLongLong(&ok);
    if (ok)
        return forced;
    QString existing = path;
    while (!QFileInfo::exists(existing) && existing != QStringLiteral("/"))
        existing = QFileInfo(existing).path();
    return QStorageInfo(existing).bytesAvailable();
}

QJsonObject progress(const QString &phase, qint64 done, qint64 total)
{
    return QJsonObject { { QStringLiteral("phase"), phase },
        { QStringLiteral("downloaded_bytes"), double(done) },
        { QStringLiteral("total_bytes"), double(total) } };
}

// True when the folder holds exactly the revision's files with their published sums.
bool matchesRevision(const QString &folder, const HubRevision &revision)
{
    auto entries = listFolder(folder, [] { return std::optional<OperationError>(); });
    if (!entries || entries->size() != revision.files.size())
        return false;
    const QList<HubFile> &expected = revision.files;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const FolderEntry &entry = (*entries)[i];
        if (entry.link || entry.path != expected[i].path || entry.size != expected[i].size
            || entry.sha256 != expected[i].sha256)
            return false;
    }
    const auto identity = readSourceIdentity(folder, *entries);
    return identity
        && jsonEquals(*identity, huggingFaceIdentity(revision.repository, revision.commit));
}

OperationResult modelFetch(OperationContext &context)
{
    const QJsonObject &params = context.params();
    if (params.value(QStringLiteral("modality")).toString() == QStringLiteral("image"))
        return std::unexpected(OperationError { QStringLiteral("operation.unsupported"),
            QStringLiteral("Document extraction is retired in this engine.") });
    const auto destination = pathParam(params, QStringLiteral("destination"));
    if (!destination)
        return std::unexpected(destination.error());
    auto revision = resolveRequest(params, true);
    if (!revision)
        return std::unexpected(revision.error());

    const QStringList parts = revision->repository.split(QLatin1Char('/'));
    const QString repoFolder
        = *destination + QLatin1Char('/') + parts[0] + QStringLiteral("--") + parts[1];
    const QString target = repoFolder + QLatin1Char('/') + revision->commit;
    const QJsonObject identity = huggingFaceIdentity(revision->repository, revision->commit);
    const qint64 total = revision->totalBytes;
    auto done = [&] {
        return QJsonObject { { QStringLiteral("cache_path"), target },
            { QStringLiteral("identity"), identity },
            { QStringLiteral("download_bytes"), double(total) },
            { QStringLiteral("files"), double(revision->files.size()) } };
    };
    context.sendEvent(QStringLiteral("model.download.progress"),
        progress(QStringLiteral("Downloading model files"), 0, total));
    if (QFileInfo(target).isDir() && matchesRevision(target, *revision)) {
        context.sendEvent(QStringLiteral("model.download.progress"),
            progress(QStringLiteral("Verifying model files"), total, total));
        return done();
    }
    const qint64 freeBytes = freeDiskBytes(*destination);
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
        return std::unexpected(OperationError { QStringLiteral("model.download.failed"),
            QStringLiteral("The model cache folder cannot be "
                           "written."),
            QJsonObject { { QStringLiteral("path"), repoFolder } } });
    }
    const QString temporary = staging->path();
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
    qint64 downloaded = 0;
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    QJsonArray markerFiles;
    for (const HubFile &file : revision->files) {
        const QString from = revision->folder + QLatin1Char('/') + file.path;
        const QString to = temporary + QLatin1Char('/') + file.path;
        struct stat info { };
        if (::lstat(QFile::encodeName(from).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            return failed(QStringLiteral("%1 is missing from the repository").arg(file.path));
        if (!QDir().mkpath(QFileInfo(to).path()))
            return failed(QStringLiteral("a folder could not be created"));
        QFile input(from);
        QFile output(to);
        if (!input.open(QIODevice::ReadOnly)
            || !output.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return failed(QStringLiteral("%1 could not be copied").arg(file.path));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 copied = 0;
        for (;;) {
            if (context.shouldStop())
                return std::unexpected(cancelledError());
            const qint64 got = input.read(buffer.data(), buffer.size());
            if (got < 0)
                return failed(QStringLiteral("%1 could not be read").arg(file.path));
            if (got == 0)
                break;
            if (output.write(buffer.constData(), got) != got)
                return failed(QStringLiteral("%1 could not be written").arg(file.path));
            hash.addData(QByteArrayView(buffer.constData(), got));
            copied += got;
            downloaded += got;
            if (throttle.ready())
                context.sendEvent(QStringLiteral("model.download.progress"),
                    progress(QStringLiteral("Downloading model files"), downloaded, total));
        }
        if (!output.flush() || ::fsync(output.handle()) != 0)
            return failed(QStringLiteral("%1 could not be written").arg(file.path));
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
    staging->release();
    return done();
}

// ---- Compatibility test --------------------------------------------------------------------

QString checkIdFor(const QString &requestId)
{
    const QUuid uuid = QUuid::fromString(requestId);
    if (!uuid.isNull() && requestId.size() == 36)
        return requestId.toUpper();
    return newUuid().toUpper();
}

OperationResult modelProbe(OperationContext &context)
{
    QElapsedTimer clock;
    clock.start();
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
    const qint64 deadlineMs = qint64(std::min(timeout, 86400.0) * 1000.0);
    const QString checkId = checkIdFor(context.requestId());
    // The test's private copy of the model is built in the staging area, never left beside
    // the records.
    auto staging = StagingFolder::create(destination);
    const QString checkFolder = staging ? staging->path() : QString();
    const QString recordPath = destination + QLatin1Char('/') + checkId + QStringLiteral(".json");

    auto timedOut = [&] {
        return OperationError { QStringLiteral("model.probe.timeout"),
            QStringLiteral("The compatibility test did not finish within its "
                           "time limit of %1 seconds.")
                .arg(timeout) };
    };
    const std::function<std::optional<OperationError>()> check
        = [&]() -> std::optional<OperationError> {
        if (context.shouldStop())
            return cancelledError();
        if (clock.elapsed() > deadlineMs)
            return timedOut();
        return std::nullopt;
    };
    QJsonObject record { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("check_id"), checkId }, { QStringLiteral("directory"), directory },
        { QStringLiteral("memory_limit_mib"), double(limitMib) },
        { QStringLiteral("timeout_seconds"), timeout },
        { QStringLiteral("started_at"), nowRfc3339() } };
    // Every ending leaves its record, and never the snapshot.
    auto finish = [&](const std::optional<OperationError> &error) {
        if (!checkFolder.isEmpty())
            removeTree(checkFolder);
        record.insert(QStringLiteral("elapsed_seconds"), double(clock.elapsed()) / 1000.0);
        record.insert(QStringLiteral("finished_at"), nowRfc3339());
        if (error) {
            record.insert(QStringLiteral("status"), QStringLiteral("failed"));
            record.insert(QStringLiteral("error"),
                QJsonObject { { QStringLiteral("code"), error->code },
                    { QStringLiteral("message"), error->message } });
        }
        if (!QDir().mkpath(destination) || !writeJsonAtomically(recordPath, record))
            logDiagnostic(QStringLiteral("the compatibility test record could not be written"));
    };
    auto fail = [&](const OperationError &error) {
        finish(error);
        return std::unexpected(error);
    };

    if (!staging)
        return fail(staging.error());
    auto inspection = inspectFolder(directory, check);
    if (!inspection)
        return fail(inspection.error());
    const QJsonObject identity = localIdentity(inspection->localSha);
    record.insert(QStringLiteral("local_identity"), identity);
    const qint64 estimate = probeEstimate(inspection->facts.weightBytes);
    const qint64 limitBytes = limitMib * kMiB;
    if (estimate > limitBytes) {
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
        if (auto stop = check())
            return fail(*stop);
        const QString from = directory + QLatin1Char('/') + entry.path;
        const QString to = snapshot + QLatin1Char('/') + entry.path;
        if (!QDir().mkpath(QFileInfo(to).path()))
            return fail(OperationError { QStringLiteral("model.probe.failed"),
                QStringLiteral("The test could not copy the model.") });
        QFile input(from);
        QFile output(to);
        if (!input.open(QIODevice::ReadOnly)
            || !output.open(QIODevice::WriteOnly | QIODevice::NewOnly))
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
    step.addData(QByteArrayView("synthetic text for the compatibility step"));
    qint64 tensorsRead = 0;
    for (const WeightsFile &weights : inspection->facts.weights) {
        const QString relative = QDir(directory).relativeFilePath(weights.path);
        QFile file(snapshot + QLatin1Char('/') + relative);
        if (!file.open(QIODevice::ReadOnly))
            return fail(OperationError { QStringLiteral("model.probe.failed"),
                QStringLiteral("The test could not load the weights.") });
        for (const Tensor &tensor : weights.tensors) {
            if (auto stop = check())
                return fail(*stop);
            if (!file.seek(weights.dataStart + tensor.begin))
                return fail(OperationError { QStringLiteral("model.probe.failed"),
                    QStringLiteral("The test could not load the weights.") });
            qint64 left = tensor.end - tensor.begin;
            while (left > 0) {
                const qint64 got = file.read(buffer.data(), std::min<qint64>(left, buffer.size()));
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
    const QString adapterPath = checkFolder + QStringLiteral("/adapter.bin");
    if (!writeFileAtomically(adapterPath, adapter))
        return fail(OperationError { QStringLiteral("model.probe.failed"),
            QStringLiteral("The test adapter could not be saved.") });
    QFile reload(adapterPath);
    if (!reload.open(QIODevice::ReadOnly) || reload.readAll() != adapter)
        return fail(OperationError { QStringLiteral("model.probe.failed"),
            QStringLiteral("The test adapter did not reload.") });

    // What the engine itself used is measured too; it must also stay within the limit.
    if (peakResidentBytes() > limitBytes) {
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
    if (auto stop = check())
        return fail(*stop);

    // The model must still be the one that was tested.
    auto again = listFolder(directory, check);
    if (!again)
        return fail(again.error());
    if (contentIdentity(*again) != inspection->localSha)
        return fail(OperationError { QStringLiteral("model.probe.changed"),
            QStringLiteral("The model files changed during the test.") });

    const double elapsed = double(clock.elapsed()) / 1000.0;
    QJsonObject result { { QStringLiteral("status"), QStringLiteral("runtime-tested") },
        { QStringLiteral("runtime_tested"), true }, { QStringLiteral("local_identity"), identity },
        { QStringLiteral("memory_limit_mib"), double(limitMib) },
        { QStringLiteral("peak_memory_bytes"), double(estimate) },
        { QStringLiteral("engine_peak_rss_bytes"), double(peakResidentBytes()) },
        { QStringLiteral("elapsed_seconds"), elapsed },
        { QStringLiteral("tensors_read"), double(tensorsRead) },
        { QStringLiteral("snapshot_disk_bytes"), double(inspection->folderBytes) },
        { QStringLiteral("check_path"), recordPath } };
    for (auto it = result.begin(); it != result.end(); ++it)
        record.insert(it.key(), it.value());
    finish(std::nullopt);
    return result;
}

} // namespace

QV_ENGINE_OPERATION("model.resolve", modelResolve);
QV_ENGINE_OPERATION("model.fetch", modelFetch);
QV_ENGINE_OPERATION("model.inspect", modelInspect);
QV_ENGINE_OPERATION("model.probe", modelProbe);

} // namespace qv
