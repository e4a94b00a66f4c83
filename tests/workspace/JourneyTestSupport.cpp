#include "JourneyTestSupport.h"

#include "engine/EngineSession.h"
#include "engine/WorkspaceWorkflowCoordinator.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimeZone>
#include <chrono>

using namespace Qt::StringLiterals;

namespace parvel::journey {

void JourneyEngine::queue(const QString &operation, Reply reply)
{
    m_replies[operation].push_back(std::move(reply));
}

void JourneyEngine::queueResult(const QString &operation, JSONValue result)
{
    queue(operation, Reply { {}, std::move(result), false });
}

void JourneyEngine::queueFailure(const QString &operation, EngineClientError error)
{
    queue(operation, Reply { {}, std::unexpected(std::move(error)), false });
}

bool JourneyEngine::isHeld(const QString &operation) const
{
    const auto found = m_held.find(operation);
    return found != m_held.end() && found->second && !found->second->released;
}

void JourneyEngine::release(
    const QString &operation, std::optional<EngineResult<JSONValue>> outcome)
{
    const auto found = m_held.find(operation);
    if (found == m_held.end() || !found->second)
        return;
    found->second->outcome = std::move(outcome);
    found->second->released = true;
}

std::vector<QString> JourneyEngine::operations() const
{
    std::vector<QString> names;
    for (const Request &request : m_requests)
        names.push_back(request.operation);
    return names;
}

const JourneyEngine::Request *JourneyEngine::last(const QString &operation) const
{
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
        if (it->operation == operation)
            return &*it;
    }
    return nullptr;
}

QCoro::Task<EngineResult<EngineResponse>> JourneyEngine::request(QString operation,
    JSONValue::Object params, std::optional<QString> requestID, EngineEventHandler onEvent)
{
    if (operation == u"handshake"_s) {
        JSONValue::Object result {
            { u"model_identity_versions"_s, JSONValue(JSONValue::Array { JSONValue(1) }) },
            { u"text_policy_versions"_s, JSONValue(JSONValue::Array { JSONValue(2) }) },
        };
        co_return EngineResponse { std::nullopt, JSONValue(std::move(result)), {} };
    }
    m_requests.push_back(Request { operation, params, requestID });
    Reply reply;
    if (auto found = m_replies.find(operation);
        found != m_replies.end() && !found->second.empty()) {
        reply = std::move(found->second.front());
        found->second.pop_front();
    }
    for (const ProtocolFrame &frame : reply.events) {
        if (onEvent)
            onEvent(frame);
    }
    if (reply.hold) {
        auto held = std::make_shared<Held>();
        m_held[operation] = held;
        while (!held->released)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (held->outcome)
            reply.result = std::move(*held->outcome);
    }
    if (!reply.result)
        co_return std::unexpected(reply.result.error());
    co_return EngineResponse { std::nullopt, *reply.result, reply.events };
}

QCoro::Task<EngineResult<void>> JourneyEngine::requestCancellation(QString requestID)
{
    cancelled.push_back(requestID);
    if (holdCancellation) {
        m_cancellationWaiting = true;
        m_cancellationReleased = false;
        while (!m_cancellationReleased)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        m_cancellationWaiting = false;
    }
    if (cancellationFailure)
        co_return std::unexpected(*cancellationFailure);
    co_return EngineResult<void> {};
}

QCoro::Task<> JourneyEngine::stop()
{
    co_return;
}

ProtocolFrame event(const QString &name, std::optional<JSONValue> data)
{
    ProtocolFrame frame;
    frame.type = u"event"_s;
    frame.event = name;
    frame.data = std::move(data);
    return frame;
}

JSONValue object(JSONValue::Object members)
{
    return JSONValue(std::move(members));
}

EngineClientError engineFailure(const QString &code, const QString &message)
{
    return EngineClientError::protocolFailure(ProtocolFailure { code, message, std::nullopt });
}

EngineClientError cancelledBeforeStarting()
{
    return engineFailure(u"execution.cancelled"_s, u"Operation cancelled before starting."_s);
}

bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

bool finish(QCoro::Task<> task, int milliseconds)
{
    auto done = std::make_shared<bool>(false);
    QCoro::Task<> watcher = task.then([done] { *done = true; });
    return waitFor([done] { return *done; }, milliseconds);
}

ModelIdentity builtInIdentity()
{
    return SupportedModel::alpha().effectiveIdentity();
}

ModelIdentity hubIdentity()
{
    return ModelIdentity::huggingFace(
        u"acme/tiny-chat"_s, u"0123456789abcdef0123456789abcdef01234567"_s);
}

ModelIdentity localIdentity()
{
    return ModelIdentity { object({
        { u"schema_version"_s, JSONValue(1) },
        { u"kind"_s, JSONValue(u"local"_s) },
        { u"content_sha256"_s,
            JSONValue(u"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"_s) },
    }) };
}

