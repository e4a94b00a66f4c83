#pragma once

#include "views/workspace/pages/RefreshingPage.h"
#include "workspace/ComparisonExample.h"

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace parvel {

class AdaptiveBox;
class ParvelDisclosure;

namespace PageWidgets {
class FocusReturn;
class VerbatimText;
}
class WorkspaceStore;

// The example-by-example review of baseline and candidate answers. The answers are read
// by the engine through the store and live there only until hidden; the store itself forgets
// them when the user goes to another stage or project, or the comparison changes.
class ComparisonExamplesView final : public RefreshingPage {
    Q_OBJECT
public:
    explicit ComparisonExamplesView(std::shared_ptr<WorkspaceStore> store, QWidget *parent = nullptr);

    QPushButton *reviewButton() const { return m_review; }
    QPushButton *loadingHideButton() const { return m_loadingHide; }
    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }
    QPushButton *pageHideButton() const { return m_pageHide; }

protected:
    void refresh() override;

private:
    class AnswerPane;
    void request(qint64 offset);
    void showPage(const ComparisonExample &page);

    std::shared_ptr<WorkspaceStore> m_store;
    QWidget *m_start;
    QPushButton *m_review;
    PageWidgets::FocusReturn *m_reviewFocus = nullptr;
    QWidget *m_spinner;
    QPushButton *m_loadingHide;
    QLabel *m_explanation;
    QWidget *m_page;
    QLabel *m_header;
    QPushButton *m_previous;
    QPushButton *m_next;
    QPushButton *m_pageHide;
    PageWidgets::VerbatimText *m_reference;
    AnswerPane *m_expected;
    AdaptiveBox *m_panes;
    AnswerPane *m_baseline;
    AnswerPane *m_candidate;
    ParvelDisclosure *m_originals;
    AnswerPane *m_baselineRaw;
    AnswerPane *m_candidateRaw;
    QLabel *m_error;
    std::optional<ComparisonExample> m_shown;
    qint64 m_offset = 0;
};

} // namespace parvel
