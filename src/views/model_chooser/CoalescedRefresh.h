#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

namespace parvel {

// Turns any number of change signals within one event-loop turn into one call of `refresh`.
class CoalescedRefresh {
public:
    CoalescedRefresh(QObject *owner, std::function<void()> refresh)
        : m_owner(owner)
        , m_refresh(std::move(refresh))
    {
    }

    void schedule()
    {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            m_owner,
            [this, guard = QPointer<QObject>(m_owner)] {
                if (!guard)
                    return;
                m_pending = false;
                m_refresh();
            },
            Qt::QueuedConnection);
    }

private:
    QObject *m_owner;
    std::function<void()> m_refresh;
    bool m_pending = false;
};

} // namespace parvel
