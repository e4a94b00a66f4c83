/*
 * Checks how a run listing received as JSON becomes typed records, working from the smallest piece
 * up: the text of a run id, a timestamp, a single record, and finally the whole listing. The
 * shared constants and record() describe one acceptable run, and the record tests start from it
 * and spoil a part to see which error text comes back. Table-driven cases pair an input with its
 * expected outcome, where a refusal is an outcome like any other. The tests write no files
 * themselves, so the project path is just text to compare against.
 */
#include "ProjectsTestSupport.h"
#include "projects/RunHistory.h"

#include <QTimeZone>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::projects_test {
namespace {

const QUrl project = QUrl::fromLocalFile(u"/work/projects/demo"_s);
const QString runID = u"run_0f8fad5b-d9cb-469f-a165-70867728950e"_s;
// Built from runID, so it has to stay below it: namespace-scope objects of one source file are
// initialised in the order of their definitions.
const QString runPath = u"/work/projects/demo/.quorvane/runs/"_s + runID;

// The defaults form a record that the project accepts, so a test passes just the arguments it
// wants to vary. Changing id alone also makes the path wrong, because the last path component has
// to equal the id.
JSONValue record(const QString &id = runID, const QString &path = runPath,
    const QString &state = u"completed"_s, const QString &updated = u"2026-01-05T10:20:30Z"_s)
{
    return JSONValue(JSONValue::Object { { u"run_id"_s, JSONValue(id) },
        { u"state"_s, JSONValue(state) }, { u"path"_s, JSONValue(path) },
        { u"updated_at"_s, JSONValue(updated) } });
}

// Success gives a null string, so comparing the result with an expected error text also fails when
// a bad record was accepted. The error is read on the failing branch alone, since a successful
// result holds none.
QString failureOf(const EngineResult<HistoricalRun> &run)
{
    return run ? QString() : run.error().detail();
}

// ---- Run ids ----------------------------------------------------------------------------------

struct IdCase {
    std::string name;
    QString text;
    bool accepted;
};

class RunIDTest : public ::testing::TestWithParam<IdCase> { };

TEST_P(RunIDTest, IsRunUnderscoreAndAStandardUuidOfEitherCase)
{
    EXPECT_EQ(RunHistoryParsing::isRunID(GetParam().text), GetParam().accepted);
}

// The refused texts are near misses of runID. MisplacedHyphen keeps all 40 characters and four
// hyphens but groups the first digits 7-5 where 8-4 is required, so checking the length and the
// number of hyphens is not enough. The prefix is case-sensitive although the hex digits are not.
INSTANTIATE_TEST_SUITE_P(Texts, RunIDTest,
    ::testing::Values(IdCase { "LowerCase", runID, true },
        IdCase { "UpperCase", u"run_0F8FAD5B-D9CB-469F-A165-70867728950E"_s, true },
        IdCase { "MixedCase", u"run_0f8FAD5b-d9cb-469f-A165-70867728950e"_s, true },
        IdCase { "HyphenPrefix", u"run-0f8fad5b-d9cb-469f-a165-70867728950e"_s, false },
        IdCase { "BareUuid", u"0f8fad5b-d9cb-469f-a165-70867728950e"_s, false },
        IdCase { "Braced", u"run_{0f8fad5b-d9cb-469f-a165-70867728950e}"_s, false },
        IdCase { "NoHyphens", u"run_0f8fad5bd9cb469fa16570867728950e"_s, false },
        IdCase { "MisplacedHyphen", u"run_0f8fad5-bd9cb-469f-a165-70867728950e"_s, false },
        IdCase { "NotHex", u"run_0f8fad5g-d9cb-469f-a165-70867728950e"_s, false },
        IdCase { "TrailingText", runID + u"x"_s, false },
        IdCase { "UpperPrefix", u"RUN_0f8fad5b-d9cb-469f-a165-70867728950e"_s, false },
        IdCase { "PrefixOnly", u"run_"_s, false }),
    CaseName());

// ---- Dates ------------------------------------------------------------------------------------

struct DateCase {
    std::string name;
    QString text;
    std::optional<qint64> utcMSecs; // since the Unix epoch; nothing when refused
};

class InternetDateTest : public ::testing::TestWithParam<DateCase> { };

TEST_P(InternetDateTest, AcceptsOnlyRfc3339DateTimes)
{
    const std::optional<QDateTime> parsed = RunHistoryParsing::parseInternetDateTime(GetParam().text);
    // Compares acceptance in both directions. Being an ASSERT, it also ends the test before the
    // expected value could be dereferenced while it is empty.
    ASSERT_EQ(parsed.has_value(), GetParam().utcMSecs.has_value()) << GetParam().text.toStdString();
    if (parsed) {
        // Compares instants, so the zone or offset that the parsed value carries is not checked
        // here.
        EXPECT_EQ(parsed->toMSecsSinceEpoch(), *GetParam().utcMSecs);
    }
}

// 2026-01-05T10:20:30Z
constexpr qint64 base = 1767608430000;

// A positive offset is subtracted to reach UTC: 10:20:30.125+02:00 is 08:20:30.125Z, so base -
// 7,200,000 + 125. With -05:30 the 19,800,000 ms are added, which gives 15:50:30Z. The fraction
// .1239 counts as 123 ms, cut off and not rounded to 124. HourTwentyFour is refused because hours
// in RFC 3339 end at 23, even though ISO 8601 has allowed 24:00 for midnight.
INSTANTIATE_TEST_SUITE_P(Texts, InternetDateTest,
    ::testing::Values(DateCase { "Zulu", u"2026-01-05T10:20:30Z"_s, base },
        DateCase { "FractionAndPositiveOffset", u"2026-01-05T10:20:30.125+02:00"_s,
            base - 2 * 3600'000 + 125 },
        DateCase { "LongFractionNegativeOffset", u"2026-01-05T10:20:30.1239-05:30"_s,
            base + 5 * 3600'000 + 30 * 60'000 + 123 },
        DateCase { "LeapDay", u"2024-02-29T00:00:00Z"_s, 1709164800000 },
        DateCase { "NoZone", u"2026-01-05T10:20:30"_s, std::nullopt },
        DateCase { "NoZoneWithFraction", u"2026-01-05T10:20:30.125"_s, std::nullopt },
        DateCase { "SpaceSeparator", u"2026-01-05 10:20:30Z"_s, std::nullopt },
        DateCase { "NoSeconds", u"2026-01-05T10:20Z"_s, std::nullopt },
        DateCase { "OffsetWithoutColon", u"2026-01-05T10:20:30+0200"_s, std::nullopt },
        DateCase { "DateOnly", u"2026-01-05"_s, std::nullopt },
        DateCase { "FractionWithoutDigits", u"2026-01-05T10:20:30.Z"_s, std::nullopt },
        DateCase { "ImpossibleDay", u"2026-02-30T10:20:30Z"_s, std::nullopt },
        DateCase { "HourTwentyFour", u"2026-01-05T24:00:00Z"_s, std::nullopt },
        DateCase { "TrailingText", u"2026-01-05T10:20:30Z "_s, std::nullopt },
        DateCase { "BasicFormat", u"20260105T102030Z"_s, std::nullopt }),
    CaseName());

// ---- Records ----------------------------------------------------------------------------------

struct PathCase {
    std::string name;
    QString path;
    bool accepted;
};

class RunPathTest : public ::testing::TestWithParam<PathCase> { };

TEST_P(RunPathTest, RunFolderMustBeTheIdInTheProjectsRunsFolderLexically)
{
    const EngineResult<HistoricalRun> run
        = HistoricalRun::fromValue(record(runID, GetParam().path), project);
    ASSERT_EQ(run.has_value(), GetParam().accepted) << failureOf(run).toStdString();
    if (run) {
        EXPECT_EQ(run->path, GetParam().path); // kept as written
    } else {
        // Whatever is wrong with the path, the text is the general one for a bad record.
        EXPECT_EQ(failureOf(run), u"Invalid run history record"_s);
    }
}

// Dot components are folded before the comparison: /work/projects/other/../demo becomes
// /work/projects/demo, so SiblingDetour matches. Links are not looked up, so a folder with another
// name is refused wherever it might lead. AnotherRunsId lies in the right folder, but its last
// component differs from the run_id of the same record.
INSTANTIATE_TEST_SUITE_P(Paths, RunPathTest,
    ::testing::Values(PathCase { "Exact", runPath, true },
        PathCase { "ExtraDotComponent", u"/work/projects/demo/.quorvane/./runs/"_s + runID, true },
        PathCase { "SiblingDetour",
            u"/work/projects/other/../demo/.quorvane/runs/"_s + runID, true },
        PathCase { "ThroughALinkedFolder", u"/work/projects/demo/linked-runs/"_s + runID, false },
        PathCase { "AnotherProject", u"/work/projects/other/.quorvane/runs/"_s + runID, false },
        PathCase { "AnotherRunsId",
            u"/work/projects/demo/.quorvane/runs/run_11111111-2222-3333-4444-555555555555"_s,
            false },
        PathCase { "NestedDeeper", runPath + u"/inner"_s, false },
        PathCase { "Relative", u".quorvane/runs/"_s + runID, false }),
    CaseName());

TEST(HistoricalRunRecord, StatesAndTheirTitles)
{
    // States of a run that had not ended get a title saying what was recorded, as the record alone
    // cannot tell whether the run is still going. Note that cancelled is shown as Stopped.
    const std::vector<std::pair<QString, QString>> states { { u"queued"_s, u"Recorded as queued"_s },
        { u"preparing"_s, u"Recorded as preparing"_s }, { u"running"_s, u"Recorded as running"_s },
        { u"checkpointing"_s, u"Recorded as checkpointing"_s },
        { u"completed"_s, u"Completed"_s }, { u"cancelled"_s, u"Stopped"_s },
        { u"failed"_s, u"Failed"_s }, { u"interrupted"_s, u"Interrupted"_s } };
    for (const auto &[state, title] : states) {
        const EngineResult<HistoricalRun> run
            = HistoricalRun::fromValue(record(runID, runPath, state), project);
        ASSERT_TRUE(run) << state.toStdString();
        EXPECT_EQ(run->statusTitle(), title);
    }
    // State names are matched exactly: a capital letter or a name outside the table makes the
    // whole record invalid.
    EXPECT_FALSE(HistoricalRun::fromValue(record(runID, runPath, u"Completed"_s), project));
    EXPECT_FALSE(HistoricalRun::fromValue(record(runID, runPath, u"paused"_s), project));
}

TEST(HistoricalRunRecord, MalformedElementsFailWithTheirOwnText)
{
    JSONValue missingState = record();
    missingState.remove(u"state"_s);
    JSONValue numericPath = record();
    // The member is present but holds a number, so this covers the type check, not the check for a
    // missing member.
    numericPath.insert(u"path"_s, JSONValue(3));
    JSONValue extraMembers = record();
    extraMembers.insert(u"metrics"_s, JSONValue(JSONValue::Object {}));

    EXPECT_EQ(failureOf(HistoricalRun::fromValue(JSONValue(u"run"_s), project)),
        u"Invalid run history record"_s);
    EXPECT_EQ(failureOf(HistoricalRun::fromValue(missingState, project)),
        u"Invalid run history record"_s);
    EXPECT_EQ(failureOf(HistoricalRun::fromValue(numericPath, project)),
        u"Invalid run history record"_s);
    // A string that does not parse as a timestamp has its own error text, unlike a missing or
    // mistyped member.
    EXPECT_EQ(failureOf(HistoricalRun::fromValue(
                  record(runID, runPath, u"completed"_s, u"2026-01-05T10:20:30"_s), project)),
        u"Invalid run history date"_s);
    // Members that the parser does not know are ignored. Comparing the whole record also ties
    // updated_at to the right instant.
    const EngineResult<HistoricalRun> run = HistoricalRun::fromValue(extraMembers, project);
    ASSERT_TRUE(run);
    EXPECT_EQ(*run,
        (HistoricalRun { runID, u"completed"_s, runPath,
            QDateTime::fromMSecsSinceEpoch(base, QTimeZone::utc()) }));
}

// ---- The whole listing ------------------------------------------------------------------------

JSONValue listing(JSONValue::Array records, std::optional<JSONValue> skipped = JSONValue(0))
{
    JSONValue::Object result { { u"records"_s, JSONValue(std::move(records)) } };
    // An empty optional leaves the member out altogether, which is a different input from a
    // JSONValue() that is present and null.
    if (skipped)
        result.emplace(u"skipped"_s, *skipped);
    return JSONValue(std::move(result));
}

// Random ids keep the records from being refused as duplicates, and each path is rebuilt from its
// own id because a mismatch would make the record invalid.
JSONValue::Array distinctRecords(int count)
{
    JSONValue::Array records;
    records.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        // QUuid writes braces by default, and a braced id is not a valid run id.
        const QString id = u"run_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        records.push_back(record(id, u"/work/projects/demo/.quorvane/runs/"_s + id));
    }
    return records;
}

QString listingFailure(const JSONValue &result)
{
    const EngineResult<RunHistoryParsing::Listing> parsed
        = RunHistoryParsing::parseListing(result, project);
    return parsed ? QString() : parsed.error().detail();
}

TEST(RunHistoryListing, TwoThousandRecordsAreAcceptedAndOneMoreIsNot)
{
    JSONValue::Array records = distinctRecords(2000);
    const EngineResult<RunHistoryParsing::Listing> full
        = RunHistoryParsing::parseListing(listing(records), project);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->records.size(), 2000u);
    EXPECT_EQ(full->records.front().id, records.front().stringMember(u"run_id"_s));
    // The extra record is valid and has a new id, so the count is the one thing left to refuse.
    // The general text, not the duplicate one, confirms this.
    records.push_back(distinctRecords(1).front());
    EXPECT_EQ(listingFailure(listing(records)), u"Invalid run history"_s);
}

