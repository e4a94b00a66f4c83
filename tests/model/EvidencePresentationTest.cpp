/*
 * Checks how EvidencePresentation turns parsed JSON results into typed summaries for datasets,
 * evaluations, comparisons and documents. Each test parses a small JSON literal, hands it to one
 * of the four functions and compares the optional summary that comes back. Two kinds of bad input
 * are kept apart: when an essential member is missing or has the wrong type there is no summary at
 * all, while a bad optional member becomes an absent value, a zero or an empty list. Presence is
 * asserted before a summary's members are read in detail, because reading an empty optional is
 * undefined. The tests share no state and can run in any order.
 */
#include "model/EvidencePresentation.h"

#include "model/JsonCodec.h"
#include "RecordTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

using test::parse;

// Keeps the list's own order, so comparing the result with expected names checks their sequence as
// well as their presence.
std::vector<QString> namesOf(const auto &list)
{
    std::vector<QString> names;
    for (const auto &item : list)
        names.push_back(item.name);
    return names;
}

// --- dataset --------------------------------------------------------------------------

TEST(DatasetEvidence, NeedsAStringRevision)
{
    // Three ways to lack the revision: the key is missing, its value is a number, or the word
    // appears as an array element instead of an object key.
    EXPECT_FALSE(EvidencePresentation::dataset(parse(R"({"manifest": {}})")));
    EXPECT_FALSE(EvidencePresentation::dataset(parse(R"({"revision_id": 7})")));
    EXPECT_FALSE(EvidencePresentation::dataset(parse(R"(["revision_id"])")));

    const std::optional<DatasetEvidenceSummary> bare
        = EvidencePresentation::dataset(parse(R"({"revision_id": "rev"})"));
    ASSERT_TRUE(bare);
    // Comparing the whole struct pins the defaults too: with nothing but a revision there is no
    // path, no splits and zero contamination pairs.
    EXPECT_EQ(*bare, (DatasetEvidenceSummary { u"rev"_s, std::nullopt, {}, 0 }));
}

TEST(DatasetEvidence, SplitsSortedWithLenientCounts)
{
    // The files are listed out of name order on purpose, and the counts mix whole numbers,
    // fractions and strings, so that sorting and number handling are checked together.
    const std::optional<DatasetEvidenceSummary> summary = EvidencePresentation::dataset(parse(R"({
        "revision_id": "rev", "path": "/data/rev",
        "manifest": {
            "files": {
                "valid": {"records": 10.5},
                "test": {"records": 12.0},
                "train": {"records": "80"},
                "extra": {},
                "odd": 3
            },
            "health": {
                "duplicate_records": {"test": 2, "valid": "1", "train": 1.5, "unknown": 9},
                "contamination": [{}, {}, {}]
            }
        }
    })"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->path, u"/data/rev"_s);
    // A count is taken when it is a whole number, even if written 12.0; 10.5, "80", "1" and 1.5
    // become 0 rather than being rounded or parsed. A split is listed for each key under "files"
    // even when its value is no object, as with "odd". The duplicate count for "unknown" adds no
    // split, since "files" has no such key.
    EXPECT_EQ(summary->splits,
        (std::vector<DatasetSplitSummary> {
            { u"extra"_s, 0, 0 },
            { u"odd"_s, 0, 0 },
            { u"test"_s, 12, 2 },
            { u"train"_s, 0, 0 },
            { u"valid"_s, 0, 0 },
        }));
    // Pairs are counted by array length, so empty objects count too.
    EXPECT_EQ(summary->contaminationPairs, 3);
}

TEST(DatasetEvidence, WrongTypesFallBack)
{
    // Containers of the wrong kind count as empty: the contamination object has one member, yet
    // gives 0 pairs, not 1.
    const std::optional<DatasetEvidenceSummary> summary = EvidencePresentation::dataset(parse(R"({
        "revision_id": "rev", "path": 5,
        "manifest": {"files": [], "health": {"duplicate_records": [], "contamination": {"a": 1}}}
    })"));
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->path);
    EXPECT_TRUE(summary->splits.empty());
    EXPECT_EQ(summary->contaminationPairs, 0);
}

