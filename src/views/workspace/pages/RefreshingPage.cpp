/*
 * Coalesces change reports into refresh() calls through a scheduler and m_stale, the flag that the
 * widgets lag behind their sources. The flag is cleared before refresh() runs, so a change
 * reported during a refresh marks the page stale again.
 */
#include "views/workspace/pages/RefreshingPage.h"

#include "views/workspace/RefreshScheduler.h"

namespace parvel {

RefreshingPage::RefreshingPage(QWidget *parent)
    : QWidget(parent)
    , m_scheduler(new RefreshScheduler([this] { refreshIfShown(); }, this))
{
}

void RefreshingPage::flushRefresh()
{
    m_scheduler->flush();
    if (m_stale) {
        m_stale = false;
        refresh();
    }
}

void RefreshingPage::scheduleRefresh()
{
    m_stale = true;
    m_scheduler->schedule();
}

void RefreshingPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale) {
        m_stale = false;
        refresh();
    }
}

void RefreshingPage::refreshIfShown()
{
    // Returning with m_stale still set is what lets showEvent() catch up later.
    if (!isVisible())
        return;
    m_stale = false;
    refresh();
}

} // namespace parvel
