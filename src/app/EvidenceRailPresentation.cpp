/*
 * Turns the saved state of a workspace into the rows, heading and coloured status that the
 * evidence rail displays, without touching a widget. EvidenceRailInputs::of copies what is needed
 * out of the store, and evidenceRail builds the rows from that copy and asks railPackageStatus for
 * the status beneath them. Since both work on the copy alone, a later change in the store shows
 * only after the inputs are taken again.
 */
#include "app/EvidenceRailPresentation.h"

#include "design/ParvelDesign.h"
#include "views/workspace/StagePresentation.h"
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "workspace/WorkspaceStore.h"

namespace parvel {

EvidenceRailInputs EvidenceRailInputs::of(const WorkspaceStore &store)
{
    // With no workflow, or before the workflow knows its engine, the name ends up empty and the
    // Method row drops that part.
    const std::optional<EngineIdentity> engine
        = store.workflow() ? store.workflow()->engineIdentity() : std::nullopt;
    return { .modelReady = hasPreparedModel(store),
             .modelTitle = store.selectedModel().title,
             .state = store.state(),
             .engineName = engine ? engine->name : QString() };
}

QString shortenedRevision(const QString &revision)
{
    if (revision.size() <= 16)
        return revision;
    return QStringLiteral("Revision ") + revision.left(10);
}

// The first match wins, so the order of the tests is the priority: an exported package outranks a
// regression, and a regression outranks a comparison that is merely completed.
RailPackageStatus railPackageStatus(const EvidenceRailInputs &in)
{
    const PersistedWorkspace &state = in.state;
    if (state.packagePath)
        return { QStringLiteral("Exported"), QStringLiteral("Portable evidence package saved locally."),
                 ParvelDesign::success() };
    if (state.comparisonEvidence && state.comparisonEvidence->outcome == ComparisonOutcome::regression)
        return { QStringLiteral("Review required"),
                 QStringLiteral("Observed regression evidence must be reviewed before export."),
                 ParvelDesign::alert() };
    // An unset flag counts as not completed.
    if (state.comparisonCompleted.value_or(false))
        return { QStringLiteral("Not exported"),
                 QStringLiteral("Comparison is recorded; create the package when ready."), ParvelDesign::signal() };
    // The detail depends on the dataset alone, while the titles below look at the model first. A
    // workspace with a dataset but no model therefore reads "Choose a model" above the "Measure a
    // baseline" detail.
    const QString detail = state.datasetRevision
        ? QStringLiteral("Measure a baseline, train, then compare before exporting.")
        : QStringLiteral("Verified results will appear here as each step completes.");
    if (!in.modelReady)
        return { QStringLiteral("Choose a model"), detail, ParvelDesign::shellMuted() };
    if (!state.datasetRevision)
        return { QStringLiteral("Prepare your data"), detail, ParvelDesign::shellMuted() };
    return { QStringLiteral("Build your evidence"), detail, ParvelDesign::shellMuted() };
}

// Only the Base model row is unconditional, so the rail has between one and five rows, in the
// fixed order in which they are appended here.
EvidenceRailPresentation evidenceRail(const EvidenceRailInputs &in)
{
    const PersistedWorkspace &state = in.state;
    EvidenceRailPresentation out;
    out.rows.push_back({ QStringLiteral("Base model"), in.modelReady ? in.modelTitle : QStringLiteral("Setup needed") });
    if (state.datasetRevision)
        out.rows.push_back({ QStringLiteral("Dataset"), shortenedRevision(*state.datasetRevision) });
    if (in.modelReady)
        out.rows.push_back({ QStringLiteral("Method"),
                             title(state.configurationMode) + QStringLiteral(" \u00b7 LoRA")
                                 + (in.engineName.isEmpty() ? QString() : QStringLiteral(" \u00b7 ") + in.engineName) });
    if (state.baselineEvaluationPath)
        out.rows.push_back({ QStringLiteral("Baseline"), QStringLiteral("Frozen") });
    if (state.candidateEvaluationPath)
        out.rows.push_back({ QStringLiteral("Candidate"), QStringLiteral("Recorded") });
    out.packageHeading = state.datasetRevision ? QStringLiteral("Package status") : QStringLiteral("Getting started");
    out.packageStatus = railPackageStatus(in);
    return out;
}

} // namespace parvel
