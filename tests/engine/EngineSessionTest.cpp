/*
 * Exercises connecting to an engine process: which handshake answers are accepted, which error a
 * refusal gives, and when processes are launched and exit. Most tests write a script through
 * ScriptedEngine, connect a session whose factory launches that executable, then compare the
 * result with the log the process left behind. The script and log paths travel in environment
 * variables, so the ScriptedEngine has to exist before connect() is called and stay alive while
 * its log is read. The last test uses the real engine in place of a script.
 */
#include "engine/EngineSession.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

namespace parvel {
namespace {

using namespace parvel::testing;

// Blocks by running the event loop until the task ends. A time-out becomes a failed expectation
// plus a system failure error, so callers get an EngineResult in either case.
EngineResult<EngineConnection> connect(const EngineSession &session)
{
    return finished(awaitTask(session.connect()), "connect");
}

struct CapabilityCase {
    const char *name;
    // Pasted unquoted into the script, so it must be valid JSON, though not necessarily an object.
    const char *handshakeResult;
    // Empty when the engine is accepted.
    QString refusal;
};

void PrintTo(const CapabilityCase &c, std::ostream *os)
{
    *os << c.name;
}

class EngineSessionCapabilityTest : public ::testing::TestWithParam<CapabilityCase> { };

TEST_P(EngineSessionCapabilityTest, ChecksBothCapabilityLists)
{
    const CapabilityCase &c = GetParam();
    ScriptedEngine engine(
        QByteArray(R"([{"do":"handshake","result":)") + c.handshakeResult + R"(},{"do":"serve"}])");
    const auto connection
        = connect(EngineSession { EngineSession::clientFactory(ScriptedEngine::executable()) });
    if (c.refusal.isEmpty()) {
        ASSERT_TRUE(connection) << connection.error().description().toStdString();
        EXPECT_EQ(engine.operations(), QStringList { QStringLiteral("handshake") });
        // The explicit handshake negotiated the process: no second one.
        ASSERT_TRUE(awaitTask((*connection)->request(QStringLiteral("run.list"), {})).value());
        EXPECT_EQ(engine.operations(),
            (QStringList { QStringLiteral("handshake"), QStringLiteral("run.list") }));
        return;
    }
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(), EngineClientError::invalidFrame(c.refusal));
    EXPECT_EQ(connection.error().description(),
        QStringLiteral("The engine returned an invalid protocol frame: ") + c.refusal);
    // The refused connection's engine does not stay behind.
    EXPECT_TRUE(spinUntil([&] { return engine.exitedPids().size() == 1; }));
}

// Expected when model_identity_versions is not a list containing the number 1. The test compares
// the whole text, so a change of wording has to be made here as well.
const QString identityText = QStringLiteral(
    "The bundled engine does not support this app's model identity contract. Rebuild or reinstall "
    "the matching application.");
// Expected when the identity list passes but text_policy_versions does not contain the number 2.
const QString formattingText = QStringLiteral(
    "The bundled engine does not support model-native formatting and context budgets. Rebuild or "
    "reinstall the matching application.");

// The cases also fix the order of the checks: with both lists missing, or a result that is an
// array, the identity refusal is the one reported. Numbers compare by value, so 1.0 counts as 1,
// while the string "1" does not.
INSTANTIATE_TEST_SUITE_P(Handshakes, EngineSessionCapabilityTest,
    ::testing::Values(CapabilityCase { "bothListed",
                          R"({"model_identity_versions":[1,2],"text_policy_versions":[1,2]})", {} },
        CapabilityCase { "fractionalOneCounts",
            R"({"model_identity_versions":[1.0],"text_policy_versions":[2],"x":0})", {} },
        CapabilityCase { "identityWithoutOne",
            R"({"model_identity_versions":[2],"text_policy_versions":[2]})", identityText },
        CapabilityCase { "identityAsString",
            R"({"model_identity_versions":["1"],"text_policy_versions":[2]})", identityText },
        CapabilityCase { "identityMissing", R"({"text_policy_versions":[2]})", identityText },
        CapabilityCase { "identityNotAList",
            R"({"model_identity_versions":1,"text_policy_versions":[2]})", identityText },
        CapabilityCase { "textPolicyWithoutTwo",
            R"({"model_identity_versions":[1],"text_policy_versions":[1]})", formattingText },
        CapabilityCase { "textPolicyOfObjects",
            R"({"model_identity_versions":[1],"text_policy_versions":[{"v":2}]})", formattingText },
        CapabilityCase { "bothMissingReportsIdentity", R"({})", identityText },
        CapabilityCase { "resultNotAnObject", R"([[1],[2]])", identityText }),
    [](const ::testing::TestParamInfo<CapabilityCase> &param) {
        // GoogleTest builds the test name from this, so each case name must be unique and use only
        // letters, digits and underscores.
        return std::string(param.param.name);
    });

TEST(EngineSessionTest, EveryConnectLaunchesItsOwnEngine)
{
    // Each inner list scripts one process in launch order. The first offers no text policy
    // versions and is refused; the second connects, so a launch count of 2 shows that the same
    // session started a new process.
    ScriptedEngine engine(R"({"launches":[
        [{"do":"handshake","result":{"model_identity_versions":[2]}}],
        [{"do":"serve"}]]})");
    const EngineSession session { EngineSession::clientFactory(ScriptedEngine::executable()) };
    ASSERT_FALSE(connect(session));
    const auto second = connect(session);
    ASSERT_TRUE(second) << second.error().description().toStdString();
    EXPECT_EQ(engine.launches(), 2);
}

