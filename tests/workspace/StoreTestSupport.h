#pragma once

#include "engine/CoroutineWaiting.h"
#include "support/FixedWorkspaceSources.h"
#include "engine/EngineServing.h"
#include "support/CountingWorkspaceRepository.h"
#include "support/EventLoopWaiting.h"
#include "support/ScriptedWorkspaceFilePicker.h"
#include "support/ScriptedWorkspaceSystemActions.h"
#include "support/TestOutput.h"
#include "workspace/WorkspaceStore.h"

#include <QDateTime>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace parvel::test {

// An in-process engine for store tests: answers the handshake, records every request, answers
// each operation from its own queue (an empty object when nothing is queued), and can hold a
// reply (or a stop request) until the test lets it go, so races can be staged in order. Like
// the engine client it serves one request at a time, in arrival order: a request sent while
// another is held waits behind it (and is not recorded until it is served).
class StoreTestEngine final : public EngineServing {
public:
    struct Request {
        QString operation;
        JSONValue::Object params;
        std::optional<QString> requestID;
    };
    struct Reply {
        std::vector<ProtocolFrame> events;
        EngineResult<JSONValue> result = JSONValue(JSONValue::Object {});
        // The events are delivered, then the reply waits for release().
        bool hold = false;
        // Delivered after the reply, once a held one is released.
        std::vector<ProtocolFrame> lateEvents = {};
    };

    void queue(const QString &operation, Reply reply);
    void queueResult(const QString &operation, JSONValue result);
    void queueFailure(const QString &operation, EngineClientError error);

    // True while a request of `operation` waits for release().
    bool isHeld(const QString &operation) const;
    // Lets the held request of `operation` finish, optionally with another outcome.
    void release(
        const QString &operation, std::optional<EngineResult<JSONValue>> outcome = std::nullopt);
    // Lets every held request finish as queued.
    void release();

    // Every request but the handshake, in order.
    const std::vector<Request> &requests() const { return m_requests; }
    std::vector<QString> operations() const;
    const Request *last(const QString &operation) const;

    // Stop requests: recorded; held while holdCancellation is set; failing with
    // cancellationFailure when it is set.
    std::vector<QString> cancelled;
    bool holdCancellation = false;
    std::optional<EngineClientError> cancellationFailure;
    bool isCancellationHeld() const { return m_cancellationWaiting; }
    void releaseCancellation() { m_cancellationReleased = true; }

    QCoro::Task<EngineResult<EngineResponse>> request(QString operation, JSONValue::Object params,
        std::optional<QString> requestID, EngineEventHandler onEvent) override;
    QCoro::Task<EngineResult<void>> requestCancellation(QString requestID) override;
    QCoro::Task<> stop() override;

    // Requests waiting behind the one being served.
    bool hasWaitingRequests() const { return !m_waiting.isEmpty(); }

private:
    QCoro::Task<EngineResult<EngineResponse>> serve(QString operation, JSONValue::Object params,
        std::optional<QString> requestID, EngineEventHandler onEvent);
    void serveNext();

    struct Held {
        bool released = false;
        std::optional<EngineResult<JSONValue>> outcome;
    };

    std::map<QString, std::deque<Reply>> m_replies;
    std::map<QString, std::shared_ptr<Held>> m_held;
    std::vector<Request> m_requests;
    bool m_serving = false;
    WaitQueue m_waiting;
    bool m_cancellationWaiting = false;
    bool m_cancellationReleased = false;
};

ProtocolFrame eventFrame(const QString &event, std::optional<JSONValue> data = std::nullopt);
EngineClientError protocolFailure(
    const QString &code, const QString &message = QStringLiteral("It failed."));


// 2026-03-01 12:00:00 UTC, the time of the fixture clock.
QDateTime fixtureTime();
// A valid model-hub identity other than the built-in model's.
ModelIdentity otherModelIdentity();
// A valid local identity.
ModelIdentity localModelIdentity();
// The identity of the built-in default model.
ModelIdentity defaultModelIdentity();

// A loaded state of an open project with a pinned default model and every kind of evidence
// recorded, so tests can see exactly what a write clears.
PersistedWorkspace fullEvidenceState(const QString &projectPath = QStringLiteral("/projects/demo"));

// Details of `identity` with an optional inspection result.
ModelSelectionDetails details(
    const ModelIdentity &identity, std::optional<JSONValue> inspection = std::nullopt);

// The collaborators of one store under test.
struct StoreFixture {
    std::shared_ptr<CountingWorkspaceRepository> repository;
    std::shared_ptr<ScriptedWorkspaceFilePicker> picker
        = std::make_shared<ScriptedWorkspaceFilePicker>();
    std::shared_ptr<ScriptedWorkspaceSystemActions> actions
        = std::make_shared<ScriptedWorkspaceSystemActions>();
    std::shared_ptr<StoreTestEngine> engine = std::make_shared<StoreTestEngine>();
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(fixtureTime());
    std::shared_ptr<FixedUUIDSource> uuids = std::make_shared<FixedUUIDSource>();
    // When set, connecting the engine fails with it.
    std::optional<EngineClientError> connectFailure;
    // The machine's physical memory as the store is told it.
    quint64 physicalMemoryBytes = quint64(16) << 30;

    // An empty `savedModels` lookup means the store's default one.
    std::shared_ptr<WorkspaceStore> make(std::optional<PersistedWorkspace> stored,
        std::optional<QUrl> projectURL = std::nullopt,
        WorkspaceStore::SavedModelLookup savedModels = {});
};

} // namespace parvel::test
