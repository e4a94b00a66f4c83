// Training through the built engine over its pipes, at three sizes of the validation split: the
// time a 2,000-iteration run takes to complete, and how long a cancel sent during a run waits
// for its final frame, sent at the first metrics or right behind the request. The engine paces
// itself to about four seconds a run, so a run that costs more than that is the measurement's own
// work.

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
#include <QThread>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>

namespace {

const QString kRepository = QStringLiteral("mlx-community/Qwen3-4B-Instruct-2507-4bit");
const QString kRevision = QStringLiteral("50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b");
// Written into the project by project.configure, so it sets the length of the runs in all three
// benchmarks.
constexpr int kIterations = 2000;
constexpr int kTrainRecords = 1000;
// Ten minutes, the default limit of one next() call. finish() starts it anew for each frame, so it
// bounds the silence between frames and not the length of a run.
constexpr int kTimeoutMs = 600000;

// Goes into both project.init and the training parameters; model.fetch is given the same two
// constants, so all three name one revision.
QJsonObject identity()
{
    return QJsonObject { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("kind"), QStringLiteral("huggingface") },
        { QStringLiteral("repository"), kRepository }, { QStringLiteral("revision"), kRevision } };
}

// The engine as a child process, spoken to with blocking reads; fine outside an application.
class Engine {
public:
    bool start()
    {
        m_process.start(QStringLiteral(PARVEL_ENGINE_PATH), {});
        return m_process.waitForStarted(10000);
    }
    // Closing the standard input gives the engine an end of file, its chance to leave by itself.
    // After 5 seconds it is killed, and the second wait reaps it.
    ~Engine()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Returns once the request is written, without reading an answer. The id it gives back is what
    // next() and finish() select frames by.
    QString send(const QString &operation, const QJsonObject &params)
    {
        // The counter is shared with cancel(), so ids do not repeat within one engine: bench-1,
        // bench-2, cancel-3.
        const QString id = QStringLiteral("bench-%1").arg(++m_counter);
        write(QJsonObject { { QStringLiteral("protocol"), 1 }, { QStringLiteral("id"), id },
            { QStringLiteral("operation"), operation }, { QStringLiteral("params"), params } });
        return id;
    }
    // The cancel is a request with an id of its own and names its target in the parameters. An
    // answer to it carries that other id, so next() on the target passes over it.
    void cancel(const QString &id)
    {
        write(QJsonObject { { QStringLiteral("protocol"), 1 },
            { QStringLiteral("id"), QStringLiteral("cancel-%1").arg(++m_counter) },
            { QStringLiteral("operation"), QStringLiteral("cancel") },
            { QStringLiteral("params"), QJsonObject { { QStringLiteral("request_id"), id } } } });
    }

    // The next frame of the request, or nothing at the deadline.
    std::optional<QJsonObject> next(const QString &id, int timeoutMs = kTimeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // Buffered lines are used up before the pipe is waited on, since one read can bring
            // several frames; waiting first could block with the wanted frame already here.
            const qsizetype newline = m_buffer.indexOf('\n');
            if (newline >= 0) {
                const QJsonObject frame = QJsonDocument::fromJson(m_buffer.left(newline)).object();
                // Removed before the id is compared, so a frame of another request is dropped for
                // good. Two requests can't be read in turns. A line that is not a JSON object has
                // an empty id and is dropped as well.
                m_buffer.remove(0, newline + 1);
                if (frame.value(QStringLiteral("id")).toString() == id)
                    return frame;
                continue;
            }
            // The deadline covers the whole call: after 1,500 ms of a 600,000 ms limit the next
            // wait gets 598,500 ms. The wait also fails when the process ends, so nullopt does not
            // always mean a timeout.
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0 || !m_process.waitForReadyRead(int(left)))
                return std::nullopt;
            // The chunk may stop in the middle of a line; the rest is appended on a later pass or
            // by a later call.
            m_buffer += m_process.readAllStandardOutput();
        }
    }

    // The final frame of the request.
    std::optional<QJsonObject> finish(const QString &id)
    {
        // Events are skipped until a frame of another type comes. That can be a result or an
        // error, so callers still check the type; nullopt from next() is passed on.
        for (;;) {
            const auto frame = next(id);
            if (!frame
                || frame->value(QStringLiteral("type")).toString() != QStringLiteral("event"))
                return frame;
        }
    }

    // True only for a result frame; an error frame and a timeout both give false.
    bool call(const QString &operation, const QJsonObject &params)
    {
        const auto frame = finish(send(operation, params));
        return frame && frame->value(QStringLiteral("type")).toString() == QStringLiteral("result");
    }

