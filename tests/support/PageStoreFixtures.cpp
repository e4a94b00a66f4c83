/*
 * Prepares saved workspace states and the fixtures that open stores on them. journeyState() fills
 * a state up to a given stage and withRealNames() swaps short values for long ones;
 * PageStoreFixture::make() builds a store over such a state. RegistryFixture instead opens
 * projects from folders on disk, through a registry whose workflows each get a new fake engine.
 * Its openProject() hands out a session only after the store and the engines have gone quiet.
 */
#include "support/PageStoreFixtures.h"

#include "catalog/SavedModel.h"
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "platform/DefaultsStore.h"

#include <QDir>
#include <algorithm>
#include <QFile>


using namespace Qt::StringLiterals;

namespace parvel::pagetest {

ModelIdentity defaultModelIdentity() { return SupportedModel::alpha().effectiveIdentity(); }

ModelIdentity localModelIdentity()
{
    JSONValue::Object raw {
        { u"schema_version"_s, JSONValue(1) },
        { u"kind"_s, JSONValue(u"local"_s) },
        { u"content_sha256"_s, JSONValue(QString(64, u'a')) },
    };
    return ModelIdentity { JSONValue(std::move(raw)) };
}

PersistedWorkspace journeyState(Stage stage)
{
    PersistedWorkspace state;
    state.selectedModelIdentity = defaultModelIdentity();
    if (stage == Stage::noProject)
        return state;
    state.projectPath = u"/projects/demo"_s;
    // Stages accumulate: Stage::trained also fills the folder, dataset, model and baseline. The
    // comparison uses enumerator values, so Stage must be declared in the order of the journey.
    const auto reached = [&](Stage s) { return int(stage) >= int(s); };
    if (reached(Stage::folderChosen))
        state.datasetFolderPath = u"/data/support"_s;
    if (reached(Stage::inspected)) {
        state.datasetRevision = u"rev-1"_s;
        state.datasetEvidence = DatasetEvidenceSummary { u"rev-1"_s, std::nullopt, {}, 0 };
    }
    if (reached(Stage::modelReady))
        state.modelCachePath = u"/models/alpha"_s;
    if (reached(Stage::baselined)) {
        state.predictionsPath = u"/p/b.jsonl"_s;
        state.baselineEvaluationPath = u"/p/b.json"_s;
        state.baselineEvidence = EvaluationEvidenceSummary { u"b"_s, u"/p/b.json"_s,
            { MetricSummary { u"exact_match"_s, 0.4 } } };
    }
    if (reached(Stage::trained)) {
        state.candidatePredictionsPath = u"/p/c.jsonl"_s;
        state.candidateEvaluationPath = u"/p/c.json"_s;
        state.candidateEvidence = EvaluationEvidenceSummary { u"c"_s, u"/p/c.json"_s,
            { MetricSummary { u"exact_match"_s, 0.5 } } };
        state.activeRunState = u"completed"_s;
    }
    if (reached(Stage::compared)) {
        state.comparisonCompleted = true;
        // Agrees with the earlier stages: 0.4 and 0.5 are the baseline and candidate metrics set
        // above, 0.1 their difference, and "rev-1" the inspected revision.
        state.comparisonEvidence = ComparisonEvidenceSummary {
            { MetricComparisonSummary { u"exact_match"_s, 0.4, 0.5, 0.1 } },
            ComparisonOutcome::improved, defaultModelIdentity(), u"rev-1"_s };
    }
    if (reached(Stage::runRecorded))
        state.activeRunPath = u"/projects/demo/.quorvane/runs/r1"_s;
    if (reached(Stage::exported))
        state.packagePath = u"/projects/demo/exports/p"_s;
    return state;
}

PersistedWorkspace withRealNames(PersistedWorkspace state, const QString &project)
{
    const QString revision = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;
    const QString quorvane = project + u"/.quorvane"_s;
    // The project path is set in every case; the other fields change only where already filled, so
    // absent evidence stays absent.
    state.projectPath = project;
    if (state.datasetFolderPath)
        state.datasetFolderPath = u"/home/someone/Documents/datasets/customer-support-tickets-2026"_s;
    if (state.datasetRevision) {
        state.datasetRevision = revision;
        // The revision also names the dataset folder, and the closing 3 equals the per-split
        // counts 2, 0 and 1 added up.
        state.datasetEvidence = DatasetEvidenceSummary { revision,
            quorvane + u"/datasets/"_s + revision,
            { { u"train"_s, 1000, 2 }, { u"valid"_s, 100, 0 }, { u"test"_s, 100, 1 } }, 3 };
    }
    if (state.modelCachePath)
        state.modelCachePath = u"/home/someone/.cache/quorvane/models/models--mlx-community--"
                               u"Qwen2.5-0.5B-Instruct-4bit/snapshots/"
                               u"a5339a4131f135d0fdc6a5c8b5bbed2753bbe0f3"_s;
    const QString evaluation = quorvane + u"/evaluations/eval_6f1c3a0e-2b7d-4c58-9a41-3e0f5d2c7b19"_s;
    if (state.baselineEvidence)
        state.baselineEvidence->path = evaluation + u"/evaluation.json"_s;
    if (state.candidateEvidence)
        state.candidateEvidence->path = evaluation + u"-candidate/evaluation.json"_s;
    if (state.activeRunPath)
        state.activeRunPath = quorvane + u"/runs/run_3b9f2c71-8e4a-4d06-b5c3-0a7e91d4f628"_s;
    if (state.packagePath)
        state.packagePath
            = project + u"/exports/package_3b9f2c71-8e4a-4d06-b5c3-0a7e91d4f628-20260301T120000Z"_s;
    return state;
}

std::shared_ptr<WorkspaceStore> PageStoreFixture::make(std::optional<PersistedWorkspace> stored)
{
    std::optional<QUrl> projectURL;
    // Taken before the state is moved into the repository.
    if (stored && stored->projectPath)
        projectURL = QUrl::fromLocalFile(*stored->projectPath);
    repository = std::make_shared<CountingWorkspaceRepository>(std::move(stored));
    auto workflow = WorkspaceWorkflowCoordinator::create(engine->session());
    return WorkspaceStore::create(repository, std::move(projectURL), picker, actions,
        std::move(workflow), quint64(16) << 30, [](const ModelIdentity &) {
            return std::optional<SavedModel>();
        });
}

RegistryFixture::RegistryFixture()
{
    auto defaults = DefaultsStore::open(folder.filePath(u"defaults.sqlite3"_s));
    if (!defaults)
        qFatal("The test defaults cannot be opened.");
    ProjectSessionRegistry::StoreEnvironment environment;
    environment.physicalMemoryBytes = quint64(16) << 30;
    environment.savedModelLookup = [](const ModelIdentity &) { return std::nullopt; };
    registry = std::make_unique<ProjectSessionRegistry>(defaults.value_or(nullptr), nullptr,
        picker, actions,
        [this] {
            // Runs once per workflow, so `engines` grows by one each time. The captured `this`
            // ties the registry to this fixture's address.
            engines.push_back(testing::FakeEngineServing::create());
            // Runs before the session exists, so scripted replies are in place for the engine's
            // first request.
            if (prepare)
                prepare(*engines.back());
            return WorkspaceWorkflowCoordinator::create(engines.back()->session());
        },
        std::move(environment));
}

RegistryFixture::~RegistryFixture() = default;

std::optional<ProjectSession> RegistryFixture::openProject(const QString &name)
{
    const QString project = QDir(folder.path()).filePath(name);
    QFile manifest(project + u"/quorvane.yaml"_s);
    // Creates the folder and an empty manifest; WriteOnly truncates, so opening the same name
    // again empties it.
    if (!QDir().mkpath(project) || !manifest.open(QIODevice::WriteOnly))
        return std::nullopt;
    manifest.close();
    std::optional<ProjectSession> session = registry->openProject(QUrl::fromLocalFile(project));
    // A store that is not idle, or an engine still busy, at the deadline gives nullopt, the same
    // as a refused project.
    if (session && !(waitUntil([&] { return session->store->execution().isIdle(); }) && settle()))
        return std::nullopt;
    return session;
}

void RegistryFixture::restoresDefaultModel()
{
    prepare = [](testing::FakeEngineServing &engine) {
        // A single scripted reply repeats, so repeated validations keep naming the default model.
        // Only engines made after this call are affected, so it belongs before openProject().
        engine.scriptResult(u"project.validate"_s,
            JSONValue(JSONValue::Object { { u"model_identity"_s, defaultModelIdentity().raw } }));
    };
}

bool RegistryFixture::settle()
{
    // Looks at all engines, not just the newest, and holds at once when there are none. A reply
    // held at a gate counts as in flight, so this fails at the deadline unless the gate opens.
    return waitUntil([this] {
        return std::ranges::all_of(
            engines, [](const auto &engine) { return engine->requestsInFlight() == 0; });
    });
}

} // namespace parvel::pagetest
