// Engine client throughput over a real pipe from a child process, beside Qt's JSON parser
// reading the same bytes from memory, and the memory an unterminated 9 MiB line costs.

#include "engine/EngineClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <optional>

namespace {

using namespace parvel;

// Runs a task to its end on a nested event loop and hands back its value, or nullopt if 60 seconds
// pass first.
template<typename T> std::optional<T> awaitTask(QCoro::Task<T> task)
{
    // Held by shared_ptr because the wrapping coroutine can outlive this call: a task that
    // finishes after the timeout still writes its value and quits a loop that exists.
    struct State {
        std::optional<T> value;
        QEventLoop loop;
    };
    auto state = std::make_shared<State>();
    // The lambda captures nothing and takes both objects as parameters, since parameters are kept
    // in the coroutine frame while captures would die with the temporary lambda.
    [](QCoro::Task<T> running, std::shared_ptr<State> into) -> QCoro::Task<> {
        into->value.emplace(co_await std::move(running));
        into->loop.quit();
    }(std::move(task), state);
    // A task that finished without suspending has already called quit, which does nothing before
    // exec; entering the loop then would wait out the full timeout.
    if (!state->value) {
        QTimer::singleShot(std::chrono::seconds(60), &state->loop, &QEventLoop::quit);
        state->loop.exec();
    }
    return std::move(state->value);
}

// Expects a QCoreApplication, since the handshake is awaited on an event loop. The client is
// returned even when the handshake failed; the state then carries the error.
std::shared_ptr<EngineClient> startedClient(benchmark::State &state)
{
    auto client = EngineClient::create(QStringLiteral(PARVEL_BENCH_FRAME_SOURCE));
    auto handshake = awaitTask(client->request(QStringLiteral("handshake"), {}));
    // Two layers can fail: an empty optional is the timeout, an empty inner result is an error
    // from the client.
    if (!handshake || !*handshake)
        state.SkipWithError("the frame source did not answer");
    return client;
}

// The exact bytes the child sends for "bench.result" (without the line feed), read straight from
// its pipe. Blocking waits are fine here: this only prepares the benchmark.
QByteArray largeResultLine()
{
    QProcess child;
    child.start(QStringLiteral(PARVEL_BENCH_FRAME_SOURCE), {});
    if (!child.waitForStarted())
        return {};
    child.write("{\"id\":\"macos-2\",\"operation\":\"bench.result\"}\n");
    QByteArray line;
    // The 10 second limit applies to each wait for more bytes, not to the whole line, which may
    // arrive in many chunks.
    while (!line.contains('\n') && child.waitForReadyRead(10000))
        line += child.readAll();
    child.closeWriteChannel();
    child.waitForFinished();
    // Without a line feed indexOf gives -1 and left(-1) is empty, so a partial frame comes back as
    // an empty array.
    return line.left(line.indexOf('\n'));
}

// Takes the field name with its colon: for "VmRSS:" the line "VmRSS:   51200 kB" is cut to "51200
// kB", split at the space and read as 51200. Gives -1 if the file cannot be opened or the field is
// absent.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)))
                .trimmed()
                .split(' ')
                .value(0)
                .toLongLong();
    }
    return -1;
}

void BM_UnterminatedLineFailsWithinBoundedMemory(benchmark::State &state)
{
    // Registered first, so the heap has not been grown by the other benchmarks yet.
    double worstMiB = -1e9;
    for (auto _ : state) {
        auto client = startedClient(state);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // Writing 5 to clear_refs lowers the peak resident size (VmHWM) to the current one;
        // otherwise the peak of an earlier iteration would be read again.
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
            state.SkipWithError("cannot reset the peak resident size");
            break;
        }
        // QFile buffers the byte, so the reset reaches the kernel by this close. It has to come
        // before the idle reading and the request.
        clear.close();
        const qint64 idle = statusKiB("VmRSS:");
        auto response = awaitTask(client->request(QStringLiteral("bench.unterminated"), {}));
        const qint64 peak = statusKiB("VmHWM:");
        // Only the frame size error passes. A timeout, a normal response or another error means
        // the limit was not what ended the request.
        if (!response || *response
            || (*response).error()
                != EngineClientError::invalidFrame(
                    QStringLiteral("Response exceeds the frame size limit"))) {
            state.SkipWithError("the line was not refused");
            break;
        }
        // Keeps the largest rise, in MiB: idle 40960 KiB and peak 51200 KiB give 10.
        worstMiB = std::max(worstMiB, double(peak - idle) / 1024.0);
    }
    state.counters["peak_MiB_above_idle"] = worstMiB;
}
BENCHMARK(BM_UnterminatedLineFailsWithinBoundedMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_QJsonDocumentParsesResultFrame(benchmark::State &state)
{
    const QByteArray line = largeResultLine();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(line);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * line.size());
}
BENCHMARK(BM_QJsonDocumentParsesResultFrame)->Unit(benchmark::kMillisecond);

