/*
 * Checks the stored form of a workspace state: which JSON decodes, what gets written, and which
 * token budgets follow from the fields. Cases start from a minimal valid object, a default record
 * or a completely filled one, change what they are about, and go through fromJson, toJson or the
 * byte codec. Coding results are std::expected values, and one bad member, however deeply nested,
 * fails the whole record. The budget cases set the fields directly and use JSON just for the
 * model's inspection data.
 */
#include "model/PersistedWorkspace.h"

#include "model/JsonCodec.h"
#include "RecordTestSupport.h"

#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

using test::decoded;
using test::parse;

// The five required keys with valid values; cases add or replace members on top.
JSONValue minimalObject()
{
    return parse(R"({"selectedSection": "Baseline", "selectedModelID": "owner/name",
                     "configurationMode": "Expert", "learningRate": 0.0002, "iterations": 250})");
}

// Takes the object by value, so the caller's object stays as it was. The member is given as JSON
// text, which lets a case supply null, a wrong type or a number form such as 100.0. An existing
// member of that name is replaced.
JSONValue with(JSONValue object, const QString &key, const QByteArray &memberJson)
{
    object.insert(key, parse(memberJson));
    return object;
}

// Counterpart of with(): removes the member from a copy, to show what a missing key does as
// opposed to a null one.
JSONValue without(JSONValue object, const QString &key)
{
    object.remove(key);
    return object;
}

const QString revision = u"0123456789abcdef0123456789abcdef01234567"_s;

ModelIdentity hubIdentity(const QString &repository = u"owner/name"_s)
{
    return ModelIdentity::huggingFace(repository, revision);
}

// The limit is spliced into the JSON text unquoted, so "300.5" becomes the number 300.5 and a case
// can supply numbers that are not valid token counts.
ModelSelectionDetails detailsWithContext(const ModelIdentity &identity, const QByteArray &limit)
{
    ModelSelectionDetails details;
    details.identity = identity;
    details.inspection = parse(R"({"context_capability": {"max_context_tokens": )" + limit + "}}");
    return details;
}

