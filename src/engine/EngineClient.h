#pragma once

#include "engine/CoroutineWaiting.h"
#include "engine/EngineLineBuffer.h"
#include "engine/EngineServing.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QProcess;

namespace parvel {

// Where the engine executable lives in an installed bundle.
namespace EngineExecutable {

// "<share>/Engine/qv-engine", or executableMissing when it is absent or not executable.
EngineResult<QString> bundled(const QString &shareDirectory);
// The same in the running application's own bundle.
EngineResult<QString> bundled();

} // namespace EngineExecutable

// The engine processes stopped and not yet exited, shared by the clients of one session, so
// that a new process for the same project never starts while an old one is still exiting.
struct EngineLaunchLine {
    std::vector<QPointer<QProcess>> retiring;
};

// What the application's quit did with the engines of the process.
struct EngineQuitReport {
    // Process ids of every engine that was still running, its input now closed.
    std::vector<qint64> closed;
    // Those still running when the time ran out, left to finish after the application.
    std::vector<qint64> leftRunning;
};

// One engine connection: launches the engine on first use, speaks the frame protocol with it
// over its standard input and output, serves one request at a time in arrival order,
// handshakes on every fresh process and writes cancel frames. Lives on the main thread and is
// always held by a shared_ptr (create()); running requests keep it alive.
//
// Stopping never blocks: the old process is asked to end and kept until it has exited (it is
// killed if it is still there after five seconds), and a relaunch waits for that exit, so one
// connection never has two engine processes running at once and leaves no zombie behind.
class EngineClient final : public EngineServing, public std::enable_shared_from_this<EngineClient> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Clients given the same `line` wait for each other's stopped processes; without one the
    // client has a line of its own.
    static std::shared_ptr<EngineClient> create(
        const QString &executable, std::shared_ptr<EngineLaunchLine> line = {});
    EngineClient(Passkey, const QString &executable, std::shared_ptr<EngineLaunchLine> line);
    ~EngineClient() override;

    EngineClient(const EngineClient &) = delete;
    EngineClient &operator=(const EngineClient &) = delete;

    QCoro::Task<EngineResult<EngineResponse>> request(QString operation, JSONValue::Object params,
        std::optional<QString> requestID = std::nullopt, EngineEventHandler onEvent = {}) override;
    QCoro::Task<EngineResult<void>> requestCancellation(QString requestID) override;
    QCoro::Task<> stop() override;

    const QString &executable() const noexcept { return m_executable; }
    // The frame counter: the number of request and cancel frames written so far.
    qint64 sequence() const noexcept { return m_sequence; }
    bool isProcessRunning() const;
    // Process id of the engine held now, 0 when none.
    qint64 processId() const;

    // The application quits: every engine of this process is left to settle on its own, as the
    // engines of a dying application do (here the application object would kill them on its
    // way out). Each engine's input closes; nothing reads or answers its replies any more, no
    // request launches another engine, and none is killed. Waits, with the event loop running,
    // until all have exited or `limit` has passed (one bound for all of them), then leaves
    // the rest to finish after the application has gone.
    static QCoro::Task<EngineQuitReport> settleAllForQuit(std::chrono::milliseconds limit);

    // Grace period between the terminate request and the kill of a stopped engine.
    static constexpr int exitGraceMilliseconds = 5000;
    // Largest read from the engine's output at a time.
    static constexpr qint64 readChunkBytes = 256 * 1024;

private:
    static QCoro::Task<EngineResult<EngineResponse>> perform(std::shared_ptr<EngineClient> self,
        QString operation, JSONValue::Object params, std::optional<QString> requestID,
        EngineEventHandler onEvent);
    static QCoro::Task<EngineResult<EngineResponse>> negotiateAndExchange(
        std::shared_ptr<EngineClient> self, QString operation, JSONValue::Object params,
        std::optional<QString> requestID, EngineEventHandler onEvent);
    static QCoro::Task<EngineResult<void>> start(std::shared_ptr<EngineClient> self);
    static QCoro::Task<EngineResult<EngineResponse>> exchange(std::shared_ptr<EngineClient> self,
        QString operation, JSONValue::Object params, std::optional<QString> requestID,
        EngineEventHandler onEvent);
    static QCoro::Task<EngineResult<EngineResponse>> converse(
        std::shared_ptr<EngineClient> self, QString frameID, EngineEventHandler onEvent);
    static QCoro::Task<> acquireRequest(std::shared_ptr<EngineClient> self);
    static QCoro::Task<> waitForRetiredExit(std::shared_ptr<EngineClient> self);

    void releaseRequest();
    bool isCancelled(const std::optional<QString> &requestID) const;
    void finishRequest(const std::optional<QString> &requestID);
    void stopProcess();
    // Hands a process over to end on its own: kept until it exits, killed after the grace period.
    static void retire(QProcess *process);
    void connectProcess(QProcess *process);
    void wakeReader();
    void wakeStarter();
    // Part of the quit: forgets the held process and parks every later step of a request.
    void leave();

    const QString m_executable;
    // Connection context for process signals and queued resumptions; goes with the client.
    std::unique_ptr<QObject> m_context;
    QProcess *m_process = nullptr;
    // Where the process stopped last waits until it has exited.
    const std::shared_ptr<EngineLaunchLine> m_line;
    // Bumped whenever the held process is dropped, so a reader of the old one notices.
    quint64 m_generation = 0;
    bool m_outputEnded = false;
    EngineLineBuffer m_lines;

    qint64 m_sequence = 0;
    bool m_requestInFlight = false;
    WaitQueue m_waiters;
    bool m_negotiated = false;
    std::optional<QString> m_activeRequestID;
    QSet<QString> m_cancelledRequests;

    ResumeSlot m_readerWaiting;
    ResumeSlot m_starterWaiting;
    // Once the application quits, requests wait here for good.
    bool m_leaving = false;
    WaitQueue m_parked;
};

} // namespace parvel
