// How long the engine's evidence requests take on large projects: answer generation with a
// trained adapter, one example page over big prediction files, and the run history at its
// 2,000-run limit. The application has no time-outs, so each of these blocks the project's
// engine for as long as it takes.

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

// Lower-case and without braces, fit for use in file names, run folders and request ids.
QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// A bare pipe client: one request at a time, events skipped.
class Engine {
public:
    // Blocks until the process has started, so requests can be written straight after
    // construction. The separate channels keep the engine's diagnostics out of standard output,
    // where each line is parsed as a JSON frame.
    Engine()
    {
        m_process.setProgram(QStringLiteral(PARVEL_ENGINE_PATH));
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        m_process.waitForStarted();
    }
    ~Engine()
    {
        // End of input is the signal to leave. An engine still running after five seconds is
        // killed, and the second wait collects it so that no process outlives this object.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }

    // Sends one frame and blocks until the frame that settles it arrives. The whole frame is
    // returned, so a caller reads "result" or "type" itself; a refusal comes back like any other
    // reply. An empty object means the engine ended or fell silent, and lookups in it give empty
    // strings rather than errors.
    QJsonObject request(const QString &operation, const QJsonObject &params, QString id = {})
    {
        if (id.isEmpty())
            id = QStringLiteral("macos-%1").arg(++m_counter);
        const QJsonObject frame { { QStringLiteral("protocol"), 1 }, { QStringLiteral("id"), id },
            { QStringLiteral("operation"), operation }, { QStringLiteral("params"), params } };
        // Compact JSON holds no line feed of its own, so the one added here marks the end of the
        // frame.
        m_process.write(QJsonDocument(frame).toJson(QJsonDocument::Compact) + '\n');
        m_process.waitForBytesWritten();
        for (;;) {
            while (!m_process.canReadLine()) {
                // The two minutes limit the silence between two arrivals of output, not the whole
                // request: a long training run goes on as long as it keeps sending events.
                if (!m_process.waitForReadyRead(120000))
                    return {};
            }
            const QJsonObject reply = QJsonDocument::fromJson(m_process.readLine()).object();
            // Events carry the id of their request, so the id alone does not single out the final
            // reply. Comparing ids also drops a late answer: if macos-7 timed out, its reply may
            // turn up while macos-8 is awaited. A line that is not JSON parses to an empty object
            // and is passed over the same way.
            if (reply.value(QStringLiteral("id")).toString() != id
                || reply.value(QStringLiteral("type")).toString() == QStringLiteral("event"))
                continue;
            // QProcess keeps unread diagnostics in memory; emptying them after each reply stops
            // them from piling up over the run.
            m_process.readAllStandardError();
            return reply;
        }
    }

private:
    QProcess m_process;
    int m_counter = 0;
};

// The one place that names the model. Project, training, predictions and comparison send it whole,
// and the fetch takes its repository and revision from it, so they all speak of the same model.
QJsonObject identity()
{
    return QJsonObject { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("kind"), QStringLiteral("huggingface") },
        { QStringLiteral("repository"),
            QStringLiteral("mlx-community/Qwen3-4B-Instruct-2507-4bit") },
        { QStringLiteral("revision"),
            QStringLiteral("50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b") } };
}

// Writes one JSON record per line for the items offset to offset + count - 1. The answer follows
// from the number alone: item 200 is in section 200 % 97 = 6, so its answer is "item-200
// section-6". The file is closed on return, before the engine is asked to read it.
void writeSplit(const QString &path, int count, int offset)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    for (int i = 0; i < count; ++i) {
        const int n = i + offset;
        const QJsonObject record {
            { QStringLiteral("prompt"),
                QStringLiteral("What is the code word of item %1 in catalogue section %2?")
                    .arg(n)
                    .arg(n % 97) },
            { QStringLiteral("answer"), QStringLiteral("item-%1 section-%2").arg(n).arg(n % 97) }
        };
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    }
}

