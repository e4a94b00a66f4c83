#pragma once

#include "engine/EngineServing.h"
#include "support/CountingWorkspaceRepository.h"
#include "support/ScriptedWorkspaceFilePicker.h"
#include "support/ScriptedWorkspaceSystemActions.h"
#include "workspace/WorkspaceStore.h"

#include <QDateTime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace parvel::test {

// An in-process engine for store tests: answers the handshake, records every request and
// answers each operation from a queue of scripted replies (success with an empty result
// when nothing is queued). A reply can be held back until release().
class StoreTestEngine final : public EngineServing {
public:
    struct Request {
        QString operation;
        JSONValue::Object params;
        std::optional<QString> requestID;
    };
    struct Reply {
        std::vector<ProtocolFrame> events;
        // Delivered after a held reply is released.
        std::vector<ProtocolFrame> lateEvents;
        EngineResult<JSONValue> result = JSONValue(JSONValue::Object {});
        bool hold = false;
    };

    void queue(const QString &operation, Reply reply)
    {
        m_replies[operation].push_back(std::move(reply));
    }
    void release() { m_released = true; }
    // The requests other than the handshake, in order.
    const std::vector<Request> &requests() const { return m_requests; }
    std::vector<QString> cancelled;

    QCoro::Task<EngineResult<EngineResponse>> request(QString operation, JSONValue::Object params,
        std::optional<QString> requestID, EngineEventHandler onEvent) override;
    QCoro::Task<EngineResult<void>> requestCancellation(QString requestID) override;
    QCoro::Task<> stop() override;

private:
    std::map<QString, std::deque<Reply>> m_replies;
    std::vector<Request> m_requests;
    bool m_released = false;
};

ProtocolFrame eventFrame(const QString &event, std::optional<JSONValue> data = std::nullopt);
EngineClientError protocolFailure(
    const QString &code, const QString &message = QStringLiteral("It failed."));

// Runs the event loop until `condition` holds or `milliseconds` pass; true when it held.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 5000);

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

    std::shared_ptr<WorkspaceStore> make(
        std::optional<PersistedWorkspace> stored, std::optional<QUrl> projectURL = std::nullopt);
};

} // namespace parvel::test
