/*
 * Turns a model candidate and a snapshot of store values into the texts, facts, links and limits
 * that the details view shows. CandidateDetailsInputs::of() takes the snapshot, and
 * candidateDetailsContent() combines it with the candidate and the hub's pages. Optional fields
 * left empty mean that the matching part is not shown. The stage in the inputs decides which facts
 * appear, and test limits are worked out for the test stage alone.
 */
#include "views/model_chooser/CandidateDetailsContent.h"

#include "workspace/WorkspaceStore.h"

using namespace Qt::Literals::StringLiterals;

namespace parvel {

namespace {
// Without a suggestion the limit text, the button and the memory stepper stay empty, while the
// time stepper, note and warning are still filled in.
TestLimitsContent testLimitsContent(const CandidateDetailsInputs &inputs)
{
    TestLimitsContent limits;
    const std::optional<qint64> suggestion = inputs.budget.suggestedMiB();
    const QString limitLabel = ModelProbeBudget::label(inputs.memoryLimitMiB);
    if (suggestion) {
        limits.limitText = u"Test limit: "_s + limitLabel;
        // The button and the "suggested" flag exclude each other. With a limit of 8192 and a
        // suggestion of 4096 the button is offered; once both are 4096 the flag is set instead.
        if (inputs.memoryLimitMiB != *suggestion)
            limits.suggestionButtonTitle
                = u"Use Suggested ("_s + ModelProbeBudget::label(*suggestion) + u')';
        else
            limits.suggestedForThisMac = true;
        // A suggestion exists only on a machine allowing at least the smallest limit, so the
        // range is never empty.
        if (inputs.budget.machineMiB >= ModelProbeBudget::smallestMiB)
            limits.memoryStepper = LimitStepperContent { u"Memory limit: "_s + limitLabel,
                inputs.memoryLimitMiB, ModelProbeBudget::smallestMiB, inputs.budget.machineMiB,
                ModelProbeBudget::smallestMiB };
    }
    limits.enabled = inputs.idle;
    limits.timeStepper = LimitStepperContent {
        u"Time limit: "_s + QString::number(inputs.timeoutSeconds) + u" seconds"_s,
        inputs.timeoutSeconds, ModelProbeBudget::shortestTimeoutSeconds,
        ModelProbeBudget::longestTimeoutSeconds, ModelProbeBudget::timeoutStepSeconds };
    limits.note = u"Limits leave at least 20% of physical memory for the system and never exceed "
                  u"16 GiB. This is not a measurement of free memory; close memory-heavy apps "
                  u"before testing."_s;
    // The reason is tested against the current limit, not the suggested one, so it has to be
    // computed again after each edit.
    limits.warning = inputs.budget.blockingReason(inputs.memoryLimitMiB);
    return limits;
}
} // namespace

CandidateDetailsInputs CandidateDetailsInputs::of(const WorkspaceStore &store, const QString &source)
{
    // The stage depends on both the typed source and the store's candidate. Designated
    // initialisers must keep the order in which the struct declares its fields.
    return {
        .stage = modelSelectionStage(source, store.modelCandidate()),
        .memoryLimitMiB = store.modelProbeMemoryMiB(),
        .timeoutSeconds = store.modelProbeTimeout(),
        .budget = store.modelProbeBudget(),
        .changeRequiresConfirmation = store.modelChangeRequiresConfirmation(),
        .idle = store.execution().isIdle(),
    };
}

CandidateDetailsContent candidateDetailsContent(const ModelSelectionDetails &candidate,
    const CandidateDetailsInputs &inputs, const ModelHubPages &hub)
{
    CandidateDetailsContent content;
    content.title = candidate.identity.repository().value_or(u"Local model"_s);

    // The strongest evidence is tested first: a tested candidate may have an inspection too, and
    // would otherwise be reported as merely inspected. The other two branches keep the default
    // muted tone.
    if (candidate.runtimeTested()) {
        content.status = u"Compatibility test passed on this computer"_s;
        content.statusTone = CandidateStatusTone::success;
    } else if (candidate.inspection) {
        content.status = u"Files inspected · compatibility test required"_s;
    } else {
        content.status = u"Repository resolved · files not yet tested"_s;
    }

    const QString license = candidate.license();
    // The facts are shown in the order they are added, and the view drops what exceeds its fixed
    // rows. License comes first; the download and test stages add two more, making three at most,
    // while other stages show the license alone.
    content.facts.emplace_back(u"License"_s, license);
    if (inputs.stage == ModelSelectionStage::download) {
        content.facts.emplace_back(
            u"Download"_s, ModelSelectionDetails::bytes(candidate.downloadBytes()));
        content.facts.emplace_back(
            u"Free disk required"_s, ModelSelectionDetails::bytes(candidate.diskBytes()));
    } else if (inputs.stage == ModelSelectionStage::test) {
        content.facts.emplace_back(
            u"Test memory estimate"_s, ModelSelectionDetails::bytes(candidate.probeMemoryBytes()));
        content.facts.emplace_back(
            u"Temporary disk"_s, ModelSelectionDetails::bytes(candidate.snapshotBytes()));
    }

    content.architectureLine = u"Architecture: "_s + candidate.architecture() + u" · Weights: "_s
        + candidate.quantization();
    // Falls back from the revision to the content hash, and to "Unknown" when the identity has
    // neither.
    content.revisionLine = candidate.identity.revision().value_or(
        candidate.identity.contentSHA256().value_or(u"Unknown"_s));
    content.folderLine = candidate.folder;
    content.modelCardAddress = modelCardAddress(candidate.identity, hub);
    // A local model gets no provider links, even when the hub's pages are configured.
    if (!candidate.identity.isLocal()) {
        content.providerTermsAddress = hub.terms;
        content.providerPrivacyAddress = hub.privacy;
    }
    // This hangs on the exact text returned by license(); a different wording for a missing
    // license would drop the notice.
    if (license == u"Unknown")
        content.licenseNotice = u"License information is unavailable. Review the model's terms "
                                u"before using or distributing it."_s;
    if (inputs.stage == ModelSelectionStage::test)
        content.testLimits = testLimitsContent(inputs);
    if (inputs.stage == ModelSelectionStage::test || inputs.stage == ModelSelectionStage::use)
        content.technicalNote = u"This checks technical compatibility, not task accuracy or "
                                u"full training memory."_s;
    // Independent of the stage, so the user can learn of the consequence before reaching the
    // button that accepts the model.
    if (inputs.changeRequiresConfirmation)
        content.changeNote = u"Using this model requires a new baseline and training run. "
                             u"Historical runs and files stay intact."_s;
    return content;
}

} // namespace parvel