// --- evaluation -----------------------------------------------------------------------

TEST(EvaluationEvidence, MetricsKeepOnlyNumbersSortedByName)
{
    const std::optional<EvaluationEvidenceSummary> summary
        = EvidencePresentation::evaluation(parse(R"({"path": "/x/y", "evaluation_id": "ev-1",
                  "metrics": {"b": 2, "a": 0.5, "label": "good", "flag": true, "none": null}})"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->evaluationID, u"ev-1"_s);
    EXPECT_EQ(summary->path, u"/x/y/evaluation.json"_s);
    // The flag must not turn into 1 nor the null into 0; both are dropped along with the text
    // label.
    EXPECT_EQ(summary->metrics, (std::vector<MetricSummary> { { u"a"_s, 0.5 }, { u"b"_s, 2 } }));
}

TEST(EvaluationEvidence, LenientMembers)
{
    // The path is the essential member here, and it must be a string: one wrapped in an array is
    // refused.
    EXPECT_FALSE(EvidencePresentation::evaluation(parse(R"({"metrics": {"a": 1}})")));
    EXPECT_FALSE(EvidencePresentation::evaluation(parse(R"({"path": ["/x"]})")));

    // A numeric identifier is dropped without losing the summary, unlike a bad path.
    const std::optional<EvaluationEvidenceSummary> summary = EvidencePresentation::evaluation(
        parse(R"({"path": "/x/y", "evaluation_id": 3, "metrics": [1]})"));
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->evaluationID);
    EXPECT_TRUE(summary->metrics.empty());
    EXPECT_TRUE(EvidencePresentation::evaluation(parse(R"({"path": "/x"})"))->metrics.empty());
}

TEST(EvaluationEvidence, EvaluationFileJoinedWithOneSeparator)
{
    // A trailing slash must not be doubled: "/x/y" and "/x/y/" give the same file, and the root
    // gives "/evaluation.json", not "//evaluation.json". A relative path stays relative.
    const std::pair<const char *, QString> cases[] = {
        { R"({"path": "/x/y"})", u"/x/y/evaluation.json"_s },
        { R"({"path": "/x/y/"})", u"/x/y/evaluation.json"_s },
        { R"({"path": "/"})", u"/evaluation.json"_s },
        { R"({"path": "relative"})", u"relative/evaluation.json"_s },
    };
    for (const auto &[json, expected] : cases) {
        const std::optional<EvaluationEvidenceSummary> summary
            = EvidencePresentation::evaluation(parse(json));
        ASSERT_TRUE(summary) << json;
        EXPECT_EQ(summary->path, expected) << json;
    }
}

// --- comparison -----------------------------------------------------------------------

struct ComparisonCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and use only
    // letters, digits and underscores.
    const char *name;
    const char *result;
    ComparisonOutcome outcome;
    // Expected in name order, each entry being name, baseline value, candidate value and delta.
    std::vector<MetricComparisonSummary> metrics;

    // GoogleTest finds this friend through the argument's type and prints the case's name in
    // messages instead of the struct's raw bytes.
    friend void PrintTo(const ComparisonCase &c, std::ostream *os) { *os << c.name; }
};

class ComparisonEvidence : public ::testing::TestWithParam<ComparisonCase> { };

TEST_P(ComparisonEvidence, MetricsAndOutcome)
{
    const std::optional<ComparisonEvidenceSummary> summary
        = EvidencePresentation::comparison(parse(GetParam().result));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->outcome, GetParam().outcome);
    EXPECT_EQ(summary->metrics, GetParam().metrics);
    // Whatever was compared must still be storable.
    EXPECT_TRUE(summary->toJson().has_value());
}

