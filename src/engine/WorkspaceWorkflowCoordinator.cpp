/*
 * Runs the training, resume and evaluation workflows as sequences of engine requests over one
 * shared connection. The asynchronous entry points pass shared_from_this() to a coroutine as
 * `self`, so the object outlives the work it started. Each step goes through send(), which counts
 * itself in flight, gets the connection from connect() and forwards the request; the first failing
 * step ends the workflow with its error. Training and a completed resume continue into
 * runEvaluation(). After shutDown() new requests are refused, and the engine is stopped once
 * nothing is in flight.
 */
#include "engine/WorkspaceWorkflowCoordinator.h"

#include "model/EvidencePresentation.h"
#include "model/FilePaths.h"

#include <QUuid>

namespace parvel {

namespace {

QString projectFile(const QUrl &projectURL, const QString &relative)
{
    return appendingPathComponent(projectURL.toLocalFile(), relative);
}

// Stops a workflow whose model has no valid identity. The workflows call this before their first
// send(), so such a request leaves the project and the engine untouched.
EngineResult<ModelIdentity> resolvedIdentity(const SupportedModel &model)
{
    ModelIdentity identity = model.effectiveIdentity();
    if (!identity.isValid())
        return std::unexpected(
            EngineClientError::invalidFrame(QStringLiteral("model selection is unresolved")));
    return identity;
}

void call(const WorkspaceWorkflowCoordinator::Callback &callback)
{
    // The callbacks are optional, and calling an empty std::function would throw.
    if (callback)
        callback();
}

// The evaluation of a run's trained adapter, with what the training or resume request names.
template<typename RunRequest>
WorkspaceWorkflowCoordinator::EvaluationRequest candidateEvaluation(
    RunRequest &request, const QString &runPath)
{
    // Moves most fields out of `request`, so the caller must not use those afterwards. The request
    // id is not carried over: the evaluation's own requests go out without it. For a run at
    // "runs/a" the adapter path is "runs/a/adapter".
    return WorkspaceWorkflowCoordinator::EvaluationRequest {
        .projectURL = std::move(request.projectURL),
        .datasetRevision = std::move(request.datasetRevision),
        .model = std::move(request.model),
        .modelCache = std::move(request.modelCache),
        .generationTokenLimit = request.generationTokenLimit,
        .inputTokenLimit = request.inputTokenLimit,
        .label = QStringLiteral("candidate"),
        .predictionsUUID = request.predictionsUUID,
        .adapterPath = WorkspaceWorkflowCoordinator::adapterPath(runPath),
        .onEvent = std::move(request.onEvent),
        .onEvaluationStarted = std::move(request.onEvaluationStarted),
    };
}

} // namespace

std::shared_ptr<WorkspaceWorkflowCoordinator> WorkspaceWorkflowCoordinator::create(
    EngineSession session)
{
    // Shared ownership is required: the entry points call shared_from_this(), which throws
    // std::bad_weak_ptr on an object no shared_ptr owns.
    return std::make_shared<WorkspaceWorkflowCoordinator>(Passkey {}, std::move(session));
}

WorkspaceWorkflowCoordinator::WorkspaceWorkflowCoordinator(Passkey, EngineSession session)
    : m_session(std::move(session))
{
}

QString WorkspaceWorkflowCoordinator::manifestPath(const QUrl &projectURL)
{
    return projectManifestPath(projectURL.toLocalFile());
}

QString WorkspaceWorkflowCoordinator::runsPath(const QUrl &projectURL)
{
    return projectFile(projectURL, QStringLiteral(".quorvane/runs"));
}

QString WorkspaceWorkflowCoordinator::newPredictionsPath(
    const QUrl &projectURL, const QString &label, const QUuid &uuid)
{
    // The lower-case UUID keeps the files of different evaluations with one label apart, as in
    // "candidate-", the UUID, then ".jsonl". The same label and UUID give the same path again.
    const QString name = uuid.toString(QUuid::WithoutBraces).toLower();
    return projectFile(projectURL,
        QStringLiteral(".quorvane/predictions/") + label + u'-' + name + QStringLiteral(".jsonl"));
}

QString WorkspaceWorkflowCoordinator::evaluationsPath(const QUrl &projectURL)
{
    return projectFile(projectURL, QStringLiteral(".quorvane/evaluations"));
}

QString WorkspaceWorkflowCoordinator::adapterPath(const QString &runPath)
{
    return appendingPathComponent(runPath, QStringLiteral("adapter"));
}

QCoro::Task<EngineResult<EngineConnection>> WorkspaceWorkflowCoordinator::connectedEngine()
{
    return connect(shared_from_this());
}

// Returns the held connection, joins an attempt under way or starts a new one, so that callers
// arriving together share a single engine process. `self` keeps the coordinator alive while the
// coroutine is suspended.
QCoro::Task<EngineResult<EngineConnection>> WorkspaceWorkflowCoordinator::connect(
    std::shared_ptr<WorkspaceWorkflowCoordinator> self)
{
    if (self->m_shutDown)
        co_return std::unexpected(EngineClientError::processUnavailable());
    // Copies: QCoro moves from an lvalue given to co_return, which would empty the member.
    if (self->m_engine)
        co_return EngineResult<EngineConnection>(*self->m_engine);

    // The local pointer keeps the attempt alive after its creator has reset m_connecting.
    if (std::shared_ptr<ConnectAttempt> attempt = self->m_connecting) {
        // Join the attempt under way; its creator stores the outcome.
        if (!attempt->outcome)
            co_await attempt->waiters.wait();
        co_return EngineResult<EngineConnection>(*attempt->outcome);
    }

    auto attempt = std::make_shared<ConnectAttempt>();
    // Must be set before the co_await below: a caller that arrives during the handshake finds the
    // attempt here instead of launching a second engine.
    self->m_connecting = attempt;
    auto identified = std::make_shared<std::optional<EngineIdentity>>();
    EngineResult<EngineConnection> outcome = co_await self->m_session.connect(identified);
    // A failure stores nothing, so the next call to connect() starts afresh.
    if (outcome) {
        self->m_engine = *outcome;
        self->m_engineIdentity = *identified;
    }
    // Cleared and given its outcome before any waiter resumes: waiters read `outcome` at once, and
    // one that calls connect() again after a failure must start a new attempt, not join this
    // finished one.
    self->m_connecting.reset();
    attempt->outcome = outcome;
    // takeAll() hands over the waiters before the first one runs, since a resumed coroutine may
    // come back into this object.
    for (std::coroutine_handle<> waiter : attempt->waiters.takeAll())
        waiter.resume();
    // Shut down while the engine was starting: the requests that waited for it refuse to send.
    self->stopEngineIfUnused();
    co_return outcome;
}

QCoro::Task<EngineResult<EngineResponse>> WorkspaceWorkflowCoordinator::request(QString operation,
    JSONValue::Object params, std::optional<QString> requestID, EngineEventHandler onEvent)
{
    return send(shared_from_this(), std::move(operation), std::move(params), std::move(requestID),
        std::move(onEvent));
}

QCoro::Task<EngineResult<EngineResponse>> WorkspaceWorkflowCoordinator::send(
    std::shared_ptr<WorkspaceWorkflowCoordinator> self, QString operation, JSONValue::Object params,
    std::optional<QString> requestID, EngineEventHandler onEvent)
{
    // Counted before connecting, so a shutdown during the handshake or the request leaves the
    // engine running until this coroutine ends. The count drops on every way out, through the
    // destructor.
    const InFlight counted(self);
    EngineResult<EngineConnection> engine = co_await connect(self);
    if (!engine)
        co_return std::unexpected(engine.error());
    // connect() checked this at its start, but shutDown() may have been called while it was
    // suspended.
    if (self->m_shutDown)
        co_return std::unexpected(EngineClientError::processUnavailable());
    co_return co_await (*engine)->request(
        std::move(operation), std::move(params), std::move(requestID), std::move(onEvent));
}

QCoro::Task<EngineResult<TrainingWorkflowResult>> WorkspaceWorkflowCoordinator::train(
    TrainingRequest request)
{
    return runTraining(shared_from_this(), std::move(request));
}

// Configures the project, trains, then evaluates the new adapter. The checks on model and learning
// rate come first, because project.configure already changes settings in the engine.
QCoro::Task<EngineResult<TrainingWorkflowResult>> WorkspaceWorkflowCoordinator::runTraining(
    std::shared_ptr<WorkspaceWorkflowCoordinator> self, TrainingRequest request)
{
    EngineResult<ModelIdentity> identity = resolvedIdentity(request.model);
    if (!identity)
        co_return std::unexpected(identity.error());
    // A rate that is not a number must not reach the engine as null.
    const std::optional<JSONValue> learningRate = JSONValue::number(request.learningRate);
    if (!learningRate)
        co_return std::unexpected(
            EngineClientError::invalidFrame(QStringLiteral("the learning rate is not a number")));
    const QString manifest = manifestPath(request.projectURL);

    // Parameters are built before each co_await: GCC 12 miscompiles braced lists inside one.
    JSONValue::Object configureParams;
    configureParams.emplace(QStringLiteral("manifest"), JSONValue(manifest));
    configureParams.emplace(QStringLiteral("learning_rate"), *learningRate);
    configureParams.emplace(QStringLiteral("max_iterations"), JSONValue(request.iterations));
    configureParams.emplace(
        QStringLiteral("max_sequence_length"), JSONValue(request.trainingSequenceLength));
    configureParams.emplace(
        QStringLiteral("generation_max_tokens"), JSONValue(request.generationTokenLimit));
    // Sent without the caller's id, which is kept for train.run below; cancelling by that id
    // therefore does not address this step.
    EngineResult<EngineResponse> configured = co_await send(
        self, QStringLiteral("project.configure"), std::move(configureParams), std::nullopt, {});
    if (!configured)
        co_return std::unexpected(configured.error());

    // Reported once the configuration is accepted and just before train.run is sent, so a refused
    // configuration never shows as started training.
    call(request.onTrainingStarted);

    JSONValue::Object trainParams;
    trainParams.emplace(QStringLiteral("manifest"), JSONValue(manifest));
    trainParams.emplace(QStringLiteral("model_cache"), JSONValue(request.modelCache));
    trainParams.emplace(QStringLiteral("runs"), JSONValue(runsPath(request.projectURL)));
    trainParams.emplace(QStringLiteral("dataset_revision"), JSONValue(request.datasetRevision));
    trainParams.emplace(QStringLiteral("model_identity"), identity->raw);
    // The event handler is copied, not moved, because candidateEvaluation() later passes the same
    // handler on to the prediction.
    EngineResult<EngineResponse> trained = co_await send(self, QStringLiteral("train.run"),
        std::move(trainParams), request.requestID, request.onEvent);
    if (!trained)
        co_return std::unexpected(trained.error());

    // `run` points into the response, so `trained` must stay alive and unchanged while it is used.
    const JSONValue *run = trained->result.member(QStringLiteral("run"));
    const std::optional<QString> runPath
        = run ? run->stringMember(QStringLiteral("path")) : std::nullopt;
    // Without the path there is no adapter to evaluate, so a successful reply that lacks it still
    // fails the workflow.
    if (!runPath)
        co_return std::unexpected(EngineClientError::invalidFrame(
            QStringLiteral("training result omitted the run path")));
    const QString runState
        = run->stringMember(QStringLiteral("state")).value_or(QStringLiteral("completed"));

    // Called before the evaluation, so the caller learns the run path even if the evaluation then
    // fails and the task returns only an error.
    if (request.onTrainingFinished)
        request.onTrainingFinished(*runPath, runState);

    // `request` is largely emptied from here on; what the result needs is held in runPath and
    // runState.
    EvaluationRequest candidate = candidateEvaluation(request, *runPath);
    EngineResult<EvaluationWorkflowResult> evaluation
        = co_await runEvaluation(self, std::move(candidate));
    if (!evaluation)
        co_return std::unexpected(evaluation.error());
    co_return TrainingWorkflowResult { *runPath, runState, std::move(*evaluation) };
}

QCoro::Task<EngineResult<ResumeWorkflowResult>> WorkspaceWorkflowCoordinator::resume(
    ResumeRequest request)
{
    return runResume(shared_from_this(), std::move(request));
}

QCoro::Task<EngineResult<ResumeWorkflowResult>> WorkspaceWorkflowCoordinator::runResume(
    std::shared_ptr<WorkspaceWorkflowCoordinator> self, ResumeRequest request)
{
    // Checked before the run moves on: its evaluation could not be sent afterwards.
    if (EngineResult<ModelIdentity> identity = resolvedIdentity(request.model); !identity)
        co_return std::unexpected(identity.error());

    JSONValue::Object resumeParams;
    resumeParams.emplace(QStringLiteral("run_path"), JSONValue(request.runPath));
    resumeParams.emplace(QStringLiteral("model_cache"), JSONValue(request.modelCache));
    EngineResult<EngineResponse> resumed = co_await send(self, QStringLiteral("run.resume"),
        std::move(resumeParams), request.requestID, request.onEvent);
    if (!resumed)
        co_return std::unexpected(resumed.error());
    // A reply without a state counts as completed. It is read from the top level of the result
    // here, whereas train.run nests it under "run".
    const QString runState = resumed->result.stringMember(QStringLiteral("state"))
                                 .value_or(QStringLiteral("completed"));
    // A run that stopped in another state is a success without an evaluation: the state is
    // returned, and onTrainingFinished is not called.
    if (runState != QStringLiteral("completed"))
        co_return ResumeWorkflowResult { runState, std::nullopt };

    if (request.onTrainingFinished)
        request.onTrainingFinished(request.runPath, runState);

    const QString runPath = request.runPath;
    // Leaves request.runPath in place, since the helper takes the path as a separate argument.
    EvaluationRequest candidate = candidateEvaluation(request, runPath);
    EngineResult<EvaluationWorkflowResult> evaluation
        = co_await runEvaluation(self, std::move(candidate));
    if (!evaluation)
        co_return std::unexpected(evaluation.error());
    co_return ResumeWorkflowResult { runState, std::move(*evaluation) };
}

QCoro::Task<EngineResult<EvaluationWorkflowResult>> WorkspaceWorkflowCoordinator::evaluate(
    EvaluationRequest request)
{
    return runEvaluation(shared_from_this(), std::move(request));
}

// Evaluates in three requests that build on each other: project.configure sets the token limits,
// predict.run writes the predictions file and eval.run scores it. Without an adapter path the
// model is run as it is; with one, the adapter is named too.
QCoro::Task<EngineResult<EvaluationWorkflowResult>> WorkspaceWorkflowCoordinator::runEvaluation(
    std::shared_ptr<WorkspaceWorkflowCoordinator> self, EvaluationRequest request)
{
    EngineResult<ModelIdentity> identity = resolvedIdentity(request.model);
    if (!identity)
        co_return std::unexpected(identity.error());
    const QString manifest = manifestPath(request.projectURL);
    const std::optional<qint64> inputTokenLimit = request.inputTokenLimit;

    JSONValue::Object configureParams;
    configureParams.emplace(QStringLiteral("manifest"), JSONValue(manifest));
    configureParams.emplace(
        QStringLiteral("generation_max_tokens"), JSONValue(request.generationTokenLimit));
    // The key is sent even without a limit, as JSON null, while predict.run below leaves its own
    // key out. A limit of 2048 appears in both requests; no limit gives null here and no
    // "max_input_tokens" there.
    configureParams.emplace(QStringLiteral("input_max_tokens"),
        inputTokenLimit ? JSONValue(*inputTokenLimit) : JSONValue());
    EngineResult<EngineResponse> configured = co_await send(
        self, QStringLiteral("project.configure"), std::move(configureParams), std::nullopt, {});
    if (!configured)
        co_return std::unexpected(configured.error());

    JSONValue::Object predictParams;
    predictParams.emplace(QStringLiteral("manifest"), JSONValue(manifest));
    predictParams.emplace(QStringLiteral("dataset_revision"), JSONValue(request.datasetRevision));
    predictParams.emplace(QStringLiteral("model_identity"), identity->raw);
    predictParams.emplace(QStringLiteral("model_cache"), JSONValue(request.modelCache));
    predictParams.emplace(QStringLiteral("destination"),
        JSONValue(newPredictionsPath(request.projectURL, request.label, request.predictionsUUID)));
    predictParams.emplace(QStringLiteral("max_tokens"), JSONValue(request.generationTokenLimit));
    if (request.adapterPath)
        predictParams.emplace(QStringLiteral("adapter"), JSONValue(*request.adapterPath));
    if (inputTokenLimit)
        predictParams.emplace(QStringLiteral("max_input_tokens"), JSONValue(*inputTokenLimit));
    // Only this step of the evaluation passes on events. It carries no caller id, so the id of a
    // preceding training request does not reach it.
    EngineResult<EngineResponse> predicted = co_await send(self, QStringLiteral("predict.run"),
        std::move(predictParams), std::nullopt, request.onEvent);
    if (!predicted)
        co_return std::unexpected(predicted.error());
    // Scoring uses the path the engine reports, not the destination that was asked for, so a reply
    // without it cannot be scored.
    const std::optional<QString> predictions
        = predicted->result.stringMember(QStringLiteral("path"));
    if (!predictions)
        co_return std::unexpected(EngineClientError::invalidFrame(
            QStringLiteral("prediction result omitted the output path")));

    // Marks the start of scoring: the predictions are already written when this runs.
    call(request.onEvaluationStarted);

    JSONValue::Object scoreParams;
    scoreParams.emplace(QStringLiteral("input"), JSONValue(*predictions));
    scoreParams.emplace(
        QStringLiteral("destination"), JSONValue(evaluationsPath(request.projectURL)));
    EngineResult<EngineResponse> scored
        = co_await send(self, QStringLiteral("eval.run"), std::move(scoreParams), std::nullopt, {});
    if (!scored)
        co_return std::unexpected(scored.error());
    // The reply is accepted only if an evidence summary can be read from it; otherwise the
    // workflow fails although scoring itself succeeded.
    std::optional<EvaluationEvidenceSummary> evidence
        = EvidencePresentation::evaluation(scored->result);
    if (!evidence)
        co_return std::unexpected(EngineClientError::invalidFrame(
            QStringLiteral("evaluation result omitted its evidence path")));
    co_return EvaluationWorkflowResult { *predictions, std::move(*evidence) };
}

QCoro::Task<EngineResult<void>> WorkspaceWorkflowCoordinator::cancel(QString requestID)
{
    return runCancel(shared_from_this(), std::move(requestID));
}

QCoro::Task<EngineResult<void>> WorkspaceWorkflowCoordinator::runCancel(
    std::shared_ptr<WorkspaceWorkflowCoordinator> self, QString requestID)
{
    // Counted like a request, so a shutdown does not stop the engine while the cancellation is
    // being delivered.
    const InFlight counted(self);
    // A cancellation that arrives while the engine is starting waits for the same attempt as the
    // request it is meant for.
    EngineResult<EngineConnection> engine = co_await connect(self);
    if (!engine)
        co_return std::unexpected(engine.error());
    if (self->m_shutDown)
        co_return std::unexpected(EngineClientError::processUnavailable());
    co_return co_await (*engine)->requestCancellation(std::move(requestID));
}

void WorkspaceWorkflowCoordinator::shutDown()
{
    // Set before the call below, which does nothing without it. A workflow under way finishes its
    // current request, but its next send() fails with processUnavailable, so training may end
    // without its evaluation.
    m_shutDown = true;
    stopEngineIfUnused();
}

// Runs at each point that may allow the stop: shutdown, the end of a connection attempt and the
// end of a counted request. With two requests in flight at shutdown, the first to end leaves the
// count at 1 and nothing happens; the second brings it to 0 and the engine stops.
void WorkspaceWorkflowCoordinator::stopEngineIfUnused()
{
    if (!m_shutDown || m_inFlight > 0 || !m_engine)
        return;
    // The member is emptied before stop(), so a repeated call finds no engine and returns, while
    // the local copy holds the connection during the call.
    const EngineConnection engine = *std::exchange(m_engine, std::nullopt);
    // Returns at once; the client keeps itself alive until its process is gone.
    engine->stop();
}

WorkspaceWorkflowCoordinator::InFlight::InFlight(std::shared_ptr<WorkspaceWorkflowCoordinator> owner)
    : m_owner(std::move(owner))
{
    // Each increment is matched by the destructor's decrement, and the held owner keeps the
    // counter alive until then.
    ++m_owner->m_inFlight;
}

WorkspaceWorkflowCoordinator::InFlight::~InFlight()
{
    // Lowered before the check: otherwise the last request would still count itself and the engine
    // would be left running after a shutdown. The owner is released only after this body, so the
    // call on it is valid.
    --m_owner->m_inFlight;
    m_owner->stopEngineIfUnused();
}

} // namespace parvel
