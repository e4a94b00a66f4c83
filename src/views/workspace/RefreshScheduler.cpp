/*
 * Queues one flush() for a burst of schedule() calls, and the pending mark keeps a spent one from
 * refreshing again.
 */
#include "views/workspace/RefreshScheduler.h"

#include <QMetaObject>

namespace parvel {

RefreshScheduler::RefreshScheduler(std::function<void()> refresh, QObject *parent)
    : QObject(parent)
    , m_refresh(std::move(refresh))
{
}

void RefreshScheduler::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &RefreshScheduler::flush, Qt::QueuedConnection);
}

void RefreshScheduler::flush()
{
    if (!m_pending)
        return;
    // Cleared before the callback, so a schedule() made during the refresh queues another.
    m_pending = false;
    m_refresh();
}

} // namespace parvel
