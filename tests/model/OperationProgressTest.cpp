/*
 * Checks that an OperationProgress record survives JSON coding, rejects bad members and compares
 * exactly. The tests start from one record with just its required fields and change what they
 * need, so each outcome can be traced to that change. Absent and null optionals mean the same when
 * read, and absent ones are left out when written, which is why a value that can't be written has
 * to fail instead of turning into null.
 */
#include "model/OperationProgress.h"

#include "RecordTestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using namespace parvel;

namespace {

using parvel::test::parse;

// Counts milliseconds from the coding's reference date, not from the Unix epoch, so the number
// given here is a thousand times the number of seconds in the JSON.
QDateTime at(qint64 msecsSinceReference)
{
    return QDateTime::fromMSecsSinceEpoch(codec::referenceDateMSecsSinceEpoch + msecsSinceReference,
                                          QTimeZone::utc());
}

// Sets the six required fields and leaves each optional empty. Designated initialisers must follow
// the order in which the struct declares its members, which is why empty ones stand in between.
OperationProgress requiredOnly()
{
    return OperationProgress {
        .operation = WorkspaceOperation::modelProbe,
        .phase = QStringLiteral("Testing"),
        .completed = {},
        .total = {},
        .cancellable = true,
        .closeSafety = QStringLiteral("Closing stops the test."),
        .status = OperationProgressStatus::active,
        .startedAt = at(750'000'000'250),
        .endedAt = {},
        .unit = {},
        .latestLoss = {},
        .iterationsPerSecond = {},
        .peakMemoryGB = {},
        .lastUpdatedAt = {},
    };
}

TEST(OperationProgress, RequiredFieldsAloneRoundTripWithEveryOptionalAbsent)
{
    const OperationProgress progress = requiredOnly();
    const auto json = progress.toJson();
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->asObject()->size(), 6u);
    EXPECT_EQ(json->stringMember(QStringLiteral("operation")), QStringLiteral("modelProbe"));
    EXPECT_EQ(json->stringMember(QStringLiteral("status")), QStringLiteral("active"));
    // Dates are written as seconds: 750,000,000,250 ms becomes 750,000,000.25. A quarter has an
    // exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(json->numberMember(QStringLiteral("startedAt")), 750'000'000.25);
    EXPECT_EQ(json->boolMember(QStringLiteral("cancellable")), true);

    const auto decoded = OperationProgress::fromJson(*json);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().describe().toStdString();
    EXPECT_EQ(*decoded, progress);
}

TEST(OperationProgress, EveryFieldRoundTripsThroughBytes)
{
    OperationProgress progress = requiredOnly();
    progress.operation = WorkspaceOperation::training;
    // Zero completed steps is a real value and must come back as 0, not as absent.
    progress.completed = 0;
    progress.total = 600;
    progress.status = OperationProgressStatus::interrupted;
    progress.endedAt = at(750'000'100'999);
    progress.unit = QStringLiteral("iterations");
    progress.latestLoss = 1.125;
    progress.iterationsPerSecond = 0.3;
    progress.peakMemoryGB = 12.5;
    // Five milliseconds before the reference date gives a negative -0.005 seconds. Neither that
    // nor the .999 of endedAt is exact in binary, so decoding has to arrive back at the same
    // millisecond.
    progress.lastUpdatedAt = at(-5);
    const auto bytes = codec::encodeBytes(progress);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_FALSE(bytes->contains("null"));
    EXPECT_EQ(codec::decodeBytes<OperationProgress>(*bytes), progress);
}

TEST(OperationProgress, NullOptionalEqualsMissingOptional)
{
    QByteArray base = codec::encodeBytes(requiredOnly()).value();
    QByteArray withNull = base;
    // Position 1 is just behind the opening brace. The trailing comma fits because members follow,
    // and no key is doubled because the base leaves these optionals out.
    withNull.insert(1, R"("completed":null,"unit":null,"endedAt":null,"ignored":{"x":1},)");
    EXPECT_EQ(codec::decodeBytes<OperationProgress>(withNull),
              codec::decodeBytes<OperationProgress>(base));
    EXPECT_EQ(codec::decodeBytes<OperationProgress>(withNull)->completed, std::nullopt);
}

struct BrokenCase {
    const char *why;
    // Names the member to spoil and is also the error path expected from the decoder.
    const char *key;
    const char *replacement; // nullptr removes the key
};

void PrintTo(const BrokenCase &c, std::ostream *os) { *os << c.why; }

class OperationProgressRejects : public ::testing::TestWithParam<BrokenCase> { };

TEST_P(OperationProgressRejects, TheWholeRecord)
{
    // Starts from a record that decodes, so the single changed member is what causes the
    // rejection.
    JSONValue json = requiredOnly().toJson().value();
    const QString key = QString::fromUtf8(GetParam().key);
    // A null pointer removes the key, whereas the text "null" stores a JSON null. A required
    // member must reject both.
    if (GetParam().replacement)
        json.insert(key, parse(GetParam().replacement));
    else
        json.remove(key);
    const auto decoded = OperationProgress::fromJson(json);
    // Has to stop the test on failure, since error() may be read only when there is no value.
    ASSERT_FALSE(decoded.has_value()) << GetParam().why;
    EXPECT_EQ(decoded.error().path, key);
}

// Enum members match their stored names exactly, so neither "Active" nor a display title will do.
// The rows for completed, total, latestLoss and endedAt show that a wrongly typed optional spoils
// the whole record, although leaving it out would be fine.
INSTANTIATE_TEST_SUITE_P(
    Table, OperationProgressRejects,
    ::testing::Values(BrokenCase { "missing closeSafety", "closeSafety", nullptr },
                      BrokenCase { "missing operation", "operation", nullptr },
                      BrokenCase { "missing startedAt", "startedAt", nullptr },
                      BrokenCase { "null cancellable", "cancellable", "null" },
                      BrokenCase { "capitalised status", "status", "\"Active\"" },
                      BrokenCase { "unknown status", "status", "\"paused\"" },
                      BrokenCase { "title for operation", "operation", "\"Compatibility test\"" },
                      BrokenCase { "number for bool", "cancellable", "1" },
                      BrokenCase { "fractional count", "completed", "2.5" },
                      BrokenCase { "text count", "total", "\"5\"" },
                      BrokenCase { "text loss", "latestLoss", "\"0.5\"" },
                      BrokenCase { "text date", "endedAt", "\"2024-01-01T00:00:00Z\"" },
                      BrokenCase { "number phase", "phase", "3" }));

TEST(OperationProgress, EqualityIsExactOnEveryField)
{
    const OperationProgress progress = requiredOnly();
    OperationProgress other = progress;
    // One and two milliseconds past the reference date: a comparison in whole seconds would call
    // them equal.
    other.endedAt = at(1);
    OperationProgress later = progress;
    later.endedAt = at(2);
    EXPECT_NE(other, later); // a fraction of a second apart
    EXPECT_NE(progress, other); // absent is only equal to absent

    OperationProgress loss = progress;
    loss.latestLoss = 0.0;
    OperationProgress negativeZero = progress;
    negativeZero.latestLoss = -0.0;
    EXPECT_EQ(loss, negativeZero); // decimals compare by value
}

TEST(OperationProgress, ANonFiniteMeasurementFailsEncodingRatherThanWritingNull)
{
    OperationProgress progress = requiredOnly();
    // Infinity has no JSON form. Written as null it would read back as absent, and the measurement
    // would vanish unnoticed, so toJson() fails and names the field.
    progress.iterationsPerSecond = std::numeric_limits<double>::infinity();
    const auto json = progress.toJson();
    ASSERT_FALSE(json.has_value());
    EXPECT_EQ(json.error().path, QStringLiteral("iterationsPerSecond"));
}

} // namespace
