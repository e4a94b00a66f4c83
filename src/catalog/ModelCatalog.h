#pragma once

#include "catalog/ModelCatalogError.h"
#include "model/JSONValue.h"

#include <QByteArray>
#include <QString>
#include <expected>
#include <optional>
#include <vector>

namespace parvel {

// One suggested base model; `repository` is its identity in lists.
struct ModelCatalogEntry {
    QString repository;
    QString revision;
    QString title;
    QString summary;
    QString architecture;
    QString weights;
    std::optional<qint64> downloadBytes;
    std::optional<QString> license;
    QString evidence;

    [[nodiscard]] const QString &id() const { return repository; }

    [[nodiscard]] JSONValue toJson() const;
    [[nodiscard]] static std::expected<ModelCatalogEntry, CodingError> fromJson(
        const JSONValue &json);

    // Texts compare under canonical equivalence.
    friend bool operator==(const ModelCatalogEntry &a, const ModelCatalogEntry &b);
};

// The list of suggested models for one application version and build.
struct ModelCatalog {
    qint64 schema = 0;
    QString appVersion;
    QString appBuild;
    qint64 generation = 0;
    QString runtimeContract;
    std::vector<ModelCatalogEntry> models;

    [[nodiscard]] JSONValue toJson() const;
    [[nodiscard]] QByteArray toJsonBytes() const;
    [[nodiscard]] static std::expected<ModelCatalog, CodingError> fromJson(const JSONValue &json);
    // Reads one JSON document holding a list.
    [[nodiscard]] static std::expected<ModelCatalog, CodingError> decode(const QByteArray &bytes);

    // The list unchanged when it is written for this version and build and every entry keeps
    // the content rules; `incompatible` for a list-level rule, `invalid` for an entry's.
    [[nodiscard]] std::expected<ModelCatalog, ModelCatalogError> validated(
        const QString &version, const QString &build) const;

    // Whole-length match of `value` against an ICU pattern.
    [[nodiscard]] static bool matches(const QString &value, const QString &pattern);

    friend bool operator==(const ModelCatalog &a, const ModelCatalog &b);
};

// The downloaded envelope: base64 of the exact list bytes and of their Ed25519 signature.
struct SignedModelCatalog {
    QString payload;
    QString signature;

    static constexpr qsizetype maximumEnvelopeBytes = 262'144;
    static constexpr qsizetype maximumPayloadBytes = 131'072;

    [[nodiscard]] JSONValue toJson() const;
    [[nodiscard]] static std::expected<SignedModelCatalog, CodingError> fromJson(
        const JSONValue &json);
    [[nodiscard]] static std::expected<SignedModelCatalog, CodingError> decode(
        const QByteArray &bytes);

    // Checks size, base64, the signature over the exact payload bytes, and then the list
    // itself. Failures are the list's own errors, or a decoding error of the envelope or list.
    [[nodiscard]] static std::expected<ModelCatalog, ModelCatalogFailure> verify(
        const QByteArray &envelope, const QByteArray &publicKey, const QString &version,
        const QString &build);

    friend bool operator==(const SignedModelCatalog &, const SignedModelCatalog &) = default;
};

// Strict standard base64 (padding required, nothing outside the alphabet tolerated).
[[nodiscard]] std::optional<QByteArray> decodeStrictBase64(const QByteArray &text);

} // namespace parvel
