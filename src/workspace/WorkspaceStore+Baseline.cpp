/*
 * Evaluates the selected model as the baseline and records the evidence in the workspace state.
 * runBaseline tests the preconditions, begins the operation and hands the coroutine baselineBody
 * to runOperation; that body awaits generateBaselineEvaluation, which leaves the work to the
 * workflow coordinator. An error travels back as the unexpected value of each task, so the result
 * fields are written only after the evaluation has succeeded.
 */
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

void WorkspaceStore::runBaseline()
{
    if (!requireModelIdentity())
        return;
    if (!m_execution.isIdle()) {
        recordNotice(WorkspaceNoticeKind::warning, u"Operation in progress"_s,
            u"Wait for the active engine operation to finish."_s);
        return;
    }
    if (!m_state.projectPath || !m_state.datasetRevision || !m_state.modelCachePath) {
        recordNotice(WorkspaceNoticeKind::warning, u"Baseline blocked"_s,
            u"Complete Data Health and choose the pinned model revision before running "
            u"the baseline."_s);
        return;
    }
    // Comes after every refusal, so a blocked or busy start costs no existing evidence. From here
    // on, a failed run does not bring back what was invalidated.
    invalidateEvaluationEvidence();
    beginOperation(WorkspaceOperation::baseline);
    recordNotice(WorkspaceNoticeKind::information, u"Workspace update"_s,
        u"Generating frozen baseline predictions…"_s);
    // Runs on its own; the task keeps the store alive until the baseline has ended.
    const std::shared_ptr<WorkspaceStore> self = shared_from_this();
    // A QCoro task starts running as soon as it is called, so baselineBody is already under way
    // when runOperation receives it; that is why beginOperation has to come earlier.
    runOperation(
        self, WorkspaceOperation::baseline, u"Baseline evidence saved"_s, baselineBody(self));
}

QCoro::Task<EngineResult<void>> WorkspaceStore::baselineBody(std::shared_ptr<WorkspaceStore> self)
{
    const EngineResult<EvaluationEvidenceSummary> summary
        = co_await generateBaselineEvaluation(self);
    // Leaves before the fields below are touched, so after a failure the selected section stays
    // where it was.
    if (!summary)
        co_return std::unexpected(summary.error());
    self->setStateField(
        &PersistedWorkspace::baselineEvaluationPath, std::optional<QString>(summary->path));
    self->setStateField(&PersistedWorkspace::baselineEvidence, std::optional(*summary));
    self->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::configure);
    self->recordNotice(WorkspaceNoticeKind::success, u"Baseline complete"_s,
        u"Baseline inference and evaluation are frozen. Review Configure, then "
        u"train."_s);
    co_return EngineResult<void> {};
}

QCoro::Task<EngineResult<EvaluationEvidenceSummary>> WorkspaceStore::generateBaselineEvaluation(
    std::shared_ptr<WorkspaceStore> self)
{
    // Read again: other work on the main thread may have run since the operation began.
    const PersistedWorkspace &state = self->m_state;
    // Repeats the tests of runBaseline because the optionals are dereferenced below; here a
    // missing value ends the operation with an error instead of a notice.
    if (!state.projectPath || !state.datasetRevision || !state.modelCachePath) {
        co_return std::unexpected(EngineClientError::invalidFrame(
            u"project, inspected dataset, and pinned model cache are required"_s));
    }
    // The callback holds the store weakly, so a coordinator that keeps it does not prolong the
    // store's life.
    const std::weak_ptr<WorkspaceStore> weak = self;
    WorkspaceWorkflowCoordinator::Callback onEvaluationStarted = [weak] {
        if (const std::shared_ptr<WorkspaceStore> store = weak.lock())
            store->updateOperationPhase(u"Scoring generated answers"_s, true);
    };
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = self->m_workflow;
    // Built before the co_await: GCC 12 miscompiles braced lists inside one.
    WorkspaceWorkflowCoordinator::EvaluationRequest request {
        .projectURL = QUrl::fromLocalFile(*state.projectPath),
        .datasetRevision = *state.datasetRevision,
        .model = self->selectedModel(),
        .modelCache = *state.modelCachePath,
        .generationTokenLimit = state.effectiveGenerationTokenLimit(),
        .inputTokenLimit = state.inputTokenLimit,
        .label = u"baseline"_s,
        .predictionsUUID = self->newUUID(),
        .adapterPath = std::nullopt,
        .onEvent = self->progressEventHandler(),
        .onEvaluationStarted = std::move(onEvaluationStarted),
    };
    const EngineResult<EvaluationWorkflowResult> result = co_await workflow->evaluate(std::move(request));
    if (!result)
        co_return std::unexpected(result.error());

    // Only the predictions path is written here; baselineBody records the evaluation path and the
    // evidence from the returned summary.
    self->setStateField(
        &PersistedWorkspace::predictionsPath, std::optional<QString>(result->predictionsPath));
    co_return result->evidence;
}

} // namespace parvel