struct SkippedCase {
    std::string name;
    std::optional<JSONValue> skipped;
    // Empty when the listing has to be refused. An empty skipped above means something else: the
    // member is missing from the input.
    std::optional<qint64> accepted;
};

class SkippedTest : public ::testing::TestWithParam<SkippedCase> { };

TEST_P(SkippedTest, IsAWholeNumberOfZeroOrMore)
{
    const EngineResult<RunHistoryParsing::Listing> parsed
        = RunHistoryParsing::parseListing(listing({}, GetParam().skipped), project);
    ASSERT_EQ(parsed.has_value(), GetParam().accepted.has_value());
    if (parsed) {
        EXPECT_EQ(parsed->skipped, *GetParam().accepted);
    } else {
        EXPECT_EQ(parsed.error().detail(), u"Invalid run history"_s);
    }
}

// Doubles just below 2^63 are 1024 apart, so 9223372036854774784 is the largest one that fits a
// qint64. The next double is 2^63 itself, one more than the qint64 maximum, and has to be refused
// before any conversion.
INSTANTIATE_TEST_SUITE_P(Values, SkippedTest,
    ::testing::Values(SkippedCase { "Zero", JSONValue(0), 0 },
        SkippedCase { "Four", JSONValue(4), 4 },
        SkippedCase { "LargestBelowTwoTo63", JSONValue(9223372036854774784.0),
            qint64(9223372036854774784) },
        SkippedCase { "TwoTo63", JSONValue(9223372036854775808.0), std::nullopt },
        SkippedCase { "Fraction", JSONValue(1.5), std::nullopt },
        SkippedCase { "Negative", JSONValue(-1), std::nullopt },
        SkippedCase { "Text", JSONValue(u"1"_s), std::nullopt },
        SkippedCase { "Null", JSONValue(), std::nullopt },
        SkippedCase { "Missing", std::nullopt, std::nullopt }),
    CaseName());

