#pragma once

// Runs the built qv-engine as a child process over real pipes, for tests. All waits block
// with a deadline; nothing here is meant for the application's main thread.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

namespace parvel::test {

// Everything the engine sent for one request.
struct EngineReply {
    QList<QJsonObject> events; // event frames of the request, in order
    std::optional<QJsonObject> final; // the result or error frame; absent on time-out
    bool timedOut = false;

    bool isResult() const;
    bool isError() const;
    QJsonObject result() const; // "result" of a result frame, else empty
    QString errorCode() const; // "error"."code" of an error frame, else empty
    QString errorMessage() const;
    QJsonValue errorDetails() const;
    QStringList eventNames() const;
};

class EngineProcessDriver {
public:
    // Defaults to the engine the build produced.
    explicit EngineProcessDriver(QString program = QString());
    ~EngineProcessDriver(); // kills a still-running engine and waits for it

    EngineProcessDriver(const EngineProcessDriver &) = delete;
    EngineProcessDriver &operator=(const EngineProcessDriver &) = delete;

    // Before start(): sets or removes a variable of the engine's environment.
    void setEnvironment(const QString &name, const QString &value);
    void removeEnvironment(const QString &name);

    bool start(int timeoutMs = 10000);
    bool isRunning() const;
    qint64 processId() const;

    // Sends {"protocol":1,"id","operation","params"}; returns the id used ("test-<n>" when
    // none is given).
    QString send(const QString &operation, const QJsonObject &params = {}, QString id = {});
    // Writes raw bytes to the engine's standard input, e.g. a malformed line.
    void writeRaw(const QByteArray &bytes);
    // Sends a cancel frame naming the request.
    void sendCancel(const QString &targetId);

    // Collects the frames of one request until its final frame or the deadline.
    EngineReply waitForReply(const QString &id, int timeoutMs = 30000);
    // send() + waitForReply().
    EngineReply request(const QString &operation, const QJsonObject &params = {},
        const QString &id = {}, int timeoutMs = 30000);
    // The next frame of any id, or absent at the deadline.
    std::optional<QJsonObject> nextFrame(int timeoutMs);

    // Lines on standard output that the application would refuse: not a JSON object, or a
    // frame it cannot read (must stay empty).
    const QList<QByteArray> &malformedLines() const { return m_malformed; }
    // Every frame read so far, in order.
    const QList<QJsonObject> &allFrames() const { return m_frames; }

    void closeStdin();
    void terminate(); // SIGTERM
    void kill(); // SIGKILL
    bool waitForExit(int timeoutMs = 10000);
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;
    QByteArray standardError();

private:
    bool readMore(int timeoutMs);
    void parseLines();

    QString m_program;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_frames; // everything read, for inspection
    QList<QJsonObject> m_unread; // frames not yet consumed by a wait
    QList<QByteArray> m_malformed;
    QByteArray m_stderr;
    int m_counter = 0;
};

} // namespace parvel::test
