#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace parvel {

class WorkspaceStore;

// What the Project page's base-model card reads of its store.
struct ProjectModelCardInputs {
    QString selectedTitle;
    // The selected model's identity is valid and its folder is recorded.
    bool preparedModel = false;
    bool idle = true;
    bool modelOperationRunning = false;
    bool hasCandidate = false;
    bool canPresentModelChooser = false;

    static ProjectModelCardInputs of(const WorkspaceStore &store);
};

enum class ProjectModelCardAction { chooseModel, prepareData };

struct ProjectModelCardButton {
    QString title;
    bool prominent = false;
    // Empty when the button carries none.
    QString accessibilityIdentifier;
    ProjectModelCardAction action = ProjectModelCardAction::chooseModel;

    friend bool operator==(const ProjectModelCardButton &, const ProjectModelCardButton &)
        = default;
};

struct ProjectModelCardContent {
    QString title;
    QString subtitle;
    std::vector<ProjectModelCardButton> buttons;
    bool buttonsEnabled = false;
    std::optional<QString> statusLine;

    friend bool operator==(const ProjectModelCardContent &, const ProjectModelCardContent &)
        = default;
};

ProjectModelCardContent projectModelCardContent(const ProjectModelCardInputs &inputs);

} // namespace parvel
