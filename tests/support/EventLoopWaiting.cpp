/*
 * Polls a condition while pumping Qt events, so queued calls and coroutine resumptions can run
 * inside a blocking test.
 */
#include "support/EventLoopWaiting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <memory>

namespace parvel::test {

bool waitUntil(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of zero.
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

bool finishTask(QCoro::Task<> task, int milliseconds)
{
    auto done = std::make_shared<bool>(false);
    QCoro::Task<> watcher = task.then([done] { *done = true; });
    return waitUntil([done] { return *done; }, milliseconds);
}

} // namespace parvel::test
