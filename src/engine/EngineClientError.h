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
    };

    static EngineClientError invalidFrame(QString detail);
    static EngineClientError protocolFailure(ProtocolFailure failure);
    static EngineClientError processEnded(QString detail = {});
    static EngineClientError executableMissing();
    static EngineClientError processUnavailable();
    static EngineClientError systemFailure(QString detail);

    Kind kind() const noexcept { return m_kind; }
    bool isProtocolFailure() const noexcept { return m_kind == Kind::protocolFailure; }
    // The detail text of invalidFrame, processEnded and systemFailure; empty otherwise.
    const QString &detail() const noexcept { return m_detail; }
    // The engine's failure of protocolFailure; nothing otherwise.
    const ProtocolFailure *failure() const noexcept
    {
        return m_kind == Kind::protocolFailure ? &m_failure : nullptr;
    }
    // The failure code of protocolFailure, empty otherwise ("execution.cancelled", ...).
    QString code() const { return m_kind == Kind::protocolFailure ? m_failure.code : QString(); }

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