// Every field set, nested records included, to show that nothing is lost on the way.
PersistedWorkspace fullRecord()
{
    // The odd 123 milliseconds show whether fractions of a second survive storage, and the fixed
    // UTC zone keeps the value independent of the machine's local time.
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(1'767'225'600'123, QTimeZone::utc());
    PersistedWorkspace state;
    // Differs from the default of 3, so a decoder that fell back to the default would be noticed.
    // The learning rate and iterations further down differ from their defaults for the same
    // effect.
    state.evidenceContractVersion = 2;
    state.projectPath = u"/home/me/project"_s;
    state.selectedSection = WorkspaceSection::dataHealth;
    state.selectedModelID = u"owner/name"_s;
    state.selectedModelIdentity = hubIdentity();
    ModelSelectionDetails details = detailsWithContext(hubIdentity(), "4096");
    details.metadata = parse(R"({"license": "mit", "download_bytes": 1200})");
    details.probe = parse(R"({"status": "runtime-tested"})");
    details.folder = u"/models/name"_s;
    details.checkedAt = started.addMSecs(1500);
    state.selectedModelDetails = details;
    // The two entries fill opposite optionals: the first leaves the last one empty, the second
    // leaves the two before it empty. Together they cover both states of each.
    state.modelTrainingSettings = std::map<QString, ModelTrainingSettings> {
        { u"owner/name@"_s + revision,
            ModelTrainingSettings { 0.0003, 300, 1024, 256, std::nullopt } },
        { u"other/model@unknown"_s,
            ModelTrainingSettings { 0.001, 50, std::nullopt, std::nullopt, 64 } },
    };
    state.configurationMode = ConfigurationMode::expert;
    state.activeRunPath = u"/home/me/project/.quorvane/runs/r1"_s;
    state.activeRunState = u"running"_s;
    state.datasetFolderPath = u"/data"_s;
    state.predictionsPath = u"/p/baseline.jsonl"_s;
    state.candidatePredictionsPath = u"/p/candidate.jsonl"_s;
    state.modelCachePath = u"/cache"_s;
    state.documentModelCachePath = u"/doc-cache"_s;
    state.documentImagePath = u"/doc.png"_s;
    state.documentResultPath = u"/doc.json"_s;
    state.baselineEvaluationPath = u"/e/b/evaluation.json"_s;
    state.candidateEvaluationPath = u"/e/c/evaluation.json"_s;
    state.packagePath = u"/exports/pkg"_s;
    state.datasetRevision = u"rev-1"_s;
    // False on purpose: a stored false has to come back as false and not as an absent value.
    state.comparisonCompleted = false;
    state.datasetEvidence = DatasetEvidenceSummary { u"rev-1"_s, u"/data"_s,
        { { u"test"_s, 10, 1 }, { u"train"_s, 80, 0 } }, 2 };
    state.baselineEvidence = EvaluationEvidenceSummary { u"e1"_s, u"/e/b/evaluation.json"_s,
        { { u"accuracy"_s, 0.5 }, { u"records"_s, 10 } } };
    // An absent ID and an empty metric list inside a record that is itself present, next to the
    // filled baseline evidence above.
    state.candidateEvidence
        = EvaluationEvidenceSummary { std::nullopt, u"/e/c/evaluation.json"_s, {} };
    // The last number is the second minus the first: 0.625 - 0.5 = 0.125. All three are exact in
    // binary, so comparing them for equality involves no rounding.
    state.comparisonEvidence = ComparisonEvidenceSummary { { { u"accuracy"_s, 0.5, 0.625, 0.125 } },
        ComparisonOutcome::improved, hubIdentity(), u"rev-1"_s };
    // One field has a value and the other has none, so the absent value must survive inside a list
    // entry too.
    state.documentEvidence = DocumentEvidenceSummary { { { u"seller_name"_s, u"Shop"_s },
                                                           { u"date"_s, std::nullopt } },
        u"/doc.json"_s, u"hub"_s, u"r"_s, std::nullopt, u"1024 \u00d7 768"_s, 1.25 };
    state.exportEvidence = ExportEvidenceSummary { u"/exports/pkg"_s, revision, u"rev-1"_s,
        u"Apache-2.0"_s, { u"adapter"_s, u"USAGE.md"_s }, hubIdentity() };
    // Built from its stored form, the way a saved state holds it.
    std::expected<OperationProgress, CodingError> progress = codec::decode<OperationProgress>(
        parse(R"({"operation": "baseline", "phase": "Scoring", "completed": 3,
                  "cancellable": true, "closeSafety": "Closing stops the baseline.",
                  "status": "active", "startedAt": 788918400.125})"));
    // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and
    // cannot be used in a function that returns one. The check below then keeps a failed result
    // from being dereferenced.
    EXPECT_TRUE(progress.has_value());
    if (progress)
        state.operationProgress = *progress;
    state.learningRate = 0.0005;
    state.iterations = 400;
    state.trainingSequenceLength = 768;
    state.generationTokenLimit = 128;
    state.inputTokenLimit = 640;
    state.inputBudgetConfigured = true;
    return state;
}

TEST(PersistedWorkspaceDefaults, DefaultRecordWritesExactlyTheSixDefaultedKeys)
{
    const std::expected<JSONValue, CodingError> json = PersistedWorkspace {}.toJson();
    ASSERT_TRUE(json.has_value());
    const JSONValue::Object *object = json->asObject();
    ASSERT_NE(object, nullptr);
    // The count is what proves that no optional field slipped in. The member checks below would
    // still pass with extra keys present.
    EXPECT_EQ(object->size(), 6u);
    EXPECT_EQ(json->integerMember(u"evidenceContractVersion"_s), 3);
    EXPECT_EQ(json->stringMember(u"selectedSection"_s), u"Project"_s);
    EXPECT_EQ(
        json->stringMember(u"selectedModelID"_s), u"mlx-community/Qwen3-4B-Instruct-2507-4bit"_s);
    EXPECT_EQ(json->stringMember(u"configurationMode"_s), u"Guided"_s);
    EXPECT_EQ(json->numberMember(u"learningRate"_s), 0.00001);
    EXPECT_EQ(json->integerMember(u"iterations"_s), 100);
}

