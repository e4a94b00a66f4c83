/*
 * Runs training and resume as engine operations, from the checks before the start to the recorded
 * evidence, and handles their cancellation and recovery. An entry point checks its preconditions,
 * clears the old candidate, begins the operation and hands a coroutine to runOperation(). While
 * that coroutine awaits the workflow, callbacks write run path, run state and phase into the
 * store; its result then becomes the candidate evidence. m_operationRun tells whether the recorded
 * run belongs to the current operation, which keeps transitions and stop requests from changing an
 * earlier run.
 */
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

// Written by the store itself once a stop request was sent, not reported by the engine.
// isUnsettledRunState() does not list it, so a run in this state is not offered for recovery.
const QString cancellationRequested = u"cancellation-requested"_s;

bool isStoppableRun(WorkspaceOperation operation)
{
    return operation == WorkspaceOperation::training || operation == WorkspaceOperation::resume;
}

QString lowerCaseUUID(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

// A free coroutine with parameters by value: its frame owns the workflow pointer and the request
// ID. A coroutine lambda would reach its captures through the lambda object, which may be gone by
// the time it resumes.
QCoro::Task<EngineResult<void>> sendCancellation(
    std::shared_ptr<WorkspaceWorkflowCoordinator> workflow, QString requestID)
{
    co_return co_await workflow->cancel(std::move(requestID));
}

} // namespace

bool WorkspaceStore::operationOwnsActiveRun() const
{
    return m_operationRun.owns(m_state.activeRunPath);
}

// With a training just begun and an earlier run still recorded, this is false until the engine
// names the new run. When idle, or during any other operation, a recorded run path is enough.
bool WorkspaceStore::hasInterruptibleRun() const
{
    const std::optional<WorkspaceOperation> running = m_execution.operation();
    // While a training or resume runs, only a run it owns can have been interrupted by it; a
    // run of an earlier operation is no business of this one.
    if (running && isStoppableRun(*running))
        return operationOwnsActiveRun();
    return m_state.activeRunPath.has_value();
}

// Returns true only when the run was recorded as cancelled here. False means that the operation
// owns no recorded run, or that the request never reached the engine.
bool WorkspaceStore::settleCancelledRun(const EngineClientError &error)
{
    if (!operationOwnsActiveRun())
        return false;
    // The engine never saw the request, so its run is as it was before the stop.
    if (error.kind() == EngineClientError::Kind::cancelledBeforeStarting) {
        // Without a stop request the run state was not overwritten, so there is nothing to put
        // back.
        if (m_operationRun.isStopRequested())
            setStateField(&PersistedWorkspace::activeRunState, m_operationRun.runStateBeforeStop());
        return false;
    }
    setStateField(&PersistedWorkspace::activeRunState, std::optional<QString>(u"cancelled"_s));
    return true;
}

// ---- Training -------------------------------------------------------------------------------

void WorkspaceStore::startTraining()
{
    // The checks come before the first write, so a refused start leaves the earlier candidate and
    // its evidence as they were.
    if (!requireModelIdentity())
        return;
    if (refusedWhileBusy())
        return;
    if (!m_state.projectPath || !m_state.modelCachePath || !m_state.datasetRevision
        || !m_state.baselineEvaluationPath) {
        recordNotice(WorkspaceNoticeKind::warning, u"Training blocked"_s,
            u"Complete the baseline and choose the pinned model revision before "
            u"training."_s);
        return;
    }
    // Taken by value, because the task runs on while engine events and other writes change
    // m_state.
    const QUrl projectURL = QUrl::fromLocalFile(*m_state.projectPath);
    const QString datasetRevision = *m_state.datasetRevision;
    const QString modelCache = *m_state.modelCachePath;

    // Cleared before the run starts: a training that fails leaves no candidate at all, rather than
    // one from an earlier run that could pass for its result.
    invalidateCandidate();

    beginOperation(WorkspaceOperation::training);
    // The new run does not exist yet; until the engine names it, the recorded run is not ours.
    m_operationRun = OperationRun::after(m_state.activeRunPath);
    recordNotice(WorkspaceNoticeKind::information, u"Workspace update"_s,
        u"Saving the reviewed training configuration…"_s);
    // Runs on its own; the task keeps the store alive until the training has ended.
    const std::shared_ptr<WorkspaceStore> self = shared_from_this();
    runOperation(self, WorkspaceOperation::training, u"Candidate evidence saved"_s,
        trainingBody(self, projectURL, datasetRevision, modelCache));
}

