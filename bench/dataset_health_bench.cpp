// Time and peak memory of a full dataset inspection by the bundled engine: 100,000 records over
// the three splits, streamed through a real engine process over its pipes.

#include "BenchSupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <optional>

namespace {

// Writes the items first to first + count - 1, one JSON record per line. With conversations, each
// number divisible by five becomes a message list and the others a prompt and answer pair: 16,000
// of the 80,000 train records, 2,000 of the valid ones, none in test.
void writeSplit(const QString &path, int first, int count, bool withConversations)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray chunk;
    for (int i = first; i < first + count; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (withConversations && i % 5 == 0) {
            chunk += R"({"messages":[{"role":"user","content":"What is item )" + n
                + R"( in the catalogue, and which shelf holds it?"},{"role":"assistant","content":"Item )"
                + n + R"( is on shelf )" + QByteArray::number(i % 97)
                + R"(."}]})"
                  "\n";
        } else {
            // The JSON is put together by hand, which needs no escaping because only numbers are
            // inserted; item 100 ends up on shelf 100 % 97 = 3. The line feed sits in an ordinary
            // literal, since a raw one would keep the backslash and the n as two characters.
            chunk += R"({"prompt":"What is item )" + n
                + R"( in the catalogue, and which shelf holds it?","answer":"Item )" + n
                + R"( is on shelf )" + QByteArray::number(i % 97)
                + R"(."})"
                  "\n";
        }
        // Passing lines on in pieces of about 1 MiB keeps memory small without a file write for
        // each record.
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    // The last piece rarely reaches the limit above; without this write its records would be lost.
    file.write(chunk);
}

// Talks to one engine process over its pipes, a request at a time, with blocking waits and no
// event loop.
class Engine {
public:
    Engine()
    {
        m_process.setProgram(QStringLiteral(PARVEL_ENGINE_PATH));
        m_process.start();
        m_process.waitForStarted();
    }
    ~Engine()
    {
        // Closing the input asks the engine to end; it is killed only if it is still running after
        // five seconds.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Gives the first frame with this request's id that is not an event, which may be a refusal,
    // so the caller must still look at its type. No value means that the engine ended or sent
    // nothing for 60 seconds.
    std::optional<QJsonObject> request(const QString &operation, const QJsonObject &params)
    {
        const QString id = QStringLiteral("bench-%1").arg(++m_counter);
        m_process.write(QJsonDocument(QJsonObject { { QStringLiteral("protocol"), 1 },
                                          { QStringLiteral("id"), id },
                                          { QStringLiteral("operation"), operation },
                                          { QStringLiteral("params"), params } })
                            .toJson(QJsonDocument::Compact)
            + '\n');
        for (;;) {
            while (!m_process.canReadLine()) {
                if (!m_process.waitForReadyRead(60000))
                    return std::nullopt;
            }
            const QJsonObject frame = QJsonDocument::fromJson(m_process.readLine()).object();
            if (frame.value(QStringLiteral("id")).toString() == id
                && frame.value(QStringLiteral("type")).toString() != QStringLiteral("event"))
                return frame;
        }
    }

    // The engine's peak resident memory so far, in bytes.
    double peakResident() const
    {
        // Needs a running engine: once the process has ended its id is 0, the status cannot be
        // opened and the result is 0.
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            // Six characters are the length of the label. A line with "204800 kB" behind it gives
            // 204800 * 1024 = 209,715,200 bytes, which the benchmark reports as 200 MiB.
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024.0;
        }
        return 0;
    }

private:
    QProcess m_process;
    int m_counter = 0;
};

void BM_DataInspect100k(benchmark::State &state)
{
    QTemporaryDir temp;
    const QString data = temp.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    // The ranges follow on from each other, so no item number occurs in two splits.
    writeSplit(data + QStringLiteral("/train.jsonl"), 0, 80000, true);
    writeSplit(data + QStringLiteral("/valid.jsonl"), 80000, 10000, true);
    writeSplit(data + QStringLiteral("/test.jsonl"), 90000, 10000, false);
    const QJsonObject identity { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("kind"), QStringLiteral("huggingface") },
        { QStringLiteral("repository"),
            QStringLiteral("mlx-community/Qwen3-4B-Instruct-2507-4bit") },
        { QStringLiteral("revision"),
            QStringLiteral("50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b") } };
    // One process serves all rounds, so its peak covers the whole series, not a single inspection.
    // Declared after the temporary directory, it ends before the files are removed.
    Engine engine;
    int round = 0;
    for (auto _ : state) {
        // Creating the project and putting the parameters together stay off the clock; only the
        // inspection request is timed.
        state.PauseTiming();
        // A fresh project each round, so every inspection writes its revision.
        const QString project = temp.filePath(QStringLiteral("project-%1").arg(++round));
        engine.request(QStringLiteral("project.init"),
            { { QStringLiteral("directory"), project },
                { QStringLiteral("name"), QStringLiteral("bench") },
                { QStringLiteral("model_identity"), identity } });
        QJsonObject splits;
        for (const char *split : { "train", "valid", "test" })
            splits.insert(QString::fromLatin1(split),
                QString(data + QLatin1Char('/') + QString::fromLatin1(split)
                    + QStringLiteral(".jsonl")));
        const QJsonObject params { { QStringLiteral("splits"), splits },
            { QStringLiteral("destination"),
                QString(project + QStringLiteral("/.quorvane/datasets")) },
            { QStringLiteral("source"), QStringLiteral("macos-import") },
            { QStringLiteral("manifest"), QString(project + QStringLiteral("/quorvane.yaml")) } };
        state.ResumeTiming();
        const auto reply = engine.request(QStringLiteral("data.inspect"), params);
        // The missing value is tested first, since reading through an empty optional is not
        // allowed.
        if (!reply || reply->value(QStringLiteral("type")).toString() != QStringLiteral("result")) {
            state.SkipWithError("data.inspect failed");
            break;
        }
    }
    // Read while the engine is still alive, as its destructor runs only on return.
    state.counters["engine_peak_MiB"] = engine.peakResident() / (1024.0 * 1024.0);
    state.counters["records"] = 100000;
}

// Real time, because the inspection runs in the other process and hardly shows in this one's CPU
// time.
BENCHMARK(BM_DataInspect100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return parvel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
