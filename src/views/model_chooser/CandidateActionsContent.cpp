/*
 * Decides what the chooser offers and the wording of its confirmations, as plain values without
 * widgets or stored state. candidateActionRow() maps the selection stage to the buttons at the
 * foot, and the confirmation functions fill in title, message, action title and whether the action
 * may be taken. Each result depends on the arguments alone, so callers must ask again when the
 * stage, limits or idle state change.
 */
#include "views/model_chooser/CandidateActionsContent.h"

#include "model_selection/ModelProbeBudget.h"

using namespace Qt::Literals::StringLiterals;

namespace parvel {

CandidateActionRow candidateActionRow(ModelSelectionStage stage, bool testBlocked)
{
    using Action = CandidateAction;
    // There is no default case, so a compiler that checks enum switches can point out a stage
    // added later.
    switch (stage) {
    case ModelSelectionStage::choose:
    case ModelSelectionStage::inspect:
        return {};
    case ModelSelectionStage::download:
        return { std::nullopt,
            CandidateActionButton {
                u"Download…"_s, true, u"model-download-candidate"_s, true, Action::download } };
    case ModelSelectionStage::test:
        return { std::nullopt,
            CandidateActionButton {
                u"Test Compatibility…"_s, true, u"model-probe"_s, !testBlocked, Action::probe } };
    // A blocked test disables the repeat on the left but not accepting the model on the right.
    case ModelSelectionStage::use:
        return {
            CandidateActionButton {
                u"Test Again…"_s, false, u"model-probe"_s, !testBlocked, Action::probe },
            CandidateActionButton {
                u"Use This Model"_s, true, u"model-accept"_s, true, Action::accept },
        };
    }
    // Reached only by a value outside the listed stages; it offers nothing.
    return {};
}

ConfirmationContent downloadConfirmation(const std::optional<ModelSelectionDetails> &candidate)
{
    // No candidate and a candidate without a known size both reach bytes() as nullopt, so they
    // read the same in the message.
    const QString download
        = ModelSelectionDetails::bytes(candidate ? candidate->downloadBytes() : std::nullopt);
    const QString disk
        = ModelSelectionDetails::bytes(candidate ? candidate->diskBytes() : std::nullopt);
    return {
        u"Download model?"_s,
        u"Download: "_s + download + u". Free disk required: "_s + disk
            + u". Hugging Face receives your connection details and requested model files. No "
              u"project content or credentials are sent. Keep Parvel open until the download "
              u"finishes."_s,
        u"Download"_s,
        true,
    };
}

// The text is built even when the test cannot run; the last field then disables the action,
// because other work is in progress or the budget objects to the limit.
ConfirmationContent probeConfirmation(
    qint64 memoryLimitMiB, qint64 timeoutSeconds, bool idle, bool testBlocked)
{
    return {
        u"Test compatibility on this computer?"_s,
        u"Runs one small training step with synthetic text, then checks that the adapter "
        u"reloads. Test limit: "_s
            + ModelProbeBudget::label(memoryLimitMiB) + u"; worker time limit: "_s
            + QString::number(timeoutSeconds)
            + u" seconds. Memory use is monitored, not reserved, and other apps also need "
              u"memory. File checks and copying take additional time. You can cancel the test. "
              u"Full training may need more memory."_s,
        u"Run Test"_s,
        idle && !testBlocked,
    };
}

ConfirmationContent modelChangeConfirmation()
{
    return {
        u"Change this project's base model?"_s,
        u"You will need a new baseline and training run for the new model. Current comparison "
        u"and export readiness will reset. Your dataset, historical runs, and exported files "
        u"will not be deleted."_s,
        u"Change Model"_s,
        true,
    };
}

QString keepCurrentModelTitle() { return u"Keep Current Model"_s; }

bool dismissAfterApply(bool isPresented, bool candidateRemains, bool errorRecorded)
{
    // A remaining candidate or a recorded error keeps the chooser open, so the user can still see
    // and act on it.
    return isPresented && !candidateRemains && !errorRecorded;
}

} // namespace parvel