// Frames without an event only move the progress. Named events may also change the recorded run,
// and are added to the activity list. For example, "training.run-created" with the path of a new
// run makes that run the recorded one, after which a "run.transition" to "running" is accepted as
// its state.
void WorkspaceStore::handleTrainingEvent(const ProtocolFrame &frame)
{
    if (!frame.event) {
        updateOperation(frame);
        return;
    }
    const JSONValue data = frame.data.value_or(JSONValue());
    if (*frame.event == u"training.run-created"_s) {
        setStateField(&PersistedWorkspace::activeRunPath, data.stringMember(u"path"_s));
        setStateField(&PersistedWorkspace::activeRunState, data.stringMember(u"state"_s));
    } else if (*frame.event == u"run.transition"_s) {
        // A transition before the engine named the new run would land on the earlier run.
        if (operationOwnsActiveRun())
            setStateField(&PersistedWorkspace::activeRunState, data.stringMember(u"to"_s));
    }
    updateOperation(frame);
    appendActivity(*frame.event);
}

// The store is held by the coroutine frame through self and so outlives the await, while the
// callbacks hold weak pointers and do nothing once it is gone. An engine error is passed on as the
// result, with no evidence recorded.
QCoro::Task<EngineResult<void>> WorkspaceStore::trainingBody(std::shared_ptr<WorkspaceStore> self,
    QUrl projectURL, QString datasetRevision, QString modelCache)
{
    // Has the form "train-" followed by a lower-case UUID without braces. The same ID goes into
    // the request and into the execution, which is what lets a later stop request name this
    // training.
    const QString requestID = u"train-"_s % lowerCaseUUID(self->newUUID());
    const std::weak_ptr<WorkspaceStore> weak = self;

    WorkspaceWorkflowCoordinator::Callback onTrainingStarted = [weak, requestID] {
        const std::shared_ptr<WorkspaceStore> store = weak.lock();
        if (!store)
            return;
        // Gives the execution the request ID that cancellationContext() requires, so the training
        // can be stopped from here on.
        store->setExecution(WorkspaceExecution::running(WorkspaceOperation::training, requestID));
        store->recordNotice(
            WorkspaceNoticeKind::information, u"Workspace update"_s, u"Training started…"_s);
    };
    EngineEventHandler onEvent = [weak](const ProtocolFrame &frame) {
        if (const std::shared_ptr<WorkspaceStore> store = weak.lock())
            store->handleTrainingEvent(frame);
    };

    // Refers to the live state, not to a snapshot. It is read only while the request is built, so
    // later changes to the settings do not reach a training under way.
    const PersistedWorkspace &state = self->m_state;
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = self->m_workflow;
    // Built before the co_await: GCC 12 miscompiles braced lists inside one.
    WorkspaceWorkflowCoordinator::TrainingRequest request {
        .projectURL = projectURL,
        .datasetRevision = datasetRevision,
        .model = self->selectedModel(),
        .modelCache = modelCache,
        .learningRate = state.learningRate,
        .iterations = state.iterations,
        .trainingSequenceLength = state.effectiveTrainingSequenceLength(),
        .generationTokenLimit = state.effectiveGenerationTokenLimit(),
        .inputTokenLimit = state.inputTokenLimit,
        .requestID = requestID,
        .predictionsUUID = self->newUUID(),
        .onTrainingStarted = std::move(onTrainingStarted),
        .onTrainingFinished = candidateEvaluationStarter(weak, WorkspaceOperation::training),
        .onEvent = std::move(onEvent),
        .onEvaluationStarted = candidateScoringStarter(weak),
    };
    const EngineResult<TrainingWorkflowResult> result = co_await workflow->train(std::move(request));
    if (!result)
        co_return std::unexpected(result.error());
    // Reached only after both the training and the evaluation of its adapter have succeeded.
    self->recordCandidateEvidence(result->runPath, result->runState, result->evaluation);
    co_return EngineResult<void> {};
}

// Builds the callback shared by training and resume; the operation is captured so that the
// execution keeps the right one of the two.
WorkspaceWorkflowCoordinator::TrainingFinishedCallback WorkspaceStore::candidateEvaluationStarter(
    std::weak_ptr<WorkspaceStore> weak, WorkspaceOperation operation)
{
    return [weak = std::move(weak), operation](const QString &runPath, const QString &runState) {
        if (const std::shared_ptr<WorkspaceStore> store = weak.lock())
            store->beginCandidateEvaluation(operation, runPath, runState);
    };
}

