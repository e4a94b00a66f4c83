// What the project sessions cost the user: building the registry at launch from a catalog of
// 10 open and 12 recent projects with their saved states (the engines start later, when the
// window reconciles), checking a 2,000-run history reply, and a switch of the selected
// project, which writes the catalog once.
#include "BenchSupport.h"
#include "model/JsonCodec.h"
#include "model/UserDefaultsWorkspaceRepository.h"
#include "platform/DefaultsStore.h"
#include "projects/ProjectSessionRegistry.h"
#include "projects/RunHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

using namespace parvel;
using namespace Qt::StringLiterals;

namespace {

// A project folder with its manifest and a saved state that carries evidence.
QString makeProject(const QTemporaryDir &root, const QString &name,
    const std::shared_ptr<DefaultsStore> &defaults)
{
    // Symbolic links in the temporary path are resolved first, so the catalog entry, the saved
    // paths and the state key are all built from one spelling of the folder.
    const QString folder = QDir(root.path()).canonicalPath() + u'/' + name;
    QDir().mkpath(folder);
    // Opening for writing is enough to create the file; it stays empty.
    QFile manifest(folder + u"/quorvane.yaml"_s);
    (void)manifest.open(QIODevice::WriteOnly);
    // Stored under a key derived from the folder, so many projects share one defaults store
    // without overwriting each other. The returned folder is what goes into the catalog.
    PersistedWorkspace state;
    state.projectPath = folder;
    state.selectedModelIdentity = SupportedModel::alpha().effectiveIdentity();
    state.datasetFolderPath = folder + u"/data"_s;
    state.datasetRevision = u"rev-1"_s;
    state.activeRunPath = folder + u"/.quorvane/runs/run_"_s
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    state.activeRunState = u"completed"_s;
    state.baselineEvaluationPath = folder + u"/.quorvane/evaluations/baseline.json"_s;
    (void)UserDefaultsWorkspaceRepository(
        defaults, ProjectSessionRegistry::stateKey(QUrl::fromLocalFile(folder)))
        .save(state);
    return folder;
}

// Answers each request as if the user had cancelled, so no dialog can hold up a benchmark.
class NoPicker final : public WorkspaceFilePicking {
public:
    std::optional<QUrl> chooseFolder(const QString &) override { return std::nullopt; }
    std::optional<QUrl> chooseFile(const QString &, const QStringList &) override
    {
        return std::nullopt;
    }
};

class NoActions final : public WorkspaceSystemActions {
public:
    bool revealInFinder(const QUrl &) override { return false; }
    void copyToPasteboard(const QString &) override { }
};

// The registry shares the defaults store, so it can be thrown away and built again over the same
// saved data.
std::unique_ptr<ProjectSessionRegistry> makeRegistry(const std::shared_ptr<DefaultsStore> &defaults)
{
    return std::make_unique<ProjectSessionRegistry>(defaults, nullptr,
        std::make_shared<NoPicker>(), std::make_shared<NoActions>());
}

void BM_RestoreTenOpenTwelveRecent(benchmark::State &state)
{
    QTemporaryDir root;
    const QString file = root.filePath(u"defaults.sqlite3"_s);
    std::shared_ptr<DefaultsStore> defaults = std::make_shared<DefaultsStore>(file);
    ProjectSessionCatalog catalog;
    std::vector<QString> recent;
    // The projects are made once, before the loop; the iterations only read what is saved here.
    for (int i = 0; i < 10; ++i)
        catalog.openProjectPaths.push_back(makeProject(root, u"open-"_s + QString::number(i), defaults));
    for (int i = 0; i < 12; ++i)
        recent.push_back(makeProject(root, u"recent-"_s + QString::number(i), defaults));
    catalog.selectedProjectPath = catalog.openProjectPaths[4];
    catalog.recentProjectPaths = recent;
    UserDefaultsProjectSessionCatalogRepository repository(defaults);

    std::vector<double> milliseconds;
    for (auto _ : state) {
        // Written again each time, so each registry starts from the same catalog whatever the one
        // before may have saved. It comes before the clock reading and is therefore not part of
        // median_ms, though it does count in the benchmark's own time.
        repository.save(catalog);
        const auto started = std::chrono::steady_clock::now();
        std::unique_ptr<ProjectSessionRegistry> registry = makeRegistry(defaults);
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
        // Guards against a fast but incomplete start: a project left out of either list would make
        // the time look better.
        if (registry->sessions().size() != 10 || registry->recentProjectPaths().size() != 12)
            state.SkipWithError("the catalog was not restored");
        // Tearing the registry down is no part of a launch, so it is kept out of the benchmark's
        // time; it lies outside the median's clock as well.
        state.PauseTiming();
        registry.reset();
        state.ResumeTiming();
    }
    state.counters["median_ms"] = bench::median(milliseconds);
}
BENCHMARK(BM_RestoreTenOpenTwelveRecent)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Builds the reply as bytes, the form that one benchmark parses in its loop and the other parses
// once beforehand.
QByteArray runListReply(int count, const QString &project)
{
    JSONValue::Array records;
    for (int i = 0; i < count; ++i) {
        // Each record gets its own id, and its path ends in that same id below the project's runs
        // folder, so the records are distinct and consistent in themselves.
        const QString id = u"run_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        records.push_back(JSONValue(JSONValue::Object { { u"run_id"_s, JSONValue(id) },
            { u"state"_s, JSONValue(u"completed"_s) },
            { u"path"_s, JSONValue(project + u"/.quorvane/runs/"_s + id) },
            { u"updated_at"_s, JSONValue(u"2026-01-05T10:20:30.125+02:00"_s) } }));
    }
    return JSONValue(JSONValue::Object {
        { u"records"_s, JSONValue(std::move(records)) }, { u"skipped"_s, JSONValue(3) } })
        .toJsonBytes();
}

