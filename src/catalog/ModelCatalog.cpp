#include "catalog/ModelCatalog.h"

#include "catalog/CatalogText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QVariant>

#include <sodium.h>

#include <cmath>

namespace parvel {

namespace {

const QString kRuntimeContract = QStringLiteral("mlx-text-v1");
constexpr qsizetype kMaximumModels = 100;
constexpr qsizetype kMaximumTextCharacters = 400;
constexpr qsizetype kMaximumLicenseCharacters = 120;

std::unexpected<ModelCatalogDecodingError> decodingError(const QString &detail)
{
    return std::unexpected(ModelCatalogDecodingError { detail });
}

// Strict member readers: a missing required member or one of another JSON type fails the record;
// an optional member that is missing or null is absent.
std::expected<QString, ModelCatalogDecodingError> requiredString(const QJsonObject &object,
                                                                 const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return decodingError(u"missing member \"" % key % u'"');
    if (!value.isString())
        return decodingError(u"member \"" % key % u"\" is not a string");
    return value.toString();
}

std::expected<qint64, ModelCatalogDecodingError> integerValue(const QJsonValue &value,
                                                              const QString &key)
{
    if (!value.isDouble())
        return decodingError(u"member \"" % key % u"\" is not a number");
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    // A number written with a fraction or exponent still counts when it is integral and fits.
    const double number = value.toDouble();
    if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0
        && number < 9223372036854775808.0)
        return static_cast<qint64>(number);
    return decodingError(u"member \"" % key % u"\" is not a 64-bit integer");
}

std::expected<qint64, ModelCatalogDecodingError> requiredInteger(const QJsonObject &object,
                                                                 const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return decodingError(u"missing member \"" % key % u'"');
    return integerValue(value, key);
}

std::expected<std::optional<QString>, ModelCatalogDecodingError>
optionalString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return decodingError(u"member \"" % key % u"\" is not a string");
    return std::optional<QString>(value.toString());
}

std::expected<std::optional<qint64>, ModelCatalogDecodingError>
optionalInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<qint64>();
    auto number = integerValue(value, key);
    if (!number)
        return std::unexpected(number.error());
    return std::optional<qint64>(*number);
}

std::expected<QJsonObject, ModelCatalogDecodingError> parseObject(const QByteArray &bytes,
                                                                  const QString &what)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return decodingError(what % u": " % parseError.errorString());
    if (!document.isObject())
        return decodingError(what % u" is not a JSON object");
    return document.object();
}

bool optionalTextEqual(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || catalogtext::canonicallyEqual(*a, *b);
}

// Display texts must be present, short and free of invisible or control characters.
bool isAcceptableText(const QString &text, qsizetype limit)
{
    if (text.isEmpty())
        return false;
    if (catalogtext::graphemeCount(text, limit) > limit)
        return false;
    return !catalogtext::hasControlOrFormatCharacter(text);
}

bool entryIsValid(const ModelCatalogEntry &entry, bool refusesMetadataEvidence)
{
    const QString &repository = entry.repository;
    if (!ModelCatalog::matches(
            repository,
            QStringLiteral(
                "^[A-Za-z0-9][A-Za-z0-9._-]{0,95}/[A-Za-z0-9][A-Za-z0-9._-]{0,95}$")))
        return false;
    if (repository.contains(u"..") || repository.contains(u"--"))
        return false;
    for (const QStringView part : QStringView(repository).split(u'/')) {
        if (part.endsWith(u'.'))
            return false;
    }
    if (!ModelCatalog::matches(entry.revision, QStringLiteral("^[a-f0-9]{40}$")))
        return false;
    for (const QString *text : { &entry.title, &entry.summary, &entry.architecture,
                                 &entry.weights }) {
        if (!isAcceptableText(*text, kMaximumTextCharacters))
            return false;
    }
    if (entry.license
        && (entry.license->isEmpty()
            || catalogtext::graphemeCount(*entry.license, kMaximumLicenseCharacters)
                > kMaximumLicenseCharacters))
        return false;
    if (entry.downloadBytes && *entry.downloadBytes < 1)
        return false;
    const bool knownEvidence = entry.evidence == u"reference" || entry.evidence == u"technical"
        || entry.evidence == u"metadata";
    if (!knownEvidence)
        return false;
    if (refusesMetadataEvidence && entry.evidence == u"metadata")
        return false;
    return true;
}

void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    Q_UNUSED(ready);
}

} // namespace

QJsonObject ModelCatalogEntry::toJson() const
{
    QJsonObject object {
        { QStringLiteral("repository"), repository },
        { QStringLiteral("revision"), revision },
        { QStringLiteral("title"), title },
        { QStringLiteral("summary"), summary },
        { QStringLiteral("architecture"), architecture },
        { QStringLiteral("weights"), weights },
        { QStringLiteral("evidence"), evidence },
    };
    if (downloadBytes)
        object.insert(QStringLiteral("downloadBytes"), *downloadBytes);
    if (license)
        object.insert(QStringLiteral("license"), *license);
    return object;
}