TEST(PersistedWorkspaceDecoding, OnlyRequiredKeysGiveEveryOptionalAbsentWithoutDefaults)
{
    const std::expected<PersistedWorkspace, CodingError> state
        = PersistedWorkspace::fromJson(minimalObject());
    ASSERT_TRUE(state.has_value()) << state.error().describe().toStdString();

    // Starts from a default record, so every field not assigned here is expected to be exactly
    // what a default record holds, which for the other optionals means empty.
    PersistedWorkspace expected;
    expected.evidenceContractVersion = std::nullopt; // not the default 3
    expected.selectedSection = WorkspaceSection::baseline;
    expected.selectedModelID = u"owner/name"_s;
    expected.configurationMode = ConfigurationMode::expert;
    expected.learningRate = 0.0002;
    expected.iterations = 250;
    EXPECT_EQ(*state, expected);
    // Absent and false are different states of this flag, and a missing key must give the first.
    EXPECT_FALSE(state->comparisonCompleted.has_value());
}

// The name is also used as the test's suffix, so it must be unique within the table and consist of
// letters, digits and underscores.
struct DecodingCase {
    const char *name;
    JSONValue json;
    bool decodes;

    friend void PrintTo(const DecodingCase &c, std::ostream *os) { *os << c.name; }
};

class PersistedWorkspaceDecodingCases : public ::testing::TestWithParam<DecodingCase> { };

TEST_P(PersistedWorkspaceDecodingCases, DecodesOrFailsAsAWhole)
{
    const std::expected<PersistedWorkspace, CodingError> state
        = PersistedWorkspace::fromJson(GetParam().json);
    // A failure can go either way. When decoding succeeded unexpectedly there is no error to read,
    // and calling error() would be undefined, hence the choice of message.
    EXPECT_EQ(state.has_value(), GetParam().decodes)
        << (state ? std::string() : state.error().describe().toStdString());
}

// Contrast with the NullProgress case, which decodes: null counts as no progress at all, but a
// progress object that is present has to be complete, or the whole workspace is rejected.
const char *progressWithoutStart = R"({"operation": "baseline", "phase": "p",
    "cancellable": false, "closeSafety": "c", "status": "active"})";

// Enumeration texts must match the stored form exactly: the section is stored as "Data Health", so
// both "dataHealth" and "data health" fail. Numbers are judged by value, not by spelling: 100.0 is
// accepted as the integer 100, while 1.5 and the text "0.1" are refused. Wrong types fail even in
// optional members, as with the flag given as 1. The pinned identity is the exception, since it
// decodes from any JSON value, here an array.
INSTANTIATE_TEST_SUITE_P(RequiredAndEnumerationRules, PersistedWorkspaceDecodingCases,
    ::testing::Values(
        DecodingCase { "MissingLearningRate", without(minimalObject(), u"learningRate"_s), false },
        DecodingCase { "MissingIterations", without(minimalObject(), u"iterations"_s), false },
        DecodingCase { "MissingSection", without(minimalObject(), u"selectedSection"_s), false },
        DecodingCase { "MissingModelID", without(minimalObject(), u"selectedModelID"_s), false },
        DecodingCase { "MissingMode", without(minimalObject(), u"configurationMode"_s), false },
        DecodingCase { "NullRequired", with(minimalObject(), u"iterations"_s, "null"), false },
        DecodingCase { "SectionCaseName",
            with(minimalObject(), u"selectedSection"_s, R"("dataHealth")"), false },
        DecodingCase { "SectionOtherLetterCase",
            with(minimalObject(), u"selectedSection"_s, R"("data health")"), false },
        DecodingCase { "RetiredSectionStillReads",
            with(minimalObject(), u"selectedSection"_s, R"("Documents")"), true },
        DecodingCase {
            "ModeLowerCase", with(minimalObject(), u"configurationMode"_s, R"("guided")"), false },
        DecodingCase {
            "LearningRateAsText", with(minimalObject(), u"learningRate"_s, R"("0.1")"), false },
        DecodingCase {
            "FractionalIterations", with(minimalObject(), u"iterations"_s, "1.5"), false },
        DecodingCase {
            "IntegralFloatIterations", with(minimalObject(), u"iterations"_s, "100.0"), true },
        DecodingCase {
            "FlagAsNumber", with(minimalObject(), u"comparisonCompleted"_s, "1"), false },
        DecodingCase {
            "NullProgress", with(minimalObject(), u"operationProgress"_s, "null"), true },
        DecodingCase { "ProgressWithoutStart",
            with(minimalObject(), u"operationProgress"_s, progressWithoutStart), false },
        DecodingCase { "NullOptionalText", with(minimalObject(), u"projectPath"_s, "null"), true },
        DecodingCase {
            "UnknownKeysIgnored", with(minimalObject(), u"somethingNew"_s, R"({"x": [1]})"), true },
        DecodingCase { "DatasetEvidenceWithoutPairs",
            with(minimalObject(), u"datasetEvidence"_s, R"({"revisionID": "r", "splits": []})"),
            false },
        DecodingCase { "ComparisonWithUnknownOutcome",
            with(minimalObject(), u"comparisonEvidence"_s,
                R"({"metrics": [], "outcome": "better"})"),
            false },
        DecodingCase { "RecipeWithoutIterations",
            with(
                minimalObject(), u"modelTrainingSettings"_s, R"({"a@b": {"learningRate": 0.001}})"),
            false },
        DecodingCase { "IdentityAnyJsonValue",
            with(minimalObject(), u"selectedModelIdentity"_s, "[1, 2]"), true },
        DecodingCase { "NotAnObject", parse("[]"), false }),
    [](const ::testing::TestParamInfo<DecodingCase> &testCase) {
        return std::string(testCase.param.name);
    });

