#pragma once

#include "engine/EngineServing.h"
#include "engine/EngineSession.h"

#include <QString>
#include <QStringList>
#include <coroutine>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace parvel::testing {

// A latch a scripted reply can wait on: the reply is held until the test opens it.
class FakeEngineGate {
public:
    void open();
    bool isOpen() const { return m_open; }
    // True while a request is held at this gate.
    bool isWaiting() const { return !m_waiters.empty(); }

    struct Awaiter {
        FakeEngineGate *gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> handle) const
        {
            gate->m_waiters.push_back(handle);
        }
        void await_resume() const noexcept { }
    };
    Awaiter operator co_await() { return Awaiter { this }; }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// An in-process engine connection for tests of the layers above the engine client. Every
// request that reaches the engine is recorded; replies are scripted per operation and used in
// order (the last one repeats). Without a script a "handshake" gets a capable result and
// anything else {}. A request whose id was cancelled before it was sent fails with
// "execution.cancelled" without being recorded, as with the real client.
class FakeEngineServing final : public EngineServing,
                                public std::enable_shared_from_this<FakeEngineServing> {
public:
    struct Request {
        QString operation;
        JSONValue::Object params;
        std::optional<QString> requestID;
        // The id the frames of this request carry: the caller's, else "macos-<n>".
        QString frameID;
    };

    struct Reply {
        // Handed to the request's event handler, in order, before the outcome.
        std::vector<ProtocolFrame> events;
        // Where the reply waits (after its events) until the test opens it.
        std::shared_ptr<FakeEngineGate> gate;
        JSONValue result = JSONValue(JSONValue::Object {});
        std::optional<QString> event;
        std::optional<EngineClientError> error;
        // A cancellation of this request's id while it waits at its gate ends it with
        // "execution.cancelled", as the engine does.
        bool endsOnCancel = true;
    };

    static std::shared_ptr<FakeEngineServing> create();

    static Reply success(JSONValue result);
    // A success that waits at `gate` until the test opens it.
    static Reply held(
        std::shared_ptr<FakeEngineGate> gate, JSONValue result = JSONValue(JSONValue::Object {}));
    static Reply failure(EngineClientError error);
    static ProtocolFrame eventFrame(
        const QString &name, std::optional<JSONValue> data = std::nullopt);
    // The handshake result of an engine that supports everything the application needs.
    static JSONValue capableHandshake();

    // Adds a reply for `operation` after the ones already scripted for it.
    void script(const QString &operation, Reply reply);
    void scriptResult(const QString &operation, JSONValue result)
    {
        script(operation, success(std::move(result)));
    }
    void scriptFailure(const QString &operation, EngineClientError error)
    {
        script(operation, failure(std::move(error)));
    }

    // A session factory that hands out this connection; counted in factoryCalls().
    EngineSession::Factory factory();
    EngineSession session() { return EngineSession { factory() }; }

    const std::vector<Request> &requests() const { return m_requests; }
    QStringList operations() const;
    // The last recorded request of `operation`, if any.
    const Request *lastRequest(const QString &operation) const;
    const QStringList &cancellations() const { return m_cancellations; }
    int stopCount() const { return m_stops; }
    int factoryCalls() const { return m_factoryCalls; }
    // Requests that have started and not yet finished.
    int requestsInFlight() const { return m_inFlight; }

    QCoro::Task<EngineResult<EngineResponse>> request(QString operation, JSONValue::Object params,
        std::optional<QString> requestID = std::nullopt, EngineEventHandler onEvent = {}) override;
    QCoro::Task<EngineResult<void>> requestCancellation(QString requestID) override;
    QCoro::Task<> stop() override;

private:
    static QCoro::Task<EngineResult<EngineResponse>> serve(std::shared_ptr<FakeEngineServing> self,
        Reply reply, EngineEventHandler onEvent, QString frameID, std::optional<QString> requestID);
    static QCoro::Task<EngineResult<EngineResponse>> refuse(EngineClientError error);
    Reply nextReply(const QString &operation);

    std::map<QString, std::deque<Reply>> m_replies;
    std::vector<Request> m_requests;
    QStringList m_cancellations;
    // Requests waiting at a gate, by caller id, with the reply they will give.
    std::map<QString, Reply *> m_waiting;
    // Ids cancelled while no request with them was running.
    std::set<QString> m_cancelledRequests;
    qint64 m_sequence = 0;
    int m_stops = 0;
    int m_factoryCalls = 0;
    int m_inFlight = 0;
};

} // namespace parvel::testing
