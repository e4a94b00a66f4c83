// What one model download progress event costs a workspace: a download of 1,000
// "model.download.progress" events run through the store's own download step, each event
// applied to the saved progress and saved through the real user defaults, on a project whose
// saved state is about 200 KB.
#include "BenchSupport.h"
#include "engine/EngineSession.h"
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "model/UserDefaultsWorkspaceRepository.h"
#include "platform/DefaultsStore.h"
#include "workspace/WorkspaceStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <qcoro/qcorotask.h>
#include <vector>

using namespace parvel;
using namespace Qt::StringLiterals;

namespace {

constexpr int eventsPerDownload = 1000;
const QString projectPath = u"/home/user/projects/support-bot"_s;

// Used both for the candidate and for the source_identity in the inspection answer, so the two
// agree.
ModelIdentity downloadedIdentity()
{
    return ModelIdentity::huggingFace(
        u"acme/support-chat"_s, u"0123456789abcdef0123456789abcdef01234567"_s);
}

// The pinned model's inspection lists every file of a sharded checkpoint: what makes a real
// saved state large.
PersistedWorkspace projectOfSize(qsizetype targetBytes)
{
    PersistedWorkspace state;
    state.projectPath = projectPath;
    state.selectedModelIdentity = SupportedModel::alpha().effectiveIdentity();
    JSONValue::Array shards;
    qsizetype bytes = 0;
    // Adds shards until their own JSON, with one byte each for the separating comma, reaches the
    // target. The total passes it by less than one entry; the rest of the state is not counted. A
    // target of zero gives no shards.
    for (int shard = 0; bytes < targetBytes; ++shard) {
        // Entries vary with their number: shard 12 is named model-00012.safetensors, and its
        // digest is the digit 2 repeated 64 times.
        JSONValue entry = JSONValue(JSONValue::Object {
            { u"name"_s, JSONValue(u"model-%1.safetensors"_s.arg(shard, 5, 10, QChar(u'0'))) },
            { u"size"_s, JSONValue(qint64(5'000'000'000) + shard) },
            { u"digest"_s, JSONValue(QString(64, QChar(u'0' + shard % 10))) },
        });
        // Measured before the entry is moved into the list, after which its content is gone.
        bytes += entry.toJsonBytes().size() + 1;
        shards.push_back(std::move(entry));
    }
    ModelSelectionDetails details;
    details.identity = *state.selectedModelIdentity;
    details.inspection = JSONValue(JSONValue::Object { { u"files"_s, JSONValue(shards) } });
    state.selectedModelDetails = std::move(details);
    return state;
}

// Sends the 1,000 progress events of a download and times the store's handling of each.
class TimedDownloadEngine final : public EngineServing {
public:
    // Collects over all iterations, since one engine serves the whole benchmark: three downloads
    // leave 3,000 samples.
    std::vector<double> eventMicroseconds;

    // Answers by operation name, and with an empty object for names it does not list. It has no
    // co_await, so the events are delivered one after another inside the call, before the response
    // is returned.
    QCoro::Task<EngineResult<EngineResponse>> request(QString operation, JSONValue::Object,
        std::optional<QString>, EngineEventHandler onEvent) override
    {
        JSONValue result = JSONValue(JSONValue::Object {});
        if (operation == u"handshake"_s) {
            result = JSONValue(JSONValue::Object {
                { u"model_identity_versions"_s, JSONValue(JSONValue::Array { JSONValue(1) }) },
                { u"text_policy_versions"_s, JSONValue(JSONValue::Array { JSONValue(2) }) } });
        } else if (operation == u"model.fetch"_s) {
            constexpr qint64 total = 8'000'000'000;
            for (int i = 1; i <= eventsPerDownload; ++i) {
                ProtocolFrame frame;
                frame.type = u"event"_s;
                frame.event = u"model.download.progress"_s;
                frame.data = JSONValue(JSONValue::Object {
                    { u"phase"_s, JSONValue(u"Downloading model files"_s) },
                    { u"downloaded_bytes"_s, JSONValue(total / eventsPerDownload * i) },
                    { u"total_bytes"_s, JSONValue(total) } });
                // The frame is built before the clock starts, so only the handler is timed;
                // recording the sample comes after the second reading.
                const auto started = std::chrono::steady_clock::now();
                onEvent(frame);
                eventMicroseconds.push_back(std::chrono::duration<double, std::micro>(
                    std::chrono::steady_clock::now() - started)
                                                .count());
            }
            result = JSONValue(JSONValue::Object {
                { u"cache_path"_s, JSONValue(projectPath % u"/.quorvane/models/support-chat"_s) } });
        } else if (operation == u"model.inspect"_s) {
            result = JSONValue(JSONValue::Object {
                { u"source_identity"_s, downloadedIdentity().toJson() },
                { u"status"_s, JSONValue(u"inspected"_s) } });
        }
        co_return EngineResponse { std::nullopt, std::move(result), {} };
    }
    QCoro::Task<EngineResult<void>> requestCancellation(QString) override
    {
        co_return EngineResult<void> {};
    }
    QCoro::Task<> stop() override { co_return; }
};

void BM_ModelDownloadProgressEvent(benchmark::State &state)
{
    QTemporaryDir dir;
    auto defaults = std::make_shared<DefaultsStore>(dir.filePath(u"defaults.sqlite3"_s));
    auto repository = std::make_shared<UserDefaultsWorkspaceRepository>(
        defaults, u"workspace-state-v2.bench"_s);
    // Saved before the store is created on the same repository.
    const PersistedWorkspace initial = projectOfSize(200 * 1024);
    (void)repository->save(initial);
    // Two layers are unwrapped, a failed read and an absent key; either one shows up as a size of
    // 0.
    const qint64 savedBytes
        = defaults->data(repository->stateKey()).value_or(std::nullopt).value_or(QByteArray()).size();

    auto engine = std::make_shared<TimedDownloadEngine>();
    EngineSession session;
    // Hands out the engine created above and not a new one, so the samples can be read from it
    // after the loop.
    session.factory = [engine]() -> EngineResult<EngineConnection> {
        return EngineConnection(engine);
    };
    // The number is widened before the shift because 16 << 30 does not fit into a 32-bit int.
    auto store = WorkspaceStore::create(repository, std::nullopt, nullptr, nullptr,
        WorkspaceWorkflowCoordinator::create(std::move(session)), quint64(16) << 30);

    for (auto _ : state) {
        // Set again in each iteration, so that each download starts from a candidate that has only
        // its identity.
        ModelSelectionDetails candidate;
        candidate.identity = downloadedIdentity();
        store->setModelCandidate(std::move(candidate));
        // Blocks here until the store's coroutine has finished, so the result can be checked on
        // the next line.
        QCoro::waitFor(store->downloadCandidate());
        // The folder is absent from the candidate set above, so its presence shows that this
        // download went through.
        if (!store->modelCandidate() || !store->modelCandidate()->folder) {
            state.SkipWithError("the download did not complete");
            return;
        }
    }
    const std::vector<double> &times = engine->eventMicroseconds;
    state.counters["events"] = double(times.size());
    state.counters["median_us"] = bench::median(times);
    state.counters["p90_us"] = bench::percentile(times, 90);
    // The maximum of an empty range is undefined, hence the test first.
    state.counters["max_us"] = times.empty() ? 0 : std::ranges::max(times);
    state.counters["saved_KB"] = double(savedBytes) / 1024.0;
    // The last event reports as many bytes as the total, so unequal values mean that the timed
    // events did not arrive in the store's progress.
    if (store->state().operationProgress->completed != store->state().operationProgress->total)
        state.SkipWithError("the events did not reach the progress");
}
// The reported time is that of a whole download of 1,000 events; the cost of a single event is in
// the counters.
BENCHMARK(BM_ModelDownloadProgressEvent)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return parvel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
