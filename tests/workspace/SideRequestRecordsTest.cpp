/*
 * Checks how loosely typed engine results become records for display. A dataset preview drops the
 * entries it cannot read and keeps the others, so even a wrong result gives an empty preview and
 * not an error. A comparison page is stricter: its position and the four main answers of its first
 * record must be readable, or the whole page is an error, while optional parts fall back to empty
 * or false.
 */
#include "workspace/ComparisonExample.h"
#include "workspace/DatasetPreview.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

JSONValue parse(const char *json)
{
    // Bad JSON in a test marks it as failed here and names the text. EXPECT is used because ASSERT
    // cannot return from a function that has a result.
    std::expected<JSONValue, CodingError> value = JSONValue::fromJsonBytes(QByteArray(json));
    EXPECT_TRUE(value.has_value()) << json;
    return value.value_or(JSONValue());
}

TEST(DatasetPreviewRecords, KeepsOnlyCompleteRecordsAndTextWarnings)
{
    const DatasetPreview preview = DatasetPreview::fromResult(parse(R"({
        "records": [ {"split": "train", "line": 1, "text": "{\"prompt\": \"hi\"}"},
                     {"split": "train", "line": 1.5, "text": "x"},
                     7,
                     {"split": "valid", "line": 2, "text": "long", "truncated": true},
                     {"split": "test", "line": 3, "text": "a", "truncated": "true"},
                     {"split": "test", "line": 4, "text": "b", "truncated": 1},
                     {"split": 4, "line": 5, "text": "c"} ],
        "warnings": ["Duplicate prompts in train.", 3, null] })"));

    ASSERT_EQ(preview.records.size(), 4u);
    EXPECT_EQ(preview.records[0],
        (DatasetPreviewRecord { u"train"_s, 1, u"{\"prompt\": \"hi\"}"_s, false }));
    EXPECT_TRUE(preview.records[1].truncated);
    EXPECT_FALSE(preview.records[2].truncated);
    EXPECT_FALSE(preview.records[3].truncated);
    EXPECT_EQ(preview.warnings, std::vector<QString> { u"Duplicate prompts in train."_s });
}

TEST(DatasetPreviewRecords, AnythingButAnObjectGivesAnEmptyPreview)
{
    // The last input is an object, but its members have the wrong types, and it also gives an
    // empty preview.
    for (const char *json : { "[]", "\"records\"", "null", R"({"records": {}, "warnings": "x"})" })
        EXPECT_EQ(DatasetPreview::fromResult(parse(json)), DatasetPreview {}) << json;
}

TEST(DatasetPreviewRecords, RecordsOfTheSameLineShareAnIdentity)
{
    const DatasetPreviewRecord a { u"train"_s, 12, u"x"_s, false };
    const DatasetPreviewRecord b { u"train"_s, 12, u"y"_s, true };
    // The identity is made of split and line only, so differing text and truncation do not affect
    // it.
    EXPECT_EQ(a.id(), u"train-12"_s);
    EXPECT_EQ(a.id(), b.id());
}

const char *const page = R"({
    "offset": 1, "total": 3,
    "records": [ {"reference": {"text": "ref"}, "expected": {"text": "exp", "truncated": true},
                  "baseline": {"text": "base", "truncated": "yes"}, "candidate": {"text": "cand"},
                  "baseline_raw": "not an object", "candidate_raw": {"text": "raw"},
                  "baseline_match": 1, "candidate_match": true },
                 {"reference": {"text": "second"}, "expected": {"text": "e"}, "baseline": {"text": "b"},
                  "candidate": {"text": "c"}} ] })";

TEST(ComparisonExamplePage, ReadsTheFirstRecordLeniently)
{
    EngineResult<ComparisonExample> example = ComparisonExample::fromResult(parse(page));
    ASSERT_TRUE(example.has_value());
    EXPECT_EQ(example->reference, (ExampleAnswer { u"ref"_s, false }));
    EXPECT_EQ(example->expected, (ExampleAnswer { u"exp"_s, true }));
    EXPECT_EQ(example->baseline, (ExampleAnswer { u"base"_s, false }));
    // A raw answer of the wrong type is dropped and the page still loads, while a wrong type in a
    // main answer rejects the page, as the next test shows.
    EXPECT_FALSE(example->baselineRaw);
    EXPECT_EQ(example->candidateRaw, (ExampleAnswer { u"raw"_s, false }));
    // Only a JSON true counts as a match; the number 1 does not.
    EXPECT_FALSE(example->baselineMatch);
    EXPECT_TRUE(example->candidateMatch);
    // The page's own offset is kept, so this example is at position 1, counted from 0, of 3.
    EXPECT_EQ(example->offset, 1);
    EXPECT_EQ(example->total, 3);
}

TEST(ComparisonExamplePage, RejectsPagesItCannotShow)
{
    // In order: an offset equal to the total, a negative one, a fractional one, a missing total,
    // no records, an answer whose text is a number, a reference that is not an object, and an
    // array in place of the page. With a total of 3 the last valid offset is 2.
    const char *const invalid[] = {
        R"({"offset": 3, "total": 3, "records": [{"reference": {"text": "r"}, "expected": {"text": "e"}, "baseline": {"text": "b"}, "candidate": {"text": "c"}}]})",
        R"({"offset": -1, "total": 3, "records": [{"reference": {"text": "r"}, "expected": {"text": "e"}, "baseline": {"text": "b"}, "candidate": {"text": "c"}}]})",
        R"({"offset": 1.5, "total": 3, "records": [{"reference": {"text": "r"}, "expected": {"text": "e"}, "baseline": {"text": "b"}, "candidate": {"text": "c"}}]})",
        R"({"offset": 0, "records": [{"reference": {"text": "r"}, "expected": {"text": "e"}, "baseline": {"text": "b"}, "candidate": {"text": "c"}}]})",
        R"({"offset": 0, "total": 3, "records": []})",
        R"({"offset": 0, "total": 3, "records": [{"reference": {"text": "r"}, "expected": {"text": "e"}, "baseline": {"text": 4}, "candidate": {"text": "c"}}]})",
        R"({"offset": 0, "total": 3, "records": [{"reference": "r", "expected": {"text": "e"}, "baseline": {"text": "b"}, "candidate": {"text": "c"}}]})",
        R"([1, 2])",
    };
    for (const char *json : invalid) {
        EngineResult<ComparisonExample> example = ComparisonExample::fromResult(parse(json));
        // Must stop here on a value, since error() may only be read when there is none.
        ASSERT_FALSE(example.has_value()) << json;
        EXPECT_EQ(example.error(), EngineClientError::invalidFrame(u"Invalid example page"_s))
            << json;
    }
}

} // namespace
} // namespace parvel