PersistedWorkspace readyForBaseline(const QString &project)
{
    PersistedWorkspace state;
    state.projectPath = project;
    state.selectedSection = WorkspaceSection::baseline;
    state.selectedModelIdentity = builtInIdentity();
    state.modelCachePath = project % u"/.quorvane/models/alpha"_s;
    state.datasetFolderPath = u"/data/support"_s;
    state.datasetRevision = u"rev-1"_s;
    state.datasetEvidence = DatasetEvidenceSummary { u"rev-1"_s, std::nullopt, {}, 0 };
    return state;
}

PersistedWorkspace readyForTraining(const QString &project)
{
    PersistedWorkspace state = readyForBaseline(project);
    state.selectedSection = WorkspaceSection::train;
    state.predictionsPath = project % u"/.quorvane/predictions/baseline-1.jsonl"_s;
    state.baselineEvaluationPath = project % u"/.quorvane/evaluations/eval-b/evaluation.json"_s;
    state.baselineEvidence = EvaluationEvidenceSummary { u"eval-b"_s, *state.baselineEvaluationPath,
        { MetricSummary { u"exact_match"_s, 0.25 } } };
    return state;
}

PersistedWorkspace compared(const QString &project)
{
    PersistedWorkspace state = readyForTraining(project);
    state.selectedSection = WorkspaceSection::compare;
    state.activeRunPath = project % u"/.quorvane/runs/run-1"_s;
    state.activeRunState = u"completed"_s;
    state.candidatePredictionsPath = project % u"/.quorvane/predictions/candidate-1.jsonl"_s;
    state.candidateEvaluationPath = project % u"/.quorvane/evaluations/eval-c/evaluation.json"_s;
    state.candidateEvidence = EvaluationEvidenceSummary { u"eval-c"_s,
        *state.candidateEvaluationPath, { MetricSummary { u"exact_match"_s, 0.75 } } };
    state.comparisonCompleted = true;
    state.comparisonEvidence = ComparisonEvidenceSummary {
        { MetricComparisonSummary { u"exact_match"_s, 0.25, 0.75, 0.5 } },
        ComparisonOutcome::improved,
        builtInIdentity(),
        u"rev-1"_s,
    };
    return state;
}

JSONValue evaluationResult(const QString &folder, double exactMatch)
{
    return object({
        { u"path"_s, JSONValue(folder) },
        { u"evaluation_id"_s, JSONValue(u"eval-x"_s) },
        { u"metrics"_s, object({ { u"exact_match"_s, JSONValue(exactMatch) } }) },
    });
}

JSONValue comparisonResult(double baseline, double candidate)
{
    return object({
        { u"baseline"_s, object({ { u"exact_match"_s, JSONValue(baseline) } }) },
        { u"candidate"_s, object({ { u"exact_match"_s, JSONValue(candidate) } }) },
        { u"model_identity"_s, builtInIdentity().toJson() },
        { u"dataset_revision"_s, JSONValue(u"rev-1"_s) },
    });
}

JSONValue examplePage(qint64 offset, qint64 total)
{
    auto answer = [](const QString &text) { return object({ { u"text"_s, JSONValue(text) } }); };
    JSONValue record = object({
        { u"reference"_s, answer(u"What is 2+2?"_s) },
        { u"expected"_s, answer(u"4"_s) },
        { u"baseline"_s, answer(u"5"_s) },
        { u"candidate"_s, answer(u"4"_s) },
        { u"baseline_match"_s, JSONValue(false) },
        { u"candidate_match"_s, JSONValue(true) },
    });
    return object({
        { u"records"_s, JSONValue(JSONValue::Array { record }) },
        { u"offset"_s, JSONValue(offset) },
        { u"total"_s, JSONValue(total) },
    });
}

JourneyFixture::JourneyFixture()
    : clock(std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)))
{
}

std::shared_ptr<WorkspaceStore> JourneyFixture::make(std::optional<PersistedWorkspace> stored)
{
    repository = std::make_shared<CountingWorkspaceRepository>(std::move(stored));
    EngineSession session;
    std::shared_ptr<JourneyEngine> served = engine;
    session.factory = [served]() -> EngineResult<std::shared_ptr<EngineServing>> {
        return std::shared_ptr<EngineServing>(served);
    };
    auto workflow = WorkspaceWorkflowCoordinator::create(std::move(session));
    const std::vector<SavedModel> *library = &savedModels;
    WorkspaceStore::SavedModelLookup lookup
        = [library](const ModelIdentity &identity) -> std::optional<SavedModel> {
        for (const SavedModel &saved : *library) {
            if (saved.identity == identity)
                return saved;
        }
        return std::nullopt;
    };
    return WorkspaceStore::create(repository, std::nullopt, picker, actions, std::move(workflow),
        quint64(16) << 30, std::move(lookup), clock, uuids);
}

} // namespace parvel::journey
