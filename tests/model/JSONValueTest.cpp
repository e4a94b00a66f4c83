/*
 * Checks the JSON value type from text to value and back: which texts are read and as what, which
 * are refused, how values compare and hash, and which bytes they are written as. Tables cover the
 * short texts, with expected values built by hand. The later tests use generated records and
 * numbers, large shared values and a second thread, where reader and writer are checked against
 * each other and against the standard library or Qt.
 */
#include "model/JSONValue.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>

using namespace parvel;
using namespace Qt::Literals::StringLiterals;

namespace {

// For text that must be readable. A failure is reported with the text and the error, and a null
// value is returned so that the calling test can go on to its own comparison. Tests that expect a
// refusal call fromJsonBytes themselves.
JSONValue parse(QByteArrayView text)
{
    auto value = JSONValue::fromJsonBytes(text);
    EXPECT_TRUE(value.has_value()) << text.toByteArray().toStdString() << ": "
                                   << (value ? "" : value.error().message.toStdString());
    return value.value_or(JSONValue());
}

// The expected value is built through constructors and not by parsing, so a fault in the reader
// cannot cancel itself out.
struct GoodCase {
    const char *text;
    JSONValue expected;
};

void PrintTo(const GoodCase &c, std::ostream *os) { *os << c.text; }

class JSONValueDecodesGood : public ::testing::TestWithParam<GoodCase> { };

TEST_P(JSONValueDecodesGood, ToTheExpectedValue)
{
    const auto decoded = JSONValue::fromJsonBytes(GetParam().text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message.toStdString();
    // Reports a wrong kind on its own, which is easier to read than a failed comparison of whole
    // values.
    EXPECT_EQ(decoded->kind(), GetParam().expected.kind());
    EXPECT_EQ(*decoded, GetParam().expected) << decoded->toJsonBytes().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, JSONValueDecodesGood,
    ::testing::Values(
        GoodCase { "3", JSONValue(3) }, GoodCase { "3.0", JSONValue(3) },
        GoodCase { "-0", JSONValue(0.0) }, GoodCase { "0.5", JSONValue(0.5) },
        GoodCase { "1E2", JSONValue(100) }, GoodCase { "-1.5e-3", JSONValue(-0.0015) },
        // Too small for a double rounds to zero; only overflow is an error.
        GoodCase { "1e-400", JSONValue(0) },
        GoodCase { "1.7976931348623157e308", JSONValue(std::numeric_limits<double>::max()) },
        GoodCase { "true", JSONValue(true) }, GoodCase { "false", JSONValue(false) },
        GoodCase { "null", JSONValue() }, GoodCase { " \t\r\n null \n", JSONValue() },
        GoodCase { R"("a\"b\\c\/d\b\f\n\r\t")", JSONValue(QStringLiteral("a\"b\\c/d\b\f\n\r\t")) },
        GoodCase { R"("\u00e9\ud83d\ude00")", JSONValue(QString::fromUtf8("\u00e9\U0001F600")) },
        GoodCase { "\"\xc3\xa9\xf0\x9f\x98\x80\"", JSONValue(QString::fromUtf8("\u00e9\U0001F600")) },
        // U+FEFF is a character, not a byte-order mark, wherever it stands in a string.
        GoodCase { "\"\xEF\xBB\xBF\xEF\xBB\xBFx\"", JSONValue(QStringLiteral("\uFEFF\uFEFFx")) },
        GoodCase { "{\"\xEF\xBB\xBFk\": 1, \"k\": 2}",
                   JSONValue(JSONValue::Object { { QStringLiteral("\uFEFFk"), 1 },
                                                 { QStringLiteral("k"), 2 } }) },
        GoodCase { "\"a\\n\xEF\xBB\xBF\"", JSONValue(QStringLiteral("a\n\uFEFF")) },
        GoodCase { "\"0123456789abcdef\\\"0123456789\xc3\xa9\"",
                   JSONValue(QStringLiteral("0123456789abcdef\"0123456789\u00e9")) },
        GoodCase { "[]", JSONValue(JSONValue::Array {}) },
        GoodCase { "{}", JSONValue(JSONValue::Object {}) },
        GoodCase { R"([1, "x", [true], {"k": null}])",
                   JSONValue(JSONValue::Array {
                       1, "x", JSONValue(JSONValue::Array { true }),
                       JSONValue(JSONValue::Object { { QStringLiteral("k"), nullptr } }) }) },
        // Of duplicate keys the last one wins.
        GoodCase { R"({"a": 1, "a": 2})",
                   JSONValue(JSONValue::Object { { QStringLiteral("a"), 2 } }) }));