TEST(PersistedWorkspaceDecoding, NullOptionalsReadLikeMissingOnes)
{
    JSONValue withNulls = minimalObject();
    for (const QString &key :
        { u"evidenceContractVersion"_s, u"operationProgress"_s, u"selectedModelDetails"_s,
            u"comparisonCompleted"_s, u"modelTrainingSettings"_s, u"inputTokenLimit"_s })
        withNulls.insert(key, JSONValue {});
    const std::optional<PersistedWorkspace> fromNulls
        = decoded(PersistedWorkspace::fromJson(withNulls));
    // Needed before the comparison: two failed decodes would both be empty optionals and would
    // compare equal.
    ASSERT_TRUE(fromNulls);
    EXPECT_EQ(fromNulls, decoded(PersistedWorkspace::fromJson(minimalObject())));
}

TEST(PersistedWorkspaceCoding, FullRecordRoundTripsThroughStoredBytes)
{
    const PersistedWorkspace state = fullRecord();
    const std::expected<QByteArray, CodingError> bytes = codec::encodeBytes(state);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().describe().toStdString();

    // This local hides the helper of the same name for the rest of the test.
    const std::expected<PersistedWorkspace, CodingError> decoded
        = codec::decodeBytes<PersistedWorkspace>(*bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().describe().toStdString();
    EXPECT_EQ(*decoded, state);

    // Every one of the 35 fields is present, and none was written as null.
    const JSONValue json = parse(*bytes);
    ASSERT_NE(json.asObject(), nullptr);
    // A new field needs a value in fullRecord() and a higher count here. The comparison above
    // cannot notice a field that was left empty and is never stored, because both sides would hold
    // the same empty value.
    EXPECT_EQ(json.asObject()->size(), 35u);
    // The stored text is the section's display form, not the enumerator's name.
    EXPECT_EQ(json.stringMember(u"selectedSection"_s), u"Data Health"_s);
    EXPECT_NE(json.objectMember(u"modelTrainingSettings"_s), nullptr);
}

TEST(PersistedWorkspaceCoding, AbsentOptionalsAreLeftOutNotWrittenAsNull)
{
    PersistedWorkspace state;
    // Has to be cleared by hand, because a default record holds 3 here and would write it.
    state.evidenceContractVersion = std::nullopt;
    state.candidateEvidence = EvaluationEvidenceSummary { std::nullopt, u"/e"_s, {} };
    const std::expected<JSONValue, CodingError> json = state.toJson();
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->member(u"evidenceContractVersion"_s), nullptr);
    // The same rule applies one level down: the evidence itself is written, but without a key for
    // its missing ID.
    const JSONValue *evidence = json->member(u"candidateEvidence"_s);
    ASSERT_NE(evidence, nullptr);
    EXPECT_EQ(evidence->member(u"evaluationID"_s), nullptr);
}

