#pragma once

#include "model/JSONValue.h"

#include <QNetworkReply>
#include <QString>
#include <optional>
#include <variant>

namespace parvel {

// The model list's own failures; each carries the one sentence the user reads.
enum class ModelCatalogError {
    invalid,
    incompatible,
    signature,
    rollback,
    unavailable,
    tooLarge,
};

[[nodiscard]] QString errorDescription(ModelCatalogError error);

// The HTTP stack's own failure (no network, time-out, TLS, refused challenge, cancellation).
struct ModelCatalogTransportError {
    QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError;
    QString detail;
    friend bool operator==(const ModelCatalogTransportError &, const ModelCatalogTransportError &)
        = default;
};

// Every way a list operation can fail: the list's own errors, the JSON decoding error of an
// envelope or a list (`CodingError`), or the HTTP stack's. Only the first has a sentence of its
// own.
using ModelCatalogFailure
    = std::variant<ModelCatalogError, CodingError, ModelCatalogTransportError>;

// The list's own error, or nothing for a foreign failure.
[[nodiscard]] std::optional<ModelCatalogError> catalogError(const ModelCatalogFailure &failure);

// The sentence shown for a failure: the list's own, or the download sentence for anything else.
[[nodiscard]] QString userSentence(const ModelCatalogFailure &failure);

} // namespace parvel
