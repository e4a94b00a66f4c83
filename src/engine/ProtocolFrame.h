#pragma once

#include "model/JSONValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace parvel {

// An engine failure as the engine reports it in an "error" frame.
struct ProtocolFailure {
    QString code;
    QString message;
    std::optional<JSONValue> details;

    friend bool operator==(const ProtocolFailure &, const ProtocolFailure &) = default;
};

// One reply line of the engine. Only ever decoded: the application never writes one.
struct ProtocolFrame {
    std::optional<qint64> protocolVersion;
    std::optional<QString> id;
    QString type;
    std::optional<QString> event;
    std::optional<bool> ok;
    std::optional<JSONValue> result;
    std::optional<JSONValue> data;
    std::optional<ProtocolFailure> error;

    friend bool operator==(const ProtocolFrame &, const ProtocolFrame &) = default;

    // Decodes one line (without its line feed). Nothing when the line is not a frame: not JSON,
    // not an object, no "type", a known member of the wrong type, or an "error" object without
    // a string "code" and "message". JSON null counts as an absent member throughout.
    static std::optional<ProtocolFrame> decode(QByteArrayView line);
};

// The outcome of one request: the final result frame's event and result, and every event
// frame of the request in arrival order.
struct EngineResponse {
    std::optional<QString> event;
    JSONValue result;
    std::vector<ProtocolFrame> events;

    friend bool operator==(const EngineResponse &, const EngineResponse &) = default;
};

namespace EngineProtocol {

inline constexpr int version = 1;
// Bytes a reply line may hold before its line feed.
inline constexpr qsizetype maximumFrameBytes = 8'388'608;

// A request frame as written to the engine: compact JSON and one line feed.
QByteArray encodeRequest(
    const QString &id, const QString &operation, const JSONValue::Object &params);

// The parameters of the protocol handshake.
JSONValue::Object handshakeParams();

} // namespace EngineProtocol

} // namespace parvel
