/*
 * Decides what the base-model card says and offers. of() takes a snapshot of the store, and
 * projectModelCardContent() turns it into texts, buttons and flags without touching the store or a
 * widget, so equal inputs give equal content.
 */
#include "views/model_chooser/ProjectModelCardContent.h"

#include "views/workspace/StagePresentation.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::Literals::StringLiterals;

namespace parvel {

// The result is a snapshot and doesn't follow the store, so take a new one after each change.
ProjectModelCardInputs ProjectModelCardInputs::of(const WorkspaceStore &store)
{
    const SupportedModel selected = store.selectedModel();
    return {
        .selectedTitle = selected.title,
        .preparedModel = hasPreparedModel(store),
        .idle = store.execution().isIdle(),
        .modelOperationRunning = store.isModelOperationRunning(),
        .hasCandidate = store.modelCandidate().has_value(),
        .canPresentModelChooser = store.canPresentModelChooser(),
    };
}

// Title and subtitle depend on the prepared model alone, while the buttons follow their own
// ranking. With a prepared model and a waiting candidate, the card names the current model but
// offers "Review Model…".
ProjectModelCardContent projectModelCardContent(const ProjectModelCardInputs &inputs)
{
    ProjectModelCardContent content;
    if (inputs.preparedModel) {
        content.title = inputs.selectedTitle;
        content.subtitle
            = u"This model defines your training format, context capacity, and memory needs."_s;
    } else {
        content.title = u"Choose a model to fine-tune"_s;
        content.subtitle = u"Browse the model library, add a Hugging Face model, or use a model "
                           u"already on this computer."_s;
    }

    using Action = ProjectModelCardAction;
    // A running model operation wins over a waiting candidate, which wins over the selection.
    if (inputs.modelOperationRunning) {
        content.buttons = { { u"View Model Progress…"_s, true, {}, Action::chooseModel } };
    } else if (inputs.hasCandidate) {
        content.buttons = { { u"Review Model…"_s, true, {}, Action::chooseModel } };
    } else if (inputs.preparedModel) {
        content.buttons
            = { { u"Change Model…"_s, false, u"project-change-model"_s, Action::chooseModel } };
    } else {
        // Order matters: the card takes the first entry as its main button, and a second entry
        // only makes its fixed "Prepare Data First" button visible.
        content.buttons = {
            { u"Choose Model…"_s, true, u"project-choose-model"_s, Action::chooseModel },
            { u"Prepare Data First"_s, false, u"project-prepare-data"_s, Action::prepareData },
        };
    }
    content.buttonsEnabled = inputs.canPresentModelChooser;

    // The running model operation is tested first so that its more exact sentence wins when the
    // store isn't idle either. A prepared model in an idle project matches no branch, so the line
    // stays unset and the card hides it.
    if (inputs.modelOperationRunning)
        content.statusLine = u"This project's model operation continues while you use other "
                             u"projects. Keep Parvel open."_s;
    else if (!inputs.idle)
        content.statusLine
            = u"Model selection is available when this project's current operation finishes."_s;
    else if (!inputs.preparedModel)
        content.statusLine = u"You can prepare your dataset before choosing a model. Nothing "
                             u"downloads until you confirm."_s;
    return content;
}

} // namespace parvel
