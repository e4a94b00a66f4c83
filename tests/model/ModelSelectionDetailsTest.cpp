/*
 * Checks what is derived from the details of a model being selected, and the coding of those
 * details and of the training settings. Details are filled with metadata, inspection and probe
 * JSON, and the tests read back texts, numbers, the runtime-tested verdict and the selection
 * stage. The stage builds on the rest: a candidate moves from download to test once it has a
 * folder, and to use once its probe passes for the inspected content. JSON of an unexpected type
 * counts as missing in these derived values, whereas decoding a record with a wrongly typed member
 * fails.
 */
#include "model/ModelSelectionDetails.h"

#include "model/JsonCodec.h"
#include "RecordTestSupport.h"
#include "model/ModelTrainingSettings.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

using test::decoded;
using test::parse;

// A complete local identity with a digest of the full length. The tests that need a valid identity
// share it, so breaking it would turn their positive cases negative.
const char *localIdentityJson =
    R"({"schema_version": 1, "kind": "local",
        "content_sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})";

// Sets the inspection alone. Metadata, probe and folder stay unset, so a derived value can't come
// from one of them by accident.
ModelSelectionDetails inspected(const QByteArray &inspection)
{
    ModelSelectionDetails details;
    details.inspection = parse(inspection);
    return details;
}

// --- runtimeTested ----------------------------------------------------------------------

struct ProbeCase {
    // Also serves as the GoogleTest case name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char *name;
    // Raw JSON spliced in under "local_identity", while the probe below is a whole document of its
    // own. The two can therefore disagree on the content.
    QByteArray inspectionIdentity;
    QByteArray probe;
    bool tested;

    friend void PrintTo(const ProbeCase &c, std::ostream *os) { *os << c.name; }
};

class RuntimeTested : public ::testing::TestWithParam<ProbeCase> { };

// A pass needs four things at once: the expected status, a flag that is the boolean true, a valid
// identity, and the same identity in inspection and probe.
TEST_P(RuntimeTested, OnlyAPassedTestOfTheInspectedContentCounts)
{
    ModelSelectionDetails details
        = inspected(R"({"local_identity": )" + GetParam().inspectionIdentity + "}");
    details.probe = parse(GetParam().probe);
    EXPECT_EQ(details.runtimeTested(), GetParam().tested);
}

// Held as a QByteArray so that a string literal can be joined to it with +, which two plain
// character pointers don't allow.
const QByteArray local = localIdentityJson;
// Well-formed JSON of the right kind, but without the digest that makes a local identity valid.
const QByteArray invalidLocal = R"({"schema_version": 1, "kind": "local"})";

// Apart from the last two, each failing row spoils one condition of the passing row.
// InvalidIdentityRepeated has equal identities on both sides, so comparing them is not enough:
// they must be valid too. OtherContent has two valid identities whose digests differ, as when the
// folder changed between inspection and test.
INSTANTIATE_TEST_SUITE_P(ProbeResults, RuntimeTested,
    ::testing::Values(
        ProbeCase { "Passed", local,
            R"({"status": "runtime-tested", "runtime_tested": true, "local_identity": )" + local
                + "}",
            true },
        ProbeCase { "FlagAsNumber", local,
            R"({"status": "runtime-tested", "runtime_tested": 1, "local_identity": )" + local + "}",
            false },
        ProbeCase { "FlagAsText", local,
            R"({"status": "runtime-tested", "runtime_tested": "true", "local_identity": )" + local
                + "}",
            false },
        ProbeCase { "OtherStatus", local,
            R"({"status": "metadata-only", "runtime_tested": true, "local_identity": )" + local
                + "}",
            false },
        ProbeCase { "InvalidIdentityRepeated", invalidLocal,
            R"({"status": "runtime-tested", "runtime_tested": true, "local_identity": )"
                + invalidLocal + "}",
            false },
        ProbeCase { "OtherContent", local,
            R"({"status": "runtime-tested", "runtime_tested": true, "local_identity": {"schema_version": 1, "kind": "local", "content_sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}})",
            false },
        ProbeCase { "EmptyProbe", local, "{}", false },
        ProbeCase { "ProbeNotAnObject", local, "[true]", false }),
    [](const ::testing::TestParamInfo<ProbeCase> &testCase) {
        return std::string(testCase.param.name);
    });

TEST(RuntimeTestedShape, NoProbeOrNoInspectionIsNotTested)
{
    ModelSelectionDetails details;
    EXPECT_FALSE(details.runtimeTested());
    // This probe would pass beside a matching inspection. With nothing inspected there is no
    // content to compare it with, so the answer stays false.
    details.probe = parse(
        R"({"status": "runtime-tested", "runtime_tested": true, "local_identity": )" + local + "}");
    EXPECT_FALSE(details.runtimeTested());
}

