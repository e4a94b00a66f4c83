#pragma once

// The engine's framework: request dispatch, event and final frames, cancellation and the
// helpers every operation shares. Operations register themselves with QV_ENGINE_OPERATION
// in their own source file; main() only runs the loop.

#include "Limits.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <expected>
#include <functional>
#include <optional>
#include <sodium.h>

namespace qv {

// A failure that ends a request with an "error" frame.
struct OperationError {
    QString code; // dotted lower-case words, e.g. "execution.cancelled"
    QString message; // a user-facing sentence, without the code
    QJsonValue details = QJsonValue::Undefined;
};

template<typename T> using Expected = std::expected<T, OperationError>;
using OperationResult = Expected<QJsonObject>;

// What a running operation sees of its request and of the session.
class OperationContext {
public:
    virtual ~OperationContext() = default;
    virtual const QString &requestId() const = 0;
    virtual const QString &operation() const = 0;
    virtual const QJsonObject &params() const = 0;
    // Writes one "event" frame for this request and flushes it.
    virtual void sendEvent(const QString &event, const QJsonObject &data) const = 0;
    // A cancel frame named this request.
    virtual bool cancelRequested() const = 0;
    // Standard input closed or the terminate signal arrived: save state and return promptly.
    virtual bool terminating() const = 0;
    bool shouldStop() const { return cancelRequested() || terminating(); }
};

using OperationHandler = std::function<OperationResult(OperationContext &)>;

// Registers a handler under an operation name; used through QV_ENGINE_OPERATION.
bool registerOperation(const QString &name, OperationHandler handler);
const OperationHandler *findOperation(const QString &name);

#define QV_ENGINE_CONCAT_INNER(a, b) a##b
#define QV_ENGINE_CONCAT(a, b) QV_ENGINE_CONCAT_INNER(a, b)
#define QV_ENGINE_OPERATION(name, handler)                                                         \
    static const bool QV_ENGINE_CONCAT(qvEngineRegistered_, __LINE__)                              \
        = ::qv::registerOperation(QStringLiteral(name), handler)

// The standard errors.
OperationError cancelledError(); // "execution.cancelled", "The operation was cancelled."
OperationError invalidParameter(
    const QString &name, const QString &problem); // "request.invalid_params"

// Parameter readers: a missing or mistyped parameter is an error naming it.
Expected<QString> stringParam(const QJsonObject &params, const QString &name);
Expected<QString> pathParam(const QJsonObject &params, const QString &name); // absolute path
Expected<QJsonObject> objectParam(const QJsonObject &params, const QString &name);
// An integral JSON number (100 and 100.0 both count) in the signed 64-bit range.
Expected<qint64> integerParam(const QJsonObject &params, const QString &name);
Expected<double> numberParam(const QJsonObject &params, const QString &name);
// An integral member, or nothing when it is absent or anything else (no error).
std::optional<qint64> optionalInteger(const QJsonObject &params, const QString &name);

// Writes a file atomically: a temporary file beside the name, then a rename over the name, so
// a link there is replaced and what it points to never written. A file written again keeps
// its permissions. Creates the parent folders. Returns an "io.write" error naming the path on
// failure.
Expected<void> writeFileAtomically(const QString &path, const QByteArray &bytes);
Expected<void> writeJsonAtomically(const QString &path, const QJsonObject &object);
// Opens a new file at `path` for a copy of the open file `source`, made with the source's
// permission bits (and the owner's reading and writing), so a copy is never readable by more
// people than what it copies. Fails when anything is at the path.
bool openCopyOf(const QFile &source, QFile &copy, const QString &path);
Expected<QJsonObject> readJsonObjectFile(const QString &path);

// Lower-case hexadecimal SHA-256.
QString sha256Hex(const QByteArray &bytes);
Expected<QString> sha256HexOfFile(const QString &path);
// SHA-256 of data given in pieces, as lower-case hexadecimal; libsodium's, which is the faster
// one at hand for files the engine hashes whole.
class Sha256 {
public:
    Sha256() { crypto_hash_sha256_init(&m_state); }
    void add(const char *data, qsizetype size);
    QString hex();

private:
    crypto_hash_sha256_state m_state;
};
// A new lower-case UUID without braces.
QString newUuid();
// RFC 3339 UTC time stamp of now, with milliseconds so records made within one second still
// order.
QString nowRfc3339();

// Diagnostics go to standard error only.
void logDiagnostic(const QString &text);

// ---- Additions shared by the operations ----

// The engine's own version, reported by the handshake and in packages.
QString engineVersion();

// A model identity object exactly as the client accepts it: {"schema_version":1,
// "kind":"huggingface","repository","revision"} or {"schema_version":1,"kind":"local",
// "content_sha256"}, with no other members.
bool isValidModelIdentity(const QJsonValue &value);
bool isValidRepository(const QString &repository);
bool isLowerHex(const QString &text, qsizetype length);
QJsonObject huggingFaceIdentity(const QString &repository, const QString &revision);
QJsonObject localIdentity(const QString &contentSha256);
// A parameter that must be a valid identity.
Expected<QJsonObject> identityParam(const QJsonObject &params, const QString &name);
// Optional parameters: absent or null is std::nullopt, a wrong type is an error naming it.
Expected<std::optional<QString>> optionalStringParam(
    const QJsonObject &params, const QString &name);
Expected<std::optional<qint64>> optionalIntegerParam(
    const QJsonObject &params, const QString &name);

// Holds progress events back to about four a second; the last one is always let through by
// calling with force = true.
class EventThrottle {
public:
    explicit EventThrottle(qint64 intervalMs = 250)
        : m_intervalMs(intervalMs)
    {
    }
    bool ready(bool force = false);

private:
    qint64 m_intervalMs;
    qint64 m_lastMs = -1;
};

// Recursively removes a folder the engine made (temporary folders, snapshots). Never follows
// symbolic links out of it.
void removeTree(const QString &path);

// JSON equality as the client applies it: member order never matters and numbers compare by
// value, so 1 equals 1.0.
bool jsonEquals(const QJsonValue &a, const QJsonValue &b);

// Publishes a finished temporary folder (or file) under its final name with one rename that
// never replaces an existing entry. Fails with "io.exists" when the name is taken, else
// "io.write".
Expected<void> publishByRename(const QString &temporaryPath, const QString &finalPath);

// Puts a freshly built folder (or file) in the place of an existing one, or of nothing. With
// an existing target both are swapped in one exchange, so a kill leaves the old or the new
// one at the target, never neither; the old one, then at the staging path, is removed. File
// systems that refuse the exchange get a move aside and a rename.
Expected<void> replaceFolder(const QString &staging, const QString &target);

// Nothing, not even a dangling link, is at the path; else the "io.exists" error that
// publishByRename gives.
Expected<void> checkNameFree(const QString &path);

// A relative path from outside data (a hub manifest, an archive) that stays inside the folder
// it is joined to: no absolute path, no "." or ".." component, no empty component, no
// backslash and no control character.
bool isSafeRelativePath(const QString &path);

// Reads a request's parameters in turn and keeps the first problem, so an operation reads
// them all and then reports exactly the error a read-and-return sequence would.
class ParamReader {
public:
    explicit ParamReader(const QJsonObject &params)
        : m_params(params)
    {
    }
    QString path(const QString &name) { return take(pathParam(m_params, name)); }
    QString string(const QString &name) { return take(stringParam(m_params, name)); }
    QJsonObject object(const QString &name) { return take(objectParam(m_params, name)); }
    QJsonObject identity(const QString &name) { return take(identityParam(m_params, name)); }
    qint64 integer(const QString &name) { return take(integerParam(m_params, name)); }
    double number(const QString &name) { return take(numberParam(m_params, name)); }
    // Absent or null is nothing; present, the parameter must have the type.
    std::optional<QString> optionalString(const QString &name)
    {
        return take(optionalStringParam(m_params, name));
    }
    std::optional<qint64> optionalInteger(const QString &name)
    {
        return take(optionalIntegerParam(m_params, name));
    }
    std::optional<QString> optionalPath(const QString &name)
    {
        if (m_params.value(name).isUndefined() || m_params.value(name).isNull())
            return std::nullopt;
        return path(name);
    }
    // The first parameter that was missing or mistyped.
    const std::optional<OperationError> &error() const { return m_error; }

private:
    template<typename T> T take(Expected<T> value)
    {
        if (value)
            return std::move(*value);
        if (!m_error)
            m_error = value.error();
        return T();
    }

    const QJsonObject &m_params;
    std::optional<OperationError> m_error;
};

// A folder path as given, without trailing slashes (the root stays "/"), so paths built from
// it have one "/" between components.
QString withoutTrailingSlashes(QString path);

// The first `count` Unicode scalar values of a text, never splitting a surrogate pair; `cut`
// tells whether anything was left out.
QString cutToScalars(const QString &text, qsizetype count, bool &cut);

// The peak resident memory of one operation, in bytes, from the moment the object is made:
// the kernel's high-water mark of the process is reset then, so what earlier requests used
// never counts. Where the kernel refuses the reset, the resident size is sampled at every
// sample() and peakBytes() instead, and the largest sample counts (0 when nothing is known).
class OperationMemory {
public:
    OperationMemory();
    void sample();
    qint64 peakBytes();

private:
    bool m_markReset = false;
    qint64 m_sampled = 0;
};

} // namespace qv
