#pragma once

#include "model/WorkspaceEnums.h"
#include "views/workspace/StagePageSlots.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QDialog;
class QHBoxLayout;
class QStackedWidget;
class QVBoxLayout;

namespace parvel {

class ParvelSidebar;
class ProjectSessionRegistry;
class RefreshScheduler;
class SectionView;
class WorkspaceStore;

// A request to open the model chooser: a fresh id for every request, so a second request for
// the same workspace opens a fresh chooser.
struct ModelSelectionPresentation {
    QUuid id;
    std::shared_ptr<WorkspaceStore> store;
};

// The main window's content once the legal terms are accepted: the window chrome on top (the
// application places its context bar here), the journey sidebar, the welcome page or the stage
// page of the active workspace, and the evidence rail (also the application's). It presents the
// new-project, recent-projects, training-history and model-chooser sheets, bound both ways to
// their requests. Everything it shows comes from the registry and the stores; the pages and
// sheets it does not build itself come from `pages`.
class WorkspaceView final : public QWidget {
    Q_OBJECT
public:
    WorkspaceView(ProjectSessionRegistry &registry, bool reconcilesRunState, StagePageSlots pages,
        QWidget *parent = nullptr);
    ~WorkspaceView() override;

    // The application's chrome: the context bar above everything, the evidence rail at the
    // trailing edge (shown only while a project is open and the rail is wanted).
    void setContextBar(QWidget *contextBar);
    void setEvidenceRail(QWidget *evidenceRail);

    bool evidenceRailVisible() const { return m_evidenceRailVisible; }
    void setEvidenceRailVisible(bool visible);

    // Opens the model chooser for the active workspace when it may open; otherwise nothing.
    void chooseModel();
    const std::optional<ModelSelectionPresentation> &modelSelectionTarget() const
    {
        return m_modelSelectionTarget;
    }

    // The active workspace and the section its page shows (Documents shows Project).
    std::shared_ptr<WorkspaceStore> activeWorkspace() const;
    static WorkspaceSection visibleSection(WorkspaceSection selected);
    // The frame shown now; nothing on the welcome page.
    SectionView *currentSection() const;
    QWidget *welcomePage() const { return m_welcome; }
    ParvelSidebar *sidebar() const { return m_sidebar; }
    // Brings everything up to date now (it does so by itself once per event-loop turn).
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct StageArea {
        std::weak_ptr<WorkspaceStore> store;
        QStackedWidget *stack = nullptr;
        std::map<WorkspaceSection, SectionView *> sections;
    };

    StageArea &areaFor(const std::shared_ptr<WorkspaceStore> &store);
    SectionView *sectionFor(StageArea &area, WorkspaceSection section);
    void pruneClosedAreas();
    void syncSheets();
    void openSheet(QPointer<QDialog> &slot, QDialog *sheet, std::function<void()> withdraw);

    ProjectSessionRegistry &m_registry;
    StagePageSlots m_pages;
    bool m_reconcilesRunState;
    bool m_reconcileStarted = false;
    bool m_evidenceRailVisible = true;
    std::optional<ModelSelectionPresentation> m_modelSelectionTarget;
    RefreshScheduler *m_scheduler;
    QVBoxLayout *m_column;
    QHBoxLayout *m_row;
    ParvelSidebar *m_sidebar;
    QStackedWidget *m_content;
    QWidget *m_welcome;
    QWidget *m_contextBar = nullptr;
    QWidget *m_evidenceRail = nullptr;
    std::map<const WorkspaceStore *, StageArea> m_areas;
    std::shared_ptr<WorkspaceStore> m_watchedStore;
    QMetaObject::Connection m_storeConnection;
    QPointer<QDialog> m_newProjectSheet;
    QPointer<QDialog> m_recentProjectsSheet;
    QPointer<QDialog> m_runHistorySheet;
    QPointer<QDialog> m_modelChooser;
};

} // namespace parvel
