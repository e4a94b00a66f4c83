// What one engine event costs a running workspace: "training.metrics" frames applied to a
// store whose saved state is about 200 KB, saved through the real user defaults, each with
// its activity entry. And the cost of an activity entry when the log is already long.
#include "BenchSupport.h"
#include "engine/ProtocolFrame.h"
#include "model/UserDefaultsWorkspaceRepository.h"
#include "platform/DefaultsStore.h"
#include "projects/InMemoryWorkspaceStateRepository.h"
#include "workspace/WorkspaceStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

using namespace parvel;
using namespace Qt::StringLiterals;

namespace {

// A project whose pinned model came with a large inspection record (a file listing), which
// is where a real saved state grows.
PersistedWorkspace largeState(qsizetype targetBytes)
{
    PersistedWorkspace state;
    state.projectPath = u"/home/user/projects/support-bot"_s;
    state.selectedModelIdentity = SupportedModel::alpha().effectiveIdentity();
    state.modelCachePath = u"/home/user/projects/support-bot/.quorvane/models/alpha"_s;
    state.datasetRevision = u"rev-7"_s;
    state.datasetFolderPath = u"/home/user/data/support"_s;
    state.baselineEvaluationPath
        = u"/home/user/projects/support-bot/.quorvane/evaluations/b.json"_s;
    JSONValue::Array files;
    JSONValue inspection;
    int i = 0;
    while (true) {
        for (int j = 0; j < 50; ++j, ++i) {
            JSONValue file;
            file.insert(u"path"_s,
                JSONValue(u"weights/model-%1-of-09999.safetensors"_s.arg(i, 5, 10, QChar(u'0'))));
            file.insert(u"bytes"_s, JSONValue(qint64(4'000'000) + i));
            file.insert(u"sha256"_s, JSONValue(QString(64, QChar(u'a' + i % 6))));
            files.push_back(std::move(file));
        }
        inspection = JSONValue(JSONValue::Object { { u"files"_s, JSONValue(files) } });
        if (inspection.toJsonBytes().size() >= targetBytes)
            break;
    }
    ModelSelectionDetails details;
    details.identity = *state.selectedModelIdentity;
    details.inspection = std::move(inspection);
    state.selectedModelDetails = std::move(details);
    return state;
}

ProtocolFrame metricsFrame(qint64 step)
{
    ProtocolFrame frame;
    frame.type = u"event"_s;
    frame.event = u"training.metrics"_s;
    frame.data = JSONValue(JSONValue::Object {
        { u"step"_s, JSONValue(step) },
        { u"total"_s, JSONValue(2000) },
        { u"values"_s,
            JSONValue(JSONValue::Object { { u"train_loss"_s, JSONValue(1.0 / double(step + 1)) },
                { u"iterations_per_second"_s, JSONValue(2.5) },
                { u"peak_memory_gb"_s, JSONValue(6.2) } }) },
    });
    return frame;
}

void BM_TrainingMetricsFrame(benchmark::State &state)
{
    QTemporaryDir dir;
    auto defaults = std::make_shared<DefaultsStore>(dir.filePath(u"defaults.sqlite3"_s));
    auto repository = std::make_shared<UserDefaultsWorkspaceRepository>(
        defaults, u"workspace-state-v2.bench"_s);
    const PersistedWorkspace initial = largeState(200 * 1024);
    (void)repository->save(initial);
    auto store = WorkspaceStore::create(
        repository, QUrl::fromLocalFile(*initial.projectPath), nullptr, nullptr, nullptr, 0);
    store->beginOperation(WorkspaceOperation::training);
    const qint64 savedBytes = defaults->data(repository->stateKey()).value_or(std::nullopt).value_or(QByteArray()).size();

    std::vector<double> frameMicroseconds;
    qint64 step = 0;
    for (auto _ : state) {
        const ProtocolFrame frame = metricsFrame(++step);
        const auto started = std::chrono::steady_clock::now();
        // What the event handler of a running request does with each frame.
        store->updateOperation(frame);
        store->appendActivity(*frame.event);
        const auto ended = std::chrono::steady_clock::now();
        frameMicroseconds.push_back(
            std::chrono::duration<double, std::micro>(ended - started).count());
    }
    state.counters["median_us"] = bench::median(frameMicroseconds);
    state.counters["p90_us"] = bench::percentile(frameMicroseconds, 90);
    state.counters["saved_KB"] = double(savedBytes) / 1024.0;
    if (store->state().operationProgress->completed != step)
        state.SkipWithError("the frames did not reach the progress");
}
BENCHMARK(BM_TrainingMetricsFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The save alone (encoding and the durable write), the floor under every frame.
void BM_StateSaveOnly(benchmark::State &state)
{
    QTemporaryDir dir;
    auto defaults = std::make_shared<DefaultsStore>(dir.filePath(u"defaults.sqlite3"_s));
    UserDefaultsWorkspaceRepository repository(defaults, u"workspace-state-v2.bench"_s);
    PersistedWorkspace saved = largeState(200 * 1024);
    saved.operationProgress = OperationProgress {};
    saved.operationProgress->startedAt = QDateTime::currentDateTimeUtc();
    std::vector<double> saveMicroseconds;
    qint64 step = 0;
    for (auto _ : state) {
        // Changed as a metrics frame changes it: the record's length moves, so the stored
        // bytes after it move too.
        saved.operationProgress->completed = ++step;
        saved.operationProgress->latestLoss = 1.0 / double(step + 1);
        saved.operationProgress->lastUpdatedAt = QDateTime::currentDateTimeUtc();
        const auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(repository.save(saved));
        saveMicroseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started)
                .count());
    }
    state.counters["median_us"] = bench::median(saveMicroseconds);
}
BENCHMARK(BM_StateSaveOnly)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// An entry appended to a log of `range(0)` entries: constant, the log is never copied.
void BM_ActivityAppend(benchmark::State &state)
{
    auto store = WorkspaceStore::create(std::make_shared<InMemoryWorkspaceStateRepository>(),
        std::nullopt, nullptr, nullptr, nullptr, 0);
    for (qint64 i = 0; i < state.range(0); ++i)
        store->appendActivity(u"training.metrics"_s);
    const QString entry = u"training.metrics"_s;
    for (auto _ : state)
        store->appendActivity(entry);
    state.counters["log_entries"] = double(store->activity().size());
}
BENCHMARK(BM_ActivityAppend)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char **argv)
{
    return parvel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
