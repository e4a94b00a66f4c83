#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QHBoxLayout;
class QMenu;
class QScrollArea;
class QToolButton;
class QPushButton;

namespace parvel {

class ElidedLabel;
class ProjectSessionButton;
class ProjectSessionRegistry;
class RefreshScheduler;
class WorkspaceStore;

// The top bar of the main window, 96 px high across its whole width: the identity header at
// the left, then the project tabs with the window buttons and the project-actions menu, and
// below them the shown project's base model with the model button (or a hint when no project
// is shown). It keeps no state but the evidence-rail flag it is handed; every action goes to
// the registry, the flag or the chooseModel action. Built once; refreshed in place, once per
// event-loop turn, when the registry or a session's store changes.
class ParvelContextBar : public QWidget {
    Q_OBJECT
public:
    ParvelContextBar(ProjectSessionRegistry *registry, std::function<void()> chooseModel,
                     QWidget *parent = nullptr);
    ~ParvelContextBar() override;

    // The evidence rail's visibility, owned by the window: the window sets it, the bar's
    // "toolbar-toggle-evidence" button inverts it and tells the window.
    bool evidenceRailVisible() const { return m_evidenceRailVisible; }
    void setEvidenceRailVisible(bool visible);

    // Runs a pending refresh now (tests and pictures).
    void flush();

Q_SIGNALS:
    void evidenceRailVisibleChanged(bool visible);

private:
    void scheduleRefresh();
    void refresh();
    void watchStores();
    void buildIdentityHeader(QHBoxLayout *row);
    QWidget *buildTabRow();
    void rebuildProjectActionsMenu();

    ProjectSessionRegistry *m_registry;
    std::function<void()> m_chooseModel;
    bool m_evidenceRailVisible = true;
    RefreshScheduler *m_scheduler = nullptr;
    std::vector<std::weak_ptr<WorkspaceStore>> m_watched;
    std::vector<QMetaObject::Connection> m_storeConnections;

    QLabel *m_noProject = nullptr;
    QScrollArea *m_tabScroller = nullptr;
    QWidget *m_tabStrip = nullptr;
    std::vector<ProjectSessionButton *> m_tabs;
    QLabel *m_workingIcon = nullptr;
    QLabel *m_working = nullptr;
    QWidget *m_workingGroup = nullptr;
    QToolButton *m_newProject = nullptr;
    QToolButton *m_openProject = nullptr;
    QToolButton *m_toggleEvidence = nullptr;
    QToolButton *m_projectActions = nullptr;
    QMenu *m_projectActionsMenu = nullptr;
    QWidget *m_hintRow = nullptr;
    QWidget *m_modelRow = nullptr;
    ElidedLabel *m_modelName = nullptr;
    QPushButton *m_modelButton = nullptr;
};

} // namespace parvel
