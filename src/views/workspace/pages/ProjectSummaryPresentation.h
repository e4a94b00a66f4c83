#pragma once

#include "model/WorkspaceEnums.h"
#include "workspace/WorkflowReadiness.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace parvel {

class WorkspaceStore;

// The texts of the next-step strip for one stage.
struct NextStepTexts {
    QString title;
    QString subtitle;
    // Completes the button's "Continue to …".
    QString shortName;

    friend bool operator==(const NextStepTexts &, const NextStepTexts &) = default;
};

// One answered question of the results row.
struct ProjectAnswerCard {
    QString question;
    QString answer;
    QString symbol;

    friend bool operator==(const ProjectAnswerCard &, const ProjectAnswerCard &) = default;
};

using StageStatusLookup = std::function<WorkflowStageStatus(WorkspaceSection)>;

// The first stage after Project whose evidence is missing; nothing once the journey is done.
// The recipe stage records no evidence of its own, so it counts as done once training is
// complete; otherwise the walk could never get past it.
std::optional<WorkspaceSection> nextSection(const StageStatusLookup &status);
// The strip's texts; nothing for Project and Documents, which the walk never names.
std::optional<NextStepTexts> nextStepTexts(WorkspaceSection section);
// Data Health, Compare and Export answers, each present only once its stage is complete.
std::array<std::optional<ProjectAnswerCard>, 3> answerCards(const StageStatusLookup &status);

struct ProjectSummaryPresentation {
    enum class NextStep { strip, none, completionCard };

    NextStep nextStep = NextStep::none;
    // Nothing once every stage is done.
    std::optional<WorkspaceSection> nextSection;
    std::optional<NextStepTexts> strip;
    // The results row stands only once a dataset revision is recorded.
    bool showsResults = false;
    std::array<std::optional<ProjectAnswerCard>, 3> answerCards;
    std::optional<QString> projectPath;
    QString modelTitle;

    static ProjectSummaryPresentation of(const WorkspaceStore &store);
};

} // namespace parvel
