#pragma once

#include "views/workspace/pages/RefreshingPage.h"

#include "model/WorkspaceNotice.h"

#include <QMetaObject>

#include <cstddef>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace parvel {

class AdaptiveBox;
class NoticeView;
class ProjectSessionRegistry;
class WorkspaceStore;

// What stands in the window while no project is open: the latest warning or error of the
// active workspace (a refused open or creation), what the application is for, the ways to
// start or open a project, three outcomes to aim for and the release links.
class ProjectWelcomeView final : public RefreshingPage {
    Q_OBJECT
public:
    explicit ProjectWelcomeView(ProjectSessionRegistry &registry, QWidget *parent = nullptr);

    QPushButton *recentProjectsButton() const { return m_recent; }
    NoticeView *noticeBanner() const { return m_notice; }
    bool showsCardsInRow() const;

protected:
    void refresh() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class GoalCardView;
    void followActiveWorkspace();

    ProjectSessionRegistry &m_registry;
    QScrollArea *m_scroll;
    QWidget *m_content;
    NoticeView *m_notice;
    // The store whose notices the banner follows, its connection, and its notice and the
    // length of its activity log when it became the active one: only a notice posted since
    // then is shown, so a warning from before a project was open does not come back when it
    // closes. The store the page starts with shows what it already holds.
    std::weak_ptr<WorkspaceStore> m_store;
    QMetaObject::Connection m_storeConnection;
    std::optional<WorkspaceNotice> m_noticeBefore;
    std::size_t m_activityBefore = 0;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_recent;
    AdaptiveBox *m_cards;
};

} // namespace parvel
