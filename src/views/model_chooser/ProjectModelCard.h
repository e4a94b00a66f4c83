#pragma once

#include "views/model_chooser/ProjectModelCardContent.h"

#include <QFrame>
#include <functional>
#include <memory>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace parvel {

class RefreshScheduler;

class WorkspaceStore;

// The Project page's first element: which base model the project uses, or an invitation to
// choose one, with the button that opens the model chooser. Holds no state of its own.
class ProjectModelCard final : public QFrame {
    Q_OBJECT

public:
    ProjectModelCard(std::shared_ptr<WorkspaceStore> store, std::function<void()> chooseModel,
        QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    std::shared_ptr<WorkspaceStore> m_store;
    std::function<void()> m_chooseModel;
    RefreshScheduler *m_refresh;
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_buttons;
    QPushButton *m_primary;
    bool m_primaryProminent = false;
    QPushButton *m_prepareData;
    QLabel *m_status;
};

} // namespace parvel