// The validation alone, on the result object as the engine client hands it over.
void BM_RunListValidation2000(benchmark::State &state)
{
    const QString project = u"/home/user/projects/support-bot"_s;
    // Parsed once outside the loop, so the text reading is not measured. The dereference relies on
    // the bytes being JSON, which they are because runListReply() has just written them.
    const JSONValue result = *JSONValue::fromJsonBytes(runListReply(2000, project));
    // Made from the same path as the records, so the listing is checked against the project it
    // belongs to.
    const QUrl url = QUrl::fromLocalFile(project);
    for (auto _ : state) {
        EngineResult<RunHistoryParsing::Listing> listing = RunHistoryParsing::parseListing(result, url);
        // All 2,000 records must come through; a listing that dropped some would have done less
        // work.
        if (!listing || listing->records.size() != 2000)
            state.SkipWithError("the reply was refused");
        benchmark::DoNotOptimize(listing);
    }
}
BENCHMARK(BM_RunListValidation2000)->Unit(benchmark::kMillisecond);

// The same with the JSON text read first, as the bytes of the reply arrive.
void BM_RunListParseAndValidation2000(benchmark::State &state)
{
    const QString project = u"/home/user/projects/support-bot"_s;
    const QByteArray bytes = runListReply(2000, project);
    const QUrl url = QUrl::fromLocalFile(project);
    for (auto _ : state) {
        // Inside the loop on purpose: the difference between this benchmark and the one before it
        // is the cost of reading the text.
        const JSONValue result = *JSONValue::fromJsonBytes(bytes);
        benchmark::DoNotOptimize(RunHistoryParsing::parseListing(result, url));
    }
    state.counters["reply_KB"] = double(bytes.size()) / 1024.0;
}
BENCHMARK(BM_RunListParseAndValidation2000)->Unit(benchmark::kMillisecond);

void BM_SelectionChange(benchmark::State &state)
{
    QTemporaryDir root;
    std::shared_ptr<DefaultsStore> defaults
        = std::make_shared<DefaultsStore>(root.filePath(u"defaults.sqlite3"_s));
    // No project is marked as selected here; the loop makes the selections.
    ProjectSessionCatalog catalog;
    for (int i = 0; i < 10; ++i)
        catalog.openProjectPaths.push_back(makeProject(root, u"open-"_s + QString::number(i), defaults));
    UserDefaultsProjectSessionCatalogRepository(defaults).save(catalog);
    std::unique_ptr<ProjectSessionRegistry> registry = makeRegistry(defaults);
    // A copy taken before the loop, so the order stays fixed while the registry changes its
    // selection.
    const std::vector<ProjectSession> sessions = registry->sessions();

    std::vector<double> microseconds;
    // With ten sessions the order is 1, 2, up to 9, then 0 and 1 again, so a select does not
    // repeat the one before it and each is a real change.
    std::size_t next = 1;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        registry->select(sessions[next]);
        microseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started)
                .count());
        next = (next + 1) % sessions.size();
    }
    // The median keeps a few slow writes to the store from shifting the figure, as they would
    // shift a mean.
    state.counters["median_us"] = bench::median(microseconds);
}
BENCHMARK(BM_SelectionChange)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    return parvel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
