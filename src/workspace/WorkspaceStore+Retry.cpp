/*
 * Tells whether the last recorded operation may be offered again, and starts it again on request.
 * Both functions work from the operation progress kept in the workspace state, so they also apply
 * to progress loaded with a project. The query is narrower than the action: it turns down a
 * completed operation, which the action accepts, so the query decides what is offered while the
 * action refuses only when nothing is recorded or something is still active. A retry calls the
 * ordinary entry point with the current state; no earlier arguments are kept.
 */
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

bool WorkspaceStore::canRetryLastOperation() const
{
    const std::optional<OperationProgress> &progress = m_state.operationProgress;
    if (!progress)
        return false;
    if (progress->status != OperationProgressStatus::failed
        && progress->status != OperationProgressStatus::interrupted
        && progress->status != OperationProgressStatus::cancelled)
        return false;
    if (progress->operation == WorkspaceOperation::projectCreation)
        return false;
    // A run that needs recovery, or can be resumed, is offered that instead of a retry.
    if (progress->operation == WorkspaceOperation::training
        || progress->operation == WorkspaceOperation::resume)
        return !canRecoverRun() && !canResumeRun();
    return true;
}

void WorkspaceStore::retryLastOperation()
{
    const std::optional<OperationProgress> &progress = m_state.operationProgress;
    if (!progress || progress->status == OperationProgressStatus::active) {
        recordNotice(WorkspaceNoticeKind::warning, u"Retry unavailable"_s,
            u"There is no completed or failed operation to retry."_s);
        return;
    }
    // Each operation applies its own guards and notices.
    switch (progress->operation) {
    case WorkspaceOperation::projectCreation:
        recordNotice(WorkspaceNoticeKind::warning, u"Retry unavailable"_s,
            u"Create the project again and choose its destination."_s);
        return;
    case WorkspaceOperation::dataInspection:
        inspectData();
        return;
    // A model check needs a choice made in the chooser, so these three only point there and start
    // nothing.
    case WorkspaceOperation::modelDownload:
    case WorkspaceOperation::modelSelection:
    case WorkspaceOperation::modelProbe:
        recordNotice(WorkspaceNoticeKind::warning, u"Review model"_s,
            u"Open the model chooser and retry the check."_s);
        return;
    case WorkspaceOperation::documentModelDownload:
        downloadDocumentModel();
        return;
    case WorkspaceOperation::documentExtraction:
        extractDocument();
        return;
    case WorkspaceOperation::baseline:
        runBaseline();
        return;
    // Starts a new run; the recorded one is continued only through resumeRun().
    case WorkspaceOperation::training:
        startTraining();
        return;
    case WorkspaceOperation::recovery:
        recoverRun();
        return;
    case WorkspaceOperation::resume:
        resumeRun();
        return;
    case WorkspaceOperation::comparison:
        compareResults();
        return;
    case WorkspaceOperation::export_:
        exportPackage();
        return;
    }
}

} // namespace parvel
