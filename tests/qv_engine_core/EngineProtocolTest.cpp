#include "support/EngineProcessDriver.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

using parvel::test::EngineProcessDriver;
using parvel::test::EngineReply;

namespace {

class EngineProtocolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.start()); }
    void TearDown() override { EXPECT_TRUE(engine.malformedLines().isEmpty()); }
    EngineProcessDriver engine;
};

TEST_F(EngineProtocolTest, HandshakeReportsTheVersionsTheClientChecks)
{
    const EngineReply reply = engine.request(QStringLiteral("handshake"),
        { { QStringLiteral("min_version"), 1 }, { QStringLiteral("max_version"), 1 } },
        QStringLiteral("macos-1"));
    ASSERT_TRUE(reply.isResult());
    EXPECT_TRUE(reply.events.isEmpty());
    EXPECT_EQ(reply.final->value(QStringLiteral("id")).toString(), QStringLiteral("macos-1"));
    const QJsonObject result = reply.result();
    EXPECT_TRUE(result.value(QStringLiteral("model_identity_versions")).toArray().contains(1));
    EXPECT_TRUE(result.value(QStringLiteral("text_policy_versions")).toArray().contains(2));
    const QJsonArray operations = result.value(QStringLiteral("operations")).toArray();
    EXPECT_TRUE(operations.contains(QStringLiteral("handshake")));
}

TEST_F(EngineProtocolTest, HandshakeRefusesAVersionRangeWithoutOne)
{
    const EngineReply reply = engine.request(QStringLiteral("handshake"),
        { { QStringLiteral("min_version"), 2 }, { QStringLiteral("max_version"), 3 } });
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("protocol.unsupported_version"));
    // The session goes on after an error frame.
    EXPECT_TRUE(engine.request(QStringLiteral("handshake"), {}).isResult());
}

TEST_F(EngineProtocolTest, UnknownOperationGetsAnErrorFrame)
{
    const EngineReply reply = engine.request(QStringLiteral("no.such-thing"), {});
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("operation.unsupported"));
    EXPECT_TRUE(reply.errorMessage().contains(QStringLiteral("no.such-thing")));
}

struct BadLine {
    const char *name;
    QByteArray line;
    const char *expectedCode; // nullptr: no frame can name the request
};

class MalformedLineTest : public EngineProtocolTest,
                          public ::testing::WithParamInterface<BadLine> { };

TEST_P(MalformedLineTest, IsAnsweredWhenItsIdCanBeReadAndTheSessionGoesOn)
{
    engine.writeRaw(GetParam().line + '\n');
    if (GetParam().expectedCode) {
        const EngineReply reply = engine.waitForReply(QStringLiteral("bad-1"), 10000);
        ASSERT_TRUE(reply.isError()) << GetParam().name;
        EXPECT_EQ(reply.errorCode(), QString::fromLatin1(GetParam().expectedCode));
        EXPECT_FALSE(reply.errorMessage().isEmpty());
    }
    // The next well-formed request is served by the same process.
    const EngineReply next = engine.request(QStringLiteral("handshake"), {});
    EXPECT_TRUE(next.isResult()) << GetParam().name;
    EXPECT_TRUE(engine.malformedLines().isEmpty());
    for (const QJsonObject &frame : engine.allFrames()) {
        const QString id = frame.value(QStringLiteral("id")).toString();
        EXPECT_TRUE(id == QStringLiteral("bad-1") || id.startsWith(QStringLiteral("test-")))
            << GetParam().name;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, MalformedLineTest,
    ::testing::Values(
        BadLine { "truncated_json", R"({"protocol":1,"id":"bad-1","operation":"handshake")",
            "request.malformed" },
        BadLine { "not_an_object", R"(["id","bad-1"])", nullptr },
        BadLine { "garbage", "hello engine", nullptr },
        BadLine {
            "no_operation", R"({"protocol":1,"id":"bad-1","params":{}})", "request.malformed" },
        BadLine { "params_not_object",
            R"({"protocol":1,"id":"bad-1","operation":"handshake","params":[1]})",
            "request.invalid_params" },
        BadLine {
            "numeric_id", R"({"protocol":1,"id":7,"operation":"handshake","params":{}})", nullptr },
        BadLine { "wrong_protocol",
            R"({"protocol":2,"id":"bad-1","operation":"handshake","params":{}})",
            "protocol.unsupported_version" },
        BadLine { "blank_line", "   ", nullptr }),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

TEST_F(EngineProtocolTest, AnOverlongLineIsRefusedWithoutStoppingTheEngine)
{
    QByteArray line = R"({"protocol":1,"id":"bad-1","operation":"handshake","params":{"pad":")";
    line += QByteArray(9 * 1024 * 1024, 'x');
    line += "\"}}\n";
    engine.writeRaw(line);
    const EngineReply reply = engine.waitForReply(QStringLiteral("bad-1"), 20000);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("request.too_large"));
    EXPECT_TRUE(engine.request(QStringLiteral("handshake"), {}).isResult());
}

