#pragma once

#include <QCoroTask>
#include <functional>

namespace parvel::test {

// Runs the event loop until `condition` holds or `milliseconds` pass; true when it held.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 5000);
// Runs a coroutine to its end under a deadline; true when it ended.
bool finishTask(QCoro::Task<> task, int milliseconds = 5000);

} // namespace parvel::test