class JSONValueRejects : public ::testing::TestWithParam<const char *> { };

TEST_P(JSONValueRejects, Input)
{
    // The text arrives as a C string and so ends at its first zero byte; a row with a zero byte
    // inside would test only the part before it.
    const auto decoded = JSONValue::fromJsonBytes(QByteArrayView(GetParam()));
    ASSERT_FALSE(decoded.has_value()) << decoded->toJsonBytes().toStdString();
    EXPECT_FALSE(decoded.error().message.isEmpty());
}

// The number 123456789e301 has an exponent that a double could hold, but with its digits it comes
// to about 1.23e309, past the largest double. Among the broken UTF-8 rows, C0 AF is an overlong
// form of the slash, ED A0 80 encodes the surrogate U+D800, E2 82 is a three-byte character cut
// short, and F4 90 80 80 would be U+110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(Table, JSONValueRejects,
                         ::testing::Values("", "   ", "tru", "nul", "True", "01", "1.", ".5", "+1",
                                           "-", "1e", "1e+", "0x10", "NaN", "Infinity",
                                           "-Infinity", "1e400", "-1e400", "123456789e301",
                                           "[1,]", "[1 2]", "{\"a\":1,}", "{a:1}", "{\"a\" 1}",
                                           "'a'", "\"abc", "1 2", "[] []", "\"\\ud800\"",
                                           "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\\ud800x\"",
                                           "\"\\x41\"", "\"\\u12g4\"", "\"a\tb\"", "\"\xff\"",
                                           "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xe2\x82\"",
                                           "\"\xf4\x90\x80\x80\"",
                                           // The same faults past the first eight bytes of a
                                           // string, where plain text is skipped in words.
                                           "\"0123456789abcdef\tx\"", "\"0123456789abcdef\xff\"",
                                           "\"0123456789abcdef\\x41\"",
                                           "\"0123456789abcdef"));

