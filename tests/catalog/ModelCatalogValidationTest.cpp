#include "CatalogTestSupport.h"
#include "ParvelVersion.h"
#include "catalog/ModelCatalog.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace parvel;
using parvel::testing::kBuild;
using parvel::testing::kVersion;
using parvel::testing::sampleCatalog;
using parvel::testing::sampleEntry;

namespace {

struct MatchCase {
    const char *value;
    const char *pattern;
    bool matches;
};

class WholeValueMatch : public ::testing::TestWithParam<MatchCase> { };

TEST_P(WholeValueMatch, MatchesOnlyOverTheWholeValue)
{
    const MatchCase &c = GetParam();
    EXPECT_EQ(
        ModelCatalog::matches(QString::fromUtf8(c.value), QString::fromUtf8(c.pattern)), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeValueMatch,
    ::testing::Values(MatchCase { "0.1.0", "^[0-9]+\\.[0-9]+\\.[0-9]+$", true },
        MatchCase { "0.1.0\n", "^[0-9]+\\.[0-9]+\\.[0-9]+$", false },
        MatchCase { "0.1", "^[0-9]+\\.[0-9]+\\.[0-9]+$", false },
        MatchCase { "12", "^[0-9]+$", true }, MatchCase { "1a", "^[0-9]+$", false },
        MatchCase { "", "^[0-9]+$", false }, MatchCase { "\n", "^[0-9]*$", false },
        MatchCase { "abc", "b", false }));

// One change to an otherwise valid list, and what validation must answer.
struct ValidationCase {
    const char *name;
    std::function<void(ModelCatalog &)> change;
    std::optional<ModelCatalogError> expected;
};

class ListValidation : public ::testing::TestWithParam<ValidationCase> { };

TEST_P(ListValidation, AcceptsUnchangedOrRefusesWithItsError)
{
    ModelCatalog catalog = sampleCatalog();
    GetParam().change(catalog);
    const auto result = catalog.validated(kVersion, kBuild);
    if (GetParam().expected) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), *GetParam().expected);
    } else {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, catalog); // nothing trimmed, reordered or normalised
    }
}

