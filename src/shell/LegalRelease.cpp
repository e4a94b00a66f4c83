/*
 * Checks the bundled legal release in stages: load() decodes the record, asks isUsable(), then
 * hashes each shipped text and compares it with the listed digest. The release is returned only
 * after the last text matches, so a partly verified one never leaves load(). acceptanceKey() then
 * ties a user's consent to that version and licence text.
 */
#include "shell/LegalRelease.h"

#include "model/JSONValue.h"
#include "model/JsonCodec.h"
#include "shell/ResourceFile.h"


#include <sodium.h>

namespace parvel {

QString LegalRelease::sha256Hex(const QByteArray &bytes)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

std::optional<LegalRelease> LegalRelease::decode(const QByteArray &json)
{
    const auto value = JSONValue::fromJsonBytes(json);
    if (!value || !value->isObject())
        return std::nullopt;
    codec::ObjectReader r(*value);
    LegalRelease release {
        .status = r.required<QString>(QStringLiteral("status")),
        .version = r.required<QString>(QStringLiteral("version")),
        .effective_date = r.optional<QString>(QStringLiteral("effective_date")),
        .hashes = r.required<std::map<QString, QString>>(QStringLiteral("hashes")),
    };
    // The reads above yield plain values even when a member is unsuitable; finish() is what
    // reports failure, so the release must not be used before it.
    auto decoded = r.finish(std::move(release));
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

// Only the presence of the effective date counts; its text is not parsed or compared with today.
bool LegalRelease::isUsable() const
{
    // The draft test is case-sensitive on purpose: "1.2-Draft" is a published name.
    return status == u"approved" && !version.isEmpty() && effective_date.has_value()
        && !version.contains(u"draft");
}

std::optional<LegalRelease> LegalRelease::load(const BundleResources &bundle)
{
    const auto json = readResourceFile(bundle.resourcePath(QStringLiteral("LEGAL-RELEASE"), QStringLiteral("json")));
    if (!json)
        return std::nullopt;
    std::optional<LegalRelease> release = decode(*json);
    if (!release || !release->isUsable())
        return std::nullopt;
    // The loop follows the fixed document list, not the record's hashes: an extra entry there is
    // ignored, while a missing one rejects the release.
    for (const Document &document : documents) {
        const auto text = readResourceFile(bundle.resourcePath(QString::fromUtf16(document.resource), QStringLiteral("txt")));
        if (!text)
            return std::nullopt;
        const auto listed = release->hashes.find(QString::fromUtf16(document.key));
        // The comparison is exact and sha256Hex() yields lower-case digits, so a digest listed in
        // upper case does not match.
        if (listed == release->hashes.end() || listed->second != sha256Hex(*text))
            return std::nullopt;
    }
    return release;
}

// A new version or a changed licence text gives a new key, so acceptance is asked for again; a
// change to another text alone does not. Without a "license" entry, which decode() permits but
// load() does not, the key ends in the dot after the version.
QString LegalRelease::acceptanceKey() const
{
    const auto license = hashes.find(QStringLiteral("license"));
    return QStringLiteral("parvel.legal.acceptance.") + version + QLatin1Char('.')
        + (license == hashes.end() ? QString() : license->second);
}

} // namespace parvel
