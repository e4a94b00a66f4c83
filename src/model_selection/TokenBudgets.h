#pragma once

#include "model/ModelIdentity.h"
#include "model/PersistedWorkspace.h"

#include <QString>
#include <optional>

namespace parvel {

// The evaluation and training token budgets of a workspace, checked against the context
// that the selected model declares. Plain functions of the saved state.
namespace TokenBudgets {

// Assumed when the model declares no context.
inline constexpr qint64 assumedContext = 1024;

// The declared context of the saved model details when they describe `selectedIdentity`
// (which must be valid) and the context is above 1.
std::optional<qint64> modelContextLimit(
    const PersistedWorkspace &state, const ModelIdentity &selectedIdentity);
// The saved input budget, else what the context leaves after the response budget (at least 1).
qint64 inputTokenLimit(const PersistedWorkspace &state, std::optional<qint64> contextLimit);
std::optional<QString> trainingBudgetIssue(
    const PersistedWorkspace &state, std::optional<qint64> contextLimit);
std::optional<QString> predictionBudgetIssue(
    const PersistedWorkspace &state, std::optional<qint64> contextLimit);

} // namespace TokenBudgets

} // namespace parvel
