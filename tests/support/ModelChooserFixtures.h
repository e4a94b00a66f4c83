#pragma once

#include "model/ModelSelectionDetails.h"
#include "model/PersistedWorkspace.h"
#include "support/EventLoopWaiting.h"
#include "support/FakeEngineServing.h"
#include "catalog/ModelCatalogStore.h"
#include "workspace/WorkspaceStore.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Stores and model candidates in the states the model chooser shows, for its tests and pictures.
namespace parvel::chooser_test {

inline constexpr quint64 kGiB = quint64(1) << 30;

JSONValue json(const QByteArray &text);

// A valid model-hub identity and a valid local one.
ModelIdentity hubIdentity(const QString &repository = QStringLiteral("owner/model"));
ModelIdentity localIdentity(char digit = 'a');

// An inspection of a folder holding `content` with a test memory estimate.
JSONValue inspection(const ModelIdentity &content, std::optional<double> estimateBytes,
    const QByteArray &extraMembers = {});
// A passed compatibility test of `content`.
JSONValue passedProbe(const ModelIdentity &content);

// Candidates at each stage of the chooser.
ModelSelectionDetails resolvedCandidate(const QByteArray &metadata = "{}");
ModelSelectionDetails downloadedCandidate(std::optional<double> estimateBytes = 3.0 * kGiB);
ModelSelectionDetails testedCandidate(std::optional<double> estimateBytes = 3.0 * kGiB);

// An open project "/projects/demo" with the default model pinned and nothing recorded.
PersistedWorkspace openProjectState();

struct ChooserStore {
    std::shared_ptr<testing::FakeEngineServing> engine = testing::FakeEngineServing::create();
    std::shared_ptr<WorkspaceStore> store;
};

// A store over `state` whose engine is `engine`, on a machine with `physicalMemory` bytes.
ChooserStore makeStore(std::optional<PersistedWorkspace> state = openProjectState(),
    quint64 physicalMemory = 16 * kGiB);

// A personal library on a fresh defaults file, with `seed` as its list (none: no usable list).
// Without `fetch`, every list download fails at once as unavailable.
std::shared_ptr<ModelCatalogStore> libraryStore(
    std::optional<QByteArray> seed = std::nullopt, ModelCatalogFetch fetch = {});
// A list download that waits at `gate`, then fails as unavailable.
ModelCatalogFetch heldListFetch(std::shared_ptr<testing::FakeEngineGate> gate);
// The model list shipped with the application.
QByteArray shippedModelList();

using test::waitUntil;

} // namespace parvel::chooser_test
