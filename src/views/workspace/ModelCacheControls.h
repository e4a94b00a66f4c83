#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace parvel {

class RefreshScheduler;
class WorkspaceStore;

// The lower half of the Baseline page's pinned-model card: the button that opens the model
// chooser (titled for starting, reviewing or watching), and when the pinned model was tested.
class ModelCacheControls final : public QWidget {
    Q_OBJECT
public:
    ModelCacheControls(std::shared_ptr<WorkspaceStore> store, std::function<void()> chooseModel,
        QWidget *parent = nullptr);
    void refresh();

private:
    std::shared_ptr<WorkspaceStore> m_store;
    std::function<void()> m_chooseModel;
    RefreshScheduler *m_scheduler;
    QPushButton *m_button;
    QLabel *m_checked;
};

} // namespace parvel
