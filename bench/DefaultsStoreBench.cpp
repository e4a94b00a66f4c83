// Cost of the building blocks under every saved-state write: encoding and decoding a
// 200 KB JSON state, and one durable 200 KB write to the user defaults.
#include "model/JSONValue.h"
#include "platform/DefaultsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace parvel;

namespace {

// Builds the same document on every call for a given target, since each entry depends only on its
// number i; that is what lets the benchmarks below be compared with one another. The result
// overshoots the target a little, by the end of the last batch and the two outer members.
JSONValue sampleState(int targetBytes)
{
    JSONValue state;
    JSONValue log;
    int i = 0;
    // The size test encodes the whole log again, so entries are added a hundred at a time between
    // tests instead of one by one.
    while (log.toJsonBytes().size() < targetBytes) {
        for (int j = 0; j < 100; ++j, ++i) {
            JSONValue entry;
            entry.insert(QStringLiteral("event"), JSONValue(QStringLiteral("train.progress")));
            entry.insert(QStringLiteral("iteration"), JSONValue(i));
            // The i + 1 keeps the first entry from dividing by zero. The values run 1, 0.5, 0.333…
            // and so give the number formatting and parsing long fractions to work on.
            entry.insert(QStringLiteral("loss"), JSONValue(1.0 / (i + 1)));
            entry.insert(QStringLiteral("message"),
                         JSONValue(QStringLiteral("Iteration %1 of the training run").arg(i)));
            log.append(std::move(entry));
        }
    }
    state.insert(QStringLiteral("inspection"), std::move(log));
    state.insert(QStringLiteral("projectPath"), JSONValue(QStringLiteral("/home/user/project")));
    return state;
}

void BM_EncodeState(benchmark::State &state)
{
    const JSONValue value = sampleState(200 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(value.toJsonBytes());
    // Encoded once more after the loop, where the clock has stopped, only to learn the size of one
    // pass.
    state.SetBytesProcessed(state.iterations() * value.toJsonBytes().size());
}
BENCHMARK(BM_EncodeState)->Unit(benchmark::kMicrosecond);

void BM_DecodeState(benchmark::State &state)
{
    // Encoding happens before the loop, so only the parsing is timed.
    const QByteArray bytes = sampleState(200 * 1024).toJsonBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONValue::fromJsonBytes(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeState)->Unit(benchmark::kMicrosecond);

// The saved-state shape: a record built afresh for each save around an engine result that
// stays the same between saves.
void BM_EncodeFreshRecordAroundSharedResult(benchmark::State &state)
{
    const JSONValue result = sampleState(200 * 1024);
    int i = 0;
    for (auto _ : state) {
        JSONValue record;
        // The counter makes the phase text differ on each pass, so no record equals the one before
        // it, while the large result goes in unchanged.
        record.insert(QStringLiteral("phase"), JSONValue(QStringLiteral("Iteration %1").arg(i++)));
        record.insert(QStringLiteral("inspection"), result);
        benchmark::DoNotOptimize(record.toJsonBytes());
    }
}
BENCHMARK(BM_EncodeFreshRecordAroundSharedResult)->Unit(benchmark::kMicrosecond);

// Qt's own reader and writer on the same document, as a yardstick.
void BM_QtEncodeState(benchmark::State &state)
{
    // The conversion to Qt's own type stays outside the loop; the timed part is the compact writer
    // alone.
    const QJsonDocument document(sampleState(200 * 1024).toQJsonValue().toObject());
    for (auto _ : state)
        benchmark::DoNotOptimize(document.toJson(QJsonDocument::Compact));
}
BENCHMARK(BM_QtEncodeState)->Unit(benchmark::kMicrosecond);

void BM_QtDecodeState(benchmark::State &state)
{
    const QByteArray bytes = sampleState(200 * 1024).toJsonBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes));
}
BENCHMARK(BM_QtDecodeState)->Unit(benchmark::kMicrosecond);

void BM_DefaultsWrite200KB(benchmark::State &state)
{
    // Declared before the store so that it is destroyed after it: the store is gone before its
    // directory is removed.
    QTemporaryDir dir;
    DefaultsStore store(dir.filePath(QStringLiteral("defaults.sqlite3")));
    QByteArray bytes = sampleState(200 * 1024).toJsonBytes();
    int i = 0;
    for (auto _ : state) {
        // One byte is replaced in place, so the size used for the throughput stays right. The
        // letters run from a at pass 0 to z at pass 25 and start again at pass 26, so two
        // successive writes never carry the same bytes.
        bytes[10] = char('a' + (i++ % 26)); // a changed state every time
        if (!store.setData(QStringLiteral("workspace-state-v2.bench"), bytes))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DefaultsWrite200KB)->Unit(benchmark::kMicrosecond);

void BM_DefaultsRead200KB(benchmark::State &state)
{
    QTemporaryDir dir;
    DefaultsStore store(dir.filePath(QStringLiteral("defaults.sqlite3")));
    const QByteArray bytes = sampleState(200 * 1024).toJsonBytes();
    (void)store.setData(QStringLiteral("k"), bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.data(QStringLiteral("k")));
}
BENCHMARK(BM_DefaultsRead200KB)->Unit(benchmark::kMicrosecond);

// The comparison the defaults were chosen on: saving one 200 KB project state while 20 projects
// are stored, durably (the write is on disk when the call returns), in this store and in a
// QSettings INI file with sync().
constexpr int storedProjects = 20;

// The filling loops and the timed loops both take their keys from here, so a timed save replaces a
// stored project and the number of projects stays at 20.
QString projectKey(int project)
{
    return QStringLiteral("workspace-state-v2.project-%1").arg(project);
}

void BM_SaveAmong20Projects_DefaultsStore(benchmark::State &state)
{
    QTemporaryDir dir;
    DefaultsStore store(dir.filePath(QStringLiteral("defaults.sqlite3")));
    QByteArray bytes = sampleState(200 * 1024).toJsonBytes();
    for (int project = 0; project < storedProjects; ++project)
        (void)store.setData(projectKey(project), bytes);
    int i = 0;
    for (auto _ : state) {
        // Must come before the i++ in the next statement, so that letter and key belong to the
        // same pass. Project 0 gets a at pass 0 and u at pass 20, because 20 is not a multiple of
        // 26; a project's new state therefore differs from the one it replaces.
        bytes[10] = char('a' + (i % 26));
        if (!store.setData(projectKey(i++ % storedProjects), bytes))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_SaveAmong20Projects_DefaultsStore)->Unit(benchmark::kMicrosecond);

void BM_SaveAmong20Projects_QSettingsIni(benchmark::State &state)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    QByteArray bytes = sampleState(200 * 1024).toJsonBytes();
    for (int project = 0; project < storedProjects; ++project)
        settings.setValue(projectKey(project), bytes);
    // Writes out the 20 filling states now, so that the first timed pass does not pay for them.
    settings.sync();
    int i = 0;
    for (auto _ : state) {
        bytes[10] = char('a' + (i % 26));
        settings.setValue(projectKey(i++ % storedProjects), bytes);
        // setValue alone may leave the change in memory; sync is what brings it to the file, and a
        // failure shows only in status().
        settings.sync();
        if (settings.status() != QSettings::NoError)
            state.SkipWithError("sync failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_SaveAmong20Projects_QSettingsIni)->Unit(benchmark::kMicrosecond);

} // namespace

// The library's own main creates no Qt application object, so a benchmark added here must not
// depend on one.
BENCHMARK_MAIN();
