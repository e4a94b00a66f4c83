/*
 * Declares the page's state: a shared store and the widgets that refresh() updates from it.
 */
#pragma once

#include "views/workspace/pages/DataHealthPresentation.h"
#include "views/workspace/WidgetRepeater.h"
#include "views/workspace/pages/RefreshingPage.h"

#include <memory>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace parvel {

class DatasetOnboardingView;
class EvidenceCard;
class EvidenceEmptyView;
class EvidenceStat;
class PathActionsView;
class PathSummary;
class WorkspaceStore;

namespace PageWidgets {
class LabelledValue;
}

// The Data Health stage: choose the dataset folder, inspect it and read its health evidence.
class DataHealthView final : public RefreshingPage {
    Q_OBJECT
public:
    explicit DataHealthView(std::shared_ptr<WorkspaceStore> store, QWidget *parent = nullptr);

    QPushButton *inspectButton() const { return m_inspect; }

protected:
    void refresh() override;

private:
    // Shared with the onboarding view and the evidence path row, which are given the same pointer.
    std::shared_ptr<WorkspaceStore> m_store;
    // The widget pointers have no initializers, so the constructor must set each of them before
    // refresh() can run. The Qt parents own the widgets.
    PathSummary *m_folder;
    QPushButton *m_choose;
    QPushButton *m_inspect;
    DatasetOnboardingView *m_onboarding;
    EvidenceCard *m_health;
    EvidenceStat *m_records;
    EvidenceStat *m_duplicates;
    EvidenceStat *m_overlap;
    // The template argument is the list the rows are made from; its lines can be compared by label
    // and value.
    WidgetRepeater<std::vector<DatasetSplitLine>> m_splits;
    PageWidgets::LabelledValue *m_revision;
    PathActionsView *m_evidencePath;
    EvidenceEmptyView *m_empty;
};

} // namespace parvel
