/*
 * Decides whether a folder holds a text model the engine can use, and gives its content an
 * identity that later requests can compare. checkModel reads the configuration, tokenizer,
 * template and weights headers into ModelFacts, while listFolder hashes every regular file but the
 * source marker into a sorted list. contentIdentity and readSourceIdentity both work from that
 * list, so its order is part of the identity. inspectFolder runs both halves for a newly chosen
 * folder; checkModelFolder only lists again and compares with a known identity. Digests are kept
 * in a process-wide cache shared by both paths.
 */
#include "ModelFolder.h"

#include "ProjectFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStorageInfo>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace qv {

namespace {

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

// Covers the same members as operator==, so equal keys hash alike, as QHash requires.
size_t qHash(const DigestKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.path, key.size, key.mtimeNs, key.device, key.inode, key.ctimeNs);
}

DigestKey digestKey(const QString &path, const struct stat &info)
{
    // The path is made absolute so that a relative and an absolute spelling of one file share a
    // cache entry. Times are joined into nanoseconds: 2 s and 5 ns become 2000000005.
    return DigestKey { QFileInfo(path).absoluteFilePath(), qint64(info.st_size),
        qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, quint64(info.st_dev),
        quint64(info.st_ino), qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec };
}

// Content digests by file key: re-inspecting a large model is cheap.
QHash<DigestKey, QString> &digestCache()
{
    // Lives until the process ends. A changed file gets a new key, so its old digest is no longer
    // found and needs no explicit removal.
    static QHash<DigestKey, QString> cache;
    return cache;
}

const QSet<QString> &knownArchitectures()
{
    // Compared with model_type as a whole and with case, so "Llama" does not match.
    static const QSet<QString> names { QStringLiteral("llama"), QStringLiteral("mistral"),
        QStringLiteral("mixtral"), QStringLiteral("qwen2"), QStringLiteral("qwen2_moe"),
        QStringLiteral("qwen3"), QStringLiteral("qwen3_moe"), QStringLiteral("gemma"),
        QStringLiteral("gemma2"), QStringLiteral("gemma3_text"), QStringLiteral("phi"),
        QStringLiteral("phi3"), QStringLiteral("starcoder2"), QStringLiteral("cohere"),
        QStringLiteral("olmo2"), QStringLiteral("granite"), QStringLiteral("stablelm"),
        QStringLiteral("smollm3") };
    return names;
}

qint64 dtypeBytes(const QString &dtype)
{
    static const QHash<QString, qint64> sizes { { QStringLiteral("BOOL"), 1 },
        { QStringLiteral("U8"), 1 }, { QStringLiteral("I8"), 1 }, { QStringLiteral("F8_E4M3"), 1 },
        { QStringLiteral("F8_E5M2"), 1 }, { QStringLiteral("U16"), 2 },
        { QStringLiteral("I16"), 2 }, { QStringLiteral("F16"), 2 }, { QStringLiteral("BF16"), 2 },
        { QStringLiteral("U32"), 4 }, { QStringLiteral("I32"), 4 }, { QStringLiteral("F32"), 4 },
        { QStringLiteral("U64"), 8 }, { QStringLiteral("I64"), 8 }, { QStringLiteral("F64"), 8 } };
    // 0 marks an unknown type; readSafetensors refuses the file on it rather than guess a width.
    return sizes.value(dtype, 0);
}

