/*
 * Carries an engine operation from start to end and keeps its progress record. The perform method
 * refuses while another operation runs, opens the record and starts runOperation, which awaits the
 * request and its completion. Frames that arrive meanwhile update the record and the activity log.
 * The outcome then closes the record as complete or goes to recordFailure, and the execution turns
 * idle last. Progress changes apply only to an active record, so whatever closes it first decides
 * how it ends.
 */
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "workspace/OperationProgressMapper.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

// The gate for every later change to the record. It also proves that the optional holds a value,
// which the callers then dereference.
bool isActive(const std::optional<OperationProgress> &progress)
{
    return progress && progress->status == OperationProgressStatus::active;
}

struct FailureNotice {
    QString title;
    QString message;
};

// The notices of engine failures that have a remedy of their own.
std::optional<FailureNotice> specificFailureNotice(const QString &code)
{
    if (code == u"model.download.insufficient_disk"_s)
        return FailureNotice { u"Free space required"_s,
            u"The model cache was not changed. Free disk space, then choose "
            u"Retry to start the verified download again."_s };
    if (code == u"model.download.failed"_s)
        return FailureNotice { u"Download interrupted"_s,
            u"The incomplete download was removed and the existing model cache "
            u"is unchanged. Check the connection, then choose Retry."_s };
    if (code == u"package.insufficient_disk"_s)
        return FailureNotice { u"Free space required"_s,
            u"No partial export was published. Free disk space, then choose "
            u"Retry."_s };
    // Both codes mean that no package came out, so they share one remedy.
    if (code == u"package.failed"_s || code == u"package.destination_unavailable"_s)
        return FailureNotice { u"Export not created"_s,
            u"No partial package was published. Check the destination and "
            u"choose Retry."_s };
    // Any other code gets no text here, and recordFailure falls back to the operation title and
    // the error's description.
    return std::nullopt;
}

} // namespace

void WorkspaceStore::beginOperation(WorkspaceOperation operation)
{
    ++m_operationGeneration;
    // Set without a request id; a caller that has one sets the execution again right after this
    // method.
    setExecution(WorkspaceExecution::running(operation));
    // The clock is read once so that the start and the first update carry the same time.
    const QDateTime startedAt = now();
    OperationProgress progress;
    progress.operation = operation;
    progress.phase = initialPhase(operation);
    progress.cancellable = isCancellableFromStart(operation);
    progress.closeSafety = closeSafety(operation);
    progress.status = OperationProgressStatus::active;
    progress.startedAt = startedAt;
    progress.lastUpdatedAt = startedAt;
    // Replaces the whole record, so figures, end time and phase of the previous operation do not
    // carry over.
    setStateField(&PersistedWorkspace::operationProgress, std::optional(std::move(progress)));
}

void WorkspaceStore::updateOperation(const ProtocolFrame &frame)
{
    // A frame that arrives after the operation was closed must not reopen or alter its record.
    if (!isActive(m_state.operationProgress))
        return;
    const QDateTime time = now();
    // One write (and one save) per frame, also when the frame changes nothing.
    mutateStateField([&](PersistedWorkspace &state) {
        OperationProgressMapper::apply(frame, *state.operationProgress, time);
    });
}

// Moves an active record to a new phase. With resetQuantitative the old phase's figures go too;
// otherwise 40 of 100 from one phase would be shown under the next.
void WorkspaceStore::updateOperationPhase(const QString &phase, bool resetQuantitative)
{
    if (!isActive(m_state.operationProgress))
        return;
    // Each mutateStateField call is a write of its own: two for a plain phase change, eight with
    // the reset.
    mutateStateField([&](PersistedWorkspace &state) { state.operationProgress->phase = phase; });
    if (resetQuantitative) {
        mutateStateField(
            [](PersistedWorkspace &state) { state.operationProgress->completed.reset(); });
        mutateStateField([](PersistedWorkspace &state) { state.operationProgress->total.reset(); });
        mutateStateField([](PersistedWorkspace &state) { state.operationProgress->unit.reset(); });
        mutateStateField(
            [](PersistedWorkspace &state) { state.operationProgress->latestLoss.reset(); });
        mutateStateField([](PersistedWorkspace &state) {
            state.operationProgress->iterationsPerSecond.reset();
        });
        mutateStateField(
            [](PersistedWorkspace &state) { state.operationProgress->peakMemoryGB.reset(); });
    }
    const QDateTime time = now();
    mutateStateField(
        [&](PersistedWorkspace &state) { state.operationProgress->lastUpdatedAt = time; });
}

