#pragma once

#include "model/JSONValue.h"

#include <QString>

#include <cstddef>
#include <expected>
#include <optional>

namespace parvel {

// The identity of one exact base model, kept as the engine's JSON object. Building or
// decoding one never validates it; ask `isValid()` where it matters.
struct ModelIdentity {
    JSONValue raw;

    // Schema version 1 and exactly the members of a "huggingface" or a "local" identity.
    bool isValid() const;
    // "kind" is the string "local"; nothing else is looked at.
    bool isLocal() const;

    // The member of that name when `raw` is an object and the member a string.
    std::optional<QString> repository() const;
    std::optional<QString> revision() const;
    std::optional<QString> contentSHA256() const;

    // Only for a valid identity: the repository, or "local:sha256:" and the content digest.
    std::optional<QString> selectionID() const;

    // A model-hub identity from the two texts, unchecked.
    static ModelIdentity huggingFace(const QString &repository, const QString &revision);

    // Structural JSON equality; the hash agrees with it (member order, Unicode
    // normalisation and the sign of zero make no difference to either).
    friend bool operator==(const ModelIdentity &lhs, const ModelIdentity &rhs)
    {
        return lhs.raw == rhs.raw;
    }
    std::size_t hash(std::size_t seed = 0) const { return raw.hash(seed); }

    // Written as the bare identity object; read from any JSON value, never failing.
    JSONValue toJson() const { return raw; }
    static std::expected<ModelIdentity, CodingError> fromJson(const JSONValue &json);
};

inline void PrintTo(const ModelIdentity &identity, std::ostream *os)
{
    PrintTo(identity.raw, os);
}

inline std::size_t qHash(const ModelIdentity &identity, std::size_t seed = 0)
{
    return identity.hash(seed);
}

} // namespace parvel

template<>
struct std::hash<parvel::ModelIdentity> {
    std::size_t operator()(const parvel::ModelIdentity &identity) const { return identity.hash(); }
};
