#pragma once

#include "views/workspace/pages/RefreshingPage.h"
#include "views/workspace/pages/TrainingPresentation.h"

#include <array>
#include <memory>

class QPushButton;

namespace parvel {

class ActivityView;
class ParvelCard;
class PathSummary;
class WorkspaceStore;

// The Train stage: the active run's state and folder, the run's controls and the engine
// activity log.
class TrainingView final : public RefreshingPage {
    Q_OBJECT
public:
    explicit TrainingView(std::shared_ptr<WorkspaceStore> store, QWidget *parent = nullptr);

    QPushButton *control(TrainingControl control) const { return m_controls[std::size_t(control)]; }

protected:
    void refresh() override;

private:
    std::shared_ptr<WorkspaceStore> m_store;
    ParvelCard *m_card;
    PathSummary *m_runPath;
    std::array<QPushButton *, 5> m_controls {};
    ActivityView *m_activity;
};

} // namespace parvel