WorkspaceWorkflowCoordinator::Callback WorkspaceStore::candidateScoringStarter(
    std::weak_ptr<WorkspaceStore> weak)
{
    return [weak = std::move(weak)] {
        if (const std::shared_ptr<WorkspaceStore> store = weak.lock())
            store->beginCandidateScoring();
    };
}

// Leaves the baseline alone, since the next candidate is compared with it. The comparison and the
// package go too, because they were built on the candidate.
void WorkspaceStore::invalidateCandidate()
{
    setStateField(&PersistedWorkspace::candidateEvaluationPath, std::nullopt);
    setStateField(&PersistedWorkspace::candidateEvidence, std::nullopt);
    setStateField(&PersistedWorkspace::candidatePredictionsPath, std::nullopt);
    invalidateComparison();
}

// Called between the two halves of the workflow, when the run has ended and its adapter is about
// to be evaluated. The run path and state are recorded now, so they are kept even if the
// evaluation fails.
void WorkspaceStore::beginCandidateEvaluation(
    WorkspaceOperation operation, const QString &runPath, const QString &runState)
{
    setStateField(&PersistedWorkspace::activeRunPath, std::optional<QString>(runPath));
    setStateField(&PersistedWorkspace::activeRunState, std::optional<QString>(runState));
    // The candidate evaluation that follows cannot be stopped.
    setExecution(WorkspaceExecution::running(operation));
    // The progress may be absent, and the lambda dereferences it without a check of its own.
    // Clearing this flag also makes cancellationContext() return nothing, so a stop request is
    // refused during the evaluation.
    if (m_state.operationProgress) {
        mutateStateField(
            [](PersistedWorkspace &state) { state.operationProgress->cancellable = false; });
    }
    updateOperationPhase(u"Generating candidate evaluation answers"_s, true);
}

void WorkspaceStore::beginCandidateScoring()
{
    updateOperationPhase(u"Evaluating the trained adapter"_s, true);
    recordNotice(WorkspaceNoticeKind::information, u"Workspace update"_s,
        u"Training completed. Evaluating the trained adapter…"_s);
}

// The common end of a training and of a resume that produced an evaluation. The section changes
// only after the evidence is in place, so the comparison is not shown with half of its fields
// written.
void WorkspaceStore::recordCandidateEvidence(
    const QString &runPath, const QString &runState, const EvaluationWorkflowResult &evaluation)
{
    setStateField(&PersistedWorkspace::activeRunPath, std::optional<QString>(runPath));
    setStateField(&PersistedWorkspace::activeRunState, std::optional<QString>(runState));
    setStateField(&PersistedWorkspace::candidatePredictionsPath,
        std::optional<QString>(evaluation.predictionsPath));
    setStateField(&PersistedWorkspace::candidateEvaluationPath,
        std::optional<QString>(evaluation.evidence.path));
    setStateField(&PersistedWorkspace::candidateEvidence, std::optional(evaluation.evidence));
    setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::compare);
    recordNotice(WorkspaceNoticeKind::success, u"Training complete"_s,
        u"Training and candidate evaluation completed. Compare with the baseline."_s);
}

// ---- Cancellation ---------------------------------------------------------------------------

std::optional<WorkspaceCancellationContext> WorkspaceStore::cancellationContext() const
{
    // Describes the one request that can be stopped now, or nothing. Operation, request ID and
    // progress must all allow it: a model probe, a training or a resume, with an ID, active and
    // still marked cancellable. Callers use the result both as permission and as a token to
    // compare with later.
    const std::optional<WorkspaceOperation> running = m_execution.operation();
    if (!running || (*running != WorkspaceOperation::modelProbe && !isStoppableRun(*running)))
        return std::nullopt;
    if (!m_execution.requestID())
        return std::nullopt;
    const std::optional<OperationProgress> &progress = m_state.operationProgress;
    if (!progress || progress->status != OperationProgressStatus::active || !progress->cancellable)
        return std::nullopt;
    return WorkspaceCancellationContext { m_operationGeneration, *running, *m_execution.requestID(),
        m_state.projectPath };
}

