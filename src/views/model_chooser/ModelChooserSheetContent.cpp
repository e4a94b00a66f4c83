/*
 * Computes what the model chooser sheet shows as one plain value, and holds the edits that move it
 * between screens. ModelChooserInputs::of takes a snapshot of the store, and
 * modelChooserSheetContent combines it with the view state without touching the store. The
 * ModelChooserSteps functions go the other way, writing to the view state, the store or both.
 * After such a step the content has to be derived again from a new snapshot, since neither value
 * follows later changes.
 */
#include "views/model_chooser/ModelChooserSheetContent.h"

#include "catalog/ModelCatalog.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::Literals::StringLiterals;

namespace parvel {

ModelChooserInputs ModelChooserInputs::of(const WorkspaceStore &store)
{
    ModelChooserInputs inputs;
    inputs.runningOperation = store.execution().operation();
    // Without a progress record the phase stays empty, and the spinner row then falls back to its
    // generic text.
    if (store.state().operationProgress)
        inputs.progressPhase = store.state().operationProgress->phase;
    inputs.candidate = store.modelCandidate();
    inputs.error = store.modelSelectionError();
    inputs.stopRequested = store.isStopRequested();
    return inputs;
}

QString modelChooserSubtitle(ModelSelectionStage stage)
{
    switch (stage) {
    case ModelSelectionStage::choose:
        return u"Choose from the library, or bring your own model."_s;
    case ModelSelectionStage::inspect:
        return u"Check this repository before downloading any model files."_s;
    case ModelSelectionStage::download:
        return u"Review the size and license, then download the model."_s;
    case ModelSelectionStage::test:
        return u"Check that this model can train and reload an adapter on this computer."_s;
    case ModelSelectionStage::use:
        return u"Compatibility passed. Apply this model to your project when you\u2019re ready."_s;
    }
    // Reached for a value outside the listed stages, giving a null string. Leaving out a default
    // label lets the compiler warn when a new stage has no case.
    return {};
}

QString modelChooserStageTitle(ModelSelectionStage stage)
{
    switch (stage) {
    case ModelSelectionStage::choose:
        return u"Choose"_s;
    case ModelSelectionStage::inspect:
        return u"Inspect"_s;
    case ModelSelectionStage::download:
        return u"Download"_s;
    case ModelSelectionStage::test:
        return u"Test"_s;
    case ModelSelectionStage::use:
        return u"Use"_s;
    }
    return {};
}

ModelChooserSheetContent modelChooserSheetContent(
    const ModelChooserInputs &inputs, const ModelChooserViewState &view)
{
    ModelChooserSheetContent content;
    const bool idle = !inputs.runningOperation.has_value();
    const bool hasCandidate = inputs.candidate.has_value();
    // A candidate outweighs showAddModel: with both set, the form is hidden and the details show.
    // The library appears when neither is set.
    const bool browsing = !hasCandidate && !view.showAddModel;

    content.dismissTitle = idle ? u"Done"_s : u"Continue in Background"_s;
    content.stage = modelSelectionStage(view.source, inputs.candidate);
    content.subtitle = modelChooserSubtitle(content.stage);
    content.stageStripVisible = !browsing;
    // The step number is the enumerator's value plus one, so a stage with value 2 reads "step 3 of
    // 5". Reordering the stages changes this text, and the total is fixed here by hand.
    content.stageStripAccessibilityLabel = u"Model setup: "_s
        + modelChooserStageTitle(content.stage) + u", step "_s
        + QString::number(int(content.stage) + 1) + u" of 5"_s;
    content.errorLine = inputs.error;

    // An empty optional equals no operation, so an idle store passes both branches and the line
    // stays at none.
    if (inputs.runningOperation == WorkspaceOperation::modelDownload) {
        content.operationLine = ModelChooserOperationLine::downloadProgress;
    } else if (inputs.runningOperation) {
        content.operationLine = ModelChooserOperationLine::spinner;
        content.operationPhase = inputs.progressPhase.value_or(u"Working…"_s);
        content.cancelTestVisible = inputs.runningOperation == WorkspaceOperation::modelProbe;
        content.cancelTestEnabled = content.cancelTestVisible && !inputs.stopRequested;
    }

    content.middle = browsing ? ModelChooserMiddle::library : ModelChooserMiddle::candidateArea;
    content.formVisible = view.showAddModel && !hasCandidate;
    content.detailsVisible = hasCandidate;
    content.actionRowVisible = hasCandidate;
    content.controlsEnabled = idle;
    return content;
}

bool canInspectRepository(const QString &source, bool idle)
{
    return idle && !source.trimmed().isEmpty();
}

namespace ModelChooserSteps {

// Setting showAddModel takes the sheet from the library to the filled form. An error left by an
// earlier attempt is cleared because it would otherwise show above the new entry.
void chooseLibraryEntry(
    ModelChooserViewState &view, WorkspaceStore &store, const ModelCatalogEntry &entry)
{
    view.source = entry.repository;
    view.revision = entry.revision;
    view.showAddModel = true;
    store.setModelSelectionError(std::nullopt);
}

// Both the candidate and showAddModel must go, as either one alone keeps the library hidden.
// Idleness is not tested here, unlike in typedTextChanged.
void reset(ModelChooserViewState &view, WorkspaceStore &store)
{
    store.setModelCandidate(std::nullopt);
    store.setModelSelectionError(std::nullopt);
    view.source.clear();
    view.revision.clear();
    view.showAddModel = false;
}

void typedTextChanged(WorkspaceStore &store)
{
    if (!store.execution().isIdle())
        return;
    store.setModelCandidate(std::nullopt);
    store.setModelSelectionError(std::nullopt);
}

} // namespace ModelChooserSteps

} // namespace parvel