TEST(JSONValue, RejectsNestingBeyondTheLimitInsteadOfOverflowingTheStack)
{
    // Deep enough that a recursive reader without a limit would be likely to run out of stack,
    // which would end the whole test program and not just fail one check.
    const QByteArray deep = QByteArray(100'000, '[') + QByteArray(100'000, ']');
    EXPECT_FALSE(JSONValue::fromJsonBytes(deep).has_value());

    // Taken from the type, so the test follows a changed limit. Exactly this many levels are
    // accepted and one more is refused.
    const int limit = JSONValue::maximumDepth;
    const QByteArray atLimit = QByteArray(limit, '[') + QByteArray(limit, ']');
    EXPECT_TRUE(JSONValue::fromJsonBytes(atLimit).has_value());
    // Objects must count towards the depth as arrays do. With a limit of 2 the text would be
    // {"a":{"a":{"a":1}}}, three levels deep.
    const QByteArray overLimit = QByteArray(limit + 1, '{').replace("{", "{\"a\":")
        + "1" + QByteArray(limit + 1, '}');
    EXPECT_FALSE(JSONValue::fromJsonBytes(overLimit).has_value());
}

TEST(JSONValue, BooleansAndNumbersStayApart)
{
    EXPECT_TRUE(parse("true").isBool());
    EXPECT_FALSE(parse("true").asNumber().has_value());
    EXPECT_TRUE(parse("1").isNumber());
    EXPECT_FALSE(parse("1").asBool().has_value());
    // The argument's type picks the kind: 1 makes a number and true a boolean. Zero, false and
    // null stay three different values, although C++ would convert between them.
    EXPECT_NE(JSONValue(1), JSONValue(true));
    EXPECT_NE(JSONValue(0), JSONValue(false));
    EXPECT_NE(JSONValue(), JSONValue(false));
}

TEST(JSONValue, MemberLookupTellsNullFromMissing)
{
    const JSONValue object = parse(R"({"present": null, "n": 2})");
    // Lookup gives a pointer: a null pointer for a missing key, but a pointer to a null value for
    // a key written as null. A caller has to test the pointer before looking at the value.
    ASSERT_NE(object[QStringLiteral("present")], nullptr);
    EXPECT_TRUE(object[QStringLiteral("present")]->isNull());
    EXPECT_EQ(object[QStringLiteral("missing")], nullptr);
    EXPECT_EQ(object.integerMember(QStringLiteral("n")), 2);
    // A typed read does not convert: the number 2 is not offered as the text "2".
    EXPECT_EQ(object.stringMember(QStringLiteral("n")), std::nullopt);

    // Looking up a key in something that is not an object finds nothing, even in a string whose
    // text is the key itself.
    for (const char *text : { "[1]", "\"present\"", "1", "true", "null" })
        EXPECT_EQ(parse(text)[QStringLiteral("present")], nullptr) << text;
}

struct EqualityCase {
    const char *lhs;
    const char *rhs;
    bool equal;
};

// Prints the relation the row expects, for example [1,2] != [2,1].
void PrintTo(const EqualityCase &c, std::ostream *os) { *os << c.lhs << (c.equal ? " == " : " != ") << c.rhs; }

class JSONValueEquality : public ::testing::TestWithParam<EqualityCase> { };

// Equality must hold in both directions, and equal values must share their hash and their
// canonical bytes. Hashes of unequal values are not compared, because different values may have
// the same hash.
TEST_P(JSONValueEquality, AndHashAgree)
{
    const JSONValue lhs = parse(GetParam().lhs);
    const JSONValue rhs = parse(GetParam().rhs);
    EXPECT_EQ(lhs == rhs, GetParam().equal);
    EXPECT_EQ(rhs == lhs, GetParam().equal);
    if (GetParam().equal) {
        EXPECT_EQ(lhs.hash(), rhs.hash());
        EXPECT_EQ(lhs.canonicalJsonBytes(), rhs.canonicalJsonBytes());
    }
}

// Zero and minus zero are equal although their bits differ, so a hash over the raw bits would
// break the agreement. The same goes for strings: U+212B and U+00C5 are different code units but
// canonically equivalent, so the hash has to respect that, for keys as well as values.
INSTANTIATE_TEST_SUITE_P(
    Table, JSONValueEquality,
    ::testing::Values(EqualityCase { R"({"a":1,"b":[true,null]})", R"({"b":[true,null],"a":1.0})", true },
                      EqualityCase { "[1,2]", "[2,1]", false }, EqualityCase { "[1]", "[1,1]", false },
                      EqualityCase { "0", "-0", true }, EqualityCase { "0.1", "0.10", true },
                      EqualityCase { "1", "true", false }, EqualityCase { "null", "null", true },
                      EqualityCase { "{}", "[]", false }, EqualityCase { R"({"a":1})", R"({"a":1,"b":1})", false },
                      EqualityCase { R"({"a":1})", R"({"b":1})", false },
                      EqualityCase { R"({"a":{"x":-0}})", R"({"a":{"x":0}})", true },
                      // Canonically equivalent strings (precomposed and decomposed e-acute).
                      EqualityCase { R"("caf\u00e9")", R"("cafe\u0301")", true },
                      EqualityCase { R"({"caf\u00e9":1})", R"({"cafe\u0301":1})", true },
                      EqualityCase { R"("\u212b")", R"("\u00c5")", true },
                      EqualityCase { R"("cafe")", R"("caf\u00e9")", false },
                      EqualityCase { R"("A")", R"("a")", false }));

TEST(JSONValue, EncodesIntegralNumbersWithoutFraction)
{
    EXPECT_EQ(JSONValue(1).toJsonBytes(), "1");
    EXPECT_EQ(JSONValue(1.0).toJsonBytes(), "1");
    EXPECT_EQ(JSONValue(0.5).toJsonBytes(), "0.5");
    // Writing drops the sign of a negative zero, although reading "-0" keeps it.
    EXPECT_EQ(JSONValue(-0.0).toJsonBytes(), "0");
    // This is 2 to the power of 53, up to which a double holds each integer exactly; it must be
    // written with all its digits and no exponent.
    EXPECT_EQ(JSONValue(qint64(1) << 53).toJsonBytes(), "9007199254740992");
    EXPECT_EQ(JSONValue(0.1).toJsonBytes(), "0.1");
    // For very large and very small numbers the spelling is left open and only the value read back
    // is fixed. 5e-324 is the smallest positive double.
    EXPECT_EQ(parse(JSONValue(1e300).toJsonBytes()), JSONValue(1e300));
    EXPECT_EQ(parse(JSONValue(5e-324).toJsonBytes()), JSONValue(5e-324));
}

TEST(JSONValue, EncodedStringsAreValidJsonForAnyText)
{
    // The last two code units form one surrogate pair, U+1F600, so the writer has to join them
    // into one UTF-8 character.
    const QString text = QStringLiteral("quote\" back\\ nl\n ctl\x01 slash/ ") + QChar(0xe9)
        + QChar(0xd83d) + QChar(0xde00);
    const QByteArray bytes = JSONValue(text).toJsonBytes();
    EXPECT_EQ(parse(bytes), JSONValue(text));
    // The reader refuses a raw control character inside a string, as the tab rows above show, so
    // it has to be written as an escape.
    EXPECT_TRUE(bytes.contains("\\u0001"));

    // A lone surrogate cannot be UTF-8; it is replaced, never written as broken output.
    const QByteArray lone = JSONValue(QString(QChar(0xd800))).toJsonBytes();
    // Only the validity of the output is checked, not which replacement is written.
    EXPECT_TRUE(JSONValue::fromJsonBytes(lone).has_value()) << lone.toStdString();
}

TEST(JSONValue, RoundTripsThroughItsOwnAndQtsEncoding)
{
    const JSONValue value = parse(
        R"({"s":"t\u00e9xt","n":-12.25,"i":42,"b":false,"z":null,"a":[1,[2,{"c":"d"}]],"o":{}})");
    // The value holds each JSON kind, with containers nested in each other and an empty object, so
    // both routes below have to carry all of them.
    EXPECT_EQ(parse(value.toJsonBytes()), value);

    const QJsonValue qt = value.toQJsonValue();
    const auto back = JSONValue::fromQJsonValue(qt);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, value);
    // Qt's own writer must also print 42 as an integer, so the conversion has to hand the number
    // over in a form that Qt writes without fraction or exponent.
    EXPECT_EQ(QJsonDocument(qt.toObject()).toJson(QJsonDocument::Compact).contains("\"i\":42"),
              true);
}

