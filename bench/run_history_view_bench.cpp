// Opening the training-history sheet on a project with 2,000 recorded runs: the read and its
// checks, the list model's rows and the first layout and paint of the sheet. Target: 100 ms.

#include "BenchSupport.h"
#include "catalog/SavedModel.h"
#include "engine/EngineServing.h"
#include "engine/EngineSession.h"
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "projects/InMemoryWorkspaceStateRepository.h"
#include "projects/RunHistory.h"
#include "views/workspace/RunHistoryListModel.h"
#include "views/workspace/RunHistoryView.h"
#include "workspace/WorkspaceStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

using namespace parvel;

// Answers the handshake and "run.list" at once with a prepared listing.
class ListingEngine final : public EngineServing {
public:
    // Takes the listing by value and moves it in, so a caller that passes a temporary pays for no
    // second copy.
    explicit ListingEngine(JSONValue listing)
        : m_listing(std::move(listing))
    {
    }
    // The parameters, the third argument and the event handler are ignored. The body has no
    // co_await, so the answer is ready without a trip through an event loop and the measured time
    // holds no engine delay.
    QCoro::Task<EngineResult<EngineResponse>> request(
        QString operation, JSONValue::Object, std::optional<QString>, EngineEventHandler) override
    {
        EngineResponse response;
        // Only the handshake is told apart; any other operation name gets the run listing.
        if (operation == QLatin1String("handshake"))
            response.result = JSONValue(JSONValue::Object {
                { QStringLiteral("model_identity_versions"), JSONValue(JSONValue::Array { JSONValue(1) }) },
                { QStringLiteral("text_policy_versions"), JSONValue(JSONValue::Array { JSONValue(2) }) } });
        else
            response.result = m_listing;
        // The listing was copied from the member, not moved, so one engine can answer the same
        // request again.
        co_return response;
    }
    QCoro::Task<EngineResult<void>> requestCancellation(QString) override { co_return {}; }
    QCoro::Task<> stop() override { co_return; }

private:
    JSONValue m_listing;
};

// Answers both questions with no choice, so no dialog can open and block the benchmark.
class NoPicker final : public WorkspaceFilePicking {
public:
    std::optional<QUrl> chooseFolder(const QString &) override { return std::nullopt; }
    std::optional<QUrl> chooseFile(const QString &, const QStringList &) override { return std::nullopt; }
};

// Reports a successful reveal and drops copied text, leaving the desktop and the clipboard
// untouched.
class NoActions final : public WorkspaceSystemActions {
public:
    bool revealInFinder(const QUrl &) override { return true; }
    void copyToPasteboard(const QString &) override { }
};

// Builds a "run.list" answer with `count` completed runs that differ only in id and path; a count
// of 0 gives an empty record array.
JSONValue listing(int count)
{
    JSONValue::Array records;
    records.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        // The index is padded to 12 decimal digits, which keeps the ids unique and of equal
        // length: 7 ends in 000000000007.
        const QString id = QStringLiteral("run_00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        records.push_back(JSONValue(JSONValue::Object {
            { QStringLiteral("run_id"), JSONValue(id) },
            { QStringLiteral("state"), JSONValue(QStringLiteral("completed")) },
            { QStringLiteral("path"), JSONValue(QStringLiteral("/projects/demo/.quorvane/runs/") + id) },
            { QStringLiteral("updated_at"), JSONValue(QStringLiteral("2026-01-05T10:20:30.125+02:00")) },
        }));
    }
    return JSONValue(JSONValue::Object {
        { QStringLiteral("records"), JSONValue(records) }, { QStringLiteral("skipped"), JSONValue(0) } });
}

// Builds a store with its own engine stub, session and repository, so nothing loaded through one
// store can serve the next. The project path is the parent of the run paths in the listing.
std::shared_ptr<WorkspaceStore> projectStore(const JSONValue &runs)
{
    auto engine = std::make_shared<ListingEngine>(runs);
    EngineSession session;
    // The lambda holds a shared pointer, so the stub lives as long as the factory, and repeated
    // calls connect to the same stub.
    session.factory = [engine]() -> EngineResult<EngineConnection> { return EngineConnection(engine); };
    PersistedWorkspace state;
    state.projectPath = QStringLiteral("/projects/demo");
    auto repository = std::make_shared<InMemoryWorkspaceStateRepository>(state);
    // The cast comes before the shift because 16 << 30 does not fit an int; the value is
    // 17,179,869,184. The last argument finds no saved model for any identity.
    return WorkspaceStore::create(repository, std::nullopt, std::make_shared<NoPicker>(),
        std::make_shared<NoActions>(), WorkspaceWorkflowCoordinator::create(std::move(session)),
        quint64(16) << 30, [](const ModelIdentity &) { return std::optional<SavedModel> {}; });
}

// Polls in short turns and gives up silently after ten seconds, so a caller must check the
// condition again afterwards.
void waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// From the sheet's creation to its first picture with every row in the list.
void OpenHistorySheet(benchmark::State &state)
{
    const int runs = int(state.range(0));
    // Built once outside the loop, so making the records is not part of the timing.
    const JSONValue runList = listing(runs);
    for (auto _ : state) {
        // A fresh store makes each pass load the history anew. Its construction falls inside the
        // timed body.
        std::shared_ptr<WorkspaceStore> store = projectStore(runList);
        auto sheet = std::make_unique<RunHistoryView>(RunHistoryModel::create(store));
        sheet->show();
        // Both conditions are needed: the rows must be in the list and the model must have
        // finished loading.
        waitFor([&] { return sheet->listModel()->rowCount() == runs && !sheet->model()->isLoading(); });
        QCoreApplication::processEvents();
        // Rendering into a pixmap forces layout and paint even with no screen.
        benchmark::DoNotOptimize(sheet->grab());
        // Catches the case where the wait above ran out of time.
        if (sheet->listModel()->rowCount() != runs)
            state.SkipWithError("the history did not load");
        sheet.reset();
    }
}
BENCHMARK(OpenHistorySheet)->Arg(2000)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Formatting the rows of 2,000 runs as they arrive (the locale's date of each).
void FormatHistoryRows(benchmark::State &state)
{
    // The records are prepared once; only filling a new, empty model with them is timed.
    std::vector<HistoricalRun> records;
    for (int i = 0; i < 2000; ++i)
        records.push_back({ QStringLiteral("run_%1").arg(i), QStringLiteral("completed"),
            QStringLiteral("/p/.quorvane/runs/run_%1").arg(i), QDateTime::currentDateTimeUtc() });
    for (auto _ : state) {
        RunHistoryListModel rows;
        rows.setRecords(records);
        benchmark::DoNotOptimize(rows.rowCount());
    }
}
BENCHMARK(FormatHistoryRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when the QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return parvel::bench::runBenchmarks<QApplication>(argc, argv);
}
