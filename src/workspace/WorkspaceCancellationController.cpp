#include "workspace/WorkspaceCancellationController.h"

#include <QCoroTimer>
#include <algorithm>
#include <chrono>

namespace parvel {

std::optional<QCoro::Task<>> WorkspaceCancellationController::request(
    WorkspaceCancellationContext context, IsCurrent isCurrent, Send send, Callback onSent,
    Callback onFailure)
{
    if (!isCurrent())
        return std::nullopt;
    if (isRequested(context))
        return std::nullopt;
    m_requests->pending.push_back(context);
    return run(m_requests, std::move(context), std::move(isCurrent), std::move(send),
        std::move(onSent), std::move(onFailure));
}

bool WorkspaceCancellationController::isRequested(const WorkspaceCancellationContext &context) const
{
    return std::ranges::find(m_requests->pending, context) != m_requests->pending.end()
        || std::ranges::find(m_requests->sent, context) != m_requests->sent.end();
}

QCoro::Task<> WorkspaceCancellationController::run(std::shared_ptr<Requests> requests,
    WorkspaceCancellationContext context, IsCurrent isCurrent, Send send, Callback onSent,
    Callback onFailure)
{
    // The send starts on a later turn of the event loop, as a task of its own: the caller
    // finishes what it was doing first, and may by then have made the request stale.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    const auto leave = [&] { std::erase(requests->pending, context); };
    if (!isCurrent()) {
        leave();
        co_return;
    }
    const EngineResult<void> sent = co_await send();
    if (sent) {
        // Earlier operations are over: only this one's requests need remembering.
        std::erase_if(requests->sent, [&](const WorkspaceCancellationContext &earlier) {
            return earlier.generation != context.generation;
        });
        requests->sent.push_back(context);
    }
    // Left before the callbacks run, so what they report already sees the request's outcome.
    leave();
    if (isCurrent()) {
        if (sent) {
            if (onSent)
                onSent();
        } else if (onFailure) {
            onFailure();
        }
    }
}

} // namespace parvel