// Reads and checks a safetensors header: 8-byte little-endian length, a JSON object of tensors
// whose data ranges fit the file and match their shapes.
Expected<WeightsFile> readSafetensors(const QString &path, const QString &relative)
{
    // Every failure below shares one error code and message; only the reason in parentheses
    // differs.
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
    // The last byte is the most significant, so it goes in first. Bytes 10 01 00 00 00 00 00 00
    // (hex) give 0x0110, which is 272.
    for (int i = 7; i >= 0; --i)
        headerLength = (headerLength << 8) | quint8(lengthBytes[i]);
    // The cap is tested while the length is still unsigned, so a huge value is refused before the
    // cast to qint64 could make it negative. The cap also bounds the memory for the read below.
    // fileSize - 8 is what remains after the length field.
    if (headerLength == 0 || headerLength > quint64(kMaxSafetensorsHeaderBytes)
        || qint64(headerLength) > fileSize - 8)
        return invalid(QStringLiteral("bad header length"));
    QJsonParseError error {};
    const QJsonDocument header = QJsonDocument::fromJson(file.read(qint64(headerLength)), &error);
    if (error.error != QJsonParseError::NoError || !header.isObject())
        return invalid(QStringLiteral("unreadable header"));
    // Tensor offsets count from the end of the header, not from the start of the file. A header of
    // 272 bytes puts the data at byte 280.
    WeightsFile weights { path, 8 + qint64(headerLength), {} };
    const qint64 dataSize = fileSize - weights.dataStart;
    const QJsonObject object = header.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // This reserved key holds free-form strings and has no dtype or offsets, so the tensor
        // checks would refuse it.
        if (it.key() == QStringLiteral("__metadata__"))
            continue;
        const QJsonObject tensor = it.value().toObject();
        const QString dtype = tensor.value(QStringLiteral("dtype")).toString();
        const QJsonArray shape = tensor.value(QStringLiteral("shape")).toArray();
        const QJsonArray offsets = tensor.value(QStringLiteral("data_offsets")).toArray();
        if (dtypeBytes(dtype) == 0 || offsets.size() != 2)
            return invalid(QStringLiteral("tensor %1").arg(it.key().left(80)));
        // Starts at 1 so that an empty shape counts as a scalar with one element. A double keeps
        // absurd dimensions from overflowing an integer; they simply fail the size comparison
        // below.
        double elements = 1;
        for (const QJsonValue &dimension : shape) {
            if (!dimension.isDouble() || dimension.toDouble() < 0)
                return invalid(QStringLiteral("tensor %1").arg(it.key().left(80)));
            elements *= dimension.toDouble();
        }
        // A missing or non-numeric offset becomes -1 and fails the range check.
        const double begin = offsets.at(0).toDouble(-1);
        const double end = offsets.at(1).toDouble(-1);
        // The range must lie inside the data and be exactly as long as the shape needs. F16 with
        // shape [2, 3] takes 6 * 2 = 12 bytes, so offsets [0, 12] pass and [0, 10] are refused. A
        // dimension of 0 is valid when begin equals end.
        if (begin < 0 || end < begin || end > double(dataSize)
            || end - begin != elements * double(dtypeBytes(dtype)))
            return invalid(
                QStringLiteral("tensor %1 does not fit the file").arg(it.key().left(80)));
        weights.tensors.append(Tensor { it.key(), dtype, qint64(begin), qint64(end) });
    }
    // Catches a header that is an empty object or holds nothing but metadata.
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
    // Only the front of the card is read, so front matter that runs past the cap is searched as
    // far as it was read.
    const QList<QByteArray> lines = card.read(kMaxModelCardBytes).split('\n');
    // Front matter counts only when it opens on the very first line. Trimming also removes the
    // carriage return of Windows line ends.
    if (lines.isEmpty() || lines.first().trimmed() != "---")
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        // The closing marker ends the search, so a "license:" line in the card's body is not
        // picked up.
        if (line == "---")
            break;
        if (line.startsWith("license:")) {
            // 8 is the length of "license:".
            QString value = QString::fromUtf8(line.mid(8)).trimmed();
            // Drops the surrounding quotes: "mit" in quotes becomes mit.
            if (value.size() >= 2
                && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
                value = value.mid(1, value.size() - 2);
            // A key with nothing after it does not end the search; the following lines are still
            // looked at.
            if (!value.isEmpty())
                return value;
        }
    }
    return std::nullopt;
}

// The size is checked before the file is parsed, so an oversized configuration is refused without
// being loaded. A missing file has its own error code, since the folder is then probably not a
// complete model; too large and unreadable share the other code.
Expected<QJsonObject> readConfig(const QString &folder)
{
    const QString path = folder + QStringLiteral("/config.json");
    if (!QFileInfo(path).isFile())
        return std::unexpected(folderError("model.config.missing",
            QStringLiteral("The model has no config.json. Choose a "
                           "complete MLX text model."),
            path));
    if (QFileInfo(path).size() > kMaxModelConfigBytes)
        return std::unexpected(folderError(
            "model.config.invalid", QStringLiteral("The model's config.json is too large."), path));
    auto config = readJsonObjectFile(path);
    if (!config)
        return std::unexpected(folderError("model.config.invalid",
            QStringLiteral("The model's config.json cannot be read."), path));
    return config;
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
        // Members that are missing, null or objects are left out, and so are strings above 200
        // characters and arrays above 16 items. Leaving one out is not an error, so readers of the
        // summary cannot count on any member being there.
        if (value.isDouble() || value.isBool()
            || (value.isString() && value.toString().size() <= 200))
            summary.insert(name, value);
        else if (value.isArray() && value.toArray().size() <= 16)
            summary.insert(name, value);
    }
    return summary;
}

} // namespace

