#include "engine/EngineClient.h"

#include "platform/BundleResources.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <qcoro/qcoroprocess.h>

#include <fcntl.h>
#include <unistd.h>

namespace parvel {

namespace EngineExecutable {

EngineResult<QString> bundled(const QString &shareDirectory)
{
    // Where it lives is the bundle's business; this only turns its absence into the error.
    if (std::optional<QString> engine = BundleResources(shareDirectory).engineExecutable())
        return *engine;
    return std::unexpected(EngineClientError::executableMissing());
}

EngineResult<QString> bundled()
{
    return bundled(BundleResources::forApplication().shareDirectory());
}

} // namespace EngineExecutable

namespace {

const QString handshakeOperation = QStringLiteral("handshake");
constexpr int outputPipeBytes = 1 << 20;
// Marks an engine the quit left to settle: its kill after the grace period is off.
const char *const leftToSettle = "parvelLeftToSettle";

// Every client and every engine process of this process, for the quit.
std::vector<std::weak_ptr<EngineClient>> &liveClients()
{
    static std::vector<std::weak_ptr<EngineClient>> clients;
    return clients;
}

// What the quit leaves behind on purpose: clients with requests parked for good and engines
// still running. Held until the process has ended (never destroyed, not even with the other
// statics), as the parked requests and the running engines expect.
struct LeftAtQuit {
    std::vector<std::shared_ptr<EngineClient>> clients;
    std::vector<QProcess *> engines;
};

LeftAtQuit &leftAtQuit()
{
    static auto *left = new LeftAtQuit;
    return *left;
}

std::vector<QPointer<QProcess>> &launchedEngines()
{
    static std::vector<QPointer<QProcess>> engines;
    return engines;
}

// Resumes a coroutine from the event loop rather than from inside the caller's stack.
void resumeLater(QObject *context, std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(
        context, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace

std::shared_ptr<EngineClient> EngineClient::create(
    const QString &executable, std::shared_ptr<EngineLaunchLine> line)
{
    auto client = std::make_shared<EngineClient>(Passkey {}, executable, std::move(line));
    std::erase_if(liveClients(), [](const std::weak_ptr<EngineClient> &known) { return known.expired(); });
    liveClients().push_back(client);
    return client;
}

EngineClient::EngineClient(
    Passkey, const QString &executable, std::shared_ptr<EngineLaunchLine> line)
    // Always an absolute path: a bare name would be looked up in PATH.
    : m_executable(QFileInfo(executable).absoluteFilePath())
    , m_context(std::make_unique<QObject>())
    , m_line(line ? std::move(line) : std::make_shared<EngineLaunchLine>())
    , m_lines(EngineProtocol::maximumFrameBytes)
{
}

EngineClient::~EngineClient()
{
    if (m_process) {
        QObject::disconnect(m_process, nullptr, m_context.get(), nullptr);
        if (m_process->state() != QProcess::NotRunning)
            m_process->terminate();
        m_line->retiring.emplace_back(m_process);
        retire(std::exchange(m_process, nullptr));
    }
    // Signals of this object may be on the stack right now; let Qt drop it later.
    m_context.release()->deleteLater();
}

bool EngineClient::isProcessRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 EngineClient::processId() const
{
    return m_process ? m_process->processId() : 0;
}

QCoro::Task<EngineResult<EngineResponse>> EngineClient::request(QString operation,
    JSONValue::Object params, std::optional<QString> requestID, EngineEventHandler onEvent)
{
    return perform(shared_from_this(), std::move(operation), std::move(params),
        std::move(requestID), std::move(onEvent));
}

QCoro::Task<EngineResult<EngineResponse>> EngineClient::perform(std::shared_ptr<EngineClient> self,
    QString operation, JSONValue::Object params, std::optional<QString> requestID,
    EngineEventHandler onEvent)
{
    co_await acquireRequest(self);
    self->m_activeRequestID = requestID;
    EngineResult<EngineResponse> outcome = co_await negotiateAndExchange(
        self, std::move(operation), std::move(params), requestID, std::move(onEvent));
    // An engine "error" frame fails only its request; anything else means the conversation
    // can no longer be trusted and the process goes.
    if (!outcome && !outcome.error().hasFailure())
        self->stopProcess();
    self->finishRequest(requestID);
    co_return outcome;
}

QCoro::Task<EngineResult<EngineResponse>> EngineClient::negotiateAndExchange(
    std::shared_ptr<EngineClient> self, QString operation, JSONValue::Object params,
    std::optional<QString> requestID, EngineEventHandler onEvent)
{
    if (self->isCancelled(requestID))
        co_return std::unexpected(EngineClientError::cancelledBeforeStarting());
    if (EngineResult<void> started = co_await start(self); !started)
        co_return std::unexpected(started.error());

    const bool isHandshake = operation == handshakeOperation;
    if (!isHandshake && !self->m_negotiated) {
        EngineResult<EngineResponse> handshake = co_await exchange(
            self, handshakeOperation, EngineProtocol::handshakeParams(), std::nullopt, {});
        if (!handshake)
            co_return std::unexpected(handshake.error());
        self->m_negotiated = true;
        if (self->isCancelled(requestID))
            co_return std::unexpected(EngineClientError::cancelledBeforeStarting());
    }

    EngineResult<EngineResponse> response = co_await exchange(
        self, std::move(operation), std::move(params), std::move(requestID), std::move(onEvent));
    if (response && isHandshake)
        self->m_negotiated = true;
    co_return response;
}

QCoro::Task<> EngineClient::acquireRequest(std::shared_ptr<EngineClient> self)
{
    if (!self->m_requestInFlight) {
        self->m_requestInFlight = true;
        co_return;
    }
    // The gate is handed over directly: the flag stays set when this waiter resumes.
    co_await self->m_waiters.wait();
}

void EngineClient::releaseRequest()
{
    std::coroutine_handle<> next = m_waiters.takeFirst();
    if (!next) {
        m_requestInFlight = false;
        return;
    }
    resumeLater(m_context.get(), next);
}

bool EngineClient::isCancelled(const std::optional<QString> &requestID) const
{
    return requestID && m_cancelledRequests.contains(*requestID);
}

void EngineClient::finishRequest(const std::optional<QString> &requestID)
{
    if (requestID)
        m_cancelledRequests.remove(*requestID);
    m_activeRequestID.reset();
    releaseRequest();
}

QCoro::Task<EngineResult<void>> EngineClient::start(std::shared_ptr<EngineClient> self)
{
    if (self->m_leaving)
        co_await self->m_parked.wait();
    if (self->isProcessRunning())
        co_return {};
    self->stopProcess();
    co_await waitForRetiredExit(self);

    // Owned by the application object too: a stopped engine that has not exited by the time
    // the application ends is killed and reaped by it rather than left behind.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(self->m_executable);
    process->setArguments({});
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Standard error plays no part in the protocol; it is discarded without being read.
    process->setStandardErrorFile(QProcess::nullDevice());
    // A roomier output pipe lets a large frame cross in a few reads instead of many
    // 64 KiB round trips. Runs in the child before exec; a refusal changes nothing.
    process->setChildProcessModifier([] { ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, outputPipeBytes); });
    self->connectProcess(process);
    std::erase_if(launchedEngines(), [](const QPointer<QProcess> &known) { return !known; });
    launchedEngines().emplace_back(process);
    process->start(QIODevice::ReadWrite);
    if (process->state() == QProcess::Starting)
        co_await self->m_starterWaiting.wait();

    if (process->state() != QProcess::Running) {
        const QString reason = process->errorString();
        QObject::disconnect(process, nullptr, self->m_context.get(), nullptr);
        retire(process);
        co_return std::unexpected(EngineClientError::systemFailure(reason));
    }
    self->m_process = process;
    self->m_outputEnded = false;
    self->m_negotiated = false;
    co_return {};
}

void EngineClient::connectProcess(QProcess *process)
{
    QObject *context = m_context.get();
    // Each slot keeps the client alive while it runs: resuming a reader may end the last
    // request that held it.
    auto guarded = [this](auto action) {
        return [weak = weak_from_this(), action] {
            if (std::shared_ptr<EngineClient> self = weak.lock())
                action(*self);
        };
    };
    QObject::connect(process, &QProcess::started, context,
        guarded([](EngineClient &client) { client.wakeStarter(); }));
    QObject::connect(process, &QProcess::errorOccurred, context,
        [wake = guarded([](EngineClient &client) { client.wakeStarter(); })](
            QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                wake();
        });
    QObject::connect(process, &QProcess::readyReadStandardOutput, context,
        guarded([](EngineClient &client) { client.wakeReader(); }));
    auto ended = guarded([process](EngineClient &client) {
        if (client.m_process != process)
            return;
        client.m_outputEnded = true;
        client.wakeReader();
    });
    QObject::connect(process, &QProcess::readChannelFinished, context, ended);
    QObject::connect(process, &QProcess::finished, context, ended);
}

void EngineClient::wakeReader()
{
    m_readerWaiting.resume();
}

void EngineClient::wakeStarter()
{
    m_starterWaiting.resume();
}

QCoro::Task<> EngineClient::waitForRetiredExit(std::shared_ptr<EngineClient> self)
{
    const std::shared_ptr<EngineLaunchLine> line = self->m_line;
    while (true) {
        std::erase_if(line->retiring, [](const QPointer<QProcess> &process) {
            return !process || process->state() == QProcess::NotRunning;
        });
        if (line->retiring.empty())
            co_return;
        ResumeSlot exited;
        QObject::connect(
            line->retiring.front().data(), &QProcess::finished, self->m_context.get(),
            [&exited] { exited.resume(); },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        co_await exited.wait();
    }
}

void EngineClient::stopProcess()
{
    ++m_generation;
    m_negotiated = false;
    m_outputEnded = false;
    m_lines.clear();
    if (QProcess *process = std::exchange(m_process, nullptr)) {
        QObject::disconnect(process, nullptr, m_context.get(), nullptr);
        if (process->state() != QProcess::NotRunning) {
            process->closeWriteChannel();
            process->terminate();
        }
        m_line->retiring.emplace_back(process);
        retire(process);
    }
    // A reader waiting on the old process learns that its output is gone.
    wakeReader();
}

void EngineClient::retire(QProcess *process)
{
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Nothing reads its output any more.
    process->closeReadChannel(QProcess::StandardOutput);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QTimer::singleShot(exitGraceMilliseconds, process, [process] {
        if (process->state() != QProcess::NotRunning && !process->property(leftToSettle).toBool())
            process->kill();
    });
}

QCoro::Task<EngineResult<EngineResponse>> EngineClient::exchange(std::shared_ptr<EngineClient> self,
    QString operation, JSONValue::Object params, std::optional<QString> requestID,
    EngineEventHandler onEvent)
{
    ++self->m_sequence;
    const QString frameID
        = requestID ? *requestID : QStringLiteral("macos-") + QString::number(self->m_sequence);
    const QByteArray frame = EngineProtocol::encodeRequest(frameID, operation, params);
    if (!self->m_process)
        co_return std::unexpected(EngineClientError::processUnavailable());
    if (self->m_process->write(frame) != frame.size())
        co_return std::unexpected(EngineClientError::systemFailure(self->m_process->errorString()));
    co_return co_await converse(self, frameID, std::move(onEvent));
}

QCoro::Task<EngineResult<EngineResponse>> EngineClient::converse(
    std::shared_ptr<EngineClient> self, QString frameID, EngineEventHandler onEvent)
{
    const quint64 generation = self->m_generation;
    std::vector<ProtocolFrame> events;
    while (true) {
        // A quit in the middle of handling a frame: the lines still buffered stay unread.
        if (self->m_leaving)
            co_await self->m_parked.wait();
        QByteArrayView line;
        switch (self->m_lines.takeLine(line)) {
        case EngineLineBuffer::Status::tooLong:
            co_return std::unexpected(EngineClientError::invalidFrame(
                QStringLiteral("Response exceeds the frame size limit")));
        case EngineLineBuffer::Status::needMore: {
            if (self->m_generation != generation || !self->m_process)
                co_return std::unexpected(EngineClientError::processEnded());
            QProcess *process = self->m_process;
            if (process->bytesAvailable() > 0) {
                if (self->m_lines.readFrom(*process, readChunkBytes) < 0)
                    co_return std::unexpected(
                        EngineClientError::systemFailure(process->errorString()));
                continue;
            }
            if (self->m_outputEnded) {
                // The partial line, if any, is lost with the process.
                self->m_lines.clear();
                co_return std::unexpected(EngineClientError::processEnded());
            }
            co_await self->m_readerWaiting.wait();
            continue;
        }
        case EngineLineBuffer::Status::line:
            break;
        }

        std::optional<ProtocolFrame> frame = ProtocolFrame::decode(line);
        if (!frame)
            co_return std::unexpected(
                EngineClientError::invalidFrame(QStringLiteral("Malformed JSON response")));
        // Late frames of earlier requests and replies to cancel frames.
        if (!frame->id || *frame->id != frameID)
            continue;
        if (frame->type == u"event") {
            events.push_back(*frame);
            if (onEvent)
                onEvent(events.back());
            continue;
        }
        if (frame->type == u"result") {
            if (!frame->result)
                co_return std::unexpected(
                    EngineClientError::invalidFrame(QStringLiteral("result field is missing")));
            co_return EngineResponse { std::move(frame->event), std::move(*frame->result),
                std::move(events) };
        }
        if (frame->type == u"error") {
            if (!frame->error)
                co_return std::unexpected(
                    EngineClientError::invalidFrame(QStringLiteral("error field is missing")));
            co_return std::unexpected(EngineClientError::protocolFailure(std::move(*frame->error)));
        }
        co_return std::unexpected(EngineClientError::invalidFrame(u"unknown type " % frame->type));
    }
}

QCoro::Task<EngineResult<void>> EngineClient::requestCancellation(QString requestID)
{
    std::shared_ptr<EngineClient> self = shared_from_this();
    self->m_cancelledRequests.insert(requestID);
    if (self->m_activeRequestID != requestID || !self->m_negotiated)
        co_return {};
    if (!self->isProcessRunning())
        co_return std::unexpected(EngineClientError::processUnavailable());
    ++self->m_sequence;
    const QByteArray frame = EngineProtocol::encodeRequest(
        QStringLiteral("cancel-") + QString::number(self->m_sequence), QStringLiteral("cancel"),
        { { QStringLiteral("request_id"), JSONValue(requestID) } });
    if (self->m_process->write(frame) != frame.size())
        co_return std::unexpected(EngineClientError::systemFailure(self->m_process->errorString()));
    co_return {};
}

void EngineClient::leave()
{
    m_leaving = true;
    // The process itself is left to the quit; the destructor must not stop it either.
    m_process = nullptr;
    ++m_generation;
}

QCoro::Task<EngineQuitReport> EngineClient::settleAllForQuit(std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    for (const std::weak_ptr<EngineClient> &known : liveClients()) {
        if (std::shared_ptr<EngineClient> client = known.lock()) {
            client->leave();
            leftAtQuit().clients.push_back(std::move(client));
        }
    }
    EngineQuitReport report;
    std::vector<QPointer<QProcess>> settling;
    for (const QPointer<QProcess> &process : launchedEngines()) {
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        // No client hears from it again, and nothing deletes it before it has exited.
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        process->setProperty(leftToSettle, true);
        process->closeWriteChannel();
        process->closeReadChannel(QProcess::StandardOutput);
        report.closed.push_back(process->processId());
        settling.push_back(process);
    }
    for (const QPointer<QProcess> &process : settling) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            break;
        if (process && process->state() != QProcess::NotRunning)
            co_await qCoro(process.data()).waitForFinished(std::chrono::milliseconds(remaining));
    }
    for (const QPointer<QProcess> &process : settling) {
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        report.leftRunning.push_back(process->processId());
        // Destroying a running QProcess kills it: this one is never destroyed, and the
        // application object no longer owns it.
        process->setParent(nullptr);
        leftAtQuit().engines.push_back(process.data());
    }
    co_return report;
}

QCoro::Task<> EngineClient::stop()
{
    std::shared_ptr<EngineClient> self = shared_from_this();
    self->stopProcess();
    co_return;
}

} // namespace parvel
