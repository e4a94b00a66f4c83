/*
 * Gives the place of a section in the journey and the display title of an operation.
 */
#include "model/WorkspaceEnums.h"

#include <algorithm>

namespace parvel {

int journeyPosition(WorkspaceSection section)
{
    const auto found = std::find(supportedJourney.begin(), supportedJourney.end(), section);
    // The index counts from 0, so 1 is added to keep 0 free for "not in the journey": project
    // gives 1, export_ gives 7 and the retired documents gives 0.
    return found == supportedJourney.end() ? 0 : int(found - supportedJourney.begin()) + 1;
}

QString title(WorkspaceOperation operation)
{
    // There is no default case, so compilers that check enum switches can point out an operation
    // added without a title.
    switch (operation) {
    case WorkspaceOperation::projectCreation: return QStringLiteral("Project creation");
    case WorkspaceOperation::dataInspection: return QStringLiteral("Data inspection");
    case WorkspaceOperation::modelDownload: return QStringLiteral("Model download");
    // Titles are separate from the stored text values, so this one can differ from the case name
    // and be reworded without affecting saved workspaces.
    case WorkspaceOperation::modelSelection: return QStringLiteral("Model inspection");
    case WorkspaceOperation::modelProbe: return QStringLiteral("Compatibility test");
    case WorkspaceOperation::documentModelDownload: return QStringLiteral("Visual model download");
    case WorkspaceOperation::documentExtraction: return QStringLiteral("Document extraction");
    case WorkspaceOperation::baseline: return QStringLiteral("Baseline");
    case WorkspaceOperation::training: return QStringLiteral("Training");
    case WorkspaceOperation::recovery: return QStringLiteral("Run recovery");
    case WorkspaceOperation::resume: return QStringLiteral("Training resume");
    case WorkspaceOperation::comparison: return QStringLiteral("Comparison");
    case WorkspaceOperation::export_: return QStringLiteral("Export");
    }
    // Reached only by a value outside the listed cases, such as one cast from an integer.
    return QStringLiteral("Operation");
}

} // namespace parvel
