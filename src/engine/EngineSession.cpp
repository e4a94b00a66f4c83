/*
 * Makes engine connections and lets through only those whose handshake lists model identity
 * version 1 and text policy version 2. connect() starts a coroutine that creates the connection,
 * awaits the handshake, checks both lists and only then records the engine's identity. The two
 * ready-made factories differ in the executable: one looks it up at each call, the other keeps the
 * path it was made with.
 */
#include "engine/EngineSession.h"

#include "engine/EngineClient.h"

namespace parvel {

const QString EngineSession::unsupportedModelIdentityText = QStringLiteral(
    "The bundled engine does not support this app's model identity contract. Rebuild or "
    "reinstall the matching application.");
const QString EngineSession::unsupportedTextPolicyText = QStringLiteral(
    "The bundled engine does not support model-native formatting and context budgets. Rebuild "
    "or reinstall the matching application.");

namespace {

// True when `result` has an array member `key` holding the number `version`.
bool listsVersion(const JSONValue &result, const QString &key, double version)
{
    // An absent list counts as a version not listed, so such an engine is refused. A list [1, 2]
    // passes for version 2, while [1] does not.
    const JSONValue::Array *versions = result.arrayMember(key);
    if (!versions)
        return false;
    for (const JSONValue &element : *versions) {
        if (element.asNumber() == version)
            return true;
    }
    return false;
}

// Takes the factory by value: the coroutine frame owns it, so the EngineSession need not outlive
// the wait for the handshake.
QCoro::Task<EngineResult<EngineConnection>> connectThrough(EngineSession::Factory factory,
    std::shared_ptr<std::optional<EngineIdentity>> identified)
{
    EngineResult<EngineConnection> made = factory();
    if (!made)
        co_return made;
    EngineConnection connection = std::move(*made);
    EngineResult<EngineResponse> handshake = co_await connection->request(
        QStringLiteral("handshake"), EngineProtocol::handshakeParams());
    if (!handshake)
        co_return std::unexpected(handshake.error());
    if (!listsVersion(handshake->result, QStringLiteral("model_identity_versions"), 1))
        co_return std::unexpected(
            EngineClientError::invalidFrame(EngineSession::unsupportedModelIdentityText));
    if (!listsVersion(handshake->result, QStringLiteral("text_policy_versions"), 2))
        co_return std::unexpected(
            EngineClientError::invalidFrame(EngineSession::unsupportedTextPolicyText));
    // Written only past both checks, so a refused engine leaves the caller's value untouched. An
    // accepted engine without a usable name stores an empty optional.
    if (identified)
        *identified = EngineIdentity::fromHandshake(handshake->result);
    co_return connection;
}

} // namespace

EngineSession::Factory EngineSession::defaultFactory()
{
    // The clients of one session share a launch line: a connection refused at its handshake is
    // still exiting when the next attempt launches.
    return [line = std::make_shared<EngineLaunchLine>()]() -> EngineResult<EngineConnection> {
        EngineResult<QString> executable = EngineExecutable::bundled();
        if (!executable)
            return std::unexpected(executable.error());
        return EngineClient::create(*executable, line);
    };
}

EngineSession::Factory EngineSession::clientFactory(const QString &executable)
{
    return [executable,
               line = std::make_shared<EngineLaunchLine>()]() -> EngineResult<EngineConnection> {
        return EngineClient::create(executable, line);
    };
}

QCoro::Task<EngineResult<EngineConnection>> EngineSession::connect(
    std::shared_ptr<std::optional<EngineIdentity>> identified) const
{
    return connectThrough(factory, std::move(identified));
}

QString EngineIdentity::displayName() const
{
    return version.isEmpty() ? name : name + u' ' + version;
}

std::optional<EngineIdentity> EngineIdentity::fromHandshake(const JSONValue &result)
{
    const std::optional<QString> name = result.stringMember(QStringLiteral("engine"));
    // A name made only of spaces counts as none. A missing version is no obstacle: it becomes an
    // empty string, which displayName() leaves out.
    if (!name || name->trimmed().isEmpty())
        return std::nullopt;
    return EngineIdentity { name->trimmed(),
        result.stringMember(QStringLiteral("engine_version")).value_or(QString()).trimmed() };
}

} // namespace parvel