OperationError modelError(const char *code, const QString &message, QJsonValue details)
{
    return OperationError { QString::fromLatin1(code), message, details };
}

OperationError folderError(const char *code, const QString &message, const QString &path)
{
    // The path travels in the details as well, so a caller can use it without parsing the message.
    return modelError(code, message, QJsonObject { { QStringLiteral("path"), path } });
}

// Lists the files and links below the root, sorted by relative path, each with a SHA-256. It fails
// as a whole on the first entry it cannot accept, so a returned list is never partial. `check` is
// asked between files and between blocks, and its error is returned as is.
Expected<QList<FolderEntry>> listFolder(
    const QString &root, const std::function<std::optional<OperationError>()> &check)
{
    // Link targets are compared as canonical paths, so the root must be canonical too; otherwise a
    // root reached through a link would make its own inner links look foreign.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty() || !QFileInfo(canonicalRoot).isDir())
        return std::unexpected(folderError(
            "model.folder.missing", QStringLiteral("The model folder does not exist."), root));
    QList<FolderEntry> entries;
    // Hidden and system entries are included so that dot files count towards the identity, and
    // sockets, devices and dangling links are seen and refused below. Links to directories are not
    // followed, which also rules out endless cycles.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        struct stat info { };
        // lstat describes the link itself; stat would report its target and the link branch below
        // would never run.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return std::unexpected(folderError("model.folder.unreadable",
                QStringLiteral("The model folder cannot be read."), path));
        // Directories are walked but not listed, so adding an empty one does not change the
        // identity.
        if (S_ISDIR(info.st_mode))
            continue;
        if (S_ISLNK(info.st_mode)) {
            const QString target = QFileInfo(path).canonicalFilePath();
            // An empty target means the link is dangling. The slash matters: with the root /m/a, a
            // plain prefix test would also accept /m/ab/x.
            if (target.isEmpty() || !(target.startsWith(canonicalRoot + QLatin1Char('/')))) {
                return std::unexpected(folderError("model.folder.link_outside",
                    QStringLiteral("The model folder links to %1 "
                                   "outside itself. Copy the files "
                                   "into the folder instead.")
                        .arg(relative),
                    path));
            }
            const QString targetText = QDir(canonicalRoot).relativeFilePath(target);
            // A link is identified by where it leads, not by content; files inside the folder are
            // hashed under their own paths. The target is written relative to the root, so moving
            // the whole folder keeps the digest. Size 0 keeps the linked bytes from being counted
            // twice in folderBytes.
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
        // The marker describes this listing, so listing it would require it to contain its own
        // digest. It also lets a folder have the same content identity with and without a marker.
        if (relative == kModelSourceMarker)
            continue;
        // Asked for cached files too, so a folder with many small files can still be stopped.
        if (auto stop = check())
            return std::unexpected(*stop);
        // The key comes from the lstat made before reading. If the file is written during hashing,
        // its change time moves, and the digest stored below sits under a key the changed file no
        // longer matches.
        const DigestKey key = digestKey(path, info);
        QString digest = digestCache().value(key);
        // A default-constructed string means no cache entry; a real digest has 64 hex digits.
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
                // Asked after each block, so cancelling does not wait for a weights file of many
                // gigabytes.
                if (auto stop = check())
                    return std::unexpected(*stop);
            }
            digest = QString::fromLatin1(hash.result().toHex());
            // Reached only after the whole file was read; a stop or read error leaves no partial
            // digest behind.
            digestCache().insert(key, digest);
        }
        entries.append(FolderEntry { relative, qint64(info.st_size), digest, false });
    }
    // Directory order differs between file systems and copies. Sorting makes equal content give an
    // equal identity, and readSourceIdentity compares entries by position.
    std::sort(entries.begin(), entries.end(),
        [](const FolderEntry &a, const FolderEntry &b) { return a.path < b.path; });
    return entries;
}

