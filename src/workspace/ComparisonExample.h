#pragma once

#include "engine/EngineClientError.h"
#include "model/JSONValue.h"

#include <QString>
#include <optional>

namespace parvel {

// One answer of an example page, as the engine prepared it for display.
struct ExampleAnswer {
    QString text;
    bool truncated = false;

    // From an object with a string "text"; nothing for anything else (or no value).
    static std::optional<ExampleAnswer> from(const JSONValue *value);

    friend bool operator==(const ExampleAnswer &, const ExampleAnswer &) = default;
};

// One page of the review of compared examples. Lives in memory only.
struct ComparisonExample {
    ExampleAnswer reference;
    ExampleAnswer expected;
    ExampleAnswer baseline;
    ExampleAnswer candidate;
    std::optional<ExampleAnswer> baselineRaw;
    std::optional<ExampleAnswer> candidateRaw;
    bool baselineMatch = false;
    bool candidateMatch = false;
    qint64 offset = 0;
    qint64 total = 0;

    // Read from the result of "compare.examples": the first record of "records", with
    // 0 <= offset < total. Anything else fails as an invalid frame "Invalid example page".
    static EngineResult<ComparisonExample> fromResult(const JSONValue &result);

    friend bool operator==(const ComparisonExample &, const ComparisonExample &) = default;
};

} // namespace parvel
