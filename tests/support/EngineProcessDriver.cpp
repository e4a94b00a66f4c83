/*
 * Runs the engine as a child process and exchanges one JSON object per line with it. Output
 * collects in m_buffer, parseLines() cuts it into frames and queues them in m_unread, and
 * waitForReply() or nextFrame() takes them out. Output is read only inside the calls that wait, so
 * no event loop is needed. start() must come before any sending, and environment changes before
 * start().
 */
#include "support/EngineProcessDriver.h"

#include "engine/ProtocolFrame.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace parvel::test {

bool EngineReply::isResult() const
{
    // A reply that timed out has no final frame, so isResult() and isError() are then both false
    // and the accessors below return empty values.
    return final && final->value(QStringLiteral("type")).toString() == QStringLiteral("result");
}

bool EngineReply::isError() const
{
    return final && final->value(QStringLiteral("type")).toString() == QStringLiteral("error");
}

QJsonObject EngineReply::result() const
{
    return isResult() ? final->value(QStringLiteral("result")).toObject() : QJsonObject();
}

QString EngineReply::errorCode() const
{
    return isError()
        ? final->value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString()
        : QString();
}

QString EngineReply::errorMessage() const
{
    return isError() ? final->value(QStringLiteral("error"))
                           .toObject()
                           .value(QStringLiteral("message"))
                           .toString()
                     : QString();
}

QJsonValue EngineReply::errorDetails() const
{
    return isError()
        ? final->value(QStringLiteral("error")).toObject().value(QStringLiteral("details"))
        : QJsonValue();
}

QStringList EngineReply::eventNames() const
{
    QStringList names;
    for (const QJsonObject &event : events)
        names.append(event.value(QStringLiteral("event")).toString());
    return names;
}

// An empty program name selects the built engine. The environment is a copy of the test process's
// own, so later changes reach only the child.
EngineProcessDriver::EngineProcessDriver(QString program)
    : m_program(program.isEmpty() ? QStringLiteral(PARVEL_ENGINE_PATH) : std::move(program))
    , m_environment(QProcessEnvironment::systemEnvironment())
{
}