// --- derived texts and numbers --------------------------------------------------------

TEST(ModelSelectionDerived, LicencePrefersTheInspection)
{
    // The steps build on each other: nothing known, then metadata alone, then an inspection
    // without a usable licence, then one that has it.
    ModelSelectionDetails details;
    EXPECT_EQ(details.license(), u"Unknown"_s);
    details.metadata = parse(R"({"license": "mit"})");
    EXPECT_EQ(details.license(), u"mit"_s);
    // A licence of 3 is not text, so it must not hide the "mit" from the metadata.
    details.inspection = parse(R"({"license": 3})");
    EXPECT_EQ(details.license(), u"mit"_s);
    details.inspection = parse(R"({"license": "apache-2.0"})");
    EXPECT_EQ(details.license(), u"apache-2.0"_s);
}

TEST(ModelSelectionDerived, ArchitectureAndQuantization)
{
    ModelSelectionDetails details;
    EXPECT_EQ(details.architecture(), u"Available after download"_s);
    EXPECT_EQ(details.quantization(), u"Available after download"_s);

    // Once an inspection exists, missing or unusable bits mean "Unquantized"; the download text is
    // kept for the time before inspection. Whole numbers count however they are written, so 4.0
    // gives "4-bit", but 4.5 and the text "4" do not.
    const std::pair<QByteArray, QString> quantization[] = {
        { "[]", u"Unquantized"_s },
        { "{}", u"Unquantized"_s },
        { R"({"quantization": 4})", u"Unquantized"_s },
        { R"({"quantization": {}})", u"Unquantized"_s },
        { R"({"quantization": {"bits": 4.5}})", u"Unquantized"_s },
        { R"({"quantization": {"bits": "4"}})", u"Unquantized"_s },
        { R"({"quantization": {"bits": 4}})", u"4-bit"_s },
        { R"({"quantization": {"bits": 4.0}})", u"4-bit"_s },
    };
    for (const auto &[inspection, text] : quantization)
        EXPECT_EQ(inspected(inspection).quantization(), text) << inspection.constData();

    EXPECT_EQ(inspected(R"({"architecture": "qwen3"})").architecture(), u"qwen3"_s);
    // Unlike quantization, an unusable architecture falls back to the download text even though an
    // inspection is present.
    EXPECT_EQ(inspected(R"({"architecture": 1})").architecture(), u"Available after download"_s);
}

TEST(ModelSelectionDerived, ContextLimitOnlyWhenIntegral)
{
    // 8192.0 is whole and becomes 8192, while 8192.5 is dropped rather than rounded. 1e19 is whole
    // too, but lies above the qint64 maximum of about 9.22e18, so it must be refused before any
    // conversion.
    const std::pair<QByteArray, std::optional<qint64>> cases[] = {
        { R"({"context_capability": {"max_context_tokens": 8192.0}})", 8192 },
        { R"({"context_capability": {"max_context_tokens": 8192.5}})", std::nullopt },
        { R"({"context_capability": {"max_context_tokens": "8192"}})", std::nullopt },
        { R"({"context_capability": {"max_context_tokens": 1e19}})", std::nullopt },
        { R"({"context_capability": 8192})", std::nullopt },
    };
    for (const auto &[inspection, limit] : cases)
        EXPECT_EQ(inspected(inspection).contextLimit(), limit) << inspection.constData();
    EXPECT_FALSE(ModelSelectionDetails {}.contextLimit());
}

TEST(ModelSelectionDerived, ByteCountsReadOnlyNumbers)
{
    // The getters draw on two sources: probe memory and snapshot size come from the inspection's
    // resources, download and disk size from the metadata. The text "7" and the null both read as
    // absent, not as 7 or 0.
    ModelSelectionDetails details = inspected(
        R"({"resources": {"probe_memory_estimate_bytes": 5e9, "snapshot_disk_bytes": "7"}})");
    details.metadata = parse(R"({"download_bytes": 1200, "required_free_disk_bytes": null})");
    EXPECT_EQ(details.downloadBytes(), 1200);
    EXPECT_FALSE(details.diskBytes());
    EXPECT_EQ(details.probeMemoryBytes(), 5e9);
    EXPECT_FALSE(details.snapshotBytes());
    EXPECT_EQ(details.localIdentity(), std::nullopt);
}

TEST(ModelSelectionDerived, LocalIdentityOnlyWhenValid)
{
    EXPECT_EQ(inspected(R"({"local_identity": )" + local + "}").localIdentity(),
        ModelIdentity { parse(local) });
    // An identity without its digest is withheld altogether, so callers that receive one need not
    // check its validity again.
    EXPECT_FALSE(inspected(R"({"local_identity": )" + invalidLocal + "}").localIdentity());
}