TEST_F(EngineProtocolTest, AnIdLongerThanTheBoundIsRefusedWithoutBeingEchoed)
{
    const QString longest(256, QLatin1Char('a'));
    const EngineReply kept = engine.request(QStringLiteral("handshake"), {}, longest);
    ASSERT_TRUE(kept.isResult());
    EXPECT_EQ(kept.final->value(QStringLiteral("id")).toString(), longest);

    // Far below the request limit, but an echo of it would not leave room for any reply.
    for (const qsizetype length : { qsizetype(257), qsizetype(7 * 1024 * 1024) }) {
        engine.send(QStringLiteral("handshake"), {}, QString(length, QLatin1Char('b')));
        const auto frame = engine.nextFrame(10000);
        ASSERT_TRUE(frame) << length;
        EXPECT_EQ(frame->value(QStringLiteral("type")).toString(), QStringLiteral("error"));
        EXPECT_EQ(frame->value(QStringLiteral("error")).toObject().value(QStringLiteral("code")),
            QStringLiteral("request.malformed"));
        EXPECT_FALSE(frame->contains(QStringLiteral("id"))) << length;
    }
    EXPECT_TRUE(engine.request(QStringLiteral("handshake"), {}).isResult());
}

TEST_F(EngineProtocolTest, ALoneSurrogateInAnIdIsSentBackAsValidText)
{
    // What the client's strict reader would refuse is mended in the one frame writer.
    engine.writeRaw(R"({"protocol":1,"id":"macos-\ud800","operation":"handshake","params":{}})"
                    "\n");
    const EngineReply reply
        = engine.waitForReply(QStringLiteral("macos-") + QChar(QChar::ReplacementCharacter), 10000);
    EXPECT_TRUE(reply.isResult());
    EXPECT_TRUE(engine.malformedLines().isEmpty());
}

TEST_F(EngineProtocolTest, RequestsAreAnsweredInOrderWithOneFinalFrameEach)
{
    QStringList ids;
    for (int i = 0; i < 20; ++i)
        ids.append(engine.send(QString::fromLatin1(i % 2 ? "handshake" : "nothing.here"), {}));
    for (const QString &id : ids)
        ASSERT_TRUE(engine.waitForReply(id, 10000).final.has_value());
    QStringList finals;
    for (const QJsonObject &frame : engine.allFrames()) {
        if (frame.value(QStringLiteral("type")).toString() != QStringLiteral("event"))
            finals.append(frame.value(QStringLiteral("id")).toString());
    }
    EXPECT_EQ(finals, ids);
}

TEST_F(EngineProtocolTest, ARequestArrivingAfterItsCancelIsRefusedAtOnce)
{
    engine.sendCancel(QStringLiteral("ABCDEF00-0000-4000-8000-000000000001"));
    const EngineReply reply = engine.request(
        QStringLiteral("handshake"), {}, QStringLiteral("ABCDEF00-0000-4000-8000-000000000001"));
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("execution.cancelled"));
    // A cancel frame gets no reply of its own.
    for (const QJsonObject &frame : engine.allFrames())
        EXPECT_FALSE(
            frame.value(QStringLiteral("id")).toString().startsWith(QStringLiteral("cancel-")));
}

TEST_F(EngineProtocolTest, ClosingStandardInputEndsTheProcess)
{
    ASSERT_TRUE(engine.request(QStringLiteral("handshake"), {}).isResult());
    engine.closeStdin();
    ASSERT_TRUE(engine.waitForExit(5000));
    EXPECT_EQ(engine.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(engine.exitCode(), 0);
}

TEST(EngineOutputTest, AClientThatStopsReadingEndsTheProcess)
{
    // The reader of the engine's output exits at once; the request arrives after that, so the
    // engine's answer meets a closed pipe.
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    shell.setArguments({ QStringLiteral("-c"),
        QStringLiteral("{ sleep 0.5; echo '{\"protocol\":1,\"id\":\"h\",\"operation\":"
                       "\"handshake\",\"params\":{}}'; sleep 9; } | "
                       "{ \"$0\"; echo \"exit:$?\" >&2; } | true"),
        QStringLiteral(PARVEL_ENGINE_PATH) });
    QElapsedTimer timer;
    timer.start();
    shell.start();
    ASSERT_TRUE(shell.waitForStarted());
    QByteArray errors;
    while (!errors.contains("exit:") && timer.elapsed() < 7000) {
        shell.waitForReadyRead(100);
        errors += shell.readAllStandardError();
    }
    EXPECT_TRUE(errors.contains("exit:")) << errors.toStdString();
    shell.kill();
    shell.waitForFinished(5000);
}

TEST_F(EngineProtocolTest, TheTerminateSignalEndsTheProcess)
{
    ASSERT_TRUE(engine.request(QStringLiteral("handshake"), {}).isResult());
    engine.terminate();
    ASSERT_TRUE(engine.waitForExit(5000));
    EXPECT_EQ(engine.exitStatus(), QProcess::NormalExit);
}

} // namespace