// Also stops a model probe, despite its name. Nothing is returned when there is no request to stop
// or when the controller starts no sending; otherwise the caller receives the task that sends the
// request.
std::optional<QCoro::Task<>> WorkspaceStore::cancelTraining()
{
    const std::optional<WorkspaceCancellationContext> context = cancellationContext();
    if (!context) {
        recordNotice(WorkspaceNoticeKind::warning, u"Cancellation unavailable"_s,
            u"There is no cancellable engine operation."_s);
        return std::nullopt;
    }
    const std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    // Shared by the callbacks rather than copied into each.
    const auto current = std::make_shared<const WorkspaceCancellationContext>(*context);
    // Computes the context anew from the live state, so it turns false when the operation ends,
    // when the evaluation begins or when the store is gone.
    auto isCurrent = [weak, current] {
        const std::shared_ptr<WorkspaceStore> store = weak.lock();
        return store && store->cancellationContext() == *current;
    };
    // Holds the workflow itself, so sending does not depend on the store still being there.
    auto send = [workflow = m_workflow, requestID = current->requestID] {
        return sendCancellation(workflow, requestID);
    };
    auto onSent = [weak, operation = current->operation] {
        const std::shared_ptr<WorkspaceStore> store = weak.lock();
        if (!store)
            return;
        // A model probe has no run, and a training whose run is not named yet still shows the
        // earlier one; in both cases the run state must stay as it is.
        if (isStoppableRun(operation) && store->operationOwnsActiveRun()) {
            // Must come before the write below, which replaces the state it remembers. A run in
            // "running" is remembered as such and then shown as "cancellation-requested"; if the
            // request turns out never to have started, settleCancelledRun() puts "running" back.
            store->m_operationRun.markStopRequested(store->m_state.activeRunState);
            store->setStateField(
                &PersistedWorkspace::activeRunState, std::optional<QString>(cancellationRequested));
        }
        store->updateOperationPhase(u"Stopping safely"_s, false);
        store->recordNotice(WorkspaceNoticeKind::information, u"Workspace update"_s,
            u"Cancellation requested. Waiting for the engine to persist terminal "
            u"state…"_s);
    };
    // Only a notice is needed: the run state is changed in onSent, so there is nothing to undo
    // here.
    auto onFailure = [weak] {
        if (const std::shared_ptr<WorkspaceStore> store = weak.lock()) {
            store->recordNotice(WorkspaceNoticeKind::warning, u"Cancellation not sent"_s,
                u"Parvel could not send the stop request. The operation may still "
                u"be running. Keep the app open and retry; wait for its final "
                u"status."_s);
        }
    };
    std::optional<QCoro::Task<>> sending
        = m_cancellationController.request(*current, isCurrent, send, onSent, onFailure);
    // The stop controls go off at once, before the request leaves.
    if (sending)
        Q_EMIT changed();
    return sending;
}

// False as soon as the operation can no longer be stopped, whatever the controller still remembers
// of an earlier request.
bool WorkspaceStore::isStopRequested() const
{
    const std::optional<WorkspaceCancellationContext> context = cancellationContext();
    return context && m_cancellationController.isRequested(*context);
}

// ---- Recovery and resume --------------------------------------------------------------------

bool WorkspaceStore::isUnsettledRunState(const QString &runState)
{
    return runState == u"preparing"_s || runState == u"running"_s || runState == u"checkpointing"_s;
}

// Looks at the state alone. A training in progress passes through the same states, so this can be
// true while one runs; it says neither that the store is idle nor that a run path is recorded.
bool WorkspaceStore::canRecoverRun() const
{
    return m_state.activeRunState && isUnsettledRunState(*m_state.activeRunState);
}

void WorkspaceStore::recoverRun()
{
    if (!canRecoverRun() || !m_state.activeRunPath) {
        recordNotice(WorkspaceNoticeKind::warning, u"Recovery unavailable"_s,
            u"Only a run left in preparing, running, or checkpointing state needs "
            u"recovery."_s);
        return;
    }
    JSONValue::Object params { { u"run_path"_s, JSONValue(*m_state.activeRunPath) } };
    // The runner refuses a busy workspace and begins the operation itself.
    perform(u"run.recover"_s, std::move(params), std::nullopt, WorkspaceOperation::recovery,
        u"Recovering run state…"_s,
        [weak = weak_from_this()](const EngineResponse &response) -> EngineResult<void> {
            // The reply may arrive after the store is gone; then there is nothing to record, and
            // that counts as success.
            const std::shared_ptr<WorkspaceStore> self = weak.lock();
            if (!self)
                return {};
            // Takes the state the engine reports rather than assuming one. Resuming is possible
            // only if it is "interrupted".
            self->setStateField(
                &PersistedWorkspace::activeRunState, response.result.stringMember(u"state"_s));
            self->recordNotice(WorkspaceNoticeKind::success, u"Run recovered"_s,
                u"Run state recovered. Resume when ready."_s);
            return {};
        });
}

