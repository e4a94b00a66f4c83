/*
 * Turns a downloaded envelope into a model list that may be used, or into the reason for refusing
 * it. SignedModelCatalog::verify drives the path: it limits the size, decodes the envelope and its
 * base64 texts, checks the signature over the payload bytes, and only then parses those bytes as a
 * ModelCatalog and calls validated. That order matters, because no list content is interpreted
 * before its signature holds. List-level rules are checked before those of single entries, and
 * comparisons of texts treat canonically equivalent Unicode spellings as equal.
 */
#include "catalog/ModelCatalog.h"

#include <algorithm>

#include "catalog/CatalogText.h"
#include "model/JSONValue.h"
#include "model/JsonCodec.h"

#include <QSet>
#include <sodium.h>

namespace parvel {

namespace {

const QString kRuntimeContract = QStringLiteral("mlx-text-v1");
constexpr qsizetype kMaximumModels = 100;
constexpr qsizetype kMaximumTextCharacters = 400;
constexpr qsizetype kMaximumLicenseCharacters = 120;

// Two absent texts are equal, but an absent text differs from an empty one.
bool optionalTextEqual(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || canonicallyEquivalent(*a, *b);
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

// Applies the content rules to one entry and stops at the first that fails; validated reports any
// such failure as `invalid`, without saying which rule it was.
bool entryIsValid(const ModelCatalogEntry &entry, bool refusesMetadataEvidence)
{
    const QString &repository = entry.repository;
    // Owner and name are each 1 to 96 ASCII characters and start with a letter or digit. The
    // pattern allows exactly one slash, so the split below always yields two parts.
    if (!ModelCatalog::matches(repository,
            QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,95}/[A-Za-z0-9][A-Za-z0-9._-]{0,95}$")))
        return false;
    // The pattern alone would let these through: "a/b..c" and "a/b--c" both match it and are
    // refused here, as is "a/b." by the loop that follows.
    if (repository.contains(u"..") || repository.contains(u"--"))
        return false;
    for (const QStringView part : QStringView(repository).split(u'/')) {
        if (part.endsWith(u'.'))
            return false;
    }
    // Exactly 40 lowercase hexadecimal digits are required, so a branch name such as "main" or a
    // shortened hash is refused.
    if (!ModelCatalog::matches(entry.revision, QStringLiteral("^[a-f0-9]{40}$")))
        return false;
    for (const QString *text :
        { &entry.title, &entry.summary, &entry.architecture, &entry.weights }) {
        if (!isAcceptableText(*text, kMaximumTextCharacters))
            return false;
    }
    // A license may be absent, but one that is given must hold between 1 and 120 grapheme
    // clusters.
    if (entry.license
        && (entry.license->isEmpty()
            || catalogtext::graphemeCount(*entry.license, kMaximumLicenseCharacters)
                > kMaximumLicenseCharacters))
        return false;
    // An unknown size is left out of the entry; zero does not stand for it and is refused like a
    // negative number.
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

// The static makes sodium_init run once, on the first call, even when several threads arrive
// together.
void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    Q_UNUSED(ready);
}

} // namespace

JSONValue ModelCatalogEntry::toJson() const
{
    codec::ObjectWriter writer;
    writer.write(QStringLiteral("repository"), repository);
    writer.write(QStringLiteral("revision"), revision);
    writer.write(QStringLiteral("title"), title);
    writer.write(QStringLiteral("summary"), summary);
    writer.write(QStringLiteral("architecture"), architecture);
    writer.write(QStringLiteral("weights"), weights);
    writer.write(QStringLiteral("downloadBytes"), downloadBytes);
    writer.write(QStringLiteral("license"), license);
    writer.write(QStringLiteral("evidence"), evidence);
    // Texts and integers always encode.
    return std::move(writer).finish().value_or(JSONValue());
}

// The reads yield plain values, so a missing or mistyped member does not return early here; finish
// decides whether the caller gets the entry or an error. Content rules are not applied at this
// stage but in validated.
std::expected<ModelCatalogEntry, CodingError> ModelCatalogEntry::fromJson(const JSONValue &json)
{
    codec::ObjectReader reader(json);
    ModelCatalogEntry entry {
        .repository = reader.required<QString>(QStringLiteral("repository")),
        .revision = reader.required<QString>(QStringLiteral("revision")),
        .title = reader.required<QString>(QStringLiteral("title")),
        .summary = reader.required<QString>(QStringLiteral("summary")),
        .architecture = reader.required<QString>(QStringLiteral("architecture")),
        .weights = reader.required<QString>(QStringLiteral("weights")),
        .downloadBytes = reader.optional<qint64>(QStringLiteral("downloadBytes")),
        .license = reader.optional<QString>(QStringLiteral("license")),
        .evidence = reader.required<QString>(QStringLiteral("evidence")),
    };
    return reader.finish(std::move(entry));
}

// Texts are compared by canonical equivalence, so "é" as one code point equals "e" followed by a
// combining accent, which a plain QString comparison would tell apart.
bool operator==(const ModelCatalogEntry &a, const ModelCatalogEntry &b)
{
    return canonicallyEquivalent(a.repository, b.repository)
        && canonicallyEquivalent(a.revision, b.revision) && canonicallyEquivalent(a.title, b.title)
        && canonicallyEquivalent(a.summary, b.summary)
        && canonicallyEquivalent(a.architecture, b.architecture)
        && canonicallyEquivalent(a.weights, b.weights) && a.downloadBytes == b.downloadBytes
        && optionalTextEqual(a.license, b.license) && canonicallyEquivalent(a.evidence, b.evidence);
}

JSONValue ModelCatalog::toJson() const
{
    codec::ObjectWriter writer;
    writer.write(QStringLiteral("schema"), schema);
    writer.write(QStringLiteral("appVersion"), appVersion);
    writer.write(QStringLiteral("appBuild"), appBuild);
    writer.write(QStringLiteral("generation"), generation);
    writer.write(QStringLiteral("runtimeContract"), runtimeContract);
    writer.write(QStringLiteral("models"), models);
    return std::move(writer).finish().value_or(JSONValue());
}

// Writes the list afresh from its fields. A signature covers the payload bytes exactly as they
// were received, so verify works on those and never on this output.
QByteArray ModelCatalog::toJsonBytes() const
{
    return toJson().toJsonBytes();
}

std::expected<ModelCatalog, CodingError> ModelCatalog::fromJson(const JSONValue &json)
{
    codec::ObjectReader reader(json);
    ModelCatalog catalog {
        .schema = reader.required<qint64>(QStringLiteral("schema")),
        .appVersion = reader.required<QString>(QStringLiteral("appVersion")),
        .appBuild = reader.required<QString>(QStringLiteral("appBuild")),
        .generation = reader.required<qint64>(QStringLiteral("generation")),
        .runtimeContract = reader.required<QString>(QStringLiteral("runtimeContract")),
        .models = reader.required<std::vector<ModelCatalogEntry>>(QStringLiteral("models")),
    };
    return reader.finish(std::move(catalog));
}

std::expected<ModelCatalog, CodingError> ModelCatalog::decode(const QByteArray &bytes)
{
    return codec::decodeBytes<ModelCatalog>(bytes);
}

// Rules run from the list as a whole to its entries, so a list that breaks both kinds reports
// `incompatible`. Success returns a copy and leaves this object untouched.
std::expected<ModelCatalog, ModelCatalogError> ModelCatalog::validated(
    const QString &version, const QString &build) const
{
    const auto incompatible = std::unexpected(ModelCatalogError::incompatible);
    if (schema != 1)
        return incompatible;
    if (!canonicallyEquivalent(appVersion, version))
        return incompatible;
    if (!canonicallyEquivalent(appBuild, build))
        return incompatible;
    if (!canonicallyEquivalent(runtimeContract, kRuntimeContract))
        return incompatible;
    if (generation < 1)
        return incompatible;
    // A list holds 1 to 100 models; an empty one is refused, and the upper bound is tested before
    // any entry is looked at.
    if (models.empty() || models.size() > std::size_t(kMaximumModels))
        return incompatible;
    QSet<QString> repositories;
    for (const ModelCatalogEntry &entry : models) {
        // The set compares strings by code unit, so the key is normalised first; otherwise two
        // equivalent spellings of one repository would pass as different. Duplicates matter
        // because the repository is the identity of an entry.
        const QString key = nfcForm(entry.repository);
        if (repositories.contains(key))
            return incompatible;
        repositories.insert(key);
    }

    // The first release refuses suggestions backed only by a metadata review.
    const bool refusesMetadataEvidence = appVersion == u"0.1.0" && appBuild == u"1";
    // For version 0.1.0 build 1 an entry with "metadata" evidence makes the whole list invalid; in
    // other releases the same entry passes this rule. One bad entry refuses the list, it is not
    // merely dropped.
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

// The order of the models counts: the same entries in another sequence make a different list.
bool operator==(const ModelCatalog &a, const ModelCatalog &b)
{
    return a.schema == b.schema && canonicallyEquivalent(a.appVersion, b.appVersion)
        && canonicallyEquivalent(a.appBuild, b.appBuild) && a.generation == b.generation
        && canonicallyEquivalent(a.runtimeContract, b.runtimeContract) && a.models == b.models;
}

JSONValue SignedModelCatalog::toJson() const
{
    codec::ObjectWriter writer;
    writer.write(QStringLiteral("payload"), payload);
    writer.write(QStringLiteral("signature"), signature);
    return std::move(writer).finish().value_or(JSONValue());
}

std::expected<SignedModelCatalog, CodingError> SignedModelCatalog::fromJson(const JSONValue &json)
{
    codec::ObjectReader reader(json);
    SignedModelCatalog envelope {
        .payload = reader.required<QString>(QStringLiteral("payload")),
        .signature = reader.required<QString>(QStringLiteral("signature")),
    };
    return reader.finish(std::move(envelope));
}

std::expected<SignedModelCatalog, CodingError> SignedModelCatalog::decode(const QByteArray &bytes)
{
    return codec::decodeBytes<SignedModelCatalog>(bytes);
}

// Each step relies on the one before it, so keep their order. Bad base64, a wrong key or signature
// length and a failed check all give `signature`, while malformed JSON passes on its own decoding
// error.
std::expected<ModelCatalog, ModelCatalogFailure> SignedModelCatalog::verify(
    const QByteArray &envelopeBytes, const QByteArray &publicKey, const QString &version,
    const QString &build)
{
    // The parameter is generic because both the list's own errors and decoding errors are wrapped
    // into the one failure type.
    const auto fail = [](auto error) { return std::unexpected(ModelCatalogFailure(error)); };
    // The limit comes before any parsing, so oversized input costs no decoding work. Exactly
    // 262,144 bytes still pass.
    if (envelopeBytes.size() > maximumEnvelopeBytes)
        return fail(ModelCatalogError::tooLarge);
    auto envelope = decode(envelopeBytes);
    if (!envelope)
        return fail(envelope.error());

    // A payload at its limit of 131,072 bytes takes 174,764 base64 characters, which leaves room
    // within the envelope limit for the signature and the JSON around it.
    const std::optional<QByteArray> payloadBytes = decodeStrictBase64(envelope->payload.toUtf8());
    if (!payloadBytes || payloadBytes->size() > maximumPayloadBytes)
        return fail(ModelCatalogError::signature);
    const std::optional<QByteArray> signatureBytes
        = decodeStrictBase64(envelope->signature.toUtf8());
    // The length tests are needed because the check below receives bare pointers for signature and
    // key and reads a fixed number of bytes from each.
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

    // Parses the very bytes that were just verified, so what is returned is what was signed.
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
    // The decoder below takes every byte above 0x7F for "/", so a rewritten text would still
    // decode to the signed bytes; only the alphabet and its padding may pass.
    const bool inAlphabet = std::ranges::all_of(text, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
            || c == '/' || c == '=';
    });
    if (!inAlphabet)
        return std::nullopt;
    // Every four characters give at most three bytes, and the extra three cover the rounding down:
    // a 64-byte signature arrives as 88 characters and gets 69 bytes of room. The resize below
    // then trims to the decoded length. An empty text decodes to an empty array, not to a failure.
    QByteArray bytes(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    size_t length = 0;
    // No ignored characters and no end pointer: anything outside the alphabet, a missing
    // padding or trailing garbage fails the whole text.
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(bytes.data()),
            static_cast<size_t>(bytes.size()), text.constData(), static_cast<size_t>(text.size()),
            nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::nullopt;
    bytes.resize(static_cast<qsizetype>(length));
    return bytes;
}

} // namespace parvel
