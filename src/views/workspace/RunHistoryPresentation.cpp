/*
 * Works out all that the sheet shows from the history model and the store it holds, which must not
 * be null. Nothing is kept between calls, so a caller asks again after either changes.
 */
#include "views/workspace/RunHistoryPresentation.h"

#include "engine/WorkspaceWorkflowCoordinator.h"
#include "projects/RunHistory.h"
#include "views/workspace/EvidenceFormatting.h"
#include "workspace/WorkspaceStore.h"

namespace parvel {

RunHistorySheetModel runHistorySheet(const RunHistoryModel &model)
{
    RunHistorySheetModel sheet;
    const WorkspaceStore &store = *model.store();
    const std::optional<QString> &project = store.state().projectPath;
    sheet.projectName
        = project ? EvidenceFormatting::lastPathComponent(*project) : QStringLiteral("Project");
    sheet.errorLine = model.error();
    sheet.showsBusy = !store.execution().isIdle();
    sheet.showsProgress = model.isLoading();
    // Needs a finished read, so the sheet does not claim there are no runs before it has looked.
    sheet.showsEmpty = model.hasLoaded() && model.records().empty();
    sheet.showsRows = !model.records().empty();
    // With three skipped entries the note starts with "3 unreadable"; with none it stays unset.
    if (model.skipped() >= 1)
        sheet.skippedNote = QString::asprintf("%lld", static_cast<long long>(model.skipped()))
            + QStringLiteral(" unreadable or unsupported entries were skipped. No files were changed.");
    sheet.refreshEnabled = !model.isLoading() && store.execution().isIdle();
    if (project)
        sheet.runFolder = WorkspaceWorkflowCoordinator::runsPath(QUrl::fromLocalFile(*project));
    return sheet;
}

} // namespace parvel
