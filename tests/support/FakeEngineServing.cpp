/*
 * Answers engine requests inside the test process from scripted replies. request() records the
 * call, takes the next reply for its operation and hands it to the serve() coroutine, which sends
 * the events, waits at the reply's gate if it has one and then returns the error or the result. A
 * cancellation reaches a waiting request through m_waiting, which points into that coroutine's own
 * reply; for an id that is not waiting it is stored and refuses the next request with that id.
 */
#include "FakeEngineServing.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace parvel::testing {

void FakeEngineGate::open()
{
    // The flag is set first and the list emptied at once, so isWaiting() turns false before any
    // waiter has resumed and a later co_await passes straight through.
    m_open = true;
    // Resumed from the event loop, never inside the test's own call.
    for (std::coroutine_handle<> waiter : std::exchange(m_waiters, {}))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

std::shared_ptr<FakeEngineServing> FakeEngineServing::create()
{
    return std::make_shared<FakeEngineServing>();
}

FakeEngineServing::Reply FakeEngineServing::success(JSONValue result)
{
    Reply reply;
    reply.result = std::move(result);
    return reply;
}

FakeEngineServing::Reply FakeEngineServing::held(std::shared_ptr<FakeEngineGate> gate, JSONValue result)
{
    Reply reply = success(std::move(result));
    reply.gate = std::move(gate);
    return reply;
}

FakeEngineServing::Reply FakeEngineServing::failure(EngineClientError error)
{
    Reply reply;
    reply.error = std::move(error);
    return reply;
}

ProtocolFrame FakeEngineServing::eventFrame(const QString &name, std::optional<JSONValue> data)
{
    ProtocolFrame frame;
    frame.protocolVersion = 1;
    frame.type = QStringLiteral("event");
    frame.event = name;
    frame.data = std::move(data);
    return frame;
}

JSONValue FakeEngineServing::capableHandshake()
{
    return JSONValue(JSONValue::Object {
        { QStringLiteral("model_identity_versions"), JSONValue(JSONValue::Array { JSONValue(1) }) },
        { QStringLiteral("text_policy_versions"), JSONValue(JSONValue::Array { JSONValue(2) }) } });
}

void FakeEngineServing::script(const QString &operation, Reply reply)
{
    m_replies[operation].push_back(std::move(reply));
}

EngineSession::Factory FakeEngineServing::factory()
{
    // Held weakly, so a stored factory does not keep the fake alive; once it is gone, calls fail
    // and are not counted.
    std::weak_ptr<FakeEngineServing> weak = weak_from_this();
    return [weak]() -> EngineResult<EngineConnection> {
        std::shared_ptr<FakeEngineServing> self = weak.lock();
        if (!self)
            return std::unexpected(EngineClientError::processUnavailable());
        ++self->m_factoryCalls;
        return EngineConnection(self);
    };
}

QStringList FakeEngineServing::operations() const
{
    QStringList found;
    for (const Request &request : m_requests)
        found.append(request.operation);
    return found;
}

const FakeEngineServing::Request *FakeEngineServing::lastRequest(const QString &operation) const
{
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
        if (it->operation == operation)
            return &*it;
    }
    return nullptr;
}

FakeEngineServing::Reply FakeEngineServing::nextReply(const QString &operation)
{
    auto found = m_replies.find(operation);
    if (found == m_replies.end() || found->second.empty()) {
        if (operation == u"handshake")
            return success(capableHandshake());
        return Reply {};
    }
    std::deque<Reply> &queue = found->second;
    // The last reply is copied and stays queued: scripting A and B answers three requests with A,
    // B, B. A reply scripted after A has begun repeating therefore comes only after one more A.
    if (queue.size() == 1)
        return queue.front();
    Reply reply = std::move(queue.front());
    queue.pop_front();
    return reply;
}

QCoro::Task<EngineResult<EngineResponse>> FakeEngineServing::request(QString operation,
    JSONValue::Object params, std::optional<QString> requestID, EngineEventHandler onEvent)
{
    // As the client does: an id cancelled before its request was sent stops that request
    // before it reaches the engine, and the request consumes the recorded cancellation.
    if (requestID && m_cancelledRequests.erase(*requestID) > 0)
        return refuse(EngineClientError::cancelledBeforeStarting());
    // Counts requests with a caller's id too, so an unnamed request sent after a single named one
    // gets "macos-2".
    ++m_sequence;
    const QString frameID
        = requestID ? *requestID : QStringLiteral("macos-") + QString::number(m_sequence);
    m_requests.push_back({ operation, std::move(params), requestID, frameID });
    Reply reply = nextReply(operation);
    return serve(
        shared_from_this(), std::move(reply), std::move(onEvent), frameID, std::move(requestID));
}

// Static, with the fake passed as a shared pointer, so the coroutine's frame keeps it alive while
// the reply is held.
QCoro::Task<EngineResult<EngineResponse>> FakeEngineServing::serve(
    std::shared_ptr<FakeEngineServing> self, Reply reply, EngineEventHandler onEvent,
    QString frameID, std::optional<QString> requestID)
{
    ++self->m_inFlight;
    std::vector<ProtocolFrame> events;
    for (ProtocolFrame frame : reply.events) {
        frame.id = frameID;
        events.push_back(frame);
        if (onEvent)
            onEvent(events.back());
    }
    if (reply.gate) {
        // The pointer is valid because `reply` lives in this suspended frame; it must be erased on
        // resuming, before the frame goes.
        if (requestID)
            self->m_waiting[*requestID] = &reply;
        co_await *reply.gate;
        if (requestID)
            self->m_waiting.erase(*requestID);
    }
    --self->m_inFlight;
    // Read only after the gate, since a cancellation may have set the error meanwhile.
    if (reply.error)
        co_return std::unexpected(*reply.error);
    co_return EngineResponse { reply.event, reply.result, std::move(events) };
}

QCoro::Task<EngineResult<void>> FakeEngineServing::requestCancellation(QString requestID)
{
    std::shared_ptr<FakeEngineServing> self = shared_from_this();
    self->m_cancellations.append(requestID);
    auto waiting = self->m_waiting.find(requestID);
    if (waiting == self->m_waiting.end()) {
        // Not running: kept for a request with this id that has not been sent yet.
        self->m_cancelledRequests.insert(requestID);
        co_return {};
    }
    if (waiting->second->endsOnCancel) {
        Reply *reply = waiting->second;
        // The error is set before the gate opens. Opening only queues the resumption, so this call
        // ends first; other replies sharing the gate are released as well, with their own
        // outcomes.
        reply->error = EngineClientError::protocolFailure({ QStringLiteral("execution.cancelled"),
            QStringLiteral("Operation cancelled."), std::nullopt });
        reply->gate->open();
    }
    co_return {};
}

QCoro::Task<EngineResult<EngineResponse>> FakeEngineServing::refuse(EngineClientError error)
{
    co_return std::unexpected(std::move(error));
}

QCoro::Task<> FakeEngineServing::stop()
{
    ++m_stops;
    co_return;
}

} // namespace parvel::testing
