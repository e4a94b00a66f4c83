// The engine's session: request lines in from standard input, frames out on standard output,
// one request at a time on the worker thread while the reader thread takes in cancels.

#include "EngineSession.h"

#include "ProjectFiles.h"
#include "Staging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <sodium.h>
#include <thread>
#include <unistd.h>

namespace qv {

namespace {

// Set from the signal handler, so it must be a lock-free atomic.
std::atomic<bool> g_terminateSignal { false };
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onTerminateSignal(int)
{
    g_terminateSignal.store(true);
}

// A text with every unpaired UTF-16 surrogate replaced by U+FFFD. Qt's JSON writer would
// write a lone surrogate as a "\\udXXX" escape, which no UTF-8 reader accepts.
QString withoutLoneSurrogates(const QString &text)
{
    if (text.isValidUtf16())
        return text;
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

QJsonValue withValidText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return withoutLoneSurrogates(value.toString());
    case QJsonValue::Array: {
        QJsonArray out;
        for (const QJsonValue &element : value.toArray())
            out.append(withValidText(element));
        return out;
    }
    case QJsonValue::Object: {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(withoutLoneSurrogates(it.key()), withValidText(it.value()));
        return out;
    }
    default:
        return value;
    }
}

// Compact JSON in valid UTF-8. The frame is only rebuilt when some text needs mending.
QByteArray encodeFrame(const QJsonObject &frame)
{
    QByteArray line = QJsonDocument(frame).toJson(QJsonDocument::Compact);
    // Qt escapes a lone surrogate as "\\udXXX"; a paired one it writes as UTF-8 bytes.
    if (line.contains("\\ud") || line.contains("\\uD"))
        line = QJsonDocument(withValidText(frame).toObject()).toJson(QJsonDocument::Compact);
    return line;
}

struct PendingRequest {
    QString id;
    QString operation;
    QJsonObject params;
};

// The state shared by the reader thread, the worker and the frame writer.
class Session {
public:
    static Session &instance()
    {
        static Session session;
        return session;
    }

    bool terminating() const
    {
        return g_terminateSignal.load() || m_inputClosed.load() || m_outputBroken.load();
    }

    // Writes one frame as a single line of valid UTF-8. Frames that would exceed the client's
    // limit are never written: a result becomes an error, an event is dropped.
    void writeFrame(const QJsonObject &frame)
    {
        QByteArray line = encodeFrame(frame);
        if (line.size() > kMaxFrameBytes) {
            const QString type = frame.value(QStringLiteral("type")).toString();
            logDiagnostic(
                QStringLiteral("frame of %1 bytes exceeds the frame limit").arg(line.size()));
            if (type == QStringLiteral("event"))
                return;
            QJsonObject replacement { { QStringLiteral("protocol"), 1 },
                { QStringLiteral("type"), QStringLiteral("error") },
                { QStringLiteral("ok"), false },
                { QStringLiteral("error"),
                    QJsonObject {
                        { QStringLiteral("code"), QStringLiteral("engine.result_too_large") },
                        { QStringLiteral("message"),
                            QStringLiteral("The engine's answer is too "
                                           "large to send.") } } } };
            if (frame.contains(QStringLiteral("id")))
                replacement.insert(QStringLiteral("id"), frame.value(QStringLiteral("id")));
            line = encodeFrame(replacement);
        }
        line.append('\n');
        std::lock_guard lock(m_writeMutex);
        if (m_sink) {
            m_sink(line);
            return;
        }
        if (m_outputBroken.load())
            return;
        const char *data = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t written = ::write(STDOUT_FILENO, data, static_cast<size_t>(left));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                // The client is gone (EPIPE or similar): nothing more can be delivered.
                m_outputBroken.store(true);
                m_queueCondition.notify_all();
                return;
            }
            data += written;
            left -= written;
        }
    }

    void writeError(const QString &id, const OperationError &error)
    {
        QJsonObject body { { QStringLiteral("code"), error.code },
            { QStringLiteral("message"), error.message } };
        if (!error.details.isUndefined() && !error.details.isNull())
            body.insert(QStringLiteral("details"), error.details);
        QJsonObject frame { { QStringLiteral("protocol"), 1 },
            { QStringLiteral("type"), QStringLiteral("error") }, { QStringLiteral("ok"), false },
            { QStringLiteral("error"), body } };
        if (!id.isEmpty())
            frame.insert(QStringLiteral("id"), id);
        writeFrame(frame);
    }

    void readInput();
    int runWorker();
    // Reads one request line: a cancel takes effect, a request is queued, a bad line is
    // answered.
    void handleLine(QByteArray line);
    // Runs every queued request in turn, on the calling thread.
    void runQueued();
    void setFrameSink(std::function<void(const QByteArray &)> sink) { m_sink = std::move(sink); }

    bool isCancelled(const QString &id) const
    {
        std::lock_guard lock(m_queueMutex);
        return id == m_runningId && m_runningCancelled.load();
    }