QString contentIdentity(const QList<FolderEntry> &entries)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const FolderEntry &entry : entries) {
        // One line per entry: path, NUL, size or "link", NUL, digest, line feed. A path cannot
        // contain NUL, so fields cannot run into each other, and the word "link" keeps a link
        // distinct from a file with the same digest. Changing this format changes every local
        // identity, and checkModelFolder would then reject models chosen earlier.
        const QByteArray line = entry.path.toUtf8() + '\0'
            + (entry.link ? QByteArray("link") : QByteArray::number(entry.size)) + '\0'
            + entry.sha256.toLatin1() + '\n';
        hash.addData(line);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Returns the error of the first check that fails, so the order decides which message the user
// sees. Of the weights only the headers are read, which keeps this quick even for large models.
// Facts are returned only for a model that passed everything, and describe relies on that.
Expected<ModelFacts> checkModel(const QString &folder)
{
    auto config = readConfig(folder);
    if (!config)
        return std::unexpected(config.error());
    ModelFacts facts;
    facts.config = *config;
    // The key's presence is enough, whatever its value: it maps model classes to code shipped with
    // the model.
    if (config->contains(QStringLiteral("auto_map")))
        return std::unexpected(modelError("model.remote_code.required",
            QStringLiteral("This model requires custom executable "
                           "code, which the engine never runs.")));
    // Tested ahead of the architecture list, so a type such as qwen2_vl gets the message about
    // images and audio instead of the one about an unknown architecture.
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
    // Two spellings are in use; the second is read only when the first is missing or empty.
    QJsonObject quantization = config->value(QStringLiteral("quantization")).toObject();
    if (quantization.isEmpty())
        quantization = config->value(QStringLiteral("quantization_config")).toObject();
    if (!quantization.isEmpty()) {
        // With a quantization object present, missing bits are refused just like 3 or 6. Without
        // one, facts.bits stays empty, which means unquantized weights.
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
    // Zero or a negative value counts as not stated, and describe then omits the context
    // capability.
    if (context && *context > 0)
        facts.maxContext = context;

    // Either file is enough; the list keeps this order.
    for (const QString &name :
        { QStringLiteral("tokenizer.json"), QStringLiteral("tokenizer_config.json") }) {
        if (QFileInfo(folder + QLatin1Char('/') + name).isFile())
            facts.tokenizerFiles.append(name);
    }
    if (facts.tokenizerFiles.isEmpty())
        return std::unexpected(modelError(
            "model.tokenizer.missing", QStringLiteral("The model folder has no tokenizer.")));
    // The first source found wins: the .jinja file, then the .json file, then the tokenizer
    // configuration. For the two separate files existence is enough; their content is not read
    // here.
    if (QFileInfo(folder + QStringLiteral("/chat_template.jinja")).isFile()) {
        facts.templateSource = QStringLiteral("chat_template.jinja");
    } else if (QFileInfo(folder + QStringLiteral("/chat_template.json")).isFile()) {
        facts.templateSource = QStringLiteral("chat_template.json");
    } else if (facts.tokenizerFiles.contains(QStringLiteral("tokenizer_config.json"))) {
        auto tokenizerConfig
            = readJsonObjectFile(folder + QStringLiteral("/tokenizer_config.json"));
        // An unreadable tokenizer configuration counts as having no template, so the failure
        // surfaces as a missing template below.
        const QJsonValue chatTemplate = tokenizerConfig
            ? tokenizerConfig->value(QStringLiteral("chat_template"))
            : QJsonValue();
        // The template may be one string or a list of named templates; empty ones do not count.
        if ((chatTemplate.isString() && !chatTemplate.toString().isEmpty())
            || (chatTemplate.isArray() && !chatTemplate.toArray().isEmpty()))
            facts.templateSource = QStringLiteral("tokenizer_config.json");
    }
    if (facts.templateSource.isEmpty())
        return std::unexpected(modelError(
            "model.template.missing", QStringLiteral("The model folder has no chat template.")));

    // Looks only at the top level of the folder, in name order, so facts.weights has the same
    // order each time.
    const QStringList weightNames = QDir(folder).entryList(
        { QStringLiteral("*.safetensors") }, QDir::Files | QDir::Hidden, QDir::Name);
    if (weightNames.isEmpty())
        return std::unexpected(modelError("model.weights.missing",
            QStringLiteral("The model folder has no .safetensors "
                           "weights.")));
    // One damaged file refuses the model, even if the index does not name it.
    for (const QString &name : weightNames) {
        auto weights = readSafetensors(folder + QLatin1Char('/') + name, name);
        if (!weights)
            return std::unexpected(weights.error());
        // Counts the file's full size, header included.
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
        // Maps tensor names to shard file names, so the same shard comes up many times.
        const QJsonObject map = indexObject->value(QStringLiteral("weight_map")).toObject();
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QString shard = it.value().toString();
            // The names come from the folder listing above, so a shard given with a subfolder does
            // not match. Having the file is all that is asked; the tensor is not looked up in it.
            if (!weightNames.contains(shard))
                return std::unexpected(folderError("model.weights.invalid",
                    QStringLiteral("The weights shard %1 is missing.").arg(shard.left(120)),
                    index));
        }
    }
    // Optional: a model without a card or licence still passes.
    facts.license = cardLicense(folder);
    return facts;
}

// Weights plus a fifth, rounded up, plus a fixed 512 MiB. Weights of 1000 MiB give 1200 + 512 =
// 1712 MiB.
qint64 probeEstimate(qint64 weightBytes)
{
    return qint64(std::ceil(1.2 * double(weightBytes))) + 512 * kMiB;
}

// The template's presence and the absence of remote code are written as constants, because
// checkModel returns no facts for a model that fails either test. If those checks are relaxed,
// these values must come from the facts. Optional facts are left out rather than written as null.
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

// Returns the marker's identity only when its file list matches the folder exactly. Every failure
// gives nullopt, not an error: the folder is then merely one without a known source, and
// inspectFolder still succeeds.
std::optional<QJsonObject> readSourceIdentity(
    const QString &folder, const QList<FolderEntry> &entries)
{
    const QString path = folder + QLatin1Char('/') + kModelSourceMarker;
    // isFile follows links, so a linked marker has to be ruled out separately.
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
    // Equal counts make the loop below a full comparison: an added or removed file already fails
    // here.
    if (files.size() != entries.size())
        return std::nullopt;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QJsonObject file = files.at(i).toObject();
        // Entries are compared by position, so the marker must list its files in listFolder's
        // order. Any link in the folder rules out a match. A missing size reads as -1, which no
        // entry has.
        if (entries[i].link || file.value(QStringLiteral("path")).toString() != entries[i].path
            || file.value(QStringLiteral("sha256")).toString() != entries[i].sha256
            || file.value(QStringLiteral("size")).toDouble(-1) != double(entries[i].size))
            return std::nullopt;
    }
    return identity.toObject();
}