TEST(JSONValue, NonFiniteDoublesNeverBecomeNumbers)
{
    for (double bad : { std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN() }) {
        // There are three ways in: the checked factory, the plain constructor and the conversion
        // from Qt. The constructor has no means to report an error, so there the rule is only that
        // the result is not a number.
        EXPECT_FALSE(JSONValue::number(bad).has_value());
        EXPECT_FALSE(JSONValue(bad).isNumber());
        EXPECT_FALSE(JSONValue::fromQJsonValue(QJsonValue(bad)).has_value());
    }
    ASSERT_TRUE(JSONValue::number(2.5).has_value());
    EXPECT_EQ(JSONValue::number(2.5)->asNumber(), 2.5);
}

TEST(JSONValue, IntegerReadingNeedsAnIntegralValueInRange)
{
    EXPECT_EQ(JSONValue(3.0).asInteger(), 3);
    // The lower end of the range is included and the upper one is not: minus 2 to the power of 63
    // is exactly the smallest qint64, while plus 2 to the power of 63 is one more than the
    // largest. A comparison that treats both ends alike would get one of them wrong.
    EXPECT_EQ(JSONValue(-9223372036854775808.0).asInteger(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(JSONValue(3.5).asInteger(), std::nullopt);
    EXPECT_EQ(JSONValue(9223372036854775808.0).asInteger(), std::nullopt);
    EXPECT_EQ(JSONValue(1e300).asInteger(), std::nullopt);
    // A boolean is not read as 1.
    EXPECT_EQ(JSONValue(true).asInteger(), std::nullopt);
}

TEST(JSONValue, CopiesAreIndependent)
{
    JSONValue original = parse(R"({"a":[1]})");
    JSONValue copy = original;
    copy.insert(QStringLiteral("b"), 2);
    EXPECT_EQ(original, parse(R"({"a":[1]})"));
    EXPECT_EQ(copy, parse(R"({"a":[1],"b":2})"));

    // The same rule for an array taken out of an object: appending to one copy leaves the other at
    // one element.
    JSONValue array = *original[QStringLiteral("a")];
    JSONValue arrayCopy = array;
    arrayCopy.append(2);
    EXPECT_EQ(array, parse("[1]"));
    EXPECT_EQ(arrayCopy, parse("[1,2]"));

    // The result tells whether the key was there, so the second removal, which finds nothing,
    // gives false.
    EXPECT_TRUE(copy.remove(QStringLiteral("a")));
    EXPECT_FALSE(copy.remove(QStringLiteral("a")));
    // Removing from the copy must not reach the value it was copied from.
    EXPECT_NE(original[QStringLiteral("a")], nullptr);
}

TEST(JSONValue, AChangedCopyOfALargeSharedValueNeverWritesStaleBytes)
{
    // Large enough for its encoding to be kept between writes.
    JSONValue large;
    for (int i = 0; i < 500; ++i)
        large.insert(QStringLiteral("key%1").arg(i), JSONValue(QStringLiteral("value %1").arg(i)));
    JSONValue holder;
    holder.insert(QStringLiteral("inspection"), large); // now shared
    const QByteArray first = holder.toJsonBytes();
    // The second write may come from kept bytes and must not differ from the first.
    EXPECT_EQ(holder.toJsonBytes(), first);

    // Starts from a value that has already been written as part of the holder, so an encoding may
    // exist. The insert must not let the changed copy reuse it, and the holder must go on writing
    // the old text.
    JSONValue changed = large;
    changed.insert(QStringLiteral("key0"), JSONValue(QStringLiteral("changed")));
    EXPECT_EQ(parse(changed.toJsonBytes()).stringMember(QStringLiteral("key0")),
              QStringLiteral("changed"));
    EXPECT_EQ(holder.toJsonBytes(), first);

    // Changing the only remaining owner in place drops what was kept.
    holder = JSONValue();
    large.remove(QStringLiteral("key1"));
    // Appending to an object discards its members, so the expected text is [1] and none of the
    // earlier keys.
    large.append(JSONValue(1)); // turns it into an array
    EXPECT_EQ(large.toJsonBytes(), "[1]");

    JSONValue array;
    for (int i = 0; i < 500; ++i)
        array.append(JSONValue(QStringLiteral("item %1").arg(i)));
    // Makes the array shared while it is written. Dropping this copy afterwards leaves a single
    // owner again, which is the state in which an append could change the contents in place and
    // leave old bytes behind.
    JSONValue keep = array;
    const QByteArray before = array.toJsonBytes();
    keep = JSONValue();
    array.append(JSONValue(QStringLiteral("last")));
    EXPECT_EQ(parse(array.toJsonBytes()).asArray()->size(), 501u);
    EXPECT_NE(array.toJsonBytes(), before);
    // Different bytes alone could still be wrong, so they are read back and compared with the
    // array itself.
    EXPECT_EQ(parse(array.toJsonBytes()), array);
}

// One record of a document built by hand: the text with its keys in the order written, and
// the value it must read as.
struct WrittenRecord {
    std::string text;
    JSONValue value;
};

// Records of several shapes, written in no particular key order, as other programs write
// them: the same keys again (the common case), the same keys in another order, a nested
// object whose keys change from one record to the next, a key given twice, a key written
// once plainly and once escaped, and keys that are empty, long or not ASCII.
WrittenRecord writtenRecord(int index)
{
    const std::string n = std::to_string(index);
    const QString qn = QString::number(index);
    const QString longKey = QString(60, QLatin1Char('k'));
    // The shapes repeat every nine records. Some take two remainders in a row, so the same shape
    // is met both directly after itself and again a cycle later.
    switch (index % 9) {
    case 0:
    case 1:
        return { R"({"index":)" + n + R"(,"prompt":"p)" + n + R"(","answer":"a","score":0.5})",
                 JSONValue(JSONValue::Object { { u"index"_s, index }, { u"prompt"_s, JSONValue(u'p' + qn) },
                                               { u"answer"_s, JSONValue(u"a"_s) }, { u"score"_s, 0.5 } }) };
    case 2:
        // Key lengths as in the shape before, but other keys.
        return { R"({"score":0.25,"answer":"b","prompt":"q","index":)" + n + "}",
                 JSONValue(JSONValue::Object { { u"index"_s, index }, { u"prompt"_s, JSONValue(u"q"_s) },
                                               { u"answer"_s, JSONValue(u"b"_s) }, { u"score"_s, 0.25 } }) };
    case 3:
    case 4: {
        // Uses the parity of the full index, not of the remainder. Record 3 is odd and 4 is even,
        // but 12 and 13 take the same two places the other way round, so the inner object cannot
        // be foretold from the position in the cycle. Record 4 gets {"z":1,"a":[4]} and record 3
        // gets {"y":"3"}.
        const bool even = index % 2 == 0;
        const std::string inner = even ? R"({"z":1,"a":[)" + n + "]}" : R"({"y":")" + n + R"("})";
        JSONValue innerValue = even
            ? JSONValue(JSONValue::Object { { u"z"_s, 1 }, { u"a"_s, JSONValue(JSONValue::Array { index }) } })
            : JSONValue(JSONValue::Object { { u"y"_s, JSONValue(qn) } });
        return { R"({"meta":)" + inner + R"(,"index":)" + n + "}",
                 JSONValue(JSONValue::Object { { u"meta"_s, innerValue }, { u"index"_s, index } }) };
    }
    case 5:
    case 6:
        // Of a key given twice the last one wins, also when the shape repeats.
        return { R"({"index":1,"prompt":"x","index":)" + n + R"(,"answer":"y"})",
                 JSONValue(JSONValue::Object { { u"index"_s, index }, { u"prompt"_s, JSONValue(u"x"_s) }, { u"answer"_s, JSONValue(u"y"_s) } }) };
    case 7:
        return { R"({"index":1,"\u0069ndex":)" + n + R"(,"b":true})",
                 JSONValue(JSONValue::Object { { u"index"_s, index }, { u"b"_s, true } }) };
    default:
        // Here the escaped spelling comes first and the plain one wins. One accented key is
        // written as raw UTF-8 bytes and the others as escapes, and the key of sixty letters
        // stands beside an empty one.
        return { R"({"\u0069ndex":1,"":null,"caf\u00e9":2,"index":)" + n + R"(,")"
                     + longKey.toStdString() + R"(":3,"\u00e9t\u00e9":4,)" + "\"\xc3\xa0\":5}",
                 JSONValue(JSONValue::Object { { u"index"_s, index }, { u""_s, nullptr },
                                               { QStringLiteral("caf\u00e9"), 2 }, { longKey, 3 },
                                               { QStringLiteral("\u00e9t\u00e9"), 4 },
                                               { QStringLiteral("\u00e0"), 5 } }) };
    }
}

