/*
 * Copies the settings in force out of the saved state, checks the edited copy one scope at a time,
 * and words which results applying it would invalidate. Validation looks at a single draft and
 * stops at the first broken rule, while the impact text only compares two drafts and does not ask
 * whether either is valid. The saved state is read and not changed here.
 */
#include "model_selection/WorkspaceSettingsDraft.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

const QString noChange = u"No result readiness will change."_s;

bool learningRateInRange(double rate)
{
    // NaN fails both comparisons; infinity fails the upper bound.
    return rate > 0 && rate <= 0.01;
}

QString grouped(qint64 value)
{
    // Groups digits by the default locale, so 32768 reads "32,768" in an English one.
    return QLocale().toString(value);
}

} // namespace

WorkspaceSettingsDraft WorkspaceSettingsDraft::from(
    const PersistedWorkspace &state, ModelIdentity selected, qint64 inputTokens)
{
    // An invalid identity becomes nothing, so two drafts made without a usable selection agree on
    // this field.
    std::optional<ModelIdentity> model;
    if (selected.isValid())
        model = std::move(selected);
    // The token fields hold effective values, so a number alone cannot tell a saved input limit
    // from a derived one. `limitsInput` keeps that difference.
    return WorkspaceSettingsDraft {
        .projectPath = state.projectPath,
        .model = std::move(model),
        .mode = state.configurationMode,
        .learningRate = state.learningRate,
        .iterations = state.iterations,
        .trainingTokens = state.effectiveTrainingSequenceLength(),
        .responseTokens = state.effectiveGenerationTokenLimit(),
        .inputTokens = inputTokens,
        .limitsInput = state.inputTokenLimit.has_value(),
    };
}

std::optional<QString> WorkspaceSettingsDraft::validationIssue(
    SettingsScope scope, std::optional<qint64> context) const
{
    switch (scope) {
    case SettingsScope::training:
        // The rate test is negated as a whole, which makes a NaN rate fail it. Both 10 and 2000
        // iterations are allowed.
        if (!learningRateInRange(learningRate) || iterations < 10 || iterations > 2000)
            return u"Use a positive learning rate no greater than 0.01 and 10–2,000 iterations."_s;
        if (trainingTokens < 2)
            return u"Training examples need at least 2 tokens."_s;
        // A budget equal to the context passes, and an undeclared context skips the check.
        if (context && trainingTokens > *context)
            return u"The training budget exceeds the model's declared "_s % grouped(*context)
                % u"-token context."_s;
        return std::nullopt;
    case SettingsScope::evaluation:
        if (responseTokens < 1)
            return u"Choose a positive response token budget."_s;
        if (limitsInput && inputTokens < 1)
            return u"Choose a positive input token budget."_s;
        if (!context)
            return std::nullopt;
        // Equality is refused here: a 4096-token response in a 4096-token context leaves no input.
        // The input limit below may equal the context.
        if (responseTokens >= *context)
            return u"Leave room for input within the model's "_s % grouped(*context)
                % u"-token context."_s;
        if (limitsInput && inputTokens > *context)
            return u"The input budget exceeds the model's declared context."_s;
        return std::nullopt;
    }
    return std::nullopt;
}

QString WorkspaceSettingsDraft::impact(
    const WorkspaceSettingsDraft &original, SettingsScope scope) const
{
    switch (scope) {
    case SettingsScope::training:
        // `!=` so that a NaN on either side counts as a change.
        if (trainingTokens != original.trainingTokens || learningRate != original.learningRate
            || iterations != original.iterations)
            return u"Applying will clear current trained evaluation, comparison and export "
                   u"readiness. Run a new training experiment to use this recipe. The "
                   u"baseline, historical runs and files are kept."_s;
        return noChange;
    case SettingsScope::evaluation: {
        const QString clearsAll
            = u"Applying will clear current baseline, trained evaluation, comparison and "
              u"export readiness. Run a new baseline and evaluate the trained model again. "
              u"Historical runs and files are kept."_s;
        if (responseTokens != original.responseTokens || limitsInput != original.limitsInput)
            return clearsAll;
        // Both drafts have the limit off at this point, as a difference returned above.
        // `inputTokens` is then a derived number, and a change in it is no edit by the user.
        if (!limitsInput)
            return noChange;
        if (inputTokens != original.inputTokens)
            return clearsAll;
        return noChange;
    }
    }
    return noChange;
}

} // namespace parvel
