/*
 * Blocks a test on a condition while still running Qt events; finish() turns a coroutine's end
 * into such a condition.
 */
#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <memory>

namespace parvel::test {

bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

bool finish(QCoro::Task<> task, int milliseconds)
{
    // Shared, not local, because a task that ends after the time-out may still set the flag.
    auto done = std::make_shared<bool>(false);
    QCoro::Task<> watcher = task.then([done] { *done = true; });
    return waitFor([done] { return *done; }, milliseconds);
}

} // namespace parvel::test
