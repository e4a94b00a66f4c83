#pragma once

#include "views/workspace/pages/DatasetOnboardingPresentation.h"
#include "views/workspace/WidgetRepeater.h"
#include "views/workspace/pages/RefreshingPage.h"

#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace parvel {

class WorkspaceStore;

// The dataset folder guidance, the format help and the quick record preview of the Data
// Health page. The previewed records live in the store until hidden or the stage is left.
class DatasetOnboardingView final : public RefreshingPage {
    Q_OBJECT
public:
    explicit DatasetOnboardingView(std::shared_ptr<WorkspaceStore> store, QWidget *parent = nullptr);

    QPushButton *previewButton() const { return m_preview; }
    QPushButton *hideButton() const { return m_hide; }
    QPushButton *formatHelpButton() const { return m_formatHelp; }
    // Leaving the stage forgets the preview.
    void pageLeft() override;

protected:
    void refresh() override;

private:
    void showFormatHelp();
    // The preview's groups and its warnings, as the rows below them were made from.
    using ShownPreview = std::pair<std::vector<DatasetPreviewGroup>, std::vector<QString>>;

    std::shared_ptr<WorkspaceStore> m_store;
    QWidget *m_guidance;
    QPushButton *m_formatHelp;
    QWidget *m_previewArea;
    QPushButton *m_preview;
    QWidget *m_spinner;
    QPushButton *m_hide;
    QWidget *m_shown;
    WidgetRepeater<ShownPreview> m_previewRecords;
    QLabel *m_error;
};

} // namespace parvel