// Closes an active record; a second call finds it inactive and changes nothing. The status is
// written first, and the later writes do not test it again, so they still reach the record that
// has just been closed.
void WorkspaceStore::finishOperation(OperationProgressStatus status, std::optional<QString> phase)
{
    if (!isActive(m_state.operationProgress))
        return;
    mutateStateField([&](PersistedWorkspace &state) { state.operationProgress->status = status; });
    const QDateTime endedAt = now();
    mutateStateField(
        [&](PersistedWorkspace &state) { state.operationProgress->endedAt = endedAt; });
    // Without a phase the record keeps the last one it reached.
    if (phase)
        mutateStateField(
            [&](PersistedWorkspace &state) { state.operationProgress->phase = *phase; });
    const QDateTime updatedAt = now();
    mutateStateField(
        [&](PersistedWorkspace &state) { state.operationProgress->lastUpdatedAt = updatedAt; });
    // The last frame may lag behind the end: 97 of 100 becomes 100 of 100. A failed, cancelled or
    // interrupted operation keeps the count it had reached, and so does one without a total.
    if (status == OperationProgressStatus::complete && m_state.operationProgress->total) {
        mutateStateField([](PersistedWorkspace &state) {
            state.operationProgress->completed = state.operationProgress->total;
        });
    }
}

// Chooses the ending for a failed operation, from the most specific to the general: cancelled
// training, an engine that ended during training, a failure with its own remedy, then any other.
// The first two return early because their records end as cancelled or interrupted rather than
// failed.
void WorkspaceStore::recordFailure(const EngineClientError &error, const QString &operationTitle)
{
    // Reads the execution, so this method has to run before the execution is set to idle.
    const bool training = m_execution.isRunning(WorkspaceOperation::training)
        || m_execution.isRunning(WorkspaceOperation::resume);
    if (error.code() == u"execution.cancelled"_s && training) {
        // The result decides the wording: true means the run was marked cancelled, false that
        // training stopped before it started and the run is unchanged.
        if (settleCancelledRun(error)) {
            finishOperation(OperationProgressStatus::cancelled, u"Training cancelled safely"_s);
            recordNotice(WorkspaceNoticeKind::warning, u"Training cancelled"_s,
                u"The run is safely marked cancelled. Existing project evidence is unchanged."_s);
        } else {
            finishOperation(OperationProgressStatus::cancelled, u"Training stopped before it started"_s);
            recordNotice(WorkspaceNoticeKind::warning, u"Training cancelled"_s,
                u"Training stopped before it started. The run is unchanged."_s);
        }
        return;
    }

    const std::optional<OperationProgress> &progress = m_state.operationProgress;
    // Taken from the progress record, not from the execution as above; a missing record counts as
    // no training.
    const bool trainingRecord = progress
        && (progress->operation == WorkspaceOperation::training
            || progress->operation == WorkspaceOperation::resume);
    // An ended engine process counts as an interruption only when there is also a run that can be
    // interrupted. Otherwise it is reported as an ordinary failure.
    if (error.kind() == EngineClientError::Kind::processEnded && trainingRecord
        && hasInterruptibleRun()) {
        finishOperation(OperationProgressStatus::interrupted, u"Engine stopped during training"_s);
        recordNotice(WorkspaceNoticeKind::warning, u"Training interrupted"_s,
            u"Saved run state is intact. Restart recovery, then resume only if Parvel "
            u"validates a complete checkpoint."_s);
        return;
    }

    finishOperation(OperationProgressStatus::failed, operationTitle % u" failed"_s);
    // Only the notice is replaced; the record has already been closed as failed under the
    // operation's title.
    if (std::optional<FailureNotice> specific = specificFailureNotice(error.code())) {
        recordNotice(
            WorkspaceNoticeKind::error, std::move(specific->title), std::move(specific->message));
        return;
    }
    recordNotice(WorkspaceNoticeKind::error, operationTitle % u" failed"_s,
        error.description() % u" Review the inputs and try again."_s);
}

