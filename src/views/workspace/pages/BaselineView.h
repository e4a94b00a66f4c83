#pragma once

#include "views/workspace/pages/RefreshingPage.h"

#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace parvel {

class EvaluationEvidenceCard;
class EvidenceEmptyView;
class ParvelCard;
class PathActionsView;
class PathSummary;
class WorkspaceStore;

namespace PageWidgets {
class LabelledValue;
class SymbolLabel;
}

// The Baseline stage: the pinned model, the evaluation budgets shared with the candidate
// evaluation, the run of the baseline and its frozen evidence.
class BaselineView final : public RefreshingPage {
    Q_OBJECT
public:
    BaselineView(std::shared_ptr<WorkspaceStore> store, std::function<void()> chooseModel,
        QWidget *parent = nullptr);

    QPushButton *runButton() const { return m_run; }
    QPushButton *editButton() const { return m_edit; }

protected:
    void refresh() override;

private:
    std::shared_ptr<WorkspaceStore> m_store;
    ParvelCard *m_modelCard;
    PathSummary *m_modelFolder;
    PageWidgets::LabelledValue *m_responseBudget;
    PageWidgets::LabelledValue *m_inputBudget;
    QPushButton *m_edit;
    QLabel *m_contextNote;
    QLabel *m_budgetIssue;
    PathActionsView *m_predictions;
    QPushButton *m_run;
    PageWidgets::SymbolLabel *m_frozen;
    EvaluationEvidenceCard *m_evidence;
    EvidenceEmptyView *m_empty;
    // Open while the evaluation settings are edited.
    QPointer<QWidget> m_editor;
};

} // namespace parvel
