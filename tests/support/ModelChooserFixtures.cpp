/*
 * Builds JSON evidence, model candidates and stores for the chooser tests. The candidates stack:
 * testedCandidate() extends downloadedCandidate(), which extends resolvedCandidate(), each adding
 * evidence to the same identity. makeStore() joins a saved state to a fake engine and scripted
 * collaborators, while libraryStore() builds the model list store on its own defaults file with a
 * replaceable download.
 */
#include "support/ModelChooserFixtures.h"
#include "support/FixedWorkspaceSources.h"

#include "engine/WorkspaceWorkflowCoordinator.h"
#include "support/CountingWorkspaceRepository.h"
#include "support/ScriptedWorkspaceFilePicker.h"
#include "support/ScriptedWorkspaceSystemActions.h"
#include "workspace/WorkspaceDependencies.h"
#include "catalog/SavedModel.h"

#include "platform/DefaultsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace parvel::chooser_test {

JSONValue json(const QByteArray &text)
{
    auto value = JSONValue::fromJsonBytes(text);
    // Fixture text must be valid JSON, since the value is taken without a fallback.
    Q_ASSERT(value.has_value());
    return *value;
}

ModelIdentity hubIdentity(const QString &repository)
{
    return ModelIdentity::huggingFace(repository, QString(40, u'c'));
}

ModelIdentity localIdentity(char digit)
{
    // The digit fills all 64 places of the hash, so 'a' and 'b' give two distinct contents.
    return ModelIdentity { json(R"({"schema_version": 1, "kind": "local", "content_sha256": ")"
        + QByteArray(64, digit) + "\"}") };
}

JSONValue inspection(const ModelIdentity &content, std::optional<double> estimateBytes,
    const QByteArray &extraMembers)
{
    QByteArray text = R"({"local_identity": )" + content.raw.toJsonBytes();
    // Without an estimate the whole "resources" member is absent, disk size included. Format 'f'
    // with no decimals writes 3.0 * kGiB as 3221225472, not in exponent form.
    if (estimateBytes)
        text += R"(, "resources": {"probe_memory_estimate_bytes": )"
            + QByteArray::number(*estimateBytes, 'f', 0) + R"(, "snapshot_disk_bytes": 2000000})";
    // Must hold bare members such as "a": 1, since the comma before them and the closing brace are
    // added here.
    if (!extraMembers.isEmpty())
        text += ", " + extraMembers;
    return json(text + "}");
}

JSONValue passedProbe(const ModelIdentity &content)
{
    return json(R"({"status": "runtime-tested", "runtime_tested": true, "local_identity": )"
        + content.raw.toJsonBytes() + "}");
}

ModelSelectionDetails resolvedCandidate(const QByteArray &metadata)
{
    ModelSelectionDetails candidate;
    candidate.identity = hubIdentity();
    candidate.metadata = json(metadata);
    return candidate;
}

ModelSelectionDetails downloadedCandidate(std::optional<double> estimateBytes)
{
    ModelSelectionDetails candidate = resolvedCandidate();
    candidate.inspection = inspection(localIdentity(), estimateBytes);
    candidate.folder = u"/models/owner-model"_s;
    return candidate;
}

ModelSelectionDetails testedCandidate(std::optional<double> estimateBytes)
{
    ModelSelectionDetails candidate = downloadedCandidate(estimateBytes);
    // Names the same local identity as the inspection, so both speak of one content.
    candidate.probe = passedProbe(localIdentity());
    return candidate;
}

PersistedWorkspace openProjectState()
{
    PersistedWorkspace state;
    state.projectPath = u"/projects/demo"_s;
    // As saved: the identity written out and the current evidence contract, so loading
    // repairs nothing.
    state.selectedModelIdentity = SupportedModel::alpha().effectiveIdentity();
    state.evidenceContractVersion = PersistedWorkspace::currentEvidenceContractVersion;
    return state;
}

ChooserStore makeStore(std::optional<PersistedWorkspace> state, quint64 physicalMemory)
{
    ChooserStore made;
    std::optional<QUrl> projectURL;
    // Read before `state` is moved into the repository below.
    if (state && state->projectPath)
        projectURL = QUrl::fromLocalFile(*state->projectPath);
    // The session's factory refers to the engine weakly, so the returned ChooserStore must live as
    // long as the engine is needed.
    auto workflow = WorkspaceWorkflowCoordinator::create(made.engine->session());
    made.store = WorkspaceStore::create(
        std::make_shared<CountingWorkspaceRepository>(std::move(state)), projectURL,
        std::make_shared<ScriptedWorkspaceFilePicker>(),
        std::make_shared<ScriptedWorkspaceSystemActions>(), std::move(workflow),
        physicalMemory, [](const ModelIdentity &) { return std::optional<SavedModel> {}; },
        std::make_shared<FixedClock>(QDateTime::fromSecsSinceEpoch(1772366400, Qt::UTC)),
        std::make_shared<FixedUUIDSource>());
    return made;
}

namespace {
QCoro::Task<ModelCatalogDownload> unavailableList()
{
    co_return ModelCatalogDownload { std::unexpected(ModelCatalogFailure(ModelCatalogError::unavailable)) };
}

QCoro::Task<ModelCatalogDownload> heldList(std::shared_ptr<testing::FakeEngineGate> gate)
{
    co_await *gate;
    co_return co_await unavailableList();
}
} // namespace

std::shared_ptr<ModelCatalogStore> libraryStore(std::optional<QByteArray> seed, ModelCatalogFetch fetch)
{
    // One folder serves the whole test process, and the serial gives each call its own file:
    // library-1.sqlite3, then library-2.sqlite3.
    static QTemporaryDir folder;
    static int serial = 0;
    auto defaults = DefaultsStore::openErased(
        folder.filePath(u"library-"_s + QString::number(++serial) + u".sqlite3"_s));
    if (!fetch)
        fetch = [](QString, QString) { return unavailableList(); };
    return std::make_shared<ModelCatalogStore>(std::move(seed), QByteArray(32, '\0'), u"0.1.0"_s,
        u"1"_s, std::move(defaults), std::move(fetch));
}

ModelCatalogFetch heldListFetch(std::shared_ptr<testing::FakeEngineGate> gate)
{
    // A plain lambda calling a coroutine function: the gate is copied into that coroutine's frame,
    // so a held download can outlive this lambda.
    return [gate](QString, QString) { return heldList(gate); };
}

QByteArray shippedModelList()
{
    QFile file(QStringLiteral(PARVEL_SOURCE_DIR "/resources/model-catalog.json"));
    // An unreadable file gives an empty array rather than a failure.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace parvel::chooser_test
