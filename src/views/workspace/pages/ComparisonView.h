#pragma once

#include "views/workspace/pages/RefreshingPage.h"

#include <memory>

class QLabel;
class QPushButton;

namespace parvel {

class ComparisonExamplesView;
class ComparisonMetricsView;
class DecisionSummaryView;
class WorkspaceStore;
struct ComparisonInputRow;

namespace PageWidgets {
class LabelledValue;
}

// The Compare stage: the two evaluations a comparison needs, or once compared the metrics and
// the decision; the comparison actions; and after a finished comparison the example review
// and the way on to Export.
class ComparisonView final : public RefreshingPage {
    Q_OBJECT
public:
    explicit ComparisonView(std::shared_ptr<WorkspaceStore> store, QWidget *parent = nullptr);

    QPushButton *compareButton() const { return m_compare; }
    ComparisonMetricsView *metrics() const { return m_metrics; }
    ComparisonExamplesView *examples() const { return m_examples; }

protected:
    void refresh() override;

private:
    struct InputRowCells {
        QLabel *status;
        QLabel *primary;
    };
    void showInputRow(const InputRowCells &cells, const ComparisonInputRow &row);

    std::shared_ptr<WorkspaceStore> m_store;
    QWidget *m_results;
    PageWidgets::LabelledValue *m_comparedModel;
    ComparisonMetricsView *m_metrics;
    DecisionSummaryView *m_decision;
    QWidget *m_inputs;
    InputRowCells m_baselineRow {};
    InputRowCells m_candidateRow {};
    QPushButton *m_chooseCandidate;
    QPushButton *m_compare;
    ComparisonExamplesView *m_examples;
    QPushButton *m_continue;
};

} // namespace parvel