private:
    void handleCancel(const QJsonObject &params);
    void rejectLine(const QByteArray &line, const QString &code, const QString &message);
    void runRequest(const PendingRequest &request);

    std::mutex m_writeMutex;
    mutable std::mutex m_queueMutex;
    std::condition_variable m_queueCondition;
    std::deque<PendingRequest> m_queue;
    std::deque<QString> m_cancelledOrder;
    std::set<QString> m_cancelled;
    QString m_runningId;
    std::atomic<bool> m_runningCancelled { false };
    std::atomic<bool> m_inputClosed { false };
    std::atomic<bool> m_outputBroken { false };
    std::function<void(const QByteArray &)> m_sink; // instead of standard output, when set
};

class RequestContext final : public OperationContext {
public:
    RequestContext(const PendingRequest &request)
        : m_request(request)
    {
    }
    const QString &requestId() const override { return m_request.id; }
    const QString &operation() const override { return m_request.operation; }
    const QJsonObject &params() const override { return m_request.params; }
    void sendEvent(const QString &event, const QJsonObject &data) const override
    {
        Session::instance().writeFrame(
            QJsonObject { { QStringLiteral("protocol"), 1 }, { QStringLiteral("id"), m_request.id },
                { QStringLiteral("type"), QStringLiteral("event") },
                { QStringLiteral("event"), event }, { QStringLiteral("data"), data } });
    }
    bool cancelRequested() const override { return Session::instance().isCancelled(m_request.id); }
    bool terminating() const override { return Session::instance().terminating(); }

private:
    const PendingRequest &m_request;
};

// The id of a line that is not valid JSON, when it can still be read.
QString salvageId(const QByteArray &line)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"re("id"\s*:\s*"((?:[^"\\]|\\.){1,200})")re"));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(line.left(65536)));
    if (!match.hasMatch())
        return {};
    // Decode JSON escapes through the parser itself.
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray("[\"") + match.captured(1).toUtf8() + QByteArray("\"]"));
    if (!doc.isArray())
        return {};
    return doc.array().at(0).toString();
}

void Session::rejectLine(const QByteArray &line, const QString &code, const QString &message)
{
    const QString id = salvageId(line);
    logDiagnostic(QStringLiteral("rejected request line: %1").arg(message));
    {
        // A second final frame for the running request would break its conversation.
        std::lock_guard lock(m_queueMutex);
        if (id.isEmpty() || id == m_runningId)
            return;
    }
    writeError(id, OperationError { code, message });
}

