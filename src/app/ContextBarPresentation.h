#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace parvel {

class ProjectSessionRegistry;
class WorkspaceStore;

// What the model row reads of the shown store.
struct ModelContextInputs {
    bool modelOperationRunning = false; // model selection, download or compatibility test
    bool candidatePresent = false;
    bool modelResolved = false; // a valid identity and a recorded model folder
    bool canPresentModelChooser = false;
    QString modelTitle;

    static ModelContextInputs of(const WorkspaceStore &store);
};

struct ModelContextPresentation {
    QString name; // the model's title when resolved, else "Setup needed"
    QString nameToolTip;
    QString buttonTitle;
    QString buttonToolTip;
    QString buttonAccessibleName;
    bool buttonEnabled = false;

    friend bool operator==(const ModelContextPresentation &, const ModelContextPresentation &) = default;
};
ModelContextPresentation modelContext(const ModelContextInputs &inputs);

struct EvidenceTogglePresentation {
    QString title;
    QString toolTip;
    bool enabled = false;

    friend bool operator==(const EvidenceTogglePresentation &, const EvidenceTogglePresentation &) = default;
};
EvidenceTogglePresentation evidenceToggle(bool railVisible, bool projectShown);

// "<count> active" and its accessible label, or nothing with no working project.
struct WorkingProjectsPresentation {
    QString text;
    QString accessibleName;
    friend bool operator==(const WorkingProjectsPresentation &, const WorkingProjectsPresentation &) = default;
};
std::optional<WorkingProjectsPresentation> workingProjects(int count);

// One entry of the project-actions menu.
struct ProjectActionItem {
    enum class Kind { sectionHeader, session, separator, newProject, openProject, recentProjects, trainingHistory, closeCurrent };
    Kind kind;
    QString title;
    QString symbol;
    bool enabled = true;
    QString sessionID; // for `session`

    friend bool operator==(const ProjectActionItem &, const ProjectActionItem &) = default;
};

struct ProjectActionSession {
    QString id;
    QString name; // the folder name, verbatim
    bool working = false;
};
std::vector<ProjectActionItem> projectActionsMenu(const std::vector<ProjectActionSession> &sessions,
                                                  const std::optional<QString> &selectedSessionID,
                                                  bool selectedWorking);

// The folder name of a project URL: its last path component.
QString projectFolderName(const QUrl &projectURL);
// A text used as a menu or button label: "&" doubled so it shows as written.
QString menuText(const QString &text);

} // namespace parvel