std::expected<ModelCatalogEntry, ModelCatalogDecodingError>
ModelCatalogEntry::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return decodingError(QStringLiteral("model entry is not an object"));
    const QJsonObject object = value.toObject();
    ModelCatalogEntry entry;
    const std::pair<QString *, QString> texts[] = {
        { &entry.repository, QStringLiteral("repository") },
        { &entry.revision, QStringLiteral("revision") },
        { &entry.title, QStringLiteral("title") },
        { &entry.summary, QStringLiteral("summary") },
        { &entry.architecture, QStringLiteral("architecture") },
        { &entry.weights, QStringLiteral("weights") },
        { &entry.evidence, QStringLiteral("evidence") },
    };
    for (const auto &[field, key] : texts) {
        auto text = requiredString(object, key);
        if (!text)
            return std::unexpected(text.error());
        *field = *text;
    }
    auto bytes = optionalInteger(object, QStringLiteral("downloadBytes"));
    if (!bytes)
        return std::unexpected(bytes.error());
    entry.downloadBytes = *bytes;
    auto license = optionalString(object, QStringLiteral("license"));
    if (!license)
        return std::unexpected(license.error());
    entry.license = *license;
    return entry;
}

bool operator==(const ModelCatalogEntry &a, const ModelCatalogEntry &b)
{
    using catalogtext::canonicallyEqual;
    return canonicallyEqual(a.repository, b.repository)
        && canonicallyEqual(a.revision, b.revision) && canonicallyEqual(a.title, b.title)
        && canonicallyEqual(a.summary, b.summary)
        && canonicallyEqual(a.architecture, b.architecture)
        && canonicallyEqual(a.weights, b.weights) && a.downloadBytes == b.downloadBytes
        && optionalTextEqual(a.license, b.license) && canonicallyEqual(a.evidence, b.evidence);
}

QJsonObject ModelCatalog::toJson() const
{
    QJsonArray entries;
    for (const ModelCatalogEntry &entry : models)
        entries.append(entry.toJson());
    return QJsonObject {
        { QStringLiteral("schema"), schema },
        { QStringLiteral("appVersion"), appVersion },
        { QStringLiteral("appBuild"), appBuild },
        { QStringLiteral("generation"), generation },
        { QStringLiteral("runtimeContract"), runtimeContract },
        { QStringLiteral("models"), entries },
    };
}

QByteArray ModelCatalog::toJsonBytes() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::expected<ModelCatalog, ModelCatalogDecodingError> ModelCatalog::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return decodingError(QStringLiteral("model list is not an object"));
    const QJsonObject object = value.toObject();
    ModelCatalog catalog;
    auto schemaValue = requiredInteger(object, QStringLiteral("schema"));
    if (!schemaValue)
        return std::unexpected(schemaValue.error());
    catalog.schema = *schemaValue;
    auto version = requiredString(object, QStringLiteral("appVersion"));
    if (!version)
        return std::unexpected(version.error());
    catalog.appVersion = *version;
    auto build = requiredString(object, QStringLiteral("appBuild"));
    if (!build)
        return std::unexpected(build.error());
    catalog.appBuild = *build;
    auto generationValue = requiredInteger(object, QStringLiteral("generation"));
    if (!generationValue)
        return std::unexpected(generationValue.error());
    catalog.generation = *generationValue;
    auto contract = requiredString(object, QStringLiteral("runtimeContract"));
    if (!contract)
        return std::unexpected(contract.error());
    catalog.runtimeContract = *contract;
    const QJsonValue entries = object.value(QStringLiteral("models"));
    if (entries.isUndefined())
        return decodingError(QStringLiteral("missing member \"models\""));
    if (!entries.isArray())
        return decodingError(QStringLiteral("member \"models\" is not an array"));
    const QJsonArray array = entries.toArray();
    catalog.models.reserve(array.size());
    for (const QJsonValue &element : array) {
        auto entry = ModelCatalogEntry::fromJson(element);
        if (!entry)
            return std::unexpected(entry.error());
        catalog.models.append(*entry);
    }
    return catalog;
}

std::expected<ModelCatalog, ModelCatalogDecodingError> ModelCatalog::decode(const QByteArray &bytes)
{
    auto object = parseObject(bytes, QStringLiteral("model list"));
    if (!object)
        return std::unexpected(object.error());
    return fromJson(*object);
}

