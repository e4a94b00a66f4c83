#pragma once

#include <QWidget>

namespace parvel {

class RefreshScheduler;

// A page that re-reads its sources once per event-loop turn after they change, and not at
// all while hidden: a hidden page catches up when it is shown again.
class RefreshingPage : public QWidget {
    Q_OBJECT
public:
    explicit RefreshingPage(QWidget *parent = nullptr);

    // Runs a pending or skipped refresh now (tests and pictures).
    void flushRefresh();
    // The stage frame calls this when the user goes from this page's stage to another stage of
    // the project; a page forgets here what it shows only while the user is on it. Being hidden
    // is no such sign: a minimised window hides every page too. Choosing another project's tab
    // does not call it; the registry drops the previews of the project left itself.
    virtual void pageLeft() { }

protected:
    // Calls refresh() once per turn after `source` emits `signal`.
    template<class Source, class Signal> void watch(Source *source, Signal signal)
    {
        connect(source, signal, this, &RefreshingPage::scheduleRefresh);
    }
    void scheduleRefresh();
    // Copies the sources' current values into the widgets.
    virtual void refresh() = 0;
    void showEvent(QShowEvent *event) override;

private:
    void refreshIfShown();

    RefreshScheduler *m_scheduler;
    bool m_stale = true;
};

} // namespace parvel