TEST(JSONValue, RecordsReadAsWrittenWhateverTheirShapesAndOrder)
{
    // A few records and many: a large document is read with shared keys and remembered shapes.
    for (const int count : { 9, 20, 400 }) {
        std::string text = "[";
        JSONValue::Array expected;
        for (int index = 0; index < count; ++index) {
            const WrittenRecord record = writtenRecord(index);
            if (index > 0)
                text += ',';
            text += record.text;
            expected.push_back(record.value);
        }
        text += "]";
        const JSONValue value = parse(QByteArrayView(text.data(), qsizetype(text.size())));
        ASSERT_TRUE(value.isArray()) << count;
        // Must stop the test on a mismatch, because the loop below uses the expected size to index
        // into the value.
        ASSERT_EQ(value.asArray()->size(), expected.size()) << count;
        for (size_t index = 0; index < expected.size(); ++index) {
            const JSONValue &item = (*value.asArray())[index];
            // Bytes, not ==, so that keys must match exactly, not only canonically.
            EXPECT_EQ(item.toJsonBytes(), expected[index].toJsonBytes())
                << count << " records, record " << index << ": " << writtenRecord(int(index)).text;
        }
    }
}

TEST(JSONValue, DecimalsReadExactlyAsTheStandardConversion)
{
    // The fixed seed gives the same 20000 texts in each run, so a failure can be repeated.
    std::mt19937_64 random(20261226);
    for (int round = 0; round < 20000; ++round) {
        // Between 1 and 18 digits. A double holds about 16, so the longest texts need correct
        // rounding and cannot be converted by exact integer arithmetic alone.
        const int digits = 1 + int(random() % 18);
        std::string text = random() % 2 ? "-" : "";
        // The place before which the point is written. The values 0 and digits give no point at
        // all; with five digits and a place of 2 the text looks like 12.345. A place of 1 allows a
        // leading zero, as in 0.25.
        const int point = int(random() % std::uint64_t(digits + 1));
        for (int i = 0; i < digits; ++i) {
            if (i == point && i > 0)
                text += '.';
            // No leading zero before another digit: JSON refuses it.
            const bool leading = i == 0 && point != 1 && digits > 1;
            text += char('0' + (leading ? 1 + random() % 9 : random() % 10));
        }
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        const JSONValue value = parse(QByteArrayView(text.data(), qsizetype(text.size())));
        ASSERT_TRUE(value.isNumber()) << text;
        // Compares bits and not values, because == would take zero and minus zero as equal. It
        // also leaves no room for an error in the last place.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*value.asNumber()), std::bit_cast<std::uint64_t>(expected))
            << text;
    }
    EXPECT_TRUE(std::signbit(*parse("-0").asNumber()));
    EXPECT_TRUE(std::signbit(*parse("-0.0").asNumber()));
}

