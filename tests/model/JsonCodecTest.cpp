/*
 * Checks the rules of the JSON codec on a small record with a text, an enum, a date and several
 * optional fields. The record writes and reads its fields one after another through an
 * ObjectWriter and an ObjectReader without checking in between; finish then gives either the
 * result or the error. The tests cover enum texts, absent fields, a table of accepted and refused
 * inputs, error paths, and dates counted in seconds from the start of 2001.
 */
#include "model/JsonCodec.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using namespace parvel;

namespace {

// The name darkGrey and its text "Dark Grey" differ on purpose of the tests, which can then tell
// whether the codec uses the text or the name.
enum class Shade { light, darkGrey };

} // namespace

// A specialisation must stand in a namespace that encloses the template, so the unnamed namespace
// is closed before it and opened again afterwards.
template<>
struct parvel::RawValueTable<Shade> {
    static constexpr std::array<std::pair<Shade, std::u16string_view>, 2> entries { {
        { Shade::light, u"light" },
        { Shade::darkGrey, u"Dark Grey" },
    } };
};

namespace {

// A record shaped like the application's own, to exercise every codec rule at once.
struct Sample {
    QString name;
    Shade shade = Shade::light;
    QDateTime at;
    std::optional<qint64> count;
    std::optional<double> ratio;
    std::optional<std::vector<Shade>> history;
    std::optional<std::map<QString, qint64>> totals;

    friend bool operator==(const Sample &, const Sample &) = default;

    std::expected<JSONValue, CodingError> toJson() const
    {
        codec::ObjectWriter w;
        w.write(QStringLiteral("name"), name);
        w.write(QStringLiteral("shade"), shade);
        w.write(QStringLiteral("at"), at);
        w.write(QStringLiteral("count"), count);
        w.write(QStringLiteral("ratio"), ratio);
        w.write(QStringLiteral("history"), history);
        w.write(QStringLiteral("totals"), totals);
        // Finishing uses the writer up, hence the move. A value that could not be written shows up
        // here as an error with the field's name.
        return std::move(w).finish();
    }

    static std::expected<Sample, CodingError> fromJson(const JSONValue &json)
    {
        codec::ObjectReader r(json);
        // Braced initialisers run from left to right, so the fields are read in the order written.
        // A failed read still has to yield something to fill its field, so the sample must not be
        // used before finish has decided between it and the error.
        Sample sample {
            .name = r.required<QString>(QStringLiteral("name")),
            .shade = r.required<Shade>(QStringLiteral("shade")),
            .at = r.required<QDateTime>(QStringLiteral("at")),
            .count = r.optional<qint64>(QStringLiteral("count")),
            .ratio = r.optional<double>(QStringLiteral("ratio")),
            .history = r.optional<std::vector<Shade>>(QStringLiteral("history")),
            .totals = r.optional<std::map<QString, qint64>>(QStringLiteral("totals")),
        };
        return r.finish(std::move(sample));
    }
};

std::expected<Sample, CodingError> decodeText(const char *text)
{
    return codec::decodeBytes<Sample>(QByteArrayView(text));
}

TEST(JsonCodec, RawValuesAreExactTexts)
{
    EXPECT_EQ(rawValue(Shade::darkGrey), QStringLiteral("Dark Grey"));
    EXPECT_EQ(fromRawValue<Shade>(u"Dark Grey"), Shade::darkGrey);
    // The texts differ from "Dark Grey" in spacing, in letter case, by a trailing space, by being
    // another text with a leading space, and by being empty; none is trimmed or folded into a
    // match.
    for (const char16_t *other : { u"darkGrey", u"dark grey", u"Dark Grey ", u" light", u"" })
        EXPECT_EQ(fromRawValue<Shade>(QStringView(other)), std::nullopt);
    constexpr auto cases = allCases<Shade>();
    EXPECT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[1], Shade::darkGrey);
}

TEST(JsonCodec, WritesPresentFieldsAndLeavesAbsentOnesOut)
{
    // The date lies 1500 milliseconds after the reference date and is therefore written as 1.5.
    const Sample minimal { QStringLiteral("n"), Shade::darkGrey,
                           QDateTime::fromMSecsSinceEpoch(codec::referenceDateMSecsSinceEpoch + 1500,
                                                          QTimeZone::utc()),
                           {}, {}, {}, {} };
    const auto json = minimal.toJson();
    ASSERT_TRUE(json.has_value());
    // Of the seven fields the four empty ones leave no key behind, which is different from writing
    // them as null.
    EXPECT_EQ(json->asObject()->size(), 3u);
    EXPECT_EQ(json->stringMember(QStringLiteral("shade")), QStringLiteral("Dark Grey"));
    EXPECT_EQ(json->numberMember(QStringLiteral("at")), 1.5);
    EXPECT_EQ(Sample::fromJson(*json), minimal);

    Sample full = minimal;
    // Zero is a value and not an absence, so it has to be written and come back as zero.
    full.count = 0;
    full.ratio = -0.25;
    full.history = std::vector<Shade> { Shade::light, Shade::darkGrey };
    full.totals = std::map<QString, qint64> { { QStringLiteral("a"), 7 } };
    const auto bytes = codec::encodeBytes(full);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_FALSE(bytes->contains("null"));
    EXPECT_EQ(codec::decodeBytes<Sample>(*bytes), full);
}