TEST(RunHistoryListing, ShapeRecordsAndDuplicates)
{
    // The records member is required and has to be an array: leaving it out and giving an object
    // fail alike.
    EXPECT_EQ(listingFailure(JSONValue(JSONValue::Object { { u"skipped"_s, JSONValue(0) } })),
        u"Invalid run history"_s);
    EXPECT_EQ(listingFailure(JSONValue(JSONValue::Object {
                  { u"records"_s, JSONValue(JSONValue::Object {}) }, { u"skipped"_s, JSONValue(0) } })),
        u"Invalid run history"_s);
    // The first failing element decides the text.
    EXPECT_EQ(listingFailure(listing({ record(), record(runID, runPath, u"completed"_s, u"soon"_s),
                  JSONValue(1) })),
        u"Invalid run history date"_s);
    // Both elements are valid alone, so only the repeated id is at fault. In the listing before
    // this one the second element repeats the id too, yet its date error is reported: an element's
    // own errors come ahead of the duplicate check.
    EXPECT_EQ(listingFailure(listing({ record(), record() })), u"Duplicate run history"_s);
    // The engine's order is kept.
    const JSONValue::Array three = distinctRecords(3);
    const EngineResult<RunHistoryParsing::Listing> parsed
        = RunHistoryParsing::parseListing(listing(three), project);
    ASSERT_TRUE(parsed);
    for (std::size_t i = 0; i < three.size(); ++i)
        EXPECT_EQ(parsed->records[i].id, three[i].stringMember(u"run_id"_s));
}

} // namespace
} // namespace parvel::projects_test