void Session::handleCancel(const QJsonObject &params)
{
    const QJsonValue target = params.value(QStringLiteral("request_id"));
    if (!target.isString() || target.toString().isEmpty()) {
        logDiagnostic(QStringLiteral("cancel frame without a request_id ignored"));
        return;
    }
    const QString id = target.toString();
    std::lock_guard lock(m_queueMutex);
    if (id == m_runningId)
        m_runningCancelled.store(true);
    if (m_cancelled.insert(id).second) {
        m_cancelledOrder.push_back(id);
        while (m_cancelledOrder.size() > kRememberedCancels) {
            m_cancelled.erase(m_cancelledOrder.front());
            m_cancelledOrder.pop_front();
        }
    }
}

void Session::handleLine(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.trimmed().isEmpty())
        return;
    QJsonParseError parseError {};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        rejectLine(line, QStringLiteral("request.malformed"),
            QStringLiteral("The request line is not a JSON object."));
        return;
    }
    const QJsonObject frame = doc.object();
    const QJsonValue idValue = frame.value(QStringLiteral("id"));
    if (!idValue.isString() || idValue.toString().isEmpty()) {
        logDiagnostic(QStringLiteral("request without a string id ignored"));
        return;
    }
    const QString id = idValue.toString();
    if (id.size() > kMaxRequestIdLength) {
        // Answered without the id: echoing it could itself exceed the frame limit.
        logDiagnostic(QStringLiteral("request with an id of %1 characters refused").arg(id.size()));
        writeError(QString(),
            OperationError { QStringLiteral("request.malformed"),
                QStringLiteral("The request id is longer than the engine accepts.") });
        return;
    }
    auto reject = [&](const QString &code, const QString &message, QJsonValue details = {}) {
        {
            // Writing may block on a full pipe; never while holding the queue.
            std::lock_guard lock(m_queueMutex);
            if (id == m_runningId)
                return;
        }
        writeError(id, OperationError { code, message, details });
    };
    const QJsonValue protocol = frame.value(QStringLiteral("protocol"));
    if (!protocol.isUndefined() && !protocol.isNull() && protocol.toDouble(-1) != 1.0) {
        reject(QStringLiteral("protocol.unsupported_version"),
            QStringLiteral("This engine speaks protocol version 1 only."));
        return;
    }
    const QJsonValue operation = frame.value(QStringLiteral("operation"));
    if (!operation.isString() || operation.toString().isEmpty()) {
        reject(QStringLiteral("request.malformed"),
            QStringLiteral("The request does not name an operation."));
        return;
    }
    const QJsonValue params = frame.value(QStringLiteral("params"));
    if (!params.isUndefined() && !params.isNull() && !params.isObject()) {
        const OperationError error
            = invalidParameter(QStringLiteral("params"), QStringLiteral("must be an object"));
        reject(error.code, error.message, error.details);
        return;
    }
    if (operation.toString() == QStringLiteral("cancel")) {
        handleCancel(params.toObject());
        return;
    }
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(PendingRequest { id, operation.toString(), params.toObject() });
    }
    m_queueCondition.notify_all();
}

void Session::readInput()
{
    QByteArray pending;
    bool discarding = false;
    QByteArray discardedHead;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            if (g_terminateSignal.load())
                break;
            continue;
        }
        if (got <= 0)
            break;
        qsizetype start = 0;
        while (start < got) {
            const char *newline = static_cast<const char *>(
                memchr(buffer + start, '\n', static_cast<size_t>(got - start)));
            const qsizetype end = newline ? newline - buffer : got;
            if (!discarding) {
                pending.append(buffer + start, end - start);
                if (pending.size() > kMaxRequestBytes) {
                    discarding = true;
                    discardedHead = pending.left(65536);
                    pending.clear();
                } else if (newline) {
                    handleLine(std::move(pending));
                    pending = QByteArray();
                }
            }
            // An overlong line is answered once its end arrives.
            if (discarding && newline) {
                rejectLine(discardedHead, QStringLiteral("request.too_large"),
                    QStringLiteral("The request line is longer than the engine accepts."));
                discarding = false;
                discardedHead.clear();
            }
            start = end + (newline ? 1 : 0);
        }
    }
    // A last line without its line feed is incomplete: the client always ends frames.
    m_inputClosed.store(true);
    m_queueCondition.notify_all();
}