std::expected<ModelCatalog, ModelCatalogError> ModelCatalog::validated(const QString &version,
                                                                       const QString &build) const
{
    using catalogtext::canonicallyEqual;
    const auto incompatible = std::unexpected(ModelCatalogError::incompatible);
    if (schema != 1)
        return incompatible;
    if (!canonicallyEqual(appVersion, version))
        return incompatible;
    if (!canonicallyEqual(appBuild, build))
        return incompatible;
    if (!canonicallyEqual(runtimeContract, kRuntimeContract))
        return incompatible;
    if (generation < 1)
        return incompatible;
    if (models.isEmpty() || models.size() > kMaximumModels)
        return incompatible;
    QSet<QString> repositories;
    for (const ModelCatalogEntry &entry : models) {
        const QString key = catalogtext::canonicalForm(entry.repository);
        if (repositories.contains(key))
            return incompatible;
        repositories.insert(key);
    }

    // The first release refuses suggestions backed only by a metadata review.
    const bool refusesMetadataEvidence = appVersion == u"0.1.0" && appBuild == u"1";
    for (const ModelCatalogEntry &entry : models) {
        if (!entryIsValid(entry, refusesMetadataEvidence))
            return std::unexpected(ModelCatalogError::invalid);
    }
    return *this;
}

bool ModelCatalog::matches(const QString &value, const QString &pattern)
{
    return catalogtext::fullMatch(value, pattern);
}

bool operator==(const ModelCatalog &a, const ModelCatalog &b)
{
    using catalogtext::canonicallyEqual;
    return a.schema == b.schema && canonicallyEqual(a.appVersion, b.appVersion)
        && canonicallyEqual(a.appBuild, b.appBuild) && a.generation == b.generation
        && canonicallyEqual(a.runtimeContract, b.runtimeContract) && a.models == b.models;
}

QJsonObject SignedModelCatalog::toJson() const
{
    return QJsonObject {
        { QStringLiteral("payload"), payload },
        { QStringLiteral("signature"), signature },
    };
}

std::expected<SignedModelCatalog, ModelCatalogDecodingError>
SignedModelCatalog::decode(const QByteArray &bytes)
{
    auto object = parseObject(bytes, QStringLiteral("model list envelope"));
    if (!object)
        return std::unexpected(object.error());
    SignedModelCatalog envelope;
    auto payloadText = requiredString(*object, QStringLiteral("payload"));
    if (!payloadText)
        return std::unexpected(payloadText.error());
    envelope.payload = *payloadText;
    auto signatureText = requiredString(*object, QStringLiteral("signature"));
    if (!signatureText)
        return std::unexpected(signatureText.error());
    envelope.signature = *signatureText;
    return envelope;
}

std::expected<ModelCatalog, ModelCatalogFailure>
SignedModelCatalog::verify(const QByteArray &envelopeBytes, const QByteArray &publicKey,
                           const QString &version, const QString &build)
{
    const auto fail = [](auto error) { return std::unexpected(ModelCatalogFailure(error)); };
    if (envelopeBytes.size() > maximumEnvelopeBytes)
        return fail(ModelCatalogError::tooLarge);
    auto envelope = decode(envelopeBytes);
    if (!envelope)
        return fail(envelope.error());

    const std::optional<QByteArray> payloadBytes = decodeStrictBase64(envelope->payload.toUtf8());
    if (!payloadBytes || payloadBytes->size() > maximumPayloadBytes)
        return fail(ModelCatalogError::signature);
    const std::optional<QByteArray> signatureBytes
        = decodeStrictBase64(envelope->signature.toUtf8());
    if (!signatureBytes || signatureBytes->size() != crypto_sign_BYTES)
        return fail(ModelCatalogError::signature);
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return fail(ModelCatalogError::signature);

    ensureSodium();
    if (crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char *>(signatureBytes->constData()),
            reinterpret_cast<const unsigned char *>(payloadBytes->constData()),
            static_cast<unsigned long long>(payloadBytes->size()),
            reinterpret_cast<const unsigned char *>(publicKey.constData()))
        != 0)
        return fail(ModelCatalogError::signature);

    auto catalog = ModelCatalog::decode(*payloadBytes);
    if (!catalog)
        return fail(catalog.error());
    auto valid = catalog->validated(version, build);
    if (!valid)
        return fail(valid.error());
    return *valid;
}

std::optional<QByteArray> decodeStrictBase64(const QByteArray &text)
{
    QByteArray bytes(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    size_t length = 0;
    // No ignored characters and no end pointer: anything outside the alphabet, a missing
    // padding or trailing garbage fails the whole text.
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(bytes.data()),
                          static_cast<size_t>(bytes.size()), text.constData(),
                          static_cast<size_t>(text.size()), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::nullopt;
    bytes.resize(static_cast<qsizetype>(length));
    return bytes;
}

} // namespace parvel