TEST(ModelSelectionBytes, UnusableCountsAreUnknown)
{
    // The last value is 2^63, one more than the largest qint64. That maximum itself rounds to 2^63
    // as a double, so a bound written as "not greater than the maximum" would let it in, and the
    // conversion would be undefined.
    for (const std::optional<double> count :
        { std::optional<double> {}, std::optional<double> { -1 },
            std::optional<double> { std::numeric_limits<double>::infinity() },
            std::optional<double> { std::numeric_limits<double>::quiet_NaN() },
            std::optional<double> { 9223372036854775808.0 } })
        EXPECT_EQ(ModelSelectionDetails::bytes(count), u"Unknown"_s);

    // Zero is a known count and must not be mistaken for a missing one. The check looks just for
    // the digit, leaving the unit and wording open.
    const QString zero = ModelSelectionDetails::bytes(0.0);
    EXPECT_NE(zero, u"Unknown"_s);
    EXPECT_TRUE(zero.contains(u'0'));
    // Decimal multiples: 4.2 billion bytes is 4.2 of the gigabyte unit, not 3.9 of 2^30.
    EXPECT_TRUE(ModelSelectionDetails::bytes(4.2e9).startsWith(u"4.2"_s))
        << ModelSelectionDetails::bytes(4.2e9).toStdString();
}

// --- stage ----------------------------------------------------------------------------

TEST(ModelSelectionStageRule, CandidateWinsOverSource)
{
    EXPECT_EQ(modelSelectionStage(u"a"_s, std::nullopt), ModelSelectionStage::inspect);
    // Whitespace alone counts as no source, so tabs and line breaks left in the field don't start
    // an inspection.
    EXPECT_EQ(modelSelectionStage(u"  \n\t \r\n"_s, std::nullopt), ModelSelectionStage::choose);
    EXPECT_EQ(modelSelectionStage(QString(), std::nullopt), ModelSelectionStage::choose);

    ModelSelectionDetails candidate;
    // A candidate without a folder still has to be downloaded, even though the empty source alone
    // would give choose.
    EXPECT_EQ(modelSelectionStage(QString(), candidate), ModelSelectionStage::download);
    candidate.folder = u"/models/x"_s;
    EXPECT_EQ(modelSelectionStage(u"owner/name"_s, candidate), ModelSelectionStage::test);
    // With the folder kept, adding a matching inspection and a passed probe moves the same
    // candidate from test to use.
    candidate.inspection = parse(R"({"local_identity": )" + local + "}");
    candidate.probe = parse(
        R"({"status": "runtime-tested", "runtime_tested": true, "local_identity": )" + local + "}");
    EXPECT_EQ(modelSelectionStage(QString(), candidate), ModelSelectionStage::use);
}

TEST(ModelSelectionStageRule, FromIntegerAcceptsOnlyZeroToFour)
{
    // The integer is the position in allModelSelectionStages, so reordering that array would
    // change what a stored number means.
    for (qint64 value = 0; value <= 4; ++value) {
        const std::optional<ModelSelectionStage> stage = modelSelectionStageFromInt(value);
        ASSERT_TRUE(stage);
        EXPECT_EQ(*stage, allModelSelectionStages[std::size_t(value)]);
    }
    EXPECT_FALSE(modelSelectionStageFromInt(-1));
    EXPECT_FALSE(modelSelectionStageFromInt(5));
}

// --- JSON -----------------------------------------------------------------------------

TEST(ModelSelectionDetailsCoding, RoundTripAndNullOptionals)
{
    ModelSelectionDetails details;
    details.identity = ModelIdentity { parse(local) };
    details.metadata = parse(R"({"license": "mit"})");
    details.inspection = parse(R"({"architecture": "qwen3"})");
    details.probe = parse(R"({"status": "runtime-tested"})");
    details.folder = u"/models/x"_s;
    // The time carries 250 milliseconds, so the round trip fails if the coding cuts dates to whole
    // seconds.
    details.checkedAt = QDateTime::fromMSecsSinceEpoch(1'767'225'600'250, QTimeZone::utc());

    const std::expected<QByteArray, CodingError> bytes = codec::encodeBytes(details);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(decoded(codec::decodeBytes<ModelSelectionDetails>(*bytes)), details);

    // Null optionals decode as absent and the unknown "extra" is ignored, but the required
    // identity keeps its null as a value.
    const std::expected<ModelSelectionDetails, CodingError> nullProbe
        = ModelSelectionDetails::fromJson(
            parse(R"({"identity": null, "probe": null, "checkedAt": null, "extra": 1})"));
    ASSERT_TRUE(nullProbe.has_value());
    EXPECT_FALSE(nullProbe->probe);
    EXPECT_FALSE(nullProbe->checkedAt);
    EXPECT_TRUE(nullProbe->identity.raw.isNull());

    // Three ways to fail: the required identity is missing, the folder is a number, the date is
    // text. A bad optional member rejects the record instead of being dropped.
    EXPECT_FALSE(ModelSelectionDetails::fromJson(parse(R"({"probe": {}})")).has_value());
    EXPECT_FALSE(
        ModelSelectionDetails::fromJson(parse(R"({"identity": {}, "folder": 3})")).has_value());
    EXPECT_FALSE(ModelSelectionDetails::fromJson(parse(R"({"identity": {}, "checkedAt": "today"})"))
                     .has_value());
}

