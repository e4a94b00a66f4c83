#pragma once

#include <QObject>

#include <functional>

namespace parvel {

// Coalesces change notifications into one refresh per event-loop turn: schedule() marks the
// refresh pending and queues it once; further calls before it runs add nothing.
class RefreshScheduler final : public QObject {
    Q_OBJECT
public:
    RefreshScheduler(std::function<void()> refresh, QObject *parent);

    void schedule();
    bool isPending() const { return m_pending; }
    // Runs a pending refresh now (tests, and views that must be current before drawing).
    void flush();

private:
    std::function<void()> m_refresh;
    bool m_pending = false;
};

} // namespace parvel
