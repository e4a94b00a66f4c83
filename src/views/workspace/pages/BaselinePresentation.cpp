/*
 * Turns a store's state into the plain values the Baseline page displays, so the page needs no
 * rules of its own about budgets or readiness. Each call takes a new snapshot and keeps no link to
 * the store.
 */
#include "views/workspace/pages/BaselinePresentation.h"

#include "views/workspace/pages/PageFormats.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

BaselinePresentation BaselinePresentation::of(const WorkspaceStore &store)
{
    const PersistedWorkspace &state = store.state();
    // Read once, so the button's visibility and its hint come from the same answer.
    const WorkflowReadiness readiness = store.readiness(WorkspaceSection::baseline);
    BaselinePresentation result;
    result.modelTitle = store.selectedModel().title;
    result.modelCachePath = state.modelCachePath;
    result.responseBudget = PageFormats::tokenCount(state.effectiveGenerationTokenLimit());
    // An unset limit is shown as a word, since there is no number to format.
    result.inputBudget = state.inputTokenLimit ? PageFormats::tokenCount(*state.inputTokenLimit)
                                               : u"Automatic"_s;
    result.editEnabled = store.execution().isIdle();
    if (const std::optional<qint64> context = store.modelContextLimit()) {
        result.contextNote = u"Declared model context: "_s % PageFormats::wholeNumber(*context)
            % u" tokens, shared by input and response. This is not a measured memory guarantee."_s;
    }
    result.budgetIssue = store.predictionBudgetIssue();
    result.predictionsPath = state.predictionsPath;
    result.showsRunButton = readiness.status != WorkflowStageStatus::complete;
    // Separate from visibility: the button can be shown yet disabled, with the readiness message
    // as its hint.
    result.runEnabled = store.canRunBaseline();
    result.runHint = readiness.message;
    result.evidence = state.baselineEvidence;
    return result;
}

} // namespace parvel