// JSON has no form for NaN or infinity, so there is nothing correct to write. The value is placed
// at the top level, in a map entry and in a metric list, and the last case goes through the byte
// encoder instead of toJson(), since an error at each depth has to reach the caller.
TEST(PersistedWorkspaceCoding, NonFiniteDecimalAnywhereFailsTheWholeEncoding)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();

    PersistedWorkspace topLevel;
    topLevel.learningRate = nan;
    EXPECT_FALSE(topLevel.toJson().has_value());

    PersistedWorkspace nestedRecipe;
    nestedRecipe.modelTrainingSettings = std::map<QString, ModelTrainingSettings> { { u"k"_s,
        ModelTrainingSettings { infinity, 100, {}, {}, {} } } };
    EXPECT_FALSE(nestedRecipe.toJson().has_value());

    PersistedWorkspace nestedMetric;
    nestedMetric.baselineEvidence
        = EvaluationEvidenceSummary { {}, u"/e"_s, { { u"m"_s, -infinity } } };
    EXPECT_FALSE(codec::encodeBytes(nestedMetric).has_value());
}

// Inputs for one record and the two budgets expected from it. The explicit limits are the
// user-settable fields; when they are empty, the budgets have to be derived.
struct BudgetCase {
    const char *name;
    std::optional<QByteArray> contextLimit; // of the saved details; nothing = no details
    // Read only when contextLimit has a value, as there are no details to match otherwise.
    bool pinnedMatchesDetails;
    bool identityPinned;
    std::optional<qint64> explicitGeneration;
    std::optional<qint64> explicitSequence;
    qint64 generation;
    qint64 sequence;

    friend void PrintTo(const BudgetCase &c, std::ostream *os) { *os << c.name; }
};

class PersistedWorkspaceBudgets : public ::testing::TestWithParam<BudgetCase> { };

TEST_P(PersistedWorkspaceBudgets, EffectiveBudgets)
{
    const BudgetCase &c = GetParam();
    PersistedWorkspace state;
    if (c.identityPinned)
        state.selectedModelIdentity = hubIdentity();
    if (c.contextLimit) {
        // Details recorded for another repository must not influence the budgets of the pinned
        // model, so this case gives them a different identity.
        const ModelIdentity detailsIdentity
            = c.pinnedMatchesDetails ? hubIdentity() : hubIdentity(u"other/model"_s);
        state.selectedModelDetails = detailsWithContext(detailsIdentity, *c.contextLimit);
    }
    state.generationTokenLimit = c.explicitGeneration;
    state.trainingSequenceLength = c.explicitSequence;
    EXPECT_EQ(state.effectiveGenerationTokenLimit(), c.generation);
    EXPECT_EQ(state.effectiveTrainingSequenceLength(), c.sequence);
}

// In these rows a derived sequence length is the context limit capped at 512, and the generation
// limit is one token less than the context under the same cap. A context of 300 gives 299 and 300,
// 2 gives 1 and 2, and 4096 gives 512 for both. A context of 1 would leave 0 tokens to generate
// and is ignored, as are 300.5, missing details, details of another model and a missing pin; each
// gives 512 and 512. Explicit values are returned unchanged, even above the context, at 0 or at
// -5.
INSTANTIATE_TEST_SUITE_P(DerivedFromPinnedContext, PersistedWorkspaceBudgets,
    ::testing::Values(BudgetCase { "LargeContextCapped", "4096", true, true, {}, {}, 512, 512 },
        BudgetCase { "SmallContext", "300", true, true, {}, {}, 299, 300 },
        BudgetCase { "SmallestUsableContext", "2", true, true, {}, {}, 1, 2 },
        BudgetCase { "ContextOfOneIgnored", "1", true, true, {}, {}, 512, 512 },
        BudgetCase { "FractionalContextIgnored", "300.5", true, true, {}, {}, 512, 512 },
        BudgetCase { "NoDetails", std::nullopt, true, true, {}, {}, 512, 512 },
        BudgetCase { "NothingPinned", "300", true, false, {}, {}, 512, 512 },
        BudgetCase { "DetailsOfAnotherModel", "300", false, true, {}, {}, 512, 512 },
        BudgetCase { "ExplicitAboveContextKept", "1024", true, true, 2048, 4096, 2048, 4096 },
        BudgetCase { "ExplicitValuesWhateverThey", "300", true, true, 0, -5, 0, -5 }),
    [](const ::testing::TestParamInfo<BudgetCase> &testCase) {
        return std::string(testCase.param.name);
    });

} // namespace
} // namespace parvel
