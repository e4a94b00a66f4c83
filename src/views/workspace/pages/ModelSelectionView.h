#pragma once

#include "views/workspace/pages/RefreshingPage.h"

#include <QPointer>
#include <memory>

class QLabel;
class QPushButton;

namespace parvel {

class WorkspaceStore;

namespace PageWidgets {
class LabelledValue;
}

// The training-recipe summary, not the model chooser (that is OpenModelSelectionView): the
// Configure stage's read-only summary of the recipe the next training run uses. The frame
// places it in the "Training recipe" card and disables the card unless the store can configure.
class ModelSelectionView final : public RefreshingPage {
    Q_OBJECT
public:
    explicit ModelSelectionView(std::shared_ptr<WorkspaceStore> store, QWidget *parent = nullptr);

    QPushButton *editButton() const { return m_edit; }

protected:
    void refresh() override;

private:
    std::shared_ptr<WorkspaceStore> m_store;
    PageWidgets::LabelledValue *m_model;
    QLabel *m_memory;
    PageWidgets::LabelledValue *m_sequence;
    QLabel *m_budgetIssue;
    PageWidgets::LabelledValue *m_iterations;
    PageWidgets::LabelledValue *m_learningRate;
    QPushButton *m_edit;
    QPointer<QWidget> m_editor;
};

} // namespace parvel
