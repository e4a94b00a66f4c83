/*
 * Provides the scripted engine, sample values and store fixture that tests build on. Tests queue
 * replies by operation name; the engine serves one request at a time, records it, sends its
 * events, and may hold it until the test releases it. The fixture's make() wires this engine, a
 * counting repository and the fixture's other parts into a new store. Held requests and waiting
 * callers move on through the event loop, so a test has to keep it running.
 */
#include "StoreTestSupport.h"

#include "engine/EngineSession.h"
#include "engine/WorkspaceWorkflowCoordinator.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QTimeZone>
#include <chrono>

using namespace Qt::StringLiterals;

namespace parvel::test {

void StoreTestEngine::queue(const QString &operation, Reply reply)
{
    // Replies to the same operation are used in the order they were queued, one for each request.
    m_replies[operation].push_back(std::move(reply));
}

void StoreTestEngine::queueResult(const QString &operation, JSONValue result)
{
    queue(operation, Reply { {}, std::move(result), false });
}

void StoreTestEngine::queueFailure(const QString &operation, EngineClientError error)
{
    queue(operation, Reply { {}, std::unexpected(std::move(error)), false });
}

bool StoreTestEngine::isHeld(const QString &operation) const
{
    // True only between the moment a request reaches its hold and its release. It is false before
    // the request arrives, so a test should wait for it before calling release.
    const auto found = m_held.find(operation);
    return found != m_held.end() && found->second && !found->second->released;
}

void StoreTestEngine::release(
    const QString &operation, std::optional<EngineResult<JSONValue>> outcome)
{
    // A release that comes before the hold has no effect and is not remembered; the request will
    // still stop when it arrives.
    const auto found = m_held.find(operation);
    if (found == m_held.end() || !found->second)
        return;
    // Replaces the queued result if one is given; an empty outcome keeps the queued one.
    found->second->outcome = std::move(outcome);
    found->second->released = true;
}

void StoreTestEngine::release()
{
    // Lets every held request go on with the result that was queued for it.
    for (auto &[operation, held] : m_held) {
        if (held)
            held->released = true;
    }
}

std::vector<QString> StoreTestEngine::operations() const
{
    std::vector<QString> names;
    for (const Request &request : m_requests)
        names.push_back(request.operation);
    return names;
}

const StoreTestEngine::Request *StoreTestEngine::last(const QString &operation) const
{
    // Searches from the newest request back. The result points into the recorded list and is null
    // if the operation never arrived.
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
        if (it->operation == operation)
            return &*it;
    }
    return nullptr;
}

QCoro::Task<EngineResult<EngineResponse>> StoreTestEngine::request(QString operation,
    JSONValue::Object params, std::optional<QString> requestID, EngineEventHandler onEvent)
{
    // The turn is handed over directly: m_serving stays set when a waiter resumes.
    if (m_serving)
        co_await m_waiting.wait();
    m_serving = true;
    // Only one request is in here at a time; those that arrive meanwhile wait above. The turn is
    // passed on after this one has its outcome, whether it succeeded or failed.
    EngineResult<EngineResponse> outcome = co_await serve(
        std::move(operation), std::move(params), std::move(requestID), std::move(onEvent));
    serveNext();
    co_return outcome;
}

void StoreTestEngine::serveNext()
{
    // Without a waiter the flag is cleared. With one it stays set, because a request arriving
    // before the waiter resumes would otherwise start being served beside it.
    std::coroutine_handle<> next = m_waiting.takeFirst();
    if (!next) {
        m_serving = false;
        return;
    }
    // From the event loop, as the client does, not from inside the finishing request.
    QTimer::singleShot(0, [next] { next.resume(); });
}

QCoro::Task<EngineResult<EngineResponse>> StoreTestEngine::serve(QString operation,
    JSONValue::Object params, std::optional<QString> requestID, EngineEventHandler onEvent)
{
    // Answered at once and left out of the recorded requests, so tests count only the operations
    // they cause. Replies queued for a handshake are not looked at.
    if (operation == u"handshake"_s) {
        JSONValue::Object result {
            { u"model_identity_versions"_s, JSONValue(JSONValue::Array { JSONValue(1) }) },
            { u"text_policy_versions"_s, JSONValue(JSONValue::Array { JSONValue(2) }) },
        };
        co_return EngineResponse { std::nullopt, JSONValue(std::move(result)), {} };
    }
    // Recorded before any hold, so a test can inspect a request that is still waiting.
    m_requests.push_back(Request { operation, params, requestID });
    // Stays at its defaults when nothing is queued for the operation.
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
        // A new object for each hold, so an earlier release cannot let this request through. The
        // short sleeps return to the event loop, where the test gets to call release.
        auto held = std::make_shared<Held>();
        m_held[operation] = held;
        while (!held->released)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (held->outcome)
            reply.result = std::move(*held->outcome);
    }
    // Sent after the release but before the result, for progress that arrives late. Unlike the
    // first events, these are not repeated in the response.
    for (const ProtocolFrame &frame : reply.lateEvents) {
        if (onEvent)
            onEvent(frame);
    }
    if (!reply.result)
        co_return std::unexpected(reply.result.error());
    co_return EngineResponse { std::nullopt, *reply.result, reply.events };
}

