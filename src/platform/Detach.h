#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace parvel {

// Starts a task nobody waits for. A QCoro task runs eagerly up to its first suspension and then
// finishes on its own once dropped, so dropping it here is the whole job; the name says at the
// call that nothing waits, and any result is ignored. Whatever the task touches keeps itself
// alive (a store coroutine holds a shared_ptr to its store).
template<class T> void detach(QCoro::Task<T> /*task*/) { }

// The same for an operation that may not have started a task at all.
template<class T> void detach(std::optional<QCoro::Task<T>> task)
{
    if (task)
        detach(std::move(*task));
}

} // namespace parvel