TEST(EngineSessionTest, TheNextAttemptWaitsUntilTheRefusedEngineHasExited)
{
    // The 600 ms delay on termination keeps the refused engine alive long enough for a second
    // launch to overtake its exit if connect() did not wait for it.
    ScriptedEngine engine(R"({"launches":[
        [{"do":"onTerm","delayMs":600},{"do":"handshake","result":{"text_policy_versions":[2]}}],
        [{"do":"serve"}]]})");
    const EngineSession session { EngineSession::clientFactory(ScriptedEngine::executable()) };
    ASSERT_FALSE(connect(session));
    const auto second = connect(session);
    ASSERT_TRUE(second);

    const QStringList log = engine.log();
    const QStringList pids = engine.exitedPids();
    // Only the refused engine may have exited here, as the second connection is still held; the
    // pid is needed to find its exit line.
    ASSERT_EQ(pids.size(), 1);
    const auto firstExit = log.indexOf(QStringLiteral("exit %1 term").arg(pids.first()));
    // The pattern has to match a whole list entry, hence the trailing wildcard; the last match is
    // the second process.
    const auto secondLaunch = log.lastIndexOf(QRegularExpression(QStringLiteral("launch .*")));
    // indexOf() gives -1 when the line is absent, which would pass the comparison below without
    // proving anything.
    ASSERT_GE(firstExit, 0);
    EXPECT_LT(firstExit, secondLaunch) << log.join(u'\n').toStdString();
}

TEST(EngineSessionTest, AnErrorFrameToTheHandshakeIsTheEnginesFailure)
{
    ScriptedEngine engine(
        R"([{"do":"expect"},{"do":"error","code":"protocol.version","message":"Unsupported."}])");
    const auto connection
        = connect(EngineSession { EngineSession::clientFactory(ScriptedEngine::executable()) });
    ASSERT_FALSE(connection);
    // The description joins the engine's message and its code, the latter in square brackets.
    EXPECT_EQ(connection.error().description(), QStringLiteral("Unsupported. [protocol.version]"));
}

TEST(EngineSessionTest, AFactoryFailureIsPassedOnWithoutALaunch)
{
    int calls = 0;
    // The factory is a plain callable returning a connection or an error. The counter shows that
    // one connect() calls it once, without a retry after the failure.
    const EngineSession session { [&calls]() -> EngineResult<EngineConnection> {
        ++calls;
        return std::unexpected(EngineClientError::executableMissing());
    } };
    const auto connection = connect(session);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(), EngineClientError::executableMissing());
    EXPECT_EQ(calls, 1);
}

TEST(EngineSessionTest, TheDefaultFactoryNeedsTheBundledEngine)
{
    // The test program does not sit in a bundle.
    const auto connection = connect(EngineSession {});
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().description(),
        QStringLiteral("The bundled Quorvane engine is missing. Reinstall the application."));
}

// A missing or unusable name does not refuse the engine: the connection succeeds in every case and
// only the identity stays empty. A version alone is not enough to fill it, and blanks around the
// name are trimmed, so " qv-engine " with version 1.0.0 shows as "qv-engine 1.0.0".
TEST(EngineSessionTest, TheEngineNamesItselfInTheHandshake)
{
    const struct {
        const char *name;
        const char *result;
        std::optional<QString> shown;
    } cases[] = {
        { "name and version", R"("engine":" qv-engine ","engine_version":"1.0.0")",
            QStringLiteral("qv-engine 1.0.0") },
        { "name only", R"("engine":"qv-engine")", QStringLiteral("qv-engine") },
        { "no name", R"("engine_version":"1.0.0")", std::nullopt },
        { "blank name", R"("engine":"  ")", std::nullopt },
        { "name not a string", R"("engine":7)", std::nullopt },
    };
    for (const auto &c : cases) {
        // The fragment goes in front of the capability lists, whose text starts with the comma, so
        // a case must not end in one. A new ScriptedEngine per pass points the environment at that
        // case's script.
        ScriptedEngine engine(QByteArray(R"([{"do":"handshake","result":{)") + c.result
            + R"(,"model_identity_versions":[1],"text_policy_versions":[2]}},{"do":"serve"}])");
        // Shared with the connect task, which fills it in; a fresh one per case keeps an earlier
        // identity from being mistaken for this one.
        auto identified = std::make_shared<std::optional<EngineIdentity>>();
        const EngineSession session { EngineSession::clientFactory(ScriptedEngine::executable()) };
        const auto connection = finished(awaitTask(session.connect(identified)), "connect");
        ASSERT_TRUE(connection) << c.name;
        // Stops the test on a mismatch, so the dereference below never touches an empty optional.
        ASSERT_EQ(identified->has_value(), c.shown.has_value()) << c.name;
        if (c.shown) {
            EXPECT_EQ((*identified)->displayName(), *c.shown) << c.name;
        }
    }
}

// The bundled engine itself passes the capability test and answers through the client.
TEST(EngineSessionBundledEngineTest, TheRealEngineConnects)
{
    auto identified = std::make_shared<std::optional<EngineIdentity>>();
    const auto connection = finished(awaitTask(EngineSession {
        EngineSession::clientFactory(QStringLiteral(PARVEL_ENGINE_PATH)) }.connect(identified)),
        "connect");
    ASSERT_TRUE(connection) << connection.error().description().toStdString();
    ASSERT_TRUE(identified->has_value());
    EXPECT_EQ((*identified)->name, QStringLiteral("qv-engine"));
    EXPECT_FALSE((*identified)->version.isEmpty());
    // An operation the engine does not know still makes a full round trip after the handshake, and
    // comes back as a protocol failure rather than a result.
    const auto unknown
        = finished(awaitTask((*connection)->request(QStringLiteral("no.such.operation"), {})));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind(), EngineClientError::Kind::protocolFailure)
        << unknown.error().description().toStdString();
}

} // namespace
} // namespace parvel
