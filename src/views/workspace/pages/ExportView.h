#pragma once

#include "views/workspace/WidgetRepeater.h"
#include "views/workspace/pages/RefreshingPage.h"

#include <memory>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace parvel {

class EvidenceCard;
class EvidenceEmptyView;
class PackageUsageView;
class PathActionsView;
class WorkspaceStore;

namespace PageWidgets {
class LabelledValue;
class SymbolLabel;
}

// The Export stage: the package button, what the package holds and where it lies, and the
// usage help once a package exists.
class ExportView final : public RefreshingPage {
    Q_OBJECT
public:
    explicit ExportView(std::shared_ptr<WorkspaceStore> store, QWidget *parent = nullptr);

    QPushButton *exportButton() const { return m_export; }

protected:
    void refresh() override;

private:
    std::shared_ptr<WorkspaceStore> m_store;
    QPushButton *m_export;
    PageWidgets::SymbolLabel *m_created;
    EvidenceCard *m_evidence;
    WidgetRepeater<std::vector<QString>> m_contents;
    PageWidgets::LabelledValue *m_baseModel;
    PageWidgets::LabelledValue *m_license;
    PageWidgets::LabelledValue *m_datasetRevision;
    PageWidgets::LabelledValue *m_modelRevision;
    PathActionsView *m_cardPath;
    PathActionsView *m_packagePath;
    EvidenceEmptyView *m_empty;
    PackageUsageView *m_usage;
};

} // namespace parvel
