#pragma once

#include "engine/EngineServing.h"

#include <functional>
#include <memory>
#include <optional>

namespace parvel {

// What an engine calls itself in its handshake ("engine", "engine_version").
struct EngineIdentity {
    QString name;
    QString version;

    // "qv-engine 1.0.0"; the name alone when the engine gave no version.
    QString displayName() const;
    // Read from a handshake result; nothing when it names no engine.
    static std::optional<EngineIdentity> fromHandshake(const JSONValue &result);

    friend bool operator==(const EngineIdentity &, const EngineIdentity &) = default;
};

// The recipe for a new engine connection: creates one and proves through the handshake that
// the engine speaks the contracts this application needs before anybody sends it work.
struct EngineSession {
    using Factory = std::function<EngineResult<EngineConnection>()>;

    // Creates an EngineClient for the engine in the application's bundle; executableMissing
    // when it is not there or not executable.
    static Factory defaultFactory();
    // A factory for an EngineClient of the given executable.
    static Factory clientFactory(const QString &executable);

    Factory factory = defaultFactory();

    // A new connection with its own engine process, handshaken and with its capabilities
    // checked. A refused connection is dropped at once, which ends its engine process. When
    // `identified` is given, an accepted engine's identity is written there.
    QCoro::Task<EngineResult<EngineConnection>> connect(
        std::shared_ptr<std::optional<EngineIdentity>> identified = {}) const;

    static const QString unsupportedModelIdentityText;
    static const QString unsupportedTextPolicyText;
};

} // namespace parvel