// --- training settings ----------------------------------------------------------------

struct RecipeCase {
    const char *name;
    // Filled by position: learning rate, iterations, then the optional limits for sequence,
    // generation and input. Empty braces leave a limit unset.
    ModelTrainingSettings settings;
    bool valid;

    friend void PrintTo(const RecipeCase &c, std::ostream *os) { *os << c.name; }
};

class RecipeValidity : public ::testing::TestWithParam<RecipeCase> { };

TEST_P(RecipeValidity, Ranges)
{
    EXPECT_EQ(GetParam().settings.isValid(), GetParam().valid);
}

// Inside the namespaces this name hides the C library's nan() function; at global scope the two
// could clash.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The rate must be above 0 and at most 0.01, iterations run from 10 to 2000 inclusive, a sequence
// limit starts at 2 and the other two limits at 1. MostIterations sits on the lowest value of all
// three limits at once. NaN has its own row because every ordered comparison with it is false, so
// a check that looks just for rates out of range would miss it.
INSTANTIATE_TEST_SUITE_P(Bounds, RecipeValidity,
    ::testing::Values(RecipeCase { "Defaults", { 0.00001, 100, {}, {}, {} }, true },
        RecipeCase { "HighestRate", { 0.01, 10, {}, {}, {} }, true },
        RecipeCase { "MostIterations", { 0.001, 2000, 2, 1, 1 }, true },
        RecipeCase { "RateTooHigh", { 0.010000001, 100, {}, {}, {} }, false },
        RecipeCase { "ZeroRate", { 0, 100, {}, {}, {} }, false },
        RecipeCase { "NegativeRate", { -0.001, 100, {}, {}, {} }, false },
        RecipeCase { "NaNRate", { nan, 100, {}, {}, {} }, false },
        RecipeCase { "InfiniteRate", { infinity, 100, {}, {}, {} }, false },
        RecipeCase { "TooFewIterations", { 0.001, 9, {}, {}, {} }, false },
        RecipeCase { "TooManyIterations", { 0.001, 2001, {}, {}, {} }, false },
        RecipeCase { "SequenceOfOne", { 0.001, 100, 1, {}, {} }, false },
        RecipeCase { "ZeroGeneration", { 0.001, 100, {}, 0, {} }, false },
        RecipeCase { "ZeroInput", { 0.001, 100, {}, {}, 0 }, false }),
    [](const ::testing::TestParamInfo<RecipeCase> &testCase) {
        return std::string(testCase.param.name);
    });

TEST(ModelTrainingSettingsCoding, RequiredKeysAndRoundTrip)
{
    const ModelTrainingSettings recipe { 0.0002, 300, 1024, std::nullopt, 2048 };
    const std::expected<JSONValue, CodingError> json = recipe.toJson();
    ASSERT_TRUE(json.has_value());
    // Five fields with one unset give four members: an absent limit is left out rather than
    // written as null.
    EXPECT_EQ(json->asObject()->size(), 4u);
    EXPECT_EQ(decoded(ModelTrainingSettings::fromJson(*json)), recipe);

    EXPECT_FALSE(ModelTrainingSettings::fromJson(parse(R"({"iterations": 100})")).has_value());
    EXPECT_FALSE(ModelTrainingSettings::fromJson(parse(R"({"learningRate": 0.1})")).has_value());
    EXPECT_FALSE(ModelTrainingSettings::fromJson(
        parse(R"({"learningRate": 0.1, "iterations": 10, "inputTokenLimit": 1.5})"))
                     .has_value());
    // The null limit reads as unset. The rate of 0.1 is above the valid 0.01 and still decodes, so
    // range checks are left to isValid().
    EXPECT_EQ(decoded(ModelTrainingSettings::fromJson(
                  parse(R"({"learningRate": 0.1, "iterations": 10, "inputTokenLimit": null})"))),
        (ModelTrainingSettings { 0.1, 10, {}, {}, {} }));
    // JSON has no way to write NaN, so encoding reports an error.
    EXPECT_FALSE((ModelTrainingSettings { nan, 10, {}, {}, {} }).toJson().has_value());
}

} // namespace
} // namespace parvel
