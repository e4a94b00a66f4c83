/*
 * Checks how the evidence summary records are read from JSON, compared and written back. A table
 * drives most of the decoding checks: a row pairs a decoder for one record type with a JSON text
 * and says whether decoding must succeed. The remaining tests build records directly, compare
 * them, and send them through the codec to bytes and back, so that reader and writer have to agree
 * on key names and on empty optional fields.
 */
#include "model/EvidenceSummaries.h"

#include "model/JsonCodec.h"
#include "RecordTestSupport.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

using test::decoded;
using test::parse;

// Hides the record type behind one common function type, so that rows for different records can
// stand in the same table. The decoded record and the error are dropped; a row learns only whether
// decoding worked.
template<class Record> std::function<bool(const JSONValue &)> decodes()
{
    return [](const JSONValue &json) { return Record::fromJson(json).has_value(); };
}

struct SummaryCase {
    const char *name;
    std::function<bool(const JSONValue &)> decode;
    const char *json;
    bool decodes;

    // GoogleTest finds this through the argument's namespace and prints the row's name when a
    // check fails, instead of the raw bytes of the struct.
    friend void PrintTo(const SummaryCase &c, std::ostream *os) { *os << c.name; }
};

class EvidenceSummaryDecoding : public ::testing::TestWithParam<SummaryCase> { };

// Compares with the expected flag instead of asserting success, so accepted and refused texts take
// the same path.
TEST_P(EvidenceSummaryDecoding, RequiredKeysTypesAndOutcomeText)
{
    EXPECT_EQ(GetParam().decode(parse(GetParam().json)), GetParam().decodes);
}

// Several rows differ from a neighbour in one point: "contaminationPairs" given or left out,
// "metrics" empty or left out, "improved" or "Improved". Together they show that an empty list
// counts as present, while a missing or null required key fails the whole record.
INSTANTIATE_TEST_SUITE_P(Records, EvidenceSummaryDecoding,
    ::testing::Values(SummaryCase { "DatasetWithoutPath", decodes<DatasetEvidenceSummary>(),
                          R"({"revisionID": "r", "splits": [], "contaminationPairs": 0})", true },
        SummaryCase { "DatasetWithoutPairs", decodes<DatasetEvidenceSummary>(),
            R"({"revisionID": "r", "splits": []})", false },
        SummaryCase { "DatasetRecordsAsText", decodes<DatasetEvidenceSummary>(),
            R"({"revisionID": "r", "contaminationPairs": 0,
                          "splits": [{"name": "test", "records": "10", "duplicates": 0}]})",
            false },
        SummaryCase { "DatasetBadSplitFailsAll", decodes<DatasetEvidenceSummary>(),
            R"({"revisionID": "r", "contaminationPairs": 0,
                          "splits": [{"name": "a", "records": 1, "duplicates": 0}, {"name": "b"}]})",
            false },
        SummaryCase { "EvaluationEmptyMetrics", decodes<EvaluationEvidenceSummary>(),
            R"({"path": "/e", "metrics": []})", true },
        SummaryCase { "EvaluationWithoutMetrics", decodes<EvaluationEvidenceSummary>(),
            R"({"path": "/e"})", false },
        SummaryCase { "EvaluationNullPath", decodes<EvaluationEvidenceSummary>(),
            R"({"path": null, "metrics": []})", false },
        SummaryCase { "ComparisonImproved", decodes<ComparisonEvidenceSummary>(),
            R"({"metrics": [], "outcome": "improved"})", true },
        SummaryCase { "ComparisonUnchanged", decodes<ComparisonEvidenceSummary>(),
            R"({"metrics": [], "outcome": "unchanged"})", true },
        SummaryCase { "ComparisonRegression", decodes<ComparisonEvidenceSummary>(),
            R"({"metrics": [], "outcome": "regression"})", true },
        SummaryCase { "ComparisonCapitalised", decodes<ComparisonEvidenceSummary>(),
            R"({"metrics": [], "outcome": "Improved"})", false },
        SummaryCase { "ComparisonUnknownOutcome", decodes<ComparisonEvidenceSummary>(),
            R"({"metrics": [], "outcome": "better"})", false },
        SummaryCase { "ComparisonAnyIdentityValue", decodes<ComparisonEvidenceSummary>(),
            R"({"metrics": [], "outcome": "unchanged", "modelIdentity": "x"})", true },
        SummaryCase { "DocumentFieldsRequired", decodes<DocumentEvidenceSummary>(),
            R"({"path": "/d"})", false },
        SummaryCase { "ExportEmptyContents", decodes<ExportEvidenceSummary>(),
            R"({"path": "/p", "modelRevision": "m", "datasetRevision": "d",
                          "license": "l", "contents": []})",
            true },
        SummaryCase { "ExportWithoutContents", decodes<ExportEvidenceSummary>(),
            R"({"path": "/p", "modelRevision": "m", "datasetRevision": "d",
                          "license": "l"})",
            false },
        SummaryCase { "ExportUnknownKeysIgnored", decodes<ExportEvidenceSummary>(),
            R"({"path": "/p", "modelRevision": "m", "datasetRevision": "d",
                          "license": "l", "contents": ["a"], "extra": {}})",
            true }),
    [](const ::testing::TestParamInfo<SummaryCase> &testCase) {
        // The name becomes part of the test's name, so it must be unique in the table and made of
        // ASCII letters, digits or underscores.
        return std::string(testCase.param.name);
    });