private:
    // Compact JSON escapes line feeds inside strings, so the one added here is the only one and
    // ends the frame. The wait pushes the bytes out, since no event loop runs here to do it.
    void write(const QJsonObject &frame)
    {
        m_process.write(QJsonDocument(frame).toJson(QJsonDocument::Compact) + '\n');
        m_process.waitForBytesWritten(10000);
    }

    QProcess m_process;
    // Bytes read but not yet handed out. It outlives a single next() call because a read can end
    // inside a frame or hold several.
    QByteArray m_buffer;
    int m_counter = 0;
};

// Records shaped like a user's: prompts of a few dozen words and short answers, drawn from a
// vocabulary of a few thousand words, so every record differs.
QByteArray records(const char *kind, int count)
{
    // The seed depends on the kind alone, so the splits get different words, and a longer split
    // begins with the same records as a shorter one of its kind.
    quint32 state = 2166136261u ^ quint32(qHash(QByteArray(kind)));
    const auto word = [&state] {
        // A linear congruential step that relies on the defined wraparound of unsigned arithmetic.
        // The low bits of such a generator repeat quickly, so they are shifted out first: a state
        // of 1,024,100 gives 4000, and 4000 % 4000 makes "w0".
        state = state * 1664525u + 1013904223u;
        return QStringLiteral("w%1").arg((state >> 8) % 4000);
    };
    const auto words = [&](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out.append(word());
        return out.join(QLatin1Char(' '));
    };
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        // The record's number closes the prompt, as in "... 7?", so prompts differ even if their
        // words were to coincide.
        bytes += QJsonDocument(QJsonObject { { QStringLiteral("prompt"),
                                                 QStringLiteral("%1 %2?").arg(words(40)).arg(i) },
                                   { QStringLiteral("answer"), words(12) } })
                     .toJson(QJsonDocument::Compact);
        bytes += '\n';
    }
    return bytes;
}

// A project with the bundled model and a dataset of the given validation size, ready to train.
struct TrainingProject {
    // Declared before the engine and so destroyed after it: the child process has ended by the
    // time its working files are deleted.
    QTemporaryDir root;
    Engine engine;
    // Filled by the last step of prepare() and sent unchanged with each train.run.
    QJsonObject trainParams;

    // Builds the project in the order the engine's answers require: the manifest from project.init
    // is named by data.inspect and project.configure, and the revision and cache path returned
    // along the way go into trainParams. Stops with false at the first failure.
    bool prepare(int validRecords)
    {
        if (!root.isValid() || !engine.start())
            return false;
        const QString data = root.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        // Only the validation split changes size between the benchmark arguments; training and
        // test records stay at 1000 and 20.
        const QList<std::pair<const char *, QByteArray>> splits {
            { "train", records("train", kTrainRecords) },
            { "valid", records("valid", validRecords) }, { "test", records("test", 20) }
        };
        QJsonObject files;
        for (const auto &[split, bytes] : splits) {
            const QString path
                = data + QLatin1Char('/') + QString::fromLatin1(split) + QStringLiteral(".jsonl");
            QFile file(path);
            // A short write counts as a failure. The file is closed at the end of each pass, which
            // flushes it before the engine is asked to inspect it.
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return false;
            files.insert(QString::fromLatin1(split), path);
        }
        const QString project = root.filePath(QStringLiteral("project"));
        const QString manifest = project + QStringLiteral("/quorvane.yaml");
        if (!engine.call(QStringLiteral("project.init"),
                { { QStringLiteral("directory"), project },
                    { QStringLiteral("name"), QStringLiteral("Bench") },
                    { QStringLiteral("model_identity"), identity() } }))
            return false;
        const auto inspected = engine.finish(engine.send(QStringLiteral("data.inspect"),
            { { QStringLiteral("splits"), files },
                { QStringLiteral("destination"),
                    QString(project + QStringLiteral("/.quorvane/datasets")) },
                { QStringLiteral("manifest"), manifest } }));
        // An error frame has no such result, so the chained lookups end in an empty string, as a
        // timeout does; both are caught by the check after the fetch.
        const QString revision = inspected ? inspected->value(QStringLiteral("result"))
                                                 .toObject()
                                                 .value(QStringLiteral("revision_id"))
                                                 .toString()
                                           : QString();
        const auto fetched = engine.finish(engine.send(QStringLiteral("model.fetch"),
            { { QStringLiteral("source"), kRepository }, { QStringLiteral("revision"), kRevision },
                { QStringLiteral("destination"),
                    QString(project + QStringLiteral("/.quorvane/models")) } }));
        const QString cache = fetched ? fetched->value(QStringLiteral("result"))
                                            .toObject()
                                            .value(QStringLiteral("cache_path"))
                                            .toString()
                                      : QString();
        if (revision.isEmpty() || cache.isEmpty())
            return false;
        if (!engine.call(QStringLiteral("project.configure"),
                { { QStringLiteral("manifest"), manifest },
                    { QStringLiteral("max_iterations"), kIterations } }))
            return false;
        trainParams = QJsonObject { { QStringLiteral("manifest"), manifest },
            { QStringLiteral("model_cache"), cache },
            { QStringLiteral("runs"), QString(project + QStringLiteral("/.quorvane/runs")) },
            { QStringLiteral("dataset_revision"), revision },
            { QStringLiteral("model_identity"), identity() } };
        return true;
    }
};

