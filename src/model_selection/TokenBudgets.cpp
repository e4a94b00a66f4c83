/*
 * Derives the token budgets from the saved state and reports the first rule they break as a
 * message for the user. The context is optional throughout: without one, the checks against it are
 * skipped and only the derived input limit falls back to an assumed size.
 */
#include "model_selection/TokenBudgets.h"

using namespace Qt::StringLiterals;

namespace parvel::TokenBudgets {

std::optional<qint64> modelContextLimit(
    const PersistedWorkspace &state, const ModelIdentity &selectedIdentity)
{
    // Details saved for another model are ignored, so the context of a previous selection is not
    // applied to the new one.
    if (!selectedIdentity.isValid() || !state.selectedModelDetails
        || !(state.selectedModelDetails->identity == selectedIdentity))
        return std::nullopt;
    const std::optional<qint64> context = state.selectedModelDetails->contextLimit();
    if (!context || *context <= 1)
        return std::nullopt;
    return context;
}

qint64 inputTokenLimit(const PersistedWorkspace &state, std::optional<qint64> contextLimit)
{
    // A saved limit is returned as it stands, even below 1 or above the context;
    // predictionBudgetIssue() reports those cases.
    if (state.inputTokenLimit)
        return *state.inputTokenLimit;
    const qint64 context = contextLimit.value_or(assumedContext);
    const qint64 response = state.effectiveGenerationTokenLimit();
    // With no context declared and a response budget of 256, 1024 - 256 = 768 tokens remain for
    // input. A response budget of 1024 or more would leave nothing, so the result falls to 1.
    if (response > 0 && context > response)
        return context - response;
    return 1;
}

std::optional<QString> trainingBudgetIssue(
    const PersistedWorkspace &state, std::optional<qint64> contextLimit)
{
    const qint64 sequence = state.effectiveTrainingSequenceLength();
    if (sequence < 2)
        return u"Training examples need a budget of at least 2 tokens."_s;
    if (contextLimit && *contextLimit < sequence)
        return u"The training budget exceeds this model's declared context of "_s
            % QString::number(*contextLimit) % u" tokens."_s;
    return std::nullopt;
}

std::optional<QString> predictionBudgetIssue(
    const PersistedWorkspace &state, std::optional<qint64> contextLimit)
{
    const qint64 response = state.effectiveGenerationTokenLimit();
    if (response < 1)
        return u"Choose a positive response token budget."_s;
    if (state.inputTokenLimit && *state.inputTokenLimit < 1)
        return u"Choose a positive input token budget."_s;
    if (!contextLimit)
        return std::nullopt;
    // Equality is refused too, because the response would then fill the whole context. An input
    // limit equal to the context passes the next check.
    if (response >= *contextLimit)
        return u"The response budget must leave room for input within the model's "_s
            % QString::number(*contextLimit) % u"-token context."_s;
    if (state.inputTokenLimit && *state.inputTokenLimit > *contextLimit)
        return u"The input budget exceeds the model's "_s % QString::number(*contextLimit)
            % u"-token context."_s;
    return std::nullopt;
}

} // namespace parvel::TokenBudgets
