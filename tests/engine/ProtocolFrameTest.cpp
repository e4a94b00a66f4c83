/*
 * Engine messages travel as single lines of JSON, and these tests fix how a line is decoded into a
 * frame and how a request is encoded into one. Decoding is checked first for acceptance alone,
 * over a table of lines, and then member by member on complete frames. Encoding is checked by
 * parsing the bytes back and comparing values. The last test covers the sentences that client
 * errors show to a user.
 */
#include "engine/ProtocolFrame.h"

#include "engine/EngineClientError.h"

#include <gtest/gtest.h>

namespace parvel {
namespace {

// One line of input and whether it must decode. The table says nothing about the decoded content;
// the tests further down check that.
struct DecodeCase {
    const char *name;
    const char *line;
    bool decodes;
};

// GoogleTest finds this overload by argument type and prints the case's name in failure messages;
// without it the struct would be shown as raw bytes.
void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProtocolFrameDecodeTest : public ::testing::TestWithParam<DecodeCase> { };

TEST_P(ProtocolFrameDecodeTest, AcceptsOnlyWellTypedFrames)
{
    const DecodeCase &c = GetParam();
    // The view ends at the terminating null, so the "empty" case decodes a view of length zero.
    // Decoding reports a bad line by returning no value, not by a reason.
    EXPECT_EQ(ProtocolFrame::decode(QByteArrayView(c.line)).has_value(), c.decodes) << c.line;
}

// The cases come in pairs that mark the border. A null member counts as absent, which is fine for
// id or data but not for type, the one member a frame must have. A protocol of 1.0 is a whole
// number and passes, while 1.5 and "1" do not. An error object needs both code and message as
// text; details and unknown members are optional.
INSTANTIATE_TEST_SUITE_P(Lines, ProtocolFrameDecodeTest,
    ::testing::Values(DecodeCase { "minimalResult", R"({"type":"result","result":0})", true },
        DecodeCase { "typeOnly", R"({"type":"result"})", true },
        DecodeCase { "nullMembersAreAbsent",
            R"({"protocol":null,"id":null,"type":"event","event":null,"ok":null,"data":null,"error":null})",
            true },
        DecodeCase { "otherProtocolAndOk",
            R"({"protocol":2,"ok":false,"type":"result","result":{}})", true },
        DecodeCase { "integralProtocolAsFraction", R"({"protocol":1.0,"type":"result"})", true },
        DecodeCase {
            "unknownMembersIgnored", R"({"type":"result","zzz":[1,{"a":2}],"Id":5})", true },
        DecodeCase { "errorWithDetails",
            R"({"type":"error","error":{"code":"a.b","message":"m","details":{"x":1},"extra":1}})",
            true },
        DecodeCase { "empty", "", false }, DecodeCase { "notJson", "hello", false },
        DecodeCase { "array", R"([{"type":"result"}])", false },
        DecodeCase { "missingType", R"({"id":"macos-1","result":1})", false },
        DecodeCase { "nullType", R"({"type":null})", false },
        DecodeCase { "numericType", R"({"type":1})", false },
        DecodeCase { "numericId", R"({"id":5,"type":"result","result":1})", false },
        DecodeCase { "stringProtocol", R"({"protocol":"1","type":"result","result":1})", false },
        DecodeCase {
            "fractionalProtocol", R"({"protocol":1.5,"type":"result","result":1})", false },
        DecodeCase { "stringOk", R"({"ok":"true","type":"result","result":1})", false },
        DecodeCase { "numericEvent", R"({"event":3,"type":"event"})", false },
        DecodeCase { "errorNotObject", R"({"type":"error","error":"boom"})", false },
        DecodeCase { "errorWithoutMessage", R"({"type":"error","error":{"code":"a.b"}})", false },
        DecodeCase { "errorWithoutCode", R"({"type":"error","error":{"message":"m"}})", false },
        DecodeCase { "errorWithNullMessage",
            R"({"type":"error","error":{"code":"a","message":null}})", false },
        DecodeCase { "trailingGarbage", R"({"type":"result"} x)", false }),
    [](const ::testing::TestParamInfo<DecodeCase> &param) {
        // The name becomes part of the test's name, so it must be unique within the table and hold
        // only letters, digits and underscores.
        return std::string(param.param.name);
    });

TEST(ProtocolFrameTest, DecodesEveryMemberOfAFrame)
{
    // An event frame would not normally need a result, but decoding does not tie members to the
    // type: each one present is kept.
    const auto frame = ProtocolFrame::decode(QByteArrayView(
        R"({"protocol":1,"id":"train-1","type":"event","event":"training.metrics","ok":true,"data":{"loss":0.5},"result":[1]})"));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->protocolVersion, 1);
    EXPECT_EQ(frame->id, QStringLiteral("train-1"));
    EXPECT_EQ(frame->type, QStringLiteral("event"));
    EXPECT_EQ(frame->event, QStringLiteral("training.metrics"));
    EXPECT_EQ(frame->ok, true);
    EXPECT_EQ(
        frame->data, JSONValue(JSONValue::Object { { QStringLiteral("loss"), JSONValue(0.5) } }));
    EXPECT_EQ(frame->result, JSONValue(JSONValue::Array { JSONValue(1) }));
    // A member that the line lacks stays empty rather than getting a default value.
    EXPECT_FALSE(frame->error);
}

TEST(ProtocolFrameTest, KeepsTheEngineFailureWithOptionalDetails)
{
    // Details may be any JSON value, here an array, and are kept as they came.
    const auto withDetails = ProtocolFrame::decode(QByteArrayView(
        R"({"type":"error","error":{"code":"model.probe.memory","message":"Too big.","details":[1]}})"));
    ASSERT_TRUE(withDetails && withDetails->error);
    EXPECT_EQ(*withDetails->error,
        (ProtocolFailure { QStringLiteral("model.probe.memory"), QStringLiteral("Too big."),
            JSONValue(JSONValue::Array { JSONValue(1) }) }));

    const auto nullDetails = ProtocolFrame::decode(
        QByteArrayView(R"({"type":"error","error":{"code":"c","message":"m","details":null}})"));
    ASSERT_TRUE(nullDetails && nullDetails->error);
    // A null in the line gives no details at all, not details that hold a JSON null.
    EXPECT_FALSE(nullDetails->error->details);
}

TEST(ProtocolFrameTest, RequestFrameIsOneCompactLine)
{
    // The manifest path contains a real line feed. Lines are the frame boundary, so an unescaped
    // one would cut this request in two.
    const QByteArray bytes = EngineProtocol::encodeRequest(QStringLiteral("macos-7"),
        QStringLiteral("project.configure"),
        { { QStringLiteral("manifest"), JSONValue(QStringLiteral("/p/a\nb.yaml")) },
            { QStringLiteral("max_iterations"), JSONValue(100) } });
    ASSERT_TRUE(bytes.endsWith('\n'));
    EXPECT_EQ(bytes.count('\n'), 1) << "a line feed inside a string must be escaped";
    // Drops the closing line feed, leaving just the JSON text to parse.
    const auto decoded = JSONValue::fromJsonBytes(QByteArrayView(bytes).chopped(1));
    ASSERT_TRUE(decoded);
    // The complete envelope: the caller gives id, operation and parameters, and the encoder adds
    // the protocol number 1.
    const JSONValue expected(JSONValue::Object { { QStringLiteral("protocol"), JSONValue(1) },
        { QStringLiteral("id"), JSONValue(QStringLiteral("macos-7")) },
        { QStringLiteral("operation"), JSONValue(QStringLiteral("project.configure")) },
        { QStringLiteral("params"),
            JSONValue(JSONValue::Object {
                { QStringLiteral("manifest"), JSONValue(QStringLiteral("/p/a\nb.yaml")) },
                { QStringLiteral("max_iterations"), JSONValue(100) } }) } });
    EXPECT_EQ(*decoded, expected);
    EXPECT_TRUE(bytes.contains("\"max_iterations\":100")) << "integral numbers carry no fraction";
}

// Pairs an error with the exact sentence its description must give.
struct DescriptionCase {
    EngineClientError error;
    const char *text;
};

TEST(EngineClientErrorTest, EachFailureCarriesItsSentence)
{
    // Two of the sentences are assembled. An invalid frame puts its reason after a fixed opening,
    // and an engine failure puts its code in brackets after its message, so "Stopped." with
    // execution.cancelled gives "Stopped. [execution.cancelled]". The others are fixed texts.
    const DescriptionCase cases[] = {
        { EngineClientError::invalidFrame(QStringLiteral("result field is missing")),
            "The engine returned an invalid protocol frame: result field is missing" },
        { EngineClientError::protocolFailure(
              { QStringLiteral("execution.cancelled"), QStringLiteral("Stopped."), std::nullopt }),
            "Stopped. [execution.cancelled]" },
        { EngineClientError::processEnded(), "The engine process ended unexpectedly." },
        { EngineClientError::executableMissing(),
            "The bundled Quorvane engine is missing. Reinstall the application." },
        { EngineClientError::processUnavailable(),
            "The Quorvane engine process is not available." },
    };
    for (const DescriptionCase &c : cases)
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.text));
}

} // namespace
} // namespace parvel