// One large project, trained once, shared by every benchmark.
struct LargeProject {
    // Tied to the training settings below, where 1,000 iterations of 4 examples make 4,000, and to
    // the valid split, whose items are numbered from here on.
    static constexpr int kTrain = 4000;
    // Also the number of records behind the reported prediction rate and the source of the last
    // example's offset.
    static constexpr int kTest = 2000;

    // Stands before the engine because members are destroyed in reverse order: the process ends
    // first, and only then are the files it worked on removed.
    QTemporaryDir root;
    Engine engine;
    QString project;
    QString manifest;
    QString revision;
    QString model;
    QString adapter;
    QString baselinePredictions;
    QString candidatePredictions;
    QString baselineEvaluation;
    QString candidateEvaluation;
    // Stays false unless training and both prediction runs gave a path; each benchmark tests it
    // before its loop.
    bool ready = false;

    // Returns the path the engine reports, or an empty string when the request failed. The random
    // part of the name gives each run a destination of its own, even under the same label.
    QString predict(const QString &label, const QString &withAdapter)
    {
        QJsonObject params { { QStringLiteral("manifest"), manifest },
            { QStringLiteral("dataset_revision"), revision },
            { QStringLiteral("model_identity"), identity() },
            { QStringLiteral("model_cache"), model },
            { QStringLiteral("destination"),
                QString(project + QStringLiteral("/.quorvane/predictions/") + label
                    + QLatin1Char('-') + uuid() + QStringLiteral(".jsonl")) },
            { QStringLiteral("max_tokens"), 64 } };
        // The baseline is asked for by leaving the member out, not by sending an empty one.
        if (!withAdapter.isEmpty())
            params.insert(QStringLiteral("adapter"), withAdapter);
        return engine.request(QStringLiteral("predict.run"), params)
            .value(QStringLiteral("result"))
            .toObject()
            .value(QStringLiteral("path"))
            .toString();
    }

    // The engine reports a folder for the evaluation; the comparison wants the file in it, so the
    // name is added here.
    QString evaluate(const QString &predictions)
    {
        return engine
                   .request(QStringLiteral("eval.run"),
                       { { QStringLiteral("input"), predictions },
                           { QStringLiteral("destination"),
                               QString(project + QStringLiteral("/.quorvane/evaluations")) } })
                   .value(QStringLiteral("result"))
                   .toObject()
                   .value(QStringLiteral("path"))
                   .toString()
            + QStringLiteral("/evaluation.json");
    }