// The outcome follows the deltas. In "GivenDeltaWins" the values rise from 0.5 to 0.6, but the
// supplied -0.1 makes it a regression. In "AnyDropIsRegression" a gain of 0.4 in one metric does
// not offset a loss of 0.25 in the other. "records" growing from 10 to 12 is still listed with its
// delta of 2, yet leaves the outcome unchanged. A shared name whose values are not both numbers
// still yields a summary, with no metrics.
INSTANTIATE_TEST_SUITE_P(Outcomes, ComparisonEvidence,
    ::testing::Values(ComparisonCase { "RecordCountNeverDecides",
                          R"({"baseline": {"accuracy": 0.5, "records": 10},
                             "candidate": {"accuracy": 0.5, "records": 12}})",
                          ComparisonOutcome::unchanged,
                          { { u"accuracy"_s, 0.5, 0.5, 0 }, { u"records"_s, 10, 12, 2 } } },
        ComparisonCase { "HigherIsImproved",
            R"({"baseline": {"b": 1, "a": 0.5}, "candidate": {"a": 0.75, "b": 1}})",
            ComparisonOutcome::improved, { { u"a"_s, 0.5, 0.75, 0.25 }, { u"b"_s, 1, 1, 0 } } },
        ComparisonCase { "GivenDeltaWins",
            R"({"baseline": {"accuracy": 0.5}, "candidate": {"accuracy": 0.6},
                             "delta": {"accuracy": -0.1}})",
            ComparisonOutcome::regression, { { u"accuracy"_s, 0.5, 0.6, -0.1 } } },
        ComparisonCase { "AnyDropIsRegression",
            R"({"baseline": {"a": 0.5, "b": 0.5}, "candidate": {"a": 0.9, "b": 0.25}})",
            ComparisonOutcome::regression,
            { { u"a"_s, 0.5, 0.9, 0.9 - 0.5 }, { u"b"_s, 0.5, 0.25, -0.25 } } },
        ComparisonCase { "NonNumericDeltaFallsBackToDifference",
            R"({"baseline": {"a": 1}, "candidate": {"a": 3}, "delta": {"a": "x"}})",
            ComparisonOutcome::improved, { { u"a"_s, 1, 3, 2 } } },
        ComparisonCase { "SharedNonNumericNameOnly",
            R"({"baseline": {"label": "x", "only": 1}, "candidate": {"label": 2}})",
            ComparisonOutcome::unchanged, {} },
        // The difference overflows to infinity; the metric is left out rather than stored
        // as a value that has no JSON form.
        ComparisonCase { "OverflowingDifferenceLeftOut",
            R"({"baseline": {"huge": -1.7e308, "small": 1},
                             "candidate": {"huge": 1.7e308, "small": 0.5}})",
            ComparisonOutcome::regression, { { u"small"_s, 1, 0.5, -0.5 } } }),
    [](const ::testing::TestParamInfo<ComparisonCase> &testCase) {
        // Replaces the default numeric suffix, so a failing case can be recognised and filtered by
        // name.
        return std::string(testCase.param.name);
    });

// A separate suite name is needed because GoogleTest does not let plain tests share a suite with
// those of a fixture class.
TEST(ComparisonEvidenceShape, NothingWithoutASharedName)
{
    EXPECT_FALSE(EvidencePresentation::comparison(
        parse(R"({"baseline": {"a": 1}, "candidate": {"b": 1}})")));
    // An array's position 0 must not be matched with an object's key "0".
    EXPECT_FALSE(
        EvidencePresentation::comparison(parse(R"({"baseline": [1], "candidate": {"0": 1}})")));
    EXPECT_FALSE(EvidencePresentation::comparison(parse("null")));
}

