#pragma once

#include "platform/BundleResources.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace parvel {

// The legal release shipped with the application: "LEGAL-RELEASE.json" names the release and
// carries the SHA-256 digest of each of the three legal texts beside it. Only a release that
// is approved, has a version without "draft" and an effective date, and whose texts all match
// their digests, is ever used. The application only reads this record.
struct LegalRelease {
    QString status;
    QString version;
    std::optional<QString> effective_date;
    std::map<QString, QString> hashes;

    struct Document {
        const char16_t *key;
        const char16_t *resource;
    };
    // The legal texts ("<resource>.txt"), verified in this order.
    static constexpr Document documents[] = {
        { u"license", u"PARVEL-LICENSE" },
        { u"privacy", u"PARVEL-PRIVACY" },
        { u"third_party_notices", u"THIRD-PARTY-NOTICES" },
    };

    // The verified release of the bundle, or nothing, whatever went wrong.
    static std::optional<LegalRelease> load(const BundleResources &bundle);
    // The record's own format: an object with "status", "version" and "hashes" (strings, and an
    // object of strings), "effective_date" a string, null or absent; other members ignored.
    static std::optional<LegalRelease> decode(const QByteArray &json);
    // Whether a decoded record may be used at all (before its texts are checked).
    bool isUsable() const;

    // "parvel.legal.acceptance." + version + "." + the licence text's digest: the user
    // defaults key of an acceptance of exactly this release and licence.
    QString acceptanceKey() const;

    // 64 lower-case hexadecimal digits.
    static QString sha256Hex(const QByteArray &bytes);

    friend bool operator==(const LegalRelease &, const LegalRelease &) = default;
};

} // namespace parvel