    // Prepares everything through the engine itself, in an order that matters: the later requests
    // need the dataset revision, the model path and the adapter that the earlier ones return.
    // Failures are not tested step by step; they travel on as empty strings until ready is worked
    // out at the end.
    LargeProject()
    {
        project = root.path() + QStringLiteral("/large");
        manifest = project + QStringLiteral("/quorvane.yaml");
        const QString data = root.path() + QStringLiteral("/data");
        QDir().mkpath(data);
        // Train holds items 0 to 3,999 and valid 4,000 to 4,199, so those two share nothing. Test
        // repeats items 0 to 1,999 of train, so the adapter is asked about items it was trained
        // on.
        writeSplit(data + QStringLiteral("/train.jsonl"), kTrain, 0);
        writeSplit(data + QStringLiteral("/valid.jsonl"), 200, kTrain);
        writeSplit(data + QStringLiteral("/test.jsonl"), kTest, 0);
        engine.request(QStringLiteral("handshake"),
            { { QStringLiteral("min_version"), 1 }, { QStringLiteral("max_version"), 1 } });
        engine.request(QStringLiteral("project.init"),
            { { QStringLiteral("directory"), project },
                { QStringLiteral("name"), QStringLiteral("Large") },
                { QStringLiteral("model_identity"), identity() } });
        revision = engine
                       .request(QStringLiteral("data.inspect"),
                           { { QStringLiteral("splits"),
                                 QJsonObject { { QStringLiteral("train"),
                                                   QString(data + QStringLiteral("/train.jsonl")) },
                                     { QStringLiteral("valid"),
                                         QString(data + QStringLiteral("/valid.jsonl")) },
                                     { QStringLiteral("test"),
                                         QString(data + QStringLiteral("/test.jsonl")) } } },
                               { QStringLiteral("destination"),
                                   QString(project + QStringLiteral("/.quorvane/datasets")) },
                               { QStringLiteral("source"), QStringLiteral("macos-import") },
                               { QStringLiteral("manifest"), manifest } })
                       .value(QStringLiteral("result"))
                       .toObject()
                       .value(QStringLiteral("revision_id"))
                       .toString();
        model = engine
                    .request(QStringLiteral("model.fetch"),
                        { { QStringLiteral("source"),
                              identity().value(QStringLiteral("repository")) },
                            { QStringLiteral("revision"),
                                identity().value(QStringLiteral("revision")) },
                            { QStringLiteral("destination"),
                                QString(project + QStringLiteral("/.quorvane/models")) } })
                    .value(QStringLiteral("result"))
                    .toObject()
                    .value(QStringLiteral("cache_path"))
                    .toString();
        // 1,000 iterations of 4 examples cover the train split once at a high learning rate.
        engine.request(QStringLiteral("project.configure"),
            { { QStringLiteral("manifest"), manifest }, { QStringLiteral("learning_rate"), 0.001 },
                { QStringLiteral("max_iterations"), 1000 },
                { QStringLiteral("max_sequence_length"), 512 },
                { QStringLiteral("generation_max_tokens"), 64 } });
        // Training gets an id of its own instead of the next number from the counter.
        const QJsonObject trained = engine.request(QStringLiteral("train.run"),
            { { QStringLiteral("manifest"), manifest }, { QStringLiteral("model_cache"), model },
                { QStringLiteral("runs"), QString(project + QStringLiteral("/.quorvane/runs")) },
                { QStringLiteral("dataset_revision"), revision },
                { QStringLiteral("model_identity"), identity() } },
            QStringLiteral("train-") + uuid());
        // Left empty when training fails. The candidate predictions would then run without an
        // adapter and could still yield a path, which is why ready tests the adapter as well.
        adapter = trained.value(QStringLiteral("result"))
                      .toObject()
                      .value(QStringLiteral("run"))
                      .toObject()
                      .value(QStringLiteral("adapter"))
                      .toString();
        baselinePredictions = predict(QStringLiteral("baseline"), {});
        candidatePredictions = predict(QStringLiteral("candidate"), adapter);
        baselineEvaluation = evaluate(baselinePredictions);
        candidateEvaluation = evaluate(candidatePredictions);

        // The history at its limit: 2,000 settled runs beside the real one.
        const QString runs = project + QStringLiteral("/.quorvane/runs");
        // Written only after training, predictions and evaluations, so that none of those meets
        // the long history.
        for (int i = 0; i < 2000; ++i) {
            // The folder name and the run_id inside its record are the same text.
            const QString id = QStringLiteral("run_") + uuid();
            QDir().mkpath(runs + QLatin1Char('/') + id);
            QFile file(runs + QLatin1Char('/') + id + QStringLiteral("/run.json"));
            file.open(QIODevice::WriteOnly);
            // Minutes and seconds come from the index, padded to two digits: run 75 gets 00:01:15
            // and the last, 1999, gets 00:33:19. With fewer than 3,600 runs no two stamps are
            // equal.
            const QString stamp = QStringLiteral("2026-01-01T00:%1:%2.000Z")
                                      .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                      .arg(i % 60, 2, 10, QLatin1Char('0'));
            file.write(QJsonDocument(QJsonObject { { QStringLiteral("run_id"), id },
                                         { QStringLiteral("state"), QStringLiteral("completed") },
                                         { QStringLiteral("created_at"), stamp },
                                         { QStringLiteral("updated_at"), stamp },
                                         { QStringLiteral("recipe"), QJsonObject {} } })
                           .toJson(QJsonDocument::Compact));
        }
        ready = !adapter.isEmpty() && !baselinePredictions.isEmpty()
            && !candidatePredictions.isEmpty();
    }
};

