/*
 * Parses one page of compared examples from an engine result and checks it before anything is
 * shown. The four main answers and the position are required, and the lack of one rejects the
 * whole page; the raw answers and the flags are optional.
 */
#include "workspace/ComparisonExample.h"

namespace parvel {

std::optional<ExampleAnswer> ExampleAnswer::from(const JSONValue *value)
{
    // A null pointer is accepted as a missing member, so callers can pass the result of member()
    // straight in.
    if (!value || !value->isObject())
        return std::nullopt;
    std::optional<QString> text = value->stringMember(QStringLiteral("text"));
    if (!text)
        return std::nullopt;
    // Comparing the optional with true makes a missing flag count as not truncated.
    return ExampleAnswer { .text = std::move(*text),
        .truncated = value->boolMember(QStringLiteral("truncated")) == true };
}

EngineResult<ComparisonExample> ComparisonExample::fromResult(const JSONValue &result)
{
    const auto invalid = [] {
        return std::unexpected(
            EngineClientError::invalidFrame(QStringLiteral("Invalid example page")));
    };
    const JSONValue::Array *records = result.arrayMember(QStringLiteral("records"));
    if (!records || records->empty())
        return invalid();
    // Only the first record is read; further ones are ignored.
    const JSONValue &record = records->front();
    std::optional<ExampleAnswer> reference
        = ExampleAnswer::from(record.member(QStringLiteral("reference")));
    std::optional<ExampleAnswer> expected
        = ExampleAnswer::from(record.member(QStringLiteral("expected")));
    std::optional<ExampleAnswer> baseline
        = ExampleAnswer::from(record.member(QStringLiteral("baseline")));
    std::optional<ExampleAnswer> candidate
        = ExampleAnswer::from(record.member(QStringLiteral("candidate")));
    if (!reference || !expected || !baseline || !candidate)
        return invalid();
    const std::optional<qint64> offset = result.integerMember(QStringLiteral("offset"));
    const std::optional<qint64> total = result.integerMember(QStringLiteral("total"));
    // Offset 2 of total 3 passes, while offset 3 of 3 fails. A total of 0 fails with every offset,
    // so an accepted page has a total of at least 1.
    if (!offset || !total || *offset < 0 || *offset >= *total)
        return invalid();
    // A raw answer that is missing or has no text becomes an empty optional here instead of
    // failing the page.
    return ComparisonExample {
        .reference = std::move(*reference),
        .expected = std::move(*expected),
        .baseline = std::move(*baseline),
        .candidate = std::move(*candidate),
        .baselineRaw = ExampleAnswer::from(record.member(QStringLiteral("baseline_raw"))),
        .candidateRaw = ExampleAnswer::from(record.member(QStringLiteral("candidate_raw"))),
        .baselineMatch = record.boolMember(QStringLiteral("baseline_match")) == true,
        .candidateMatch = record.boolMember(QStringLiteral("candidate_match")) == true,
        .offset = *offset,
        .total = *total,
    };
}

} // namespace parvel
