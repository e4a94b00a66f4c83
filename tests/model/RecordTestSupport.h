#pragma once

// Helpers shared by the tests of the stored records and the evidence built from engine results.

#include "model/JSONValue.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <expected>
#include <optional>

namespace parvel::test {

// The decoded value, or nothing when decoding failed; for comparing with expected records.
template<class T> std::optional<T> decoded(const std::expected<T, CodingError> &result)
{
    return result ? std::optional<T>(*result) : std::nullopt;
}

// JSON written by the test itself: a typo in it fails the test that wrote it.
inline JSONValue parse(const QByteArray &text)
{
    std::expected<JSONValue, CodingError> json = JSONValue::fromJsonBytes(text);
    EXPECT_TRUE(json.has_value()) << text.constData();
    return json.value_or(JSONValue {});
}

} // namespace parvel::test