// The argument is the number of validation records. Each call prepares its own project and engine,
// and that work stays out of the reported time because only the manual time counts.
void BM_TrainingRun(benchmark::State &state)
{
    TrainingProject project;
    if (!project.prepare(int(state.range(0)))) {
        state.SkipWithError("the project could not be prepared");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const auto frame = project.engine.finish(
            project.engine.send(QStringLiteral("train.run"), project.trainParams));
        // Nanoseconds to seconds: 4,200,000,000 become 4.2. Taken before the frame is checked, so
        // the check adds nothing.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!frame || frame->value(QStringLiteral("type")).toString() != QStringLiteral("result")) {
            state.SkipWithError("the run did not complete");
            return;
        }
    }
    state.counters["valid_records"] = double(state.range(0));
}

// Tells timeCancel() what to wait for between the request and the cancel.
enum class CancelMoment {
    firstMetrics, // once the run measures itself, the moment a user would press Stop
    whileReading, // 30 ms behind the request, while the engine still reads the splits
};

// Times a cancel from its sending to the run's final frame.
void timeCancel(benchmark::State &state, CancelMoment moment)
{
    TrainingProject project;
    if (!project.prepare(int(state.range(0)))) {
        state.SkipWithError("the project could not be prepared");
        return;
    }
    for (auto _ : state) {
        // A new run for each iteration on the same engine and project; the previous one has
        // delivered its final frame by then.
        const QString id = project.engine.send(QStringLiteral("train.run"), project.trainParams);
        if (moment == CancelMoment::whileReading)
            QThread::msleep(30);
        // The condition does not change inside the loop, so it works as an if around an endless
        // loop: it ends at the first metrics event, or returns if the run stops first. The other
        // moment skips it.
        while (moment == CancelMoment::firstMetrics) {
            const auto frame = project.engine.next(id);
            if (!frame
                || frame->value(QStringLiteral("type")).toString() != QStringLiteral("event")) {
                state.SkipWithError("the run ended before it reported metrics");
                return;
            }
            if (frame->value(QStringLiteral("event")).toString()
                == QStringLiteral("training.metrics"))
                break;
        }
        // Started after the waiting above, so neither the pause nor the time to the first metrics
        // is counted, while writing the cancel is.
        QElapsedTimer clock;
        clock.start();
        project.engine.cancel(id);
        // Drops the events the run sent before it noticed the cancel; their reading is part of the
        // measured time.
        const auto final = project.engine.finish(id);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // A result here means the run completed in spite of the cancel, so the time would not be
        // that of a cancel.
        if (!final || final->value(QStringLiteral("type")).toString() != QStringLiteral("error")) {
            state.SkipWithError("the cancel was not answered with an error frame");
            return;
        }
    }
    state.counters["valid_records"] = double(state.range(0));
}

void BM_CancelLatency(benchmark::State &state)
{
    timeCancel(state, CancelMoment::firstMetrics);
}

// The worst case for a user who presses Stop at once: the cancel waits for whatever the run
// does before its first step.
void BM_CancelAtStart(benchmark::State &state)
{
    timeCancel(state, CancelMoment::whileReading);
}

// One iteration per size, set by hand because a single run already takes seconds.
BENCHMARK(BM_TrainingRun)
    ->Arg(40)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelLatency)
    ->Arg(40)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CancelAtStart)
    ->Arg(40)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return parvel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