// Returns true when the caller must stop, and has then already told the user why.
bool WorkspaceStore::refusedWhileBusy()
{
    if (m_execution.isIdle())
        return false;
    recordNotice(WorkspaceNoticeKind::warning, u"Operation in progress"_s,
        u"Wait for the active engine operation or cancel it."_s);
    return true;
}

// Starts one request and returns without waiting for its result. The completion runs only for a
// successful reply, and an error it returns fails the operation like an engine error. Params, id
// and handler are moved on, so they must not be used after the last call here.
void WorkspaceStore::perform(QString operation, JSONValue::Object params,
    std::optional<QString> requestID, WorkspaceOperation workspaceOperation, QString started,
    ResponseHandler completion)
{
    if (refusedWhileBusy())
        return;
    // Comes before the request starts, so that the first progress frame finds an active record.
    beginOperation(workspaceOperation);
    // A cancellable request can be stopped from the moment its operation begins.
    if (requestID)
        setExecution(WorkspaceExecution::running(workspaceOperation, requestID));
    recordNotice(WorkspaceNoticeKind::information, u"Workspace update"_s, std::move(started));
    // Runs on its own; the task keeps the store alive until the request has ended.
    const std::shared_ptr<WorkspaceStore> self = shared_from_this();
    // The store is passed by value because a coroutine's parameters live in its frame, which holds
    // the store through every wait.
    runOperation(self, workspaceOperation, title(workspaceOperation) % u" completed"_s,
        requestBody(self, std::move(operation), std::move(params), std::move(requestID),
            std::move(completion)));
}

// The handler refers to the store weakly, so an event source that keeps it does not keep the store
// alive. Frames that come after the store has gone are ignored.
EngineEventHandler WorkspaceStore::progressEventHandler()
{
    return [weak = weak_from_this()](const ProtocolFrame &frame) {
        const std::shared_ptr<WorkspaceStore> self = weak.lock();
        if (!self)
            return;
        self->updateOperation(frame);
        // Logged also when the progress did not change (a finished record, say).
        if (frame.event)
            self->appendActivity(*frame.event);
    };
}

QCoro::Task<> WorkspaceStore::runOperation(std::shared_ptr<WorkspaceStore> self,
    WorkspaceOperation operation, QString completedPhase, QCoro::Task<EngineResult<void>> body)
{
    const EngineResult<void> outcome = co_await body;
    // One place closes the record for every outcome, including a reply that the completion
    // rejected.
    if (outcome)
        self->finishOperation(OperationProgressStatus::complete, std::move(completedPhase));
    else
        self->recordFailure(outcome.error(), title(operation));
    // Must stay last: recordFailure still asks which operation is running, and an idle execution
    // would let a new operation open its record before this one is closed.
    self->setExecution(WorkspaceExecution::idle());
}

// Sends the request and turns both engine errors and rejected replies into one result for
// runOperation. An empty completion makes any successful reply a success.
QCoro::Task<EngineResult<void>> WorkspaceStore::requestBody(std::shared_ptr<WorkspaceStore> self,
    QString operation, JSONValue::Object params, std::optional<QString> requestID,
    ResponseHandler completion)
{
    // The coordinator connects the engine first (launch and handshake on first use); a
    // failure to connect comes back like any other failure of the request.
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = self->m_workflow;
    EngineResult<EngineResponse> response = co_await workflow->request(std::move(operation),
        std::move(params), std::move(requestID), self->progressEventHandler());
    if (!response)
        co_return std::unexpected(response.error());
    // A reply the completion cannot take fails the operation like a failed request; the
    // earlier evidence stays.
    co_return completion ? completion(*response) : EngineResult<void> {};
}

} // namespace parvel
