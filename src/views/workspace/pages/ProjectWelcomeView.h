#pragma once

#include "views/workspace/pages/RefreshingPage.h"

#include <array>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace parvel {

class ProjectSessionRegistry;

// What stands in the window while no project is open: what the application is for, the
// ways to start or open a project, three outcomes to aim for and the release links.
class ProjectWelcomeView final : public RefreshingPage {
    Q_OBJECT
public:
    explicit ProjectWelcomeView(ProjectSessionRegistry &registry, QWidget *parent = nullptr);

    QPushButton *recentProjectsButton() const { return m_recent; }
    bool showsCardsInRow() const;

protected:
    void refresh() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class GoalCardView;
    void arrangeCards(int width);

    ProjectSessionRegistry &m_registry;
    QScrollArea *m_scroll;
    QWidget *m_content;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_recent;
    QBoxLayout *m_cards;
    std::array<GoalCardView *, 3> m_cardViews {};
};

} // namespace parvel