QCoro::Task<EngineResult<void>> StoreTestEngine::requestCancellation(QString requestID)
{
    // Noted before the hold and the failure, so attempts that fail are listed too.
    cancelled.push_back(requestID);
    if (holdCancellation) {
        m_cancellationWaiting = true;
        // Reset on each call, so a release meant for an earlier cancellation does not count for
        // this one.
        m_cancellationReleased = false;
        while (!m_cancellationReleased)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        m_cancellationWaiting = false;
    }
    if (cancellationFailure)
        co_return std::unexpected(*cancellationFailure);
    co_return EngineResult<void> {};
}

QCoro::Task<> StoreTestEngine::stop()
{
    co_return;
}

ProtocolFrame eventFrame(const QString &event, std::optional<JSONValue> data)
{
    ProtocolFrame frame;
    frame.type = u"event"_s;
    frame.event = event;
    frame.data = std::move(data);
    return frame;
}

EngineClientError protocolFailure(const QString &code, const QString &message)
{
    return EngineClientError::protocolFailure(ProtocolFailure { code, message, std::nullopt });
}

QDateTime fixtureTime()
{
    // A fixed moment in UTC, so results do not depend on the machine's clock or time zone.
    return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
}

ModelIdentity otherModelIdentity()
{
    return ModelIdentity::huggingFace(
        u"acme/tiny-chat"_s, u"0123456789abcdef0123456789abcdef01234567"_s);
}

ModelIdentity localModelIdentity()
{
    JSONValue::Object raw {
        { u"schema_version"_s, JSONValue(1) },
        { u"kind"_s, JSONValue(u"local"_s) },
        { u"content_sha256"_s,
            JSONValue(u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_s) },
    };
    return ModelIdentity { JSONValue(std::move(raw)) };
}

ModelIdentity defaultModelIdentity()
{
    return SupportedModel::alpha().effectiveIdentity();
}

// A project with evidence at each step from dataset to export, for tests that check what a change
// clears. The parts agree with each other: the dataset and its evidence share "rev-1", and each
// evaluation summary repeats the path saved beside it.
PersistedWorkspace fullEvidenceState(const QString &projectPath)
{
    PersistedWorkspace state;
    state.projectPath = projectPath;
    state.selectedSection = WorkspaceSection::compare;
    state.selectedModelIdentity = defaultModelIdentity();
    state.modelCachePath = projectPath % u"/.quorvane/models/alpha"_s;
    state.activeRunPath = projectPath % u"/.quorvane/runs/run-1"_s;
    state.activeRunState = u"completed"_s;
    state.datasetFolderPath = u"/data/support"_s;
    state.datasetRevision = u"rev-1"_s;
    state.datasetEvidence = DatasetEvidenceSummary { u"rev-1"_s, std::nullopt, {}, 0 };
    state.predictionsPath = u"/p/baseline.jsonl"_s;
    state.baselineEvaluationPath = u"/p/baseline-eval.json"_s;
    state.baselineEvidence = EvaluationEvidenceSummary { u"b"_s, u"/p/baseline-eval.json"_s, {} };
    state.candidatePredictionsPath = u"/p/candidate.jsonl"_s;
    state.candidateEvaluationPath = u"/p/candidate-eval.json"_s;
    state.candidateEvidence = EvaluationEvidenceSummary { u"c"_s, u"/p/candidate-eval.json"_s, {} };
    state.comparisonCompleted = true;
    state.comparisonEvidence = ComparisonEvidenceSummary {};
    state.packagePath = projectPath % u"/exports/pkg"_s;
    state.exportEvidence = ExportEvidenceSummary {};
    return state;
}

ModelSelectionDetails details(const ModelIdentity &identity, std::optional<JSONValue> inspection)
{
    ModelSelectionDetails result;
    result.identity = identity;
    result.inspection = std::move(inspection);
    return result;
}

std::shared_ptr<WorkspaceStore> StoreFixture::make(std::optional<PersistedWorkspace> stored,
    std::optional<QUrl> projectURL, WorkspaceStore::SavedModelLookup savedModels)
{
    // Kept in the fixture so tests can count saves. A second make() replaces it, and the fixture
    // then shows the newest store's repository.
    repository = std::make_shared<CountingWorkspaceRepository>(std::move(stored));
    EngineSession session;
    // The factory captures copies, not the fixture. Setting connectFailure after make() therefore
    // does not affect this store, while the engine object is shared and replies queued later still
    // reach it.
    std::shared_ptr<StoreTestEngine> served = engine;
    std::optional<EngineClientError> failure = connectFailure;
    session.factory = [served, failure]() -> EngineResult<EngineConnection> {
        if (failure)
            return std::unexpected(*failure);
        return EngineConnection(served);
    };
    auto workflow = WorkspaceWorkflowCoordinator::create(std::move(session));
    return WorkspaceStore::create(repository, std::move(projectURL), picker, actions,
        std::move(workflow), physicalMemoryBytes, std::move(savedModels), clock, uuids);
}

} // namespace parvel::test