bool WorkspaceStore::canResumeRun() const
{
    // An absent run state compares unequal to the text, so it needs no check of its own. The cache
    // path is cleared when the model changes, which then blocks a resume until a model is
    // available again.
    return m_state.activeRunState == u"interrupted"_s && m_state.modelCachePath.has_value();
}

void WorkspaceStore::resumeRun()
{
    if (!requireModelIdentity())
        return;
    if (!canResumeRun() || !m_state.activeRunPath || !m_state.modelCachePath) {
        recordNotice(WorkspaceNoticeKind::warning, u"Resume unavailable"_s,
            u"Recover the run to interrupted state and choose its pinned model before "
            u"resuming."_s);
        return;
    }
    // Refused before anything is touched: the running operation keeps what it knows.
    if (refusedWhileBusy())
        return;
    // The completed run is evaluated as after a training, which needs what the training had.
    if (!m_state.projectPath || !m_state.datasetRevision) {
        recordNotice(WorkspaceNoticeKind::warning, u"Resume unavailable"_s,
            u"Inspect the dataset of this project before resuming, so the trained adapter "
            u"can be evaluated."_s);
        return;
    }
    const QUrl projectURL = QUrl::fromLocalFile(*m_state.projectPath);
    const QString datasetRevision = *m_state.datasetRevision;
    const QString modelCache = *m_state.modelCachePath;
    const QString runPath = *m_state.activeRunPath;
    // Made before the operation begins, so the execution can carry it at once and a stop request
    // can name it.
    const QString requestID = u"resume-"_s % lowerCaseUUID(newUUID());

    // The resumed run's adapter replaces whatever candidate was recorded before.
    invalidateCandidate();

    beginOperation(WorkspaceOperation::resume);
    // The resumed run is this operation's from the start, and it can be stopped at once.
    m_operationRun = OperationRun::ofRecordedRun();
    setExecution(WorkspaceExecution::running(WorkspaceOperation::resume, requestID));
    recordNotice(WorkspaceNoticeKind::information, u"Workspace update"_s, u"Resuming training…"_s);
    // Runs on its own; the task keeps the store alive until the run and its evaluation end.
    const std::shared_ptr<WorkspaceStore> self = shared_from_this();
    runOperation(self, WorkspaceOperation::resume, u"Candidate evidence saved"_s,
        resumeBody(self, projectURL, datasetRevision, modelCache, runPath, requestID));
}

// Continues a run that is already recorded, so its events only report progress and the run path is
// the one passed in. The outcome has two forms: with an evaluation it ends like a training,
// without one only the run state is kept.
QCoro::Task<EngineResult<void>> WorkspaceStore::resumeBody(std::shared_ptr<WorkspaceStore> self,
    QUrl projectURL, QString datasetRevision, QString modelCache, QString runPath,
    QString requestID)
{
    const std::weak_ptr<WorkspaceStore> weak = self;
    const PersistedWorkspace &state = self->m_state;
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = self->m_workflow;
    // Built before the co_await: GCC 12 miscompiles braced lists inside one.
    WorkspaceWorkflowCoordinator::ResumeRequest request {
        .projectURL = projectURL,
        .datasetRevision = datasetRevision,
        .model = self->selectedModel(),
        .modelCache = modelCache,
        .runPath = runPath,
        .generationTokenLimit = state.effectiveGenerationTokenLimit(),
        .inputTokenLimit = state.inputTokenLimit,
        .requestID = requestID,
        .predictionsUUID = self->newUUID(),
        .onTrainingFinished = candidateEvaluationStarter(weak, WorkspaceOperation::resume),
        .onEvent = self->progressEventHandler(),
        .onEvaluationStarted = candidateScoringStarter(weak),
    };
    const EngineResult<ResumeWorkflowResult> result = co_await workflow->resume(std::move(request));
    if (!result)
        co_return std::unexpected(result.error());
    if (result->evaluation) {
        self->recordCandidateEvidence(runPath, result->runState, *result->evaluation);
        co_return EngineResult<void> {};
    }
    // A run that ended in another state has nothing to evaluate; it is only recorded.
    self->setStateField(
        &PersistedWorkspace::activeRunState, std::optional<QString>(result->runState));
    // Ends the operation with its own text, because the one given to runOperation() speaks of
    // candidate evidence, and this path has none.
    self->finishOperation(
        OperationProgressStatus::complete, title(WorkspaceOperation::resume) % u" completed"_s);
    self->recordNotice(
        WorkspaceNoticeKind::success, u"Training resumed"_s, u"Resumed training completed."_s);
    co_return EngineResult<void> {};
}

} // namespace parvel