EngineProcessDriver::~EngineProcessDriver()
{
    // Ends an engine the test left running and gives it up to five seconds to finish before the
    // QProcess member is destroyed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void EngineProcessDriver::setEnvironment(const QString &name, const QString &value)
{
    m_environment.insert(name, value);
}

void EngineProcessDriver::removeEnvironment(const QString &name)
{
    m_environment.remove(name);
}

bool EngineProcessDriver::start(int timeoutMs)
{
    m_process.setProcessEnvironment(m_environment);
    m_process.setProgram(m_program);
    m_process.setArguments({});
    // With merged channels, diagnostics on standard error would land between the frames and be
    // recorded as malformed lines.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    return m_process.waitForStarted(timeoutMs);
}

bool EngineProcessDriver::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

qint64 EngineProcessDriver::processId() const
{
    return m_process.processId();
}

QString EngineProcessDriver::send(const QString &operation, const QJsonObject &params, QString id)
{
    // The counter is shared with sendCancel(), so generated ids do not repeat: after "test-1" a
    // cancel gets "cancel-2", and the next request "test-3".
    if (id.isEmpty())
        id = QStringLiteral("test-%1").arg(++m_counter);
    const QJsonObject frame { { QStringLiteral("protocol"), 1 }, { QStringLiteral("id"), id },
        { QStringLiteral("operation"), operation }, { QStringLiteral("params"), params } };
    // Compact output holds no line breaks, so the added newline is the only one and marks the end
    // of the frame.
    writeRaw(QJsonDocument(frame).toJson(QJsonDocument::Compact) + '\n');
    return id;
}

void EngineProcessDriver::writeRaw(const QByteArray &bytes)
{
    // Bytes go out as given, which lets a test send broken input; the caller supplies the newline.
    m_process.write(bytes);
    m_process.waitForBytesWritten(5000);
}

void EngineProcessDriver::sendCancel(const QString &targetId)
{
    // The cancel carries its own id, so a reply to it is not taken for the reply to the request it
    // targets.
    send(QStringLiteral("cancel"), QJsonObject { { QStringLiteral("request_id"), targetId } },
        QStringLiteral("cancel-%1").arg(++m_counter));
}

namespace {

bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

bool isIntegral(const QJsonValue &value)
{
    // JSON numbers arrive as doubles, so 1.0 passes and 1.5 does not. The range is that of a
    // signed 64-bit integer; the upper bound is excluded because 2^63 is already one too large,
    // while -2^63 still fits.
    const double d = value.toDouble();
    return value.isDouble() && std::isfinite(d) && std::floor(d) == d && d >= -9223372036854775808.0
        && d < 9223372036854775808.0;
}

// Why the application's reader would refuse this frame, or empty when it accepts it.
QString frameProblem(const QJsonObject &frame)
{
    const QJsonValue protocol = frame.value(QStringLiteral("protocol"));
    if (!absent(protocol) && !isIntegral(protocol))
        return QStringLiteral("protocol is not an integer");
    const QJsonValue id = frame.value(QStringLiteral("id"));
    if (!absent(id) && !id.isString())
        return QStringLiteral("id is not a string");
    const QJsonValue event = frame.value(QStringLiteral("event"));
    if (!absent(event) && !event.isString())
        return QStringLiteral("event is not a string");
    const QJsonValue ok = frame.value(QStringLiteral("ok"));
    if (!absent(ok) && !ok.isBool())
        return QStringLiteral("ok is not a bool");
    const QJsonValue error = frame.value(QStringLiteral("error"));
    if (!absent(error)
        && (!error.isObject() || !error.toObject().value(QStringLiteral("code")).isString()
            || !error.toObject().value(QStringLiteral("message")).isString()))
        return QStringLiteral("error lacks a string code or message");
    // The shared fields were checked above for every type, so an event with a numeric id is
    // already refused. From here each type needs its own payload, and an explicit null counts as
    // missing.
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type == QStringLiteral("result"))
        return absent(frame.value(QStringLiteral("result"))) ? QStringLiteral("result is missing")
                                                             : QString();
    if (type == QStringLiteral("error"))
        return absent(error) ? QStringLiteral("error is missing") : QString();
    if (type == QStringLiteral("event"))
        return {};
    return QStringLiteral("unknown type");
}

} // namespace

void EngineProcessDriver::parseLines()
{
    constexpr qsizetype kMaxFrameBytes = 8 * 1024 * 1024;
    // Takes every complete line and leaves an unfinished tail in the buffer, so a frame split over
    // two reads is parsed once its newline arrives.
    for (;;) {
        const qsizetype newline = m_buffer.indexOf('\n');
        if (newline < 0)
            return;
        const QByteArray line = m_buffer.left(newline);
        m_buffer.remove(0, newline + 1);
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // Without an object there is nothing to queue, so the line, even an empty one, is only
        // recorded.
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            m_malformed.append(line);
            continue;
        }
        // Frames the application would refuse are kept too, so waits go on, but recorded.
        QString problem = line.size() > kMaxFrameBytes ? QStringLiteral("frame too large")
                                                       : frameProblem(doc.object());
        // Qt's reader takes lone-surrogate escapes that the application's strict one refuses.
        if (problem.isEmpty() && !parvel::ProtocolFrame::decode(line))
            problem = QStringLiteral("refused by the application's frame reader");
        if (!problem.isEmpty())
            m_malformed.append(problem.toUtf8() + ": " + line.left(400));
        // m_frames is never drained by the waits, whereas m_unread holds just what no wait has
        // taken yet.
        m_frames.append(doc.object());
        m_unread.append(doc.object());
    }
}

bool EngineProcessDriver::readMore(int timeoutMs)
{
    // waitForReadyRead() waits for new data, so output that is already buffered must be checked
    // first or it could sit out the timeout. A true return means bytes came in, not that a whole
    // frame did.
    if (m_process.bytesAvailable() == 0 && !m_process.waitForReadyRead(timeoutMs)) {
        m_stderr += m_process.readAllStandardError();
        return false;
    }
    m_buffer += m_process.readAllStandardOutput();
    m_stderr += m_process.readAllStandardError();
    parseLines();
    return true;
}

