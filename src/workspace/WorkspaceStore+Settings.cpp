/*
 * Hands the settings editor a draft of the current values and writes an edited draft back. The
 * editor returns the draft it opened with as well, and a fresh draft is compared with it to detect
 * changes made meanwhile. The checks come before the single write, so a refusal leaves the state
 * untouched.
 */
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

WorkspaceSettingsDraft WorkspaceStore::settingsDraft() const
{
    return WorkspaceSettingsDraft::from(m_state, selectedIdentity(), inputTokenLimit());
}

std::optional<QString> WorkspaceStore::applySettings(const WorkspaceSettingsDraft &draft,
    const WorkspaceSettingsDraft &original, SettingsScope scope)
{
    if (!m_execution.isIdle())
        return u"Wait for this project's operation to finish, then apply."_s;
    const QString changedMeanwhile = u"This project's settings changed while the editor was "
                                     u"open. Cancel and reopen it to review the latest values."_s;
    if (!m_state.projectPath)
        return changedMeanwhile;
    // Anything the editor showed that moved since it opened, including a budget in force that
    // followed a new declared context.
    if (!(settingsDraft() == original))
        return changedMeanwhile;
    if (draft.projectPath != original.projectPath || draft.model != original.model)
        return u"These settings belong to a different project or model."_s;
    if (std::optional<QString> issue = draft.validationIssue(scope, modelContextLimit()))
        return issue;

    // Edits a copy, and only the fields of the given scope; what the draft holds for the other
    // scope is dropped.
    PersistedWorkspace next = m_state;
    switch (scope) {
    case SettingsScope::training:
        next.configurationMode = draft.mode;
        next.learningRate = draft.learningRate;
        next.iterations = draft.iterations;
        next.trainingSequenceLength = draft.trainingTokens;
        break;
    case SettingsScope::evaluation:
        next.generationTokenLimit = draft.responseTokens;
        next.inputTokenLimit
            = draft.limitsInput ? std::optional<qint64>(draft.inputTokens) : std::nullopt;
        // Set with or without a limit, so a chosen absence of one is recorded too.
        next.inputBudgetConfigured = true;
        break;
    }
    // One write: the observer clears what the change made stale and saves.
    setState(std::move(next));
    // If the write above could not be saved, recordNotice() shows the save warning instead of
    // this.
    recordNotice(
        WorkspaceNoticeKind::success, u"Settings applied"_s, draft.impact(original, scope));
    return std::nullopt;
}

} // namespace parvel
