#pragma once

#include "catalog/SavedModel.h"
#include "engine/EngineServing.h"
#include "support/CountingWorkspaceRepository.h"
#include "support/ScriptedWorkspaceFilePicker.h"
#include "support/ScriptedWorkspaceSystemActions.h"
#include "workspace/WorkspaceStore.h"

#include <QCoroTask>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace parvel::journey {

// An in-process engine for the journey operations: records every request, answers each
// operation from its own queue (an empty object when nothing is queued), and can hold a
// reply (or a stop request) until the test lets it go, so races can be staged in order.
class JourneyEngine final : public EngineServing {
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
    };

    void queue(const QString &operation, Reply reply);
    void queueResult(const QString &operation, JSONValue result);
    void queueFailure(const QString &operation, EngineClientError error);

    // True while a request of `operation` waits for release().
    bool isHeld(const QString &operation) const;
    // Lets the held request of `operation` finish, optionally with another outcome.
    void release(
        const QString &operation, std::optional<EngineResult<JSONValue>> outcome = std::nullopt);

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

private:
    struct Held {
        bool released = false;
        std::optional<EngineResult<JSONValue>> outcome;
    };

    std::map<QString, std::deque<Reply>> m_replies;
    std::map<QString, std::shared_ptr<Held>> m_held;
    std::vector<Request> m_requests;
    bool m_cancellationWaiting = false;
    bool m_cancellationReleased = false;
};

ProtocolFrame event(const QString &name, std::optional<JSONValue> data = std::nullopt);
JSONValue object(JSONValue::Object members);
EngineClientError engineFailure(
    const QString &code, const QString &message = QStringLiteral("It failed."));
// What the engine client reports for a request stopped before it was written.
EngineClientError cancelledBeforeStarting();

// Runs the event loop until `condition` holds or the deadline passes; true when it held.
bool waitFor(const std::function<bool()> &condition, int milliseconds = 5000);
// Runs a store coroutine to its end under a deadline.
bool finish(QCoro::Task<> task, int milliseconds = 5000);

ModelIdentity builtInIdentity();
ModelIdentity hubIdentity();
ModelIdentity localIdentity();

// An open project with the pinned built-in model and its folder, a dataset folder and its
// inspected revision: ready for the baseline.
PersistedWorkspace readyForBaseline(const QString &project = QStringLiteral("/projects/demo"));
// The same after a baseline: ready for training.
PersistedWorkspace readyForTraining(const QString &project = QStringLiteral("/projects/demo"));
// After a training of run-1 and a comparison: ready for export and example review.
PersistedWorkspace compared(const QString &project = QStringLiteral("/projects/demo"));

JSONValue evaluationResult(const QString &folder, double exactMatch);
JSONValue comparisonResult(double baseline, double candidate);
JSONValue examplePage(qint64 offset, qint64 total);

// Names a parameterised case after its `name` field.
struct CaseName {
    template<class Case> std::string operator()(const ::testing::TestParamInfo<Case> &tested) const
    {
        return tested.param.name;
    }
};

struct JourneyFixture {
    std::shared_ptr<CountingWorkspaceRepository> repository;
    std::shared_ptr<ScriptedWorkspaceFilePicker> picker
        = std::make_shared<ScriptedWorkspaceFilePicker>();
    std::shared_ptr<ScriptedWorkspaceSystemActions> actions
        = std::make_shared<ScriptedWorkspaceSystemActions>();
    std::shared_ptr<JourneyEngine> engine = std::make_shared<JourneyEngine>();
    std::shared_ptr<FixedClock> clock;
    std::shared_ptr<FixedUUIDSource> uuids = std::make_shared<FixedUUIDSource>();
    // What the personal library knows, for the reconciliation.
    std::vector<SavedModel> savedModels;

    JourneyFixture();
    std::shared_ptr<WorkspaceStore> make(std::optional<PersistedWorkspace> stored);
};

} // namespace parvel::journey