struct ReadCase {
    const char *text;
    bool decodes;
    const char *why;
};

// Names the failing row by its reason instead of its long text.
void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.why; }

class JsonCodecReads : public ::testing::TestWithParam<ReadCase> { };

TEST_P(JsonCodecReads, ByTheRules)
{
    const auto decoded = decodeText(GetParam().text);
    EXPECT_EQ(decoded.has_value(), GetParam().decodes) << GetParam().why;
}

// An optional field may be missing or null, but a value of the wrong type still fails the record.
// The value 1e19 is integral yet above the largest int64, about 9.22e18. The value 1e300 is a
// valid number but no usable date, whereas 1e400 is refused as soon as the text is read. The date
// -1.25e8 lies about four years before 2001.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonCodecReads,
    ::testing::Values(
        ReadCase { R"({"name":"n","shade":"light","at":0})", true, "required only" },
        ReadCase { R"({"name":"n","shade":"light","at":0,"count":null,"ratio":null})", true,
                   "null optional is absent" },
        ReadCase { R"({"name":"n","shade":"light","at":0,"extra":[1]})", true, "unknown keys ignored" },
        ReadCase { R"({"name":"n","shade":"light","at":-1.25e8})", true, "negative date" },
        ReadCase { R"({"name":"n","shade":"light","at":0,"count":3.0})", true, "integral number" },
        ReadCase { R"({"shade":"light","at":0})", false, "missing required" },
        ReadCase { R"({"name":null,"shade":"light","at":0})", false, "null required" },
        ReadCase { R"({"name":1,"shade":"light","at":0})", false, "wrong type" },
        ReadCase { R"({"name":"n","shade":"Light","at":0})", false, "enum letter case" },
        ReadCase { R"({"name":"n","shade":"darkGrey","at":0})", false, "enum case name" },
        ReadCase { R"({"name":"n","shade":0,"at":0})", false, "enum as number" },
        ReadCase { R"({"name":"n","shade":"light","at":"2001-01-01"})", false, "date as text" },
        ReadCase { R"({"name":"n","shade":"light","at":1e300})", false, "date out of range" },
        ReadCase { R"({"name":"n","shade":"light","at":0,"count":1.5})", false, "fraction" },
        ReadCase { R"({"name":"n","shade":"light","at":0,"count":1e19})", false, "beyond int64" },
        ReadCase { R"({"name":"n","shade":"light","at":0,"count":"1"})", false, "optional wrong type" },
        ReadCase { R"({"name":"n","shade":"light","at":0,"count":true})", false, "bool as integer" },
        ReadCase { R"({"name":"n","shade":"light","at":0,"history":["light","x"]})", false,
                   "bad enum inside an array" },
        ReadCase { R"({"name":"n","shade":"light","at":0,"totals":{"a":"1"}})", false,
                   "bad member of a map" },
        ReadCase { R"([{"name":"n","shade":"light","at":0}])", false, "not an object" },
        ReadCase { R"({"name":"n","shade":"light","at":1e400})", false, "number overflow" }));

TEST(JsonCodec, ErrorsNameWhereTheyHappened)
{
    const auto decoded
        = decodeText(R"({"name":"n","shade":"light","at":0,"history":["light","x"]})");
    ASSERT_FALSE(decoded.has_value());
    // Positions count from zero, so the second entry, "x", is history[1]. The path must lead to
    // the element and not just to the field.
    EXPECT_EQ(decoded.error().path, QStringLiteral("history[1]"));
    EXPECT_TRUE(decoded.error().describe().startsWith(QStringLiteral("history[1]: ")));
}

TEST(JsonCodec, NonFiniteNumbersAndInvalidDatesFailEncodingInsteadOfWritingNull)
{
    Sample sample { QStringLiteral("n"), Shade::light,
                    QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()), {}, {}, {}, {} };
    // JSON has no spelling for infinity, so encoding has to fail and name the field.
    sample.ratio = std::numeric_limits<double>::infinity();
    const auto encoded = sample.toJson();
    ASSERT_FALSE(encoded.has_value());
    EXPECT_EQ(encoded.error().path, QStringLiteral("ratio"));

    // Cleared first, so that the next failure can come only from the invalid date.
    sample.ratio.reset();
    sample.at = QDateTime();
    EXPECT_FALSE(sample.toJson().has_value());
}

TEST(JsonCodec, DatesAreSecondsSince2001)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(codec::secondsSinceReferenceDate(reference), 0.0);
    EXPECT_EQ(codec::secondsSinceReferenceDate(reference.addMSecs(-250)), -0.25);
    // One day and half a second: 86400.5 seconds are 86,400,500 milliseconds.
    EXPECT_EQ(codec::dateFromSecondsSinceReferenceDate(86400.5), reference.addMSecs(86'400'500));
    EXPECT_EQ(codec::dateFromSecondsSinceReferenceDate(std::numeric_limits<double>::quiet_NaN()),
              std::nullopt);
    // A date of another time zone is the same instant.
    const QDateTime local = reference.toTimeZone(QTimeZone(3600));
    // The zone is one hour ahead of UTC, so the local clock shows 01:00, yet the result stays 0
    // because the instant counts and not the clock reading.
    EXPECT_EQ(codec::secondsSinceReferenceDate(local), 0.0);
}

} // namespace
