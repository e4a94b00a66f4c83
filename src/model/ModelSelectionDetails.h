#pragma once

#include "model/JSONValue.h"
#include "model/ModelIdentity.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <expected>
#include <optional>

namespace parvel {

// What is known about one candidate or selected base model. The engine's answers are kept
// verbatim; the derived values below read what the views and budgets need from them.
struct ModelSelectionDetails {
    ModelIdentity identity;
    std::optional<JSONValue> metadata; // result of resolving a model-hub repository
    std::optional<JSONValue> inspection; // result of inspecting the model folder
    std::optional<JSONValue> probe; // result of the compatibility test
    std::optional<QString> folder;
    std::optional<QDateTime> checkedAt; // when the compatibility test last passed

    // inspection.context_capability.max_context_tokens as an integer.
    std::optional<qint64> contextLimit() const;
    // inspection.local_identity, only when it is a valid identity.
    std::optional<ModelIdentity> localIdentity() const;
    // The test passed on exactly the folder content that the inspection identified.
    bool runtimeTested() const;
    QString license() const;
    QString architecture() const;
    QString quantization() const;
    std::optional<double> downloadBytes() const;
    std::optional<double> diskBytes() const;
    std::optional<double> probeMemoryBytes() const;
    std::optional<double> snapshotBytes() const;

    // A byte count for display in decimal file-size units, or "Unknown" when there is no
    // usable count.
    static QString bytes(std::optional<double> count);

    friend bool operator==(const ModelSelectionDetails &, const ModelSelectionDetails &) = default;

    std::expected<JSONValue, CodingError> toJson() const;
    static std::expected<ModelSelectionDetails, CodingError> fromJson(const JSONValue &json);
};

// The step at which the model chooser stands.
enum class ModelSelectionStage : int { choose = 0, inspect = 1, download = 2, test = 3, use = 4 };

inline constexpr std::array<ModelSelectionStage, 5> allModelSelectionStages {
    ModelSelectionStage::choose, ModelSelectionStage::inspect, ModelSelectionStage::download,
    ModelSelectionStage::test, ModelSelectionStage::use
};

// The stage with that number, 0 to 4; nothing for any other.
std::optional<ModelSelectionStage> modelSelectionStageFromInt(qint64 value);

// The chooser's step for the typed model source and the current candidate; a candidate
// always wins over the text.
ModelSelectionStage modelSelectionStage(
    const QString &source, const std::optional<ModelSelectionDetails> &candidate);

} // namespace parvel