// Each iteration takes one 1 MiB result frame through the pipe and the client, then parses the
// same bytes from memory with QJsonDocument; alternating the two keeps a busy machine from
// favouring either side of the ratio.
void BM_ClientReceivesResultFrames(benchmark::State &state)
{
    const QByteArray line = largeResultLine();
    auto client = startedClient(state);
    std::chrono::duration<double> clientTime {};
    std::chrono::duration<double> parseTime {};
    std::chrono::duration<double> decodeTime {};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto response = awaitTask(client->request(QStringLiteral("bench.result"), {}));
        if (!response || !*response) {
            state.SkipWithError("request failed");
            break;
        }
        // Frees the response before the clock is read, so its destruction counts as the client's
        // time and not as the parser's.
        response.reset();
        const auto received = std::chrono::steady_clock::now();
        {
            // The inner scope destroys the document before the next clock reading, so the parser
            // also pays for freeing its result.
            QJsonDocument document = QJsonDocument::fromJson(line);
            benchmark::DoNotOptimize(document);
        }
        const auto parsed = std::chrono::steady_clock::now();
        {
            auto frame = ProtocolFrame::decode(line);
            benchmark::DoNotOptimize(frame);
        }
        decodeTime += std::chrono::steady_clock::now() - parsed;
        clientTime += received - start;
        parseTime += parsed - received;
        // Only the request is reported as the iteration's time; the two decoding passes from
        // memory stay out of it.
        state.SetIterationTime(std::chrono::duration<double>(received - start).count());
    }
    // The added byte is the line feed, which crosses the pipe but is not part of the line.
    state.SetBytesProcessed(qint64(state.iterations()) * (line.size() + 1));
    state.counters["qjson_parse_MBps"]
        = double(state.iterations()) * double(line.size()) / parseTime.count() / 1e6;
    // Above 1 the client is faster than the parser: 2 s of parsing against 4 s in the client gives
    // 0.5.
    state.counters["vs_qjson_parse"] = parseTime.count() / clientTime.count();
    // How much of the client's time is the frame decoding itself (no pipe).
    state.counters["decode_share"] = decodeTime.count() / clientTime.count();
}
BENCHMARK(BM_ClientReceivesResultFrames)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ClientReceivesSmallEvents(benchmark::State &state)
{
    // main sets a default before the benchmarks run. The response must hold exactly this many
    // events, or the run is reported as failed.
    const qint64 events = qEnvironmentVariableIntValue("PARVEL_BENCH_EVENTS");
    auto client = startedClient(state);
    qint64 handled = 0;
    for (auto _ : state) {
        auto response = awaitTask(client->request(
            QStringLiteral("bench.events"), {}, std::nullopt, [](const ProtocolFrame &) {}));
        if (!response || !*response || qint64((*response)->events.size()) != events) {
            state.SkipWithError("request failed");
            break;
        }
        handled += events;
    }
    state.SetItemsProcessed(handled);
}
// Wall time, because the CPU time of this process leaves out the child's work and the waiting on
// the pipe.
BENCHMARK(BM_ClientReceivesSmallEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Fills the variable only when it is unset or empty, so a count given by the caller wins.
    if (qEnvironmentVariableIsEmpty("PARVEL_BENCH_EVENTS"))
        qputenv("PARVEL_BENCH_EVENTS", "100000");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
