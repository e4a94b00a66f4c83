#pragma once

#include "model/JSONValue.h"

#include <expected>
#include <optional>

namespace parvel {

// One training recipe. The saved state keeps one per base model, keyed by the model key.
struct ModelTrainingSettings {
    double learningRate = 0;
    qint64 iterations = 0;
    std::optional<qint64> trainingSequenceLength;
    std::optional<qint64> generationTokenLimit;
    std::optional<qint64> inputTokenLimit;

    // Within the ranges the training and evaluation accept; a NaN or infinite learning
    // rate is never valid.
    bool isValid() const;

    friend bool operator==(const ModelTrainingSettings &, const ModelTrainingSettings &) = default;

    std::expected<JSONValue, CodingError> toJson() const;
    static std::expected<ModelTrainingSettings, CodingError> fromJson(const JSONValue &json);
};

} // namespace parvel
