#pragma once

#include "support/EventLoopWaiting.h"

namespace parvel::test {

// The shorter names some suites use for the shared waits.
inline bool waitFor(const std::function<bool()> &condition, int milliseconds = 5000)
{
    return waitUntil(condition, milliseconds);
}

inline bool finish(QCoro::Task<> task, int milliseconds = 5000)
{
    return finishTask(std::move(task), milliseconds);
}

} // namespace parvel::test
