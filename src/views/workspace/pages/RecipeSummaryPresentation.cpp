/*
 * Turns the store's settings and selected model into ready display strings, so that the widget
 * showing the recipe formats nothing itself.
 */
#include "views/workspace/pages/RecipeSummaryPresentation.h"

#include "views/workspace/pages/PageFormats.h"
#include "workspace/WorkspaceStore.h"

namespace parvel {

RecipeSummaryPresentation RecipeSummaryPresentation::of(const WorkspaceStore &store)
{
    const PersistedWorkspace &state = store.state();
    const SupportedModel model = store.selectedModel();
    // A snapshot that does not follow the store: after a change it has to be built again with
    // of().
    return RecipeSummaryPresentation {
        .modelTitle = model.title,
        .modelMemory = model.memory,
        .sequenceBudget = PageFormats::tokenCount(state.effectiveTrainingSequenceLength()),
        .budgetIssue = store.trainingBudgetIssue(),
        .iterations = PageFormats::wholeNumber(state.iterations),
        .learningRate = PageFormats::learningRate(state.learningRate),
    };
}

} // namespace parvel
