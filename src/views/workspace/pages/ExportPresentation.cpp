/*
 * Turns the store's state into the plain values the Export page shows, without touching a widget.
 * Stage readiness decides the button, and the recorded evidence, or else a bare package path,
 * decides what stands below it. The result is a snapshot and does not follow later store changes.
 */
#include "views/workspace/pages/ExportPresentation.h"

#include "views/workspace/pages/PageFormats.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

ExportPresentation ExportPresentation::of(const WorkspaceStore &store)
{
    const WorkflowReadiness readiness = store.readiness(WorkspaceSection::export_);
    const PersistedWorkspace &state = store.state();
    ExportPresentation result;
    result.packageCreated = readiness.status == WorkflowStageStatus::complete;
    // A completed stage is not ready, so this and packageCreated are never true together.
    result.exportEnabled
        = store.execution().isIdle() && readiness.status == WorkflowStageStatus::ready;
    result.exportHint = readiness.message;
    if (const std::optional<ExportEvidenceSummary> &evidence = state.exportEvidence) {
        result.evidence = Evidence::card;
        result.contents = evidence->contents;
        result.baseModel = PageFormats::modelIdentityLine(evidence->modelIdentity);
        result.license = evidence->license;
        result.datasetRevision = evidence->datasetRevision;
        result.modelRevision = evidence->modelRevision;
        result.packagePath = evidence->path;
    } else if (state.packagePath) {
        result.evidence = Evidence::pathOnly;
        result.packagePath = *state.packagePath;
    }
    // Follows the state's own path: evidence without packagePath shows the card but no usage help.
    result.showsUsage = state.packagePath.has_value();
    return result;
}

} // namespace parvel