// Gathers facts, listing, identities and total size for a folder. The first error ends it, and
// `check` can stop it during hashing.
Expected<ModelFolderInspection> inspectFolder(
    const QString &folder, const std::function<std::optional<OperationError>()> &check)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return std::unexpected(folderError(
            "model.folder.missing", QStringLiteral("The model folder does not exist."), folder));
    ModelFolderInspection inspection;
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
    // Links add nothing, as their size is 0.
    for (const FolderEntry &entry : inspection.entries)
        inspection.folderBytes += entry.size;
    inspection.sourceIdentity = readSourceIdentity(folder, inspection.entries);
    return inspection;
}

// Confirms that a folder still holds the model described by `identity`. It does not repeat
// checkModel, since an unchanged identity means unchanged files.
Expected<void> checkModelFolder(
    const QString &folder, const QJsonObject &identity, const StopCheck &check)
{
    if (!QFileInfo(folder).isDir())
        return std::unexpected(OperationError { QStringLiteral("model.cache_unavailable"),
            QStringLiteral("The model folder is not available.") });
    // Hashing is cheap after the first time: digests are kept while the files are unchanged.
    auto entries = listFolder(folder, check);
    if (!entries)
        return std::unexpected(entries.error());
    bool holds = false;
    // A local identity is compared by content digest. Any other kind must equal the identity in
    // the marker, which in turn must match the files, so editing a file breaks the match either
    // way.
    if (identity.value(QStringLiteral("kind")).toString() == QLatin1String("local"))
        holds = identity.value(QStringLiteral("content_sha256")).toString()
            == contentIdentity(*entries);
    else if (const std::optional<QJsonObject> source = readSourceIdentity(folder, *entries))
        holds = jsonEquals(*source, identity);
    if (!holds)
        return std::unexpected(OperationError { QStringLiteral("model.identity.mismatch"),
            QStringLiteral("The model folder holds another model, or its files changed after "
                           "the model was chosen. Choose the model again.") });
    return {};
}

std::function<std::optional<OperationError>()> stopCheck(OperationContext &context)
{
    // Holds the context by reference, so the returned function must not outlive it.
    return [&context]() -> std::optional<OperationError> {
        if (context.shouldStop())
            return cancelledError();
        return std::nullopt;
    };
}

qint64 freeDiskBytes(const QString &path)
{
    // Lets tests stand in for a full disk.
    bool ok = false;
    // `ok` stays false when the variable is unset or not a number, and the real disk is asked.
    const qint64 forced = qEnvironmentVariable("QV_ENGINE_FREE_DISK_BYTES").toLongLong(&ok);
    if (ok)
        return forced;
    QString existing = path;
    // The path may name a folder yet to be created, so the nearest existing ancestor stands for
    // it. If only /a exists, /a/b/c is measured at /a.
    while (!QFileInfo::exists(existing) && existing != QStringLiteral("/"))
        existing = QFileInfo(existing).path();
    return QStorageInfo(existing).bytesAvailable();
}

} // namespace qv
