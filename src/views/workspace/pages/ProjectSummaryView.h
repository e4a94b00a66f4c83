#pragma once

#include "views/workspace/pages/RefreshingPage.h"

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace parvel {

class AdaptiveBox;
class KeyValue;
class ParvelCard;
class PathSummary;
class ProjectSessionRegistry;
class WorkspaceStore;

// The Project stage: the base-model card, the next step of the journey, the answers found
// so far, the training history and the project's details.
class ProjectSummaryView final : public RefreshingPage {
    Q_OBJECT
public:
    ProjectSummaryView(std::shared_ptr<WorkspaceStore> store, ProjectSessionRegistry *registry,
        std::function<void()> chooseModel, QWidget *parent = nullptr);

    QPushButton *nextStepButton() const { return m_continue; }

protected:
    void refresh() override;

private:
    class AnswerCardView;

    std::shared_ptr<WorkspaceStore> m_store;
    ProjectSessionRegistry *m_registry;
    QWidget *m_strip;
    QLabel *m_stripTitle;
    QLabel *m_stripSubtitle;
    QPushButton *m_continue;
    ParvelCard *m_completion;
    QWidget *m_results;
    AdaptiveBox *m_answers;
    std::array<AnswerCardView *, 3> m_answerCards {};
    PathSummary *m_projectPath;
    KeyValue *m_model;
};

} // namespace parvel
