/*
 * Derives the menu item states and the workflow item titles from plain values, so equal inputs
 * give equal results.
 */
#include "app/MenuPresentation.h"

#include "views/workspace/StagePresentation.h"

namespace parvel {

// With one session the previous/next pair is hidden and with two it is shown; a working selected
// session keeps Close visible but disabled.
MenuState menuState(const MenuInputs &in)
{
    return {
        .checkForUpdates = in.canCheckForUpdates,
        .newProject = in.gateOpen,
        .openProject = in.gateOpen,
        .recentProjects = in.gateOpen,
        .trainingHistory = in.gateOpen && in.hasSelection,
        .adjacentShown = in.sessionCount >= 2,
        .closeShown = in.hasSelection,
        .closeEnabled = in.hasSelection && !in.selectedWorking,
        .workflow = in.gateOpen && in.activeHasProject,
    };
}

QString workflowItemTitle(WorkspaceSection section)
{
    return QStringLiteral("Open ") + stageWord(section);
}

} // namespace parvel