// Built on the first call and kept until the program ends. The library may call a benchmark
// function several times, and this keeps the training from being repeated. The benchmarks call it
// before their loops, so the preparation is not timed.
LargeProject &largeProject()
{
    static LargeProject project;
    return project;
}

void BM_PredictWithAdapter(benchmark::State &state)
{
    LargeProject &p = largeProject();
    if (!p.ready) {
        state.SkipWithError("the large project could not be prepared");
        return;
    }
    for (auto _ : state) {
        const QString path = p.predict(QStringLiteral("candidate"), p.adapter);
        benchmark::DoNotOptimize(path);
        // Removed on each pass so that prediction files do not gather in the project; the small
        // cost of it is part of the measured time.
        QFile::remove(path);
    }
    // The library multiplies the value by the number of passes and divides by the elapsed time:
    // three passes of 2,000 records in 60 seconds would show as 100 per second.
    state.counters["records_per_second"] = benchmark::Counter(
        double(LargeProject::kTest), benchmark::Counter::kIsIterationInvariantRate);
}
// The work is done in the engine's process, so this program's own CPU time would say almost
// nothing; hence real time, here and below. The fixed count of three keeps the library from
// choosing one for so long a pass.
BENCHMARK(BM_PredictWithAdapter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ExamplePage(benchmark::State &state)
{
    LargeProject &p = largeProject();
    if (!p.ready) {
        state.SkipWithError("the large project could not be prepared");
        return;
    }
    // Taken once before the loop and reported beside the time, so that the time can be read
    // against the size of the two files.
    const qint64 bytes
        = QFileInfo(p.baselinePredictions).size() + QFileInfo(p.candidatePredictions).size();
    for (auto _ : state) {
        const QJsonObject reply = p.engine.request(QStringLiteral("compare.examples"),
            { { QStringLiteral("manifest"), p.manifest },
                { QStringLiteral("baseline"), p.baselineEvaluation },
                { QStringLiteral("candidate"), p.candidateEvaluation },
                { QStringLiteral("baseline_predictions"), p.baselinePredictions },
                { QStringLiteral("candidate_predictions"), p.candidatePredictions },
                { QStringLiteral("model_identity"), identity() },
                { QStringLiteral("dataset_revision"), p.revision },
                { QStringLiteral("offset"), LargeProject::kTest - 1 } });
        // An empty reply after a time-out has no type and ends here too. The break is needed, as
        // the error alone does not leave the loop.
        if (reply.value(QStringLiteral("type")).toString() != QStringLiteral("result")) {
            state.SkipWithError("the page was refused");
            break;
        }
    }
    state.counters["prediction_bytes"] = double(bytes);
}
BENCHMARK(BM_ExamplePage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunHistoryAtItsLimit(benchmark::State &state)
{
    LargeProject &p = largeProject();
    if (!p.ready) {
        state.SkipWithError("the large project could not be prepared");
        return;
    }
    for (auto _ : state) {
        const QJsonObject reply = p.engine.request(
            QStringLiteral("run.list"), { { QStringLiteral("project"), p.project } });
        const QJsonObject result = reply.value(QStringLiteral("result")).toObject();
        // The folder holds 2,001 runs, the 2,000 written ones and the trained one, so exactly
        // 2,000 records show that the limit was reached. A failed request yields an empty list and
        // stops here with the same message.
        if (result.value(QStringLiteral("records")).toArray().size() != 2000) {
            state.SkipWithError("the history was not capped at 2,000");
            break;
        }
    }
}
BENCHMARK(BM_RunHistoryAtItsLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The application object spans the whole run, so it is there when the first benchmark starts the
// engine process.
int main(int argc, char **argv)
{
    return parvel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
