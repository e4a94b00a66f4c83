#pragma once

#include <coroutine>
#include <deque>
#include <utility>

namespace parvel {

// One coroutine parked until someone resumes it: `co_await slot.wait()`, then `slot.resume()`
// from wherever the awaited thing happens. Main thread only; one waiter at a time.
class ResumeSlot {
public:
    auto wait() noexcept
    {
        struct Awaiter {
            ResumeSlot *slot;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) const noexcept
            {
                slot->m_waiting = handle;
            }
            void await_resume() const noexcept { }
        };
        return Awaiter { this };
    }

    bool isWaiting() const noexcept { return bool(m_waiting); }

    // Resumes the parked coroutine, if any, on this stack; true when there was one.
    bool resume()
    {
        if (std::coroutine_handle<> waiting = std::exchange(m_waiting, nullptr)) {
            waiting.resume();
            return true;
        }
        return false;
    }

private:
    std::coroutine_handle<> m_waiting;
};

// Coroutines parked in arrival order: `co_await queue.wait()`; whoever serves them takes
// them out one by one (takeFirst) or all at once (takeAll) and resumes them.
class WaitQueue {
public:
    auto wait()
    {
        struct Awaiter {
            WaitQueue *queue;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) const
            {
                queue->m_waiting.push_back(handle);
            }
            void await_resume() const noexcept { }
        };
        return Awaiter { this };
    }

    bool isEmpty() const noexcept { return m_waiting.empty(); }

    // The longest-waiting coroutine, taken out of the queue; null when none waits.
    std::coroutine_handle<> takeFirst()
    {
        if (m_waiting.empty())
            return nullptr;
        std::coroutine_handle<> first = m_waiting.front();
        m_waiting.pop_front();
        return first;
    }

    std::deque<std::coroutine_handle<>> takeAll() { return std::exchange(m_waiting, {}); }

private:
    std::deque<std::coroutine_handle<>> m_waiting;
};

} // namespace parvel