EngineReply EngineProcessDriver::waitForReply(const QString &id, int timeoutMs)
{
    EngineReply reply;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The queue is emptied before the deadline is checked, so a reply that has already been
        // parsed is returned even when the time is up.
        while (!m_unread.isEmpty()) {
            const QJsonObject frame = m_unread.takeFirst();
            // Frames with another id are dropped from the queue. With two requests open, waiting
            // for the second discards any reply to the first that arrived earlier.
            if (frame.value(QStringLiteral("id")).toString() != id)
                continue;
            const QString type = frame.value(QStringLiteral("type")).toString();
            if (type == QStringLiteral("event")) {
                reply.events.append(frame);
            } else {
                // Whatever is not an event ends the wait, including a frame of unknown type, for
                // which isResult() and isError() are both false.
                reply.final = frame;
                return reply;
            }
        }
        if (deadline.hasExpired()) {
            reply.timedOut = true;
            return reply;
        }
        // Waits in slices: 200 ms when 5000 are left, 50 when 50 are left. The lower limit of 1
        // avoids negative values, which QProcess takes as no timeout.
        const int left = int(qMax<qint64>(1, deadline.remainingTime()));
        if (!readMore(qMin(left, 200)) && m_process.state() == QProcess::NotRunning) {
            // Pick up what the engine wrote before it ended.
            m_buffer += m_process.readAllStandardOutput();
            parseLines();
            if (m_unread.isEmpty()) {
                // An engine that ended without answering is also reported as timed out;
                // isRunning() tells the two apart.
                reply.timedOut = true;
                return reply;
            }
        }
    }
}

EngineReply EngineProcessDriver::request(
    const QString &operation, const QJsonObject &params, const QString &id, int timeoutMs)
{
    // send() returns the id it really used, so a generated one is matched as well.
    return waitForReply(send(operation, params, id), timeoutMs);
}

std::optional<QJsonObject> EngineProcessDriver::nextFrame(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Takes the next frame whatever its id or type, from the same queue as waitForReply(), so a
    // frame returned here is not seen by a later wait.
    while (m_unread.isEmpty()) {
        if (deadline.hasExpired())
            return std::nullopt;
        if (!readMore(int(qMax<qint64>(1, qMin<qint64>(200, deadline.remainingTime()))))
            && m_process.state() == QProcess::NotRunning) {
            m_buffer += m_process.readAllStandardOutput();
            parseLines();
            if (m_unread.isEmpty())
                return std::nullopt;
        }
    }
    return m_unread.takeFirst();
}

void EngineProcessDriver::closeStdin()
{
    // The engine sees the end of its input once the bytes still pending are written; its output
    // can still be read.
    m_process.closeWriteChannel();
}

void EngineProcessDriver::terminate()
{
    m_process.terminate();
}

void EngineProcessDriver::kill()
{
    m_process.kill();
}

bool EngineProcessDriver::waitForExit(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    const bool finished = m_process.waitForFinished(timeoutMs);
    // Parsing the last output here lets nextFrame() still return it and records any malformed
    // final lines. It also happens when the wait timed out.
    m_buffer += m_process.readAllStandardOutput();
    m_stderr += m_process.readAllStandardError();
    parseLines();
    return finished;
}

int EngineProcessDriver::exitCode() const
{
    // Qt gives this value a meaning only after a normal exit, so exitStatus() should be checked
    // first.
    return m_process.exitCode();
}

QProcess::ExitStatus EngineProcessDriver::exitStatus() const
{
    return m_process.exitStatus();
}

QByteArray EngineProcessDriver::standardError()
{
    // Adds to what earlier reads collected, so each call returns the whole text so far and not
    // just the new part.
    m_stderr += m_process.readAllStandardError();
    return m_stderr;
}

} // namespace parvel::test
