#pragma once

#include "engine/ProtocolFrame.h"

#include <QString>
#include <expected>

namespace parvel {

// A failure of engine traffic. Each carries its own user-facing sentence (`description()`).
//
// `systemFailure` stands for the platform's own errors that the client passes on unchanged:
// a failed launch, a failed write to the engine or a failed read from it. Its detail is the
// platform's sentence and is shown as it is.
class EngineClientError {
public:
    enum class Kind {
        invalidFrame,
        protocolFailure,
        processEnded,
        executableMissing,
        processUnavailable,
        systemFailure,
        // A request stopped by its own cancellation before it was written: the engine never
        // saw it. Reads like the engine's "execution.cancelled" failure.
        cancelledBeforeStarting,
    };

    static EngineClientError invalidFrame(QString detail);
    static EngineClientError protocolFailure(ProtocolFailure failure);
    static EngineClientError processEnded(QString detail = {});
    static EngineClientError executableMissing();
    static EngineClientError processUnavailable();
    static EngineClientError systemFailure(QString detail);
    static EngineClientError cancelledBeforeStarting();

    Kind kind() const noexcept { return m_kind; }
    bool isProtocolFailure() const noexcept { return m_kind == Kind::protocolFailure; }
    // The detail text of invalidFrame, processEnded and systemFailure; empty otherwise.
    const QString &detail() const noexcept { return m_detail; }
    // A failure in the engine's terms: an engine "error" frame, or a cancellation that stopped
    // its request before the engine saw it. Neither makes the conversation untrustworthy.
    bool hasFailure() const noexcept
    {
        return m_kind == Kind::protocolFailure || m_kind == Kind::cancelledBeforeStarting;
    }
    // The failure of protocolFailure and cancelledBeforeStarting; nothing otherwise.
    const ProtocolFailure *failure() const noexcept { return hasFailure() ? &m_failure : nullptr; }
    // The failure code of those two, empty otherwise ("execution.cancelled", ...).
    QString code() const { return hasFailure() ? m_failure.code : QString(); }

    // The sentence shown to the user.
    QString description() const;

    friend bool operator==(const EngineClientError &, const EngineClientError &) = default;

private:
    EngineClientError(Kind kind, QString detail, ProtocolFailure failure);

    Kind m_kind;
    QString m_detail;
    ProtocolFailure m_failure;
};

template<typename T> using EngineResult = std::expected<T, EngineClientError>;

} // namespace parvel
