// What quitting costs the user: the time from the quit to the last engine gone, with three
// projects open (one engine each) and one of them in the middle of a training. The quit closes
// every engine's input and waits for them all together; the training engine saves a checkpoint
// and settles its run before it exits. Each run's engine paces itself, so the figure is the
// settling the engine does, not a wait of the application's own.

#include "BenchSupport.h"
#include "engine/EngineClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

using namespace parvel;
using namespace Qt::StringLiterals;

namespace {

constexpr std::chrono::milliseconds settleLimit { 5000 };

JSONValue text(const QString &value) { return JSONValue(value); }

JSONValue::Object identity()
{
    return { { u"schema_version"_s, JSONValue(1.0) }, { u"kind"_s, text(u"huggingface"_s) },
        { u"repository"_s, text(u"mlx-community/Qwen3-4B-Instruct-2507-4bit"_s) },
        { u"revision"_s, text(u"50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b"_s) } };
}

std::shared_ptr<EngineClient> engine() { return EngineClient::create(QStringLiteral(PARVEL_ENGINE_PATH)); }

EngineResult<EngineResponse> call(const std::shared_ptr<EngineClient> &client, const QString &operation,
    JSONValue::Object params)
{
    return QCoro::waitFor(client->request(operation, std::move(params)));
}

// A project with the bundled model and the sample dataset, ready to train.
struct TrainingProject {
    QTemporaryDir root;
    JSONValue::Object trainParams;

    bool prepare()
    {
        const std::shared_ptr<EngineClient> client = engine();
        const QString project = root.filePath(u"project"_s);
        const QString manifest = project + u"/quorvane.yaml"_s;
        if (!call(client, u"project.init"_s,
                { { u"directory"_s, text(project) }, { u"name"_s, text(u"Bench"_s) },
                    { u"model_identity"_s, JSONValue(identity()) } }))
            return false;
        const QString data = QStringLiteral(PARVEL_SOURCE_DIR "/examples/quick-facts/");
        const auto inspected = call(client, u"data.inspect"_s,
            { { u"splits"_s,
                  JSONValue(JSONValue::Object { { u"train"_s, text(data + u"train.jsonl"_s) },
                      { u"valid"_s, text(data + u"valid.jsonl"_s) },
                      { u"test"_s, text(data + u"test.jsonl"_s) } }) },
                { u"destination"_s, text(project + u"/.quorvane/datasets"_s) },
                { u"manifest"_s, text(manifest) } });
        const auto fetched = call(client, u"model.fetch"_s,
            { { u"source"_s, identity().at(u"repository"_s) }, { u"revision"_s, identity().at(u"revision"_s) },
                { u"destination"_s, text(project + u"/.quorvane/models"_s) } });
        if (!inspected || !fetched)
            return false;
        const std::optional<QString> revision = inspected->result.stringMember(u"revision_id"_s);
        const std::optional<QString> cache = fetched->result.stringMember(u"cache_path"_s);
        if (!revision || !cache
            || !call(client, u"project.configure"_s,
                { { u"manifest"_s, text(manifest) }, { u"max_iterations"_s, JSONValue(2000.0) } }))
            return false;
        trainParams = { { u"manifest"_s, text(manifest) }, { u"model_cache"_s, text(*cache) },
            { u"runs"_s, text(project + u"/.quorvane/runs"_s) }, { u"dataset_revision"_s, text(*revision) },
            { u"model_identity"_s, JSONValue(identity()) } };
        return true;
    }
};

// Runs the event loop until `done` holds or the deadline passes.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

QCoro::Task<> train(std::shared_ptr<EngineClient> client, JSONValue::Object params, std::shared_ptr<bool> measuring)
{
    (void)co_await client->request(u"train.run"_s, std::move(params), std::nullopt, [measuring](const ProtocolFrame &frame) {
        if (frame.event == u"training.metrics"_s)
            *measuring = true;
    });
}

void BM_QuitWithThreeProjectsOneTraining(benchmark::State &state)
{
    TrainingProject project;
    if (!project.prepare()) {
        state.SkipWithError("the project could not be prepared");
        return;
    }
    std::vector<double> leftRunning;
    for (auto _ : state) {
        // Two open projects whose engines are idle, and one training.
        std::vector<std::shared_ptr<EngineClient>> open { engine(), engine(), engine() };
        if (!call(open[1], u"handshake"_s, EngineProtocol::handshakeParams())
            || !call(open[2], u"handshake"_s, EngineProtocol::handshakeParams())) {
            state.SkipWithError("an idle engine did not start");
            return;
        }
        auto measuring = std::make_shared<bool>(false);
        QCoro::Task<> training = train(open[0], project.trainParams, measuring);
        if (!spinUntil([&] { return *measuring; }, 60'000)) {
            state.SkipWithError("the training never reported metrics");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        const EngineQuitReport report = QCoro::waitFor(EngineClient::settleAllForQuit(settleLimit));
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (report.closed.size() < 3) {
            state.SkipWithError("the quit did not find the three engines");
            return;
        }
        leftRunning.push_back(double(report.leftRunning.size()));
    }
    state.counters["engines_left_running"] = bench::median(leftRunning);
}
BENCHMARK(BM_QuitWithThreeProjectsOneTraining)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    return parvel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