QString repeated(const QString &unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

ModelCatalogEntry &first(ModelCatalog &c)
{
    return c.models.front();
}

// Replaces the list's entries with `count` valid entries of distinct repositories.
std::function<void(ModelCatalog &)> distinctModels(int count)
{
    return [count](ModelCatalog &c) {
        c.models.clear();
        for (int i = 0; i < count; ++i)
            c.models.push_back(sampleEntry(u"owner/model-" % QString::number(i)));
    };
}

const auto incompatible = ModelCatalogError::incompatible;
const auto invalid = ModelCatalogError::invalid;
const std::optional<ModelCatalogError> accepted;

// A family emoji: several scalars joined by zero-width joiners (one user-perceived character,
// but the joiner is a format character).
const QString kZwjFamily = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9");
// A flag: two regional indicators, one user-perceived character, no joiner.
const QString kFlag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");

const ValidationCase kValidationCases[] = {
    { "Valid", [](ModelCatalog &) {}, accepted },
    // List-level rules.
    { "SchemaTwo", [](ModelCatalog &c) { c.schema = 2; }, incompatible },
    { "OtherVersion", [](ModelCatalog &c) { c.appVersion = QStringLiteral("0.1.1"); },
        incompatible },
    { "VersionWithLineBreak", [](ModelCatalog &c) { c.appVersion += u'\n'; }, incompatible },
    { "OtherBuild", [](ModelCatalog &c) { c.appBuild = QStringLiteral("2"); }, incompatible },
    { "OtherContract", [](ModelCatalog &c) { c.runtimeContract = QStringLiteral("mlx-text-v2"); },
        incompatible },
    { "GenerationZero", [](ModelCatalog &c) { c.generation = 0; }, incompatible },
    { "NoModels", [](ModelCatalog &c) { c.models.clear(); }, incompatible },
    { "HundredModels", distinctModels(100), accepted },
    { "HundredAndOneModels", distinctModels(101), incompatible },
    { "DuplicateRepository",
        [](ModelCatalog &c) { c.models.back().repository = c.models.front().repository; },
        incompatible },
    { "DuplicateOfInvalidRepositoryIsStillIncompatible",
        [](ModelCatalog &c) {
            c.models.front().repository = QStringLiteral("-bad/x");
            c.models.back().repository = QStringLiteral("-bad/x");
        },
        incompatible },
    { "CanonicallyEquivalentRepositoriesAreDuplicates",
        [](ModelCatalog &c) {
            c.models.front().repository = QStringLiteral("caf\u00e9/x");
            c.models.back().repository = QStringLiteral("cafe\u0301/x");
        },
        incompatible },
    { "RepositoriesDifferingInCaseAreDistinct",
        [](ModelCatalog &c) {
            c.models.back().repository = QStringLiteral("MLX-community/sample-model");
        },
        accepted },
    // Repository rules.
    { "OneCharacterParts", [](ModelCatalog &c) { first(c).repository = QStringLiteral("a/b"); },
        accepted },
    { "InnerDotsUnderscoresHyphens",
        [](ModelCatalog &c) { first(c).repository = QStringLiteral("o_w.n-er/na.m_e-1"); },
        accepted },
    { "OwnerStartsWithHyphen",
        [](ModelCatalog &c) { first(c).repository = QStringLiteral("-owner/name"); }, invalid },
    { "TwoSlashes", [](ModelCatalog &c) { first(c).repository = QStringLiteral("owner/name/x"); },
        invalid },
    { "NoSlash", [](ModelCatalog &c) { first(c).repository = QStringLiteral("ownername"); },
        invalid },
    { "OwnerEndsWithDot",
        [](ModelCatalog &c) { first(c).repository = QStringLiteral("owner./name"); }, invalid },
    { "NameEndsWithDot",
        [](ModelCatalog &c) { first(c).repository = QStringLiteral("owner/name."); }, invalid },
    { "TwoDots", [](ModelCatalog &c) { first(c).repository = QStringLiteral("owner/na..me"); },
        invalid },
    { "TwoHyphens", [](ModelCatalog &c) { first(c).repository = QStringLiteral("ow--ner/name"); },
        invalid },
    { "OwnerOf96",
        [](ModelCatalog &c) { first(c).repository = repeated(QStringLiteral("a"), 96) + u"/name"; },
        accepted },
    { "OwnerOf97",
        [](ModelCatalog &c) { first(c).repository = repeated(QStringLiteral("a"), 97) + u"/name"; },
        invalid },
    { "NameOf97",
        [](ModelCatalog &c) {
            first(c).repository = u"owner/" + repeated(QStringLiteral("a"), 97);
        },
        invalid },
    { "RepositoryWithLineBreak", [](ModelCatalog &c) { first(c).repository += u'\n'; }, invalid },
    { "NonAsciiRepository",
        [](ModelCatalog &c) { first(c).repository = QStringLiteral("own\u00e9r/name"); }, invalid },
    // Revision.
    { "UpperCaseRevision", [](ModelCatalog &c) { first(c).revision = first(c).revision.toUpper(); },
        invalid },
    { "ShortRevision", [](ModelCatalog &c) { first(c).revision.chop(1); }, invalid },
    { "LongRevision", [](ModelCatalog &c) { first(c).revision += u'a'; }, invalid },
    // Display texts.
    { "EmptyTitle", [](ModelCatalog &c) { first(c).title.clear(); }, invalid },
    { "EmptySummary", [](ModelCatalog &c) { first(c).summary.clear(); }, invalid },
    { "EmptyArchitecture", [](ModelCatalog &c) { first(c).architecture.clear(); }, invalid },
    { "EmptyWeights", [](ModelCatalog &c) { first(c).weights.clear(); }, invalid },
    { "TitleOf400", [](ModelCatalog &c) { first(c).title = repeated(QStringLiteral("x"), 400); },
        accepted },
    { "TitleOf401", [](ModelCatalog &c) { first(c).title = repeated(QStringLiteral("x"), 401); },
        invalid },
    { "TitleOf400Flags", [](ModelCatalog &c) { first(c).title = repeated(kFlag, 400); }, accepted },
    { "TitleOf401Flags", [](ModelCatalog &c) { first(c).title = repeated(kFlag, 401); }, invalid },
    { "CombiningMarksCountOnce",
        [](ModelCatalog &c) { first(c).summary = repeated(QStringLiteral("e\u0301"), 400); },
        accepted },
    { "TitleWithZeroWidthJoiner", [](ModelCatalog &c) { first(c).title = kZwjFamily; }, invalid },
    { "TitleWithTab", [](ModelCatalog &c) { first(c).title = QStringLiteral("a\tb"); }, invalid },
    { "SummaryWithLineBreak", [](ModelCatalog &c) { first(c).summary += u'\n'; }, invalid },
    { "ArchitectureWithZeroWidthSpace",
        [](ModelCatalog &c) { first(c).architecture = QStringLiteral("Qwen\u200b3"); }, invalid },
    { "WeightsWithByteOrderMark",
        [](ModelCatalog &c) { first(c).weights = QStringLiteral("\ufeff4-bit"); }, invalid },
    // Licence.
    { "MissingLicense", [](ModelCatalog &c) { first(c).license.reset(); }, accepted },
    { "EmptyLicense", [](ModelCatalog &c) { first(c).license = QString(); }, invalid },
    { "LicenseOf120",
        [](ModelCatalog &c) { first(c).license = repeated(QStringLiteral("l"), 120); }, accepted },
    { "LicenseOf121",
        [](ModelCatalog &c) { first(c).license = repeated(QStringLiteral("l"), 121); }, invalid },
    // Size.
    { "DownloadBytesZero", [](ModelCatalog &c) { first(c).downloadBytes = 0; }, invalid },
    { "DownloadBytesOne", [](ModelCatalog &c) { first(c).downloadBytes = 1; }, accepted },
    { "DownloadBytesAbsent", [](ModelCatalog &c) { first(c).downloadBytes.reset(); }, accepted },
    // Evidence.
    { "TechnicalEvidence", [](ModelCatalog &c) { first(c).evidence = QStringLiteral("technical"); },
        accepted },
    { "CapitalisedEvidence",
        [](ModelCatalog &c) { first(c).evidence = QStringLiteral("Reference"); }, invalid },
    { "UnknownEvidence", [](ModelCatalog &c) { first(c).evidence = QStringLiteral("tested"); },
        invalid },
    { "MetadataEvidenceInFirstRelease",
        [](ModelCatalog &c) { first(c).evidence = QStringLiteral("metadata"); }, invalid },
    // The first bad entry decides, even when a later one would fail differently.
    { "LaterEntryBroken", [](ModelCatalog &c) { c.models.back().title.clear(); }, invalid },
};

INSTANTIATE_TEST_SUITE_P(Cases, ListValidation, ::testing::ValuesIn(kValidationCases),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(ListValidation, MetadataEvidenceIsAcceptedForOtherReleases)
{
    ModelCatalog catalog = sampleCatalog();
    catalog.appVersion = QStringLiteral("0.2.0");
    catalog.appBuild = QStringLiteral("7");
    catalog.models.front().evidence = QStringLiteral("metadata");
    EXPECT_TRUE(catalog.validated(QStringLiteral("0.2.0"), QStringLiteral("7")).has_value());
}

TEST(ListValidation, ListLevelRulesComeBeforeEntryRules)
{
    ModelCatalog catalog = sampleCatalog();
    catalog.models.front().title.clear();
    catalog.generation = 0;
    const auto result = catalog.validated(kVersion, kBuild);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ModelCatalogError::incompatible);
}

// Decoding is strict about the members it names and ignores the rest.
struct DecodingCase {
    const char *name;
    std::function<void(JSONValue &)> change;
    bool decodes;
};

class ListDecoding : public ::testing::TestWithParam<DecodingCase> { };

void changeEntry(JSONValue &list, const std::function<void(JSONValue &)> &change)
{
    JSONValue::Array models = *list.arrayMember(QStringLiteral("models"));
    change(models.front());
    list.insert(QStringLiteral("models"), JSONValue(std::move(models)));
}

TEST_P(ListDecoding, DecodesOnlyWellTypedLists)
{
    JSONValue json = sampleCatalog().toJson();
    GetParam().change(json);
    const auto decoded = ModelCatalog::decode(json.toJsonBytes());
    EXPECT_EQ(decoded.has_value(), GetParam().decodes);
}

const QString kSchema = QStringLiteral("schema");

const DecodingCase kDecodingCases[] = {
    { "AsEncoded", [](JSONValue &) {}, true },
    { "UnknownMembersIgnored",
        [](JSONValue &j) {
            j.insert(QStringLiteral("notes"), "x");
            changeEntry(j, [](JSONValue &e) { e.insert(QStringLiteral("extra"), 3); });
        },
        true },
    { "MissingSchema", [](JSONValue &j) { j.remove(kSchema); }, false },
    { "SchemaAsText", [](JSONValue &j) { j.insert(kSchema, "1"); }, false },
    { "NullSchema", [](JSONValue &j) { j.insert(kSchema, nullptr); }, false },
    { "FractionalGeneration", [](JSONValue &j) { j.insert(QStringLiteral("generation"), 1.5); },
        false },
    { "IntegralDoubleGeneration", [](JSONValue &j) { j.insert(QStringLiteral("generation"), 2.0); },
        true },
    { "BuildAsNumber", [](JSONValue &j) { j.insert(QStringLiteral("appBuild"), 1); }, false },
    { "ModelsAsObject",
        [](JSONValue &j) { j.insert(QStringLiteral("models"), JSONValue::Object()); }, false },
    { "MissingTitle",
        [](JSONValue &j) {
            changeEntry(j, [](JSONValue &e) { e.remove(QStringLiteral("title")); });
        },
        false },
    { "NullLicenseIsAbsent",
        [](JSONValue &j) {
            changeEntry(j, [](JSONValue &e) { e.insert(QStringLiteral("license"), nullptr); });
        },
        true },
    { "NumericLicense",
        [](JSONValue &j) {
            changeEntry(j, [](JSONValue &e) { e.insert(QStringLiteral("license"), 2); });
        },
        false },
    { "DownloadBytesAsText",
        [](JSONValue &j) {
            changeEntry(j, [](JSONValue &e) { e.insert(QStringLiteral("downloadBytes"), "9"); });
        },
        false },
    { "EntryAsString",
        [](JSONValue &j) { j.insert(QStringLiteral("models"), JSONValue::Array { "x" }); }, false },
    { "ListAsArray", [](JSONValue &j) { j = JSONValue::Array { j }; }, false },
};

INSTANTIATE_TEST_SUITE_P(Cases, ListDecoding, ::testing::ValuesIn(kDecodingCases),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(ListDecoding, RoundTripsThroughItsJson)
{
    ModelCatalog catalog = sampleCatalog(4);
    catalog.models.back().license.reset();
    catalog.models.back().downloadBytes.reset();
    const QByteArray bytes = catalog.toJsonBytes();
    EXPECT_FALSE(bytes.contains("null"));
    const auto decoded = ModelCatalog::decode(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, catalog);
}

TEST(ListEquality, ComparesTextsUnderCanonicalEquivalence)
{
    ModelCatalog composed = sampleCatalog();
    composed.models.front().title = QStringLiteral("Caf\u00e9");
    ModelCatalog decomposed = composed;
    decomposed.models.front().title = QStringLiteral("Cafe\u0301");
    EXPECT_EQ(composed, decomposed);
    decomposed.models.front().title = QStringLiteral("Cafe");
    EXPECT_NE(composed, decomposed);
}

// The list and key that ship with the application must work for this release.
TEST(ShippedList, ValidatesForThisReleaseAndTheKeyDecodes)
{
    QFile list(QStringLiteral(PARVEL_SOURCE_DIR "/resources/model-catalog.json"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const auto catalog = ModelCatalog::decode(list.readAll());
    ASSERT_TRUE(catalog.has_value());
    EXPECT_TRUE(catalog
                    ->validated(QString::fromLatin1(version::shortVersion),
                        QString::fromLatin1(version::build))
                    .has_value());
    ASSERT_FALSE(catalog->models.empty());
    EXPECT_EQ(catalog->models.front().repository,
        QStringLiteral("mlx-community/Qwen3-4B-Instruct-2507-4bit"));

    QFile key(QStringLiteral(PARVEL_SOURCE_DIR "/resources/model-catalog-public-key.txt"));
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const auto decodedKey = decodeStrictBase64(key.readAll().trimmed());
    ASSERT_TRUE(decodedKey.has_value());
    EXPECT_EQ(decodedKey->size(), 32);
}

} // namespace
