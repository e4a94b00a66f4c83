#pragma once

#include "engine/EngineClientError.h"
#include "engine/ProtocolFrame.h"

#include <QCoroTask>
#include <QString>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>

namespace parvel {

// Called once per event frame of a request, in arrival order, on the main thread. The
// conversation reads on only after it returns.
using EngineEventHandler = std::function<void(const ProtocolFrame &)>;

// An engine connection as the coordinator and the workspace store hold it.
class EngineServing {
public:
    virtual ~EngineServing() = default;

    // Sends one request and returns its response, or fails. Without `requestID` the frame
    // carries the client's "macos-" id. Requests run one at a time, in arrival order.
    virtual QCoro::Task<EngineResult<EngineResponse>> request(QString operation,
        JSONValue::Object params, std::optional<QString> requestID = std::nullopt,
        EngineEventHandler onEvent = {})
        = 0;

    // Asks the engine to cancel the request with that caller id. A request with the id that has
    // not reached the engine yet fails with "execution.cancelled" without being sent.
    virtual QCoro::Task<EngineResult<void>> requestCancellation(QString requestID) = 0;

    // Ends the engine process, if any, and forgets it. Returns at once.
    virtual QCoro::Task<> stop() = 0;
};

// A held engine connection, as connect() and connectedEngine() hand it out. A wrapper rather
// than a bare shared_ptr because GCC 12 cannot co_await a task whose std::expected holds a
// type that converts from nullptr.
class EngineConnection {
public:
    template<std::derived_from<EngineServing> T>
    EngineConnection(std::shared_ptr<T> engine)
        : m_engine(std::move(engine))
    {
    }
    EngineConnection(std::nullptr_t) = delete;

    EngineServing *operator->() const noexcept { return m_engine.get(); }
    EngineServing &operator*() const noexcept { return *m_engine; }
    EngineServing *get() const noexcept { return m_engine.get(); }
    const std::shared_ptr<EngineServing> &shared() const noexcept { return m_engine; }

    friend bool operator==(const EngineConnection &lhs, const EngineConnection &rhs) noexcept
    {
        return lhs.m_engine == rhs.m_engine;
    }

private:
    std::shared_ptr<EngineServing> m_engine;
};

} // namespace parvel
