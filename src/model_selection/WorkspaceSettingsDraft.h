#pragma once

#include "model/ModelIdentity.h"
#include "model/PersistedWorkspace.h"
#include "model/WorkspaceEnums.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace parvel {

// Which half of the settings one editor works on.
enum class SettingsScope { training, evaluation };

// An editable copy of a project's training recipe and evaluation budgets. The editor changes
// the copy; the store applies it only after checking that the project did not move on.
struct WorkspaceSettingsDraft {
    // Taken once, to tell which project and model the draft belongs to.
    std::optional<QString> projectPath;
    std::optional<ModelIdentity> model;
    // Editable.
    ConfigurationMode mode = ConfigurationMode::guided;
    double learningRate = 0;
    qint64 iterations = 0;
    qint64 trainingTokens = 0;
    qint64 responseTokens = 0;
    // Meaningful only while `limitsInput`.
    qint64 inputTokens = 0;
    // False: the input may use whatever the context leaves after the response budget.
    bool limitsInput = false;

    // The budgets in force, not only the saved ones, so two drafts of an unchanged project are
    // equal: `inputTokens` is the input limit in force. `selected` counts only when valid.
    static WorkspaceSettingsDraft from(
        const PersistedWorkspace &state, ModelIdentity selected, qint64 inputTokens);

    // Why the draft cannot be applied for `scope` against the declared context; nothing when
    // it can. Only the fields of the scope are looked at.
    std::optional<QString> validationIssue(SettingsScope scope, std::optional<qint64> context) const;
    // Which recorded results applying this draft, edited from `original`, would make stale.
    QString impact(const WorkspaceSettingsDraft &original, SettingsScope scope) const;

    // A NaN learning rate equals nothing, itself included.
    friend bool operator==(const WorkspaceSettingsDraft &, const WorkspaceSettingsDraft &)
        = default;
};

} // namespace parvel
