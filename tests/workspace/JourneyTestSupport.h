#pragma once

#include "StoreTestSupport.h"
#include "catalog/SavedModel.h"

#include <QCoroTask>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace parvel::journey {

// The store tests' engine serves the journey operations too.
using JourneyEngine = test::StoreTestEngine;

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

using test::CaseName;

// The store fixture without a project URL, whose personal library is `savedModels`.
struct JourneyFixture : test::StoreFixture {
    // What the personal library knows, for the reconciliation.
    std::vector<SavedModel> savedModels;

    std::shared_ptr<WorkspaceStore> make(std::optional<PersistedWorkspace> stored);
};

} // namespace parvel::journey
