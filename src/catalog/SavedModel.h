#pragma once

#include "model/JSONValue.h"
#include "model/ModelIdentity.h"

#include <QString>
#include <expected>

namespace parvel {

// The model key: the identity's selection id (or "unknown"), "@", then its revision, else its
// content hash, else "unknown". It names saved-library entries and per-model recipes alike.
[[nodiscard]] QString modelKey(const ModelIdentity &identity);

// One entry of the personal model library: a model that passed the compatibility test and was
// accepted for a project, with its folder on this machine and its licence.
struct SavedModel {
    ModelIdentity identity;
    QString folder;
    QString license;

    // The entry's identity in lists and for removal: the model key of `identity`.
    [[nodiscard]] QString id() const { return modelKey(identity); }

    [[nodiscard]] JSONValue toJson() const;
    [[nodiscard]] static std::expected<SavedModel, CodingError> fromJson(const JSONValue &json);

    friend bool operator==(const SavedModel &, const SavedModel &) = default;
};

} // namespace parvel