void Session::runRequest(const PendingRequest &request)
{
    {
        std::lock_guard lock(m_queueMutex);
        m_runningId = request.id;
        m_runningCancelled.store(m_cancelled.count(request.id) > 0);
    }
    auto finish = [&] {
        std::lock_guard lock(m_queueMutex);
        m_runningId.clear();
        m_runningCancelled.store(false);
    };
    if (m_runningCancelled.load()) {
        writeError(request.id, cancelledError());
        finish();
        return;
    }
    const OperationHandler *handler = findOperation(request.operation);
    if (!handler) {
        writeError(request.id,
            OperationError { QStringLiteral("operation.unsupported"),
                QStringLiteral("This engine does not support the operation "
                               "\"%1\".")
                    .arg(request.operation.left(200)),
                QJsonObject { { QStringLiteral("operation"), request.operation } } });
        finish();
        return;
    }
    // A project that reaches elsewhere through a link is refused before anything touches it.
    if (auto contained = checkRequestDestinations(request.operation, request.params); !contained) {
        writeError(request.id, contained.error());
        finish();
        return;
    }
    // What a killed engine left in the staging area of a project goes before any work on it.
    touchProjectsOf(request.params);
    RequestContext context(request);
    OperationResult outcome = std::unexpected(OperationError {});
    try {
        outcome = (*handler)(context);
    } catch (const std::exception &exception) {
        logDiagnostic(QStringLiteral("operation %1 threw: %2")
                          .arg(request.operation, QString::fromLocal8Bit(exception.what())));
        outcome = std::unexpected(OperationError { QStringLiteral("engine.internal"),
            QStringLiteral("The engine failed unexpectedly "
                           "while running this operation.") });
    }
    if (outcome) {
        writeFrame(
            QJsonObject { { QStringLiteral("protocol"), 1 }, { QStringLiteral("id"), request.id },
                { QStringLiteral("type"), QStringLiteral("result") },
                { QStringLiteral("ok"), true }, { QStringLiteral("result"), *outcome } });
    } else {
        writeError(request.id, outcome.error());
    }
    finish();
}

void Session::runQueued()
{
    for (;;) {
        PendingRequest request;
        {
            std::lock_guard lock(m_queueMutex);
            if (m_queue.empty())
                return;
            request = std::move(m_queue.front());
            m_queue.pop_front();
        }
        runRequest(request);
    }
}

int Session::runWorker()
{
    for (;;) {
        PendingRequest request;
        {
            std::unique_lock lock(m_queueMutex);
            // The signal flag cannot notify, so wake up now and then to look at it.
            m_queueCondition.wait_for(lock, std::chrono::milliseconds(50),
                [this] { return !m_queue.empty() || terminating(); });
            if (terminating())
                break;
            if (m_queue.empty())
                continue;
            request = std::move(m_queue.front());
            m_queue.pop_front();
        }
        runRequest(request);
    }
    return 0;
}

} // namespace

void serveRequestLine(const QByteArray &line, const std::function<void(const QByteArray &)> &sink)
{
    Session &session = Session::instance();
    session.setFrameSink(sink);
    session.handleLine(line);
    session.runQueued();
    session.setFrameSink({});
}

int runEngine()
{
    if (sodium_init() < 0) {
        logDiagnostic(QStringLiteral("libsodium failed to initialise"));
        return 1;
    }
    // A closed pipe must surface as a failed write, not kill the process mid-save.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action { };
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    Session &session = Session::instance();
    std::thread reader([&session] { session.readInput(); });
    reader.detach();
    const int code = session.runWorker();
    logDiagnostic(QStringLiteral("stopping"));
    // The reader may still be blocked on standard input; leave without unwinding it.
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace qv
