/*
 * Builds the errors of engine traffic and turns each into the sentence the user sees. The
 * constructor is private, so errors are made through the named factories, each filling the parts
 * its kind uses: a detail text, a protocol failure or neither. description() then picks the
 * wording by kind.
 */
#include "engine/EngineClientError.h"

namespace parvel {

EngineClientError::EngineClientError(Kind kind, QString detail, ProtocolFailure failure)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_failure(std::move(failure))
{
}

EngineClientError EngineClientError::invalidFrame(QString detail)
{
    return { Kind::invalidFrame, std::move(detail), {} };
}

EngineClientError EngineClientError::protocolFailure(ProtocolFailure failure)
{
    return { Kind::protocolFailure, {}, std::move(failure) };
}

EngineClientError EngineClientError::processEnded(QString detail)
{
    return { Kind::processEnded, std::move(detail), {} };
}

EngineClientError EngineClientError::executableMissing()
{
    return { Kind::executableMissing, {}, {} };
}

EngineClientError EngineClientError::processUnavailable()
{
    return { Kind::processUnavailable, {}, {} };
}

EngineClientError EngineClientError::systemFailure(QString detail)
{
    return { Kind::systemFailure, std::move(detail), {} };
}

EngineClientError EngineClientError::cancelledBeforeStarting()
{
    // Built here rather than decoded from a reply, but with a code and message like an engine
    // failure, so callers can handle both through code() and failure().
    return { Kind::cancelledBeforeStarting, {},
        ProtocolFailure { QStringLiteral("execution.cancelled"),
            QStringLiteral("Operation cancelled before starting."), std::nullopt } };
}

QString EngineClientError::description() const
{
    switch (m_kind) {
    case Kind::invalidFrame:
        return u"The engine returned an invalid protocol frame: " % m_detail;
    case Kind::protocolFailure:
    case Kind::cancelledBeforeStarting:
        // A cancellation before the start reads "Operation cancelled before starting.
        // [execution.cancelled]".
        return m_failure.message % u" [" % m_failure.code % u']';
    case Kind::processEnded:
        // The detail is not part of this sentence; it stays readable through detail().
        return QStringLiteral("The engine process ended unexpectedly.");
    case Kind::executableMissing:
        return QStringLiteral("The bundled Quorvane engine is missing. Reinstall the application.");
    case Kind::processUnavailable:
        return QStringLiteral("The Quorvane engine process is not available.");
    case Kind::systemFailure:
        return m_detail;
    }
    return m_detail;
}

} // namespace parvel
