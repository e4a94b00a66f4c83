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
    if (std::ranges::find(*m_pending, context) != m_pending->end())
        return std::nullopt;
    m_pending->push_back(context);
    return run(m_pending, std::move(context), std::move(isCurrent), std::move(send),
        std::move(onSent), std::move(onFailure));
}

QCoro::Task<> WorkspaceCancellationController::run(std::shared_ptr<Pending> pending,
    WorkspaceCancellationContext context, IsCurrent isCurrent, Send send, Callback onSent,
    Callback onFailure)
{
    // The send starts on a later turn of the event loop, as a task of its own: the caller
    // finishes what it was doing first, and may by then have made the request stale.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    const auto leave = [&] { std::erase(*pending, context); };
    if (!isCurrent()) {
        leave();
        co_return;
    }
    const EngineResult<void> sent = co_await send();
    if (isCurrent()) {
        if (sent) {
            if (onSent)
                onSent();
        } else if (onFailure) {
            onFailure();
        }
    }
    leave();
}

} // namespace parvel
