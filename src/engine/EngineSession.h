#pragma once

#include "engine/EngineServing.h"

#include <functional>
#include <memory>

namespace parvel {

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
    // checked. A refused connection is dropped at once, which ends its engine process.
    QCoro::Task<EngineResult<EngineConnection>> connect() const;

    static const QString unsupportedModelIdentityText;
    static const QString unsupportedTextPolicyText;
};

} // namespace parvel
