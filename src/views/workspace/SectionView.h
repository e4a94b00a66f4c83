#pragma once

#include "model/WorkspaceEnums.h"
#include "model/WorkspaceNotice.h"
#include "views/workspace/StagePageSlots.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace parvel {

class NoticeView;
class ParvelDisclosure;
class OperationProgressView;
class RefreshScheduler;
class SectionHero;

// The frame of one stage page in one scrolling column: the stage header, the latest warning
// or error, what must be done first, the operation's progress, the settings confirmation and
// the page itself, which `pages` builds. Built once per store and stage; refreshed in place
// while shown.
class SectionView final : public QWidget {
    Q_OBJECT
public:
    SectionView(WorkspaceSection section, StagePageContext context, const StagePageSlots &pages,
        QWidget *parent = nullptr);

    WorkspaceSection section() const { return m_section; }
    QWidget *page() const { return m_page; }
    // Brings the frame up to date now (it also does so on its own, once per event-loop turn).
    void refresh();
    // Puts the keyboard focus on the page's first control, so Return presses the page's
    // primary action; the prerequisite button or the page itself when it has none.
    void focusPage();
    // The window has gone from this stage to another of the same project: tells the page and
    // each refreshing part of it (RefreshingPage::pageLeft).
    void pageLeft();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateInset();

    WorkspaceSection m_section;
    StagePageContext m_context;
    RefreshScheduler *m_scheduler;
    QScrollArea *m_scroll;
    QWidget *m_column;
    QVBoxLayout *m_columnLayout;
    SectionHero *m_hero;
    NoticeView *m_notice;
    QWidget *m_prerequisiteBlock;
    QLabel *m_prerequisiteMessage;
    QPushButton *m_prerequisiteButton;
    QLabel *m_configureLine;
    ParvelDisclosure *m_completedGroup;
    OperationProgressView *m_completedProgress;
    OperationProgressView *m_progress;
    QWidget *m_settingsApplied;
    QWidget *m_pageHolder;
    QWidget *m_page;
    std::optional<WorkspaceNotice> m_announcedNotice;
};

} // namespace parvel