TEST(JSONValue, ValuesOutliveTheThreadThatReadThem)
{
    // Objects are read and dropped on a thread that then ends; what it hands over is dropped
    // here afterwards, and what is read here again is whole.
    std::string text = "[";
    for (int index = 0; index < 3000; ++index)
        text += (index ? "," : "") + writtenRecord(index).text;
    text += "]";
    const QByteArrayView bytes(text.data(), qsizetype(text.size()));
    JSONValue handedOver;
    std::thread reader([&] {
        // Results read in these rounds are dropped on the reading thread itself; only the value of
        // the read after the loop is handed over.
        for (int round = 0; round < 3; ++round)
            static_cast<void>(JSONValue::fromJsonBytes(bytes));
        handedOver = JSONValue::fromJsonBytes(bytes).value_or(JSONValue());
    });
    // The thread works on references to these locals, so nothing here may be touched or go out of
    // scope before it has ended.
    reader.join();
    // Written before the value is dropped, to have something to compare the later read with.
    const QByteArray written = handedOver.toJsonBytes();
    // Releases on this thread what the finished one created. The read that follows must give whole
    // objects even if it takes up storage released here.
    handedOver = JSONValue();
    const JSONValue again = parse(bytes);
    EXPECT_EQ(again.toJsonBytes(), written);
    EXPECT_EQ(again.asArray()->size(), 3000u);
}

} // namespace