TEST(EvidenceSummaryDecoding, NullAndMissingOptionalValueAreTheSame)
{
    const std::optional<DocumentFieldSummary> withNull
        = decoded(DocumentFieldSummary::fromJson(parse(R"({"name": "total", "value": null})")));
    // Stops here if the first text did not decode: two empty results would compare equal, and the
    // check below would pass without having shown anything.
    ASSERT_TRUE(withNull);
    EXPECT_EQ(withNull, decoded(DocumentFieldSummary::fromJson(parse(R"({"name": "total"})"))));
}

// Both records hold a = 1 and b = 2 and differ only in the positions, so equality has to compare
// the metrics as a sequence and not as a set.
TEST(EvidenceSummaryEquality, MetricOrderMatters)
{
    const EvaluationEvidenceSummary ab { u"e"_s, u"/e"_s, { { u"a"_s, 1 }, { u"b"_s, 2 } } };
    const EvaluationEvidenceSummary ba { u"e"_s, u"/e"_s, { { u"b"_s, 2 }, { u"a"_s, 1 } } };
    EXPECT_NE(ab, ba);
}

TEST(EvidenceSummaryCoding, EverySummaryRoundTripsWithItsFieldNamesAsKeys)
{
    const ModelIdentity identity { parse(R"({"kind": "local", "schema_version": 1})") };
    // The braces fill the fields by position, so a changed field order in a record type has to be
    // followed here. The last number of each metric is the difference of the two before it: 0.5 -
    // 0.25 = 0.25 and 12 - 10 = 2.
    const ComparisonEvidenceSummary comparison { { { u"accuracy"_s, 0.25, 0.5, 0.25 },
                                                     { u"records"_s, 10, 12, 2 } },
        ComparisonOutcome::regression, identity, u"rev"_s };
    // Filled and empty optionals are mixed, and the multiplication sign takes the text outside
    // ASCII.
    const DocumentEvidenceSummary document { { { u"seller_name"_s, u"Shop"_s },
                                                 { u"date"_s, std::nullopt } },
        u"/d"_s, u"src"_s, std::nullopt, u"p1"_s, u"1024 \u00d7 768"_s, 2.5 };
    const ExportEvidenceSummary exported { u"/p"_s, u"m"_s, u"d"_s, u"MIT"_s, { u"a"_s, u"b"_s },
        identity };
    const DatasetEvidenceSummary dataset { u"r"_s, std::nullopt, { { u"train"_s, 5, 1 } }, 3 };

    // Goes all the way to bytes, so the text form is covered as well as the JSON value. The record
    // type is taken from the argument without const and reference, because decodeBytes needs it
    // named.
    const auto roundTrip = [](const auto &record) {
        using Record = std::remove_cvref_t<decltype(record)>;
        const std::expected<QByteArray, CodingError> bytes = codec::encodeBytes(record);
        EXPECT_TRUE(bytes.has_value());
        // After a failed encoding this decodes an empty text, which is not JSON, rather than
        // reading bytes that are not there.
        return decoded(codec::decodeBytes<Record>(bytes.value_or(QByteArray())));
    };
    EXPECT_EQ(roundTrip(comparison), comparison);
    EXPECT_EQ(roundTrip(document), document);
    EXPECT_EQ(roundTrip(exported), exported);
    EXPECT_EQ(roundTrip(dataset), dataset);

    // A round trip would also pass if reader and writer shared a wrong key, so some keys are
    // checked by name.
    const std::expected<JSONValue, CodingError> json = comparison.toJson();
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->stringMember(u"outcome"_s), u"regression"_s);
    EXPECT_EQ(*json->member(u"modelIdentity"_s), identity.raw);
    EXPECT_EQ(json->stringMember(u"datasetRevision"_s), u"rev"_s);
}

} // namespace
} // namespace parvel