TEST(ComparisonEvidenceShape, IdentityTakenVerbatimAndRevisionOnlyAsText)
{
    // A null identity that is present is kept as a null value, which differs from having no
    // identity, as the last case below shows. The numeric dataset revision is dropped.
    const std::optional<ComparisonEvidenceSummary> withNull = EvidencePresentation::comparison(
        parse(R"({"baseline": {"a": 1}, "candidate": {"a": 1}, "model_identity": null,
                  "dataset_revision": 5})"));
    ASSERT_TRUE(withNull);
    ASSERT_TRUE(withNull->modelIdentity);
    EXPECT_TRUE(withNull->modelIdentity->raw.isNull());
    EXPECT_FALSE(withNull->datasetRevision);

    // An identity with few members is passed through as given, and its repository can still be
    // read back.
    const std::optional<ComparisonEvidenceSummary> withIdentity = EvidencePresentation::comparison(
        parse(R"({"baseline": {"a": 1}, "candidate": {"a": 1}, "dataset_revision": "rev",
                  "model_identity": {"kind": "huggingface", "repository": "bad"}})"));
    ASSERT_TRUE(withIdentity);
    ASSERT_TRUE(withIdentity->modelIdentity);
    EXPECT_EQ(withIdentity->modelIdentity->repository(), u"bad"_s);
    EXPECT_EQ(withIdentity->datasetRevision, u"rev"_s);

    const std::optional<ComparisonEvidenceSummary> withoutIdentity
        = EvidencePresentation::comparison(
            parse(R"({"baseline": {"a": 1}, "candidate": {"a": 1}})"));
    ASSERT_TRUE(withoutIdentity);
    EXPECT_FALSE(withoutIdentity->modelIdentity);
}

// --- document -------------------------------------------------------------------------

TEST(DocumentEvidence, WithoutRecipeOrFields)
{
    EXPECT_FALSE(EvidencePresentation::document(parse(R"({"fields": {}})")));

    const std::optional<DocumentEvidenceSummary> summary
        = EvidencePresentation::document(parse(R"({"path": "/r.json", "elapsed_seconds": "2"})"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->path, u"/r.json"_s);
    // The three names appear in this fixed order even when the result has no "fields" object, so a
    // reader sees which values are missing.
    EXPECT_EQ(namesOf(summary->fields),
        (std::vector<QString> { u"seller_name"_s, u"date"_s, u"total"_s }));
    for (const DocumentFieldSummary &field : summary->fields)
        EXPECT_FALSE(field.value) << field.name.toStdString();
    EXPECT_FALSE(summary->modelSource);
    EXPECT_FALSE(summary->modelRevision);
    EXPECT_FALSE(summary->promptRevision);
    EXPECT_FALSE(summary->resize);
    EXPECT_FALSE(summary->elapsedSeconds);
}

TEST(DocumentEvidence, FieldsAndRecipe)
{
    const std::optional<DocumentEvidenceSummary> summary = EvidencePresentation::document(parse(R"({
        "path": "/r.json", "elapsed_seconds": 1.5,
        "fields": {"total": "12.00", "date": 20240101, "seller_name": "Shop", "other": "x"},
        "recipe": {"resize": [1024, 768.0, 2.5, "9"], "model_source": "hub",
                   "model_revision": 3, "prompt_revision": "p2"}
    })"));
    ASSERT_TRUE(summary);
    // The fixed order holds whatever the input's order; the numeric date is shown as absent rather
    // than turned into text, and "other" is ignored.
    EXPECT_EQ(summary->fields,
        (std::vector<DocumentFieldSummary> {
            { u"seller_name"_s, u"Shop"_s },
            { u"date"_s, std::nullopt },
            { u"total"_s, u"12.00"_s },
        }));
    // Whole numbers are kept and joined with a multiplication sign: 768.0 becomes 768, while 2.5
    // and "9" are skipped.
    EXPECT_EQ(summary->resize, u"1024 \u00d7 768"_s);
    EXPECT_EQ(summary->modelSource, u"hub"_s);
    EXPECT_FALSE(summary->modelRevision);
    EXPECT_EQ(summary->promptRevision, u"p2"_s);
    EXPECT_EQ(summary->elapsedSeconds, 1.5);
}

TEST(DocumentEvidence, ResizeWithoutWholeNumbersIsAbsent)
{
    // Covers a list with nothing usable, an empty list and a bare number; each must give an absent
    // value, not an empty text.
    for (const char *json : { R"({"path": "/r", "recipe": {"resize": [1024.5]}})",
             R"({"path": "/r", "recipe": {"resize": []}})",
             R"({"path": "/r", "recipe": {"resize": 1024}})" }) {
        const std::optional<DocumentEvidenceSummary> summary
            = EvidencePresentation::document(parse(json));
        ASSERT_TRUE(summary) << json;
        EXPECT_FALSE(summary->resize) << json;
    }
}

} // namespace
} // namespace parvel
