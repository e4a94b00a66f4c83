/*
 * Translates between protocol lines and the application's types: decode() reads a reply line into
 * a ProtocolFrame and encodeRequest() writes a request line. Decoding checks the known members one
 * after another and gives up at the first malformed one, so the caller gets a whole frame or
 * nothing. Whether a frame belongs to a given request is not checked here.
 */
#include "engine/ProtocolFrame.h"

namespace parvel {

namespace {

// A present, non-null member; JSON null counts as absent.
const JSONValue *presentMember(const JSONValue &object, const QString &key)
{
    const JSONValue *member = object.member(key);
    if (!member || member->isNull())
        return nullptr;
    return member;
}

// Reads an optional string member into `out`; false when the member has another type.
bool readString(const JSONValue &object, const QString &key, std::optional<QString> &out)
{
    // Absence is a success that leaves `out` as it was, so a caller that requires the member must
    // test `out` as well.
    const JSONValue *member = presentMember(object, key);
    if (!member)
        return true;
    const QString *text = member->asString();
    if (!text)
        return false;
    out = *text;
    return true;
}

std::optional<ProtocolFailure> decodeFailure(const JSONValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    std::optional<QString> code;
    std::optional<QString> message;
    // Two refusals in one test: a code of the wrong type makes readString() return false, while a
    // missing or null one leaves `code` empty.
    if (!readString(value, QStringLiteral("code"), code) || !code)
        return std::nullopt;
    if (!readString(value, QStringLiteral("message"), message) || !message)
        return std::nullopt;
    ProtocolFailure failure { std::move(*code), std::move(*message), std::nullopt };
    // Details are optional and kept whatever their JSON type.
    if (const JSONValue *details = presentMember(value, QStringLiteral("details")))
        failure.details = *details;
    return failure;
}

} // namespace

std::optional<ProtocolFrame> ProtocolFrame::decode(QByteArrayView line)
{
    std::expected<JSONValue, CodingError> parsed = JSONValue::fromJsonBytes(line);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const JSONValue &object = *parsed;

    ProtocolFrame frame;
    if (const JSONValue *protocol = presentMember(object, QStringLiteral("protocol"))) {
        // A missing version passes and stays empty; one that yields no integer refuses the line.
        // The number is not compared with EngineProtocol::version here.
        frame.protocolVersion = protocol->asInteger();
        if (!frame.protocolVersion)
            return std::nullopt;
    }
    if (!readString(object, QStringLiteral("id"), frame.id))
        return std::nullopt;
    std::optional<QString> type;
    if (!readString(object, QStringLiteral("type"), type) || !type)
        return std::nullopt;
    frame.type = std::move(*type);
    if (!readString(object, QStringLiteral("event"), frame.event))
        return std::nullopt;
    if (const JSONValue *ok = presentMember(object, QStringLiteral("ok"))) {
        // Once past this check, an empty `ok` in the frame means the member was absent or null,
        // not malformed.
        frame.ok = ok->asBool();
        if (!frame.ok)
            return std::nullopt;
    }
    if (const JSONValue *result = presentMember(object, QStringLiteral("result")))
        frame.result = *result;
    if (const JSONValue *data = presentMember(object, QStringLiteral("data")))
        frame.data = *data;
    if (const JSONValue *error = presentMember(object, QStringLiteral("error"))) {
        // A malformed error refuses the whole line; kept as empty, it would look like a frame
        // without an error.
        frame.error = decodeFailure(*error);
        if (!frame.error)
            return std::nullopt;
    }
    return frame;
}

namespace EngineProtocol {

QByteArray encodeRequest(
    const QString &id, const QString &operation, const JSONValue::Object &params)
{
    JSONValue::Object frame;
    frame.emplace(QStringLiteral("protocol"), JSONValue(version));
    frame.emplace(QStringLiteral("id"), JSONValue(id));
    frame.emplace(QStringLiteral("operation"), JSONValue(operation));
    frame.emplace(QStringLiteral("params"), JSONValue(params));
    QByteArray bytes = JSONValue(std::move(frame)).toJsonBytes();
    // The line feed ends the frame. JSON escapes line breaks inside strings, so a parameter text
    // cannot split it.
    bytes.append('\n');
    return bytes;
}

JSONValue::Object handshakeParams()
{
    // Both bounds are 1, so the handshake offers exactly one protocol version.
    return { { QStringLiteral("min_version"), JSONValue(1) },
        { QStringLiteral("max_version"), JSONValue(1) } };
}

} // namespace EngineProtocol

} // namespace parvel
