// The finished window through the whole journey of the tests, with the real engine: the time
// from the click on "Train" to the first repaint of the progress panel, and the resident
// memory after the journey, after closing the project, and after reopening and closing it ten
// times more. (Start-up, idle memory and the
// chrome's work per event are shell_bench's.) The program runs from a folder beside the
// bundle's share/ folder, as the application does.

#include "design/ParvelDesign.h"
#include "app/QuorvaneParvelApp.h"
#include "journey/WindowJourney.h"
#include "projects/ProjectSessionRegistry.h"
#include "workspace/WorkspaceStore.h"
#include "support/EventLoopWait.h"

#include "ProcessStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <optional>

using namespace parvel;
using namespace Qt::StringLiterals;

namespace {

double residentMiB()
{
    const qint64 kib = bench::statusKiB("VmRSS");
    return kib < 0 ? -1 : double(kib) / 1024.0;
}

// ---- The journey -------------------------------------------------------------------------------------

void BM_WindowJourney(benchmark::State &state)
{
    for (auto _ : state) {
        test::WindowJourney journey;
        std::optional<std::chrono::steady_clock::time_point> clicked;
        double clickToPanelMs = -1;
        double clickToBarMs = -1;
        auto since = [&clicked](double &into) {
            return [&clicked, &into] {
                if (clicked)
                    into = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *clicked).count();
            };
        };
        journey.onTrainClicked = [&] { clicked = std::chrono::steady_clock::now(); };
        journey.onFirstProgressPanelPaint = since(clickToPanelMs);
        journey.onFirstProgressBarPaint = since(clickToBarMs);
        QElapsedTimer clock;
        clock.start();
        if (const QString failure = journey.runAll(); !failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            return;
        }
        const double journeySeconds = double(clock.elapsed()) / 1000.0;
        test::waitFor([] { return false; }, 500);
        const double afterJourney = residentMiB();
        const QUrl project = QUrl::fromLocalFile(*journey.store()->state().projectPath);
        if (const QString failure = journey.closeProject(); !failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            return;
        }
        test::waitFor([] { return false; }, 1000);
        const double afterClose = residentMiB();
        malloc_trim(0);
        const double afterCloseTrimmed = residentMiB();
        // Reopening and closing the same project again and again keeps nothing behind.
        constexpr int cycles = 10;
        for (int cycle = 0; cycle < cycles; ++cycle) {
            journey.app().registry()->openProject(project);
            if (!journey.driver().find(u"sidebar-export"_s, 10000)) {
                state.SkipWithError("the project did not reopen");
                return;
            }
            test::waitFor([] { return false; }, 200);
            if (const QString failure = journey.closeProject(); !failure.isEmpty()) {
                state.SkipWithError(failure.toStdString().c_str());
                return;
            }
        }
        test::waitFor([] { return false; }, 1000);
        malloc_trim(0);
        const double afterCycles = residentMiB();
        state.counters["train_click_to_progress_panel_paint_ms"] = clickToPanelMs;
        state.counters["train_click_to_progress_bar_paint_ms"] = clickToBarMs;
        state.counters["journey_s"] = journeySeconds;
        state.counters["rss_after_journey_MiB"] = afterJourney;
        state.counters["rss_after_close_MiB"] = afterClose;
        state.counters["rss_after_close_trimmed_MiB"] = afterCloseTrimmed;
        state.counters["rss_after_10_reopen_close_trimmed_MiB"] = afterCycles;
    }
}
BENCHMARK(BM_WindowJourney)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // This process keeps its own defaults, erased, in a folder of its own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("XCTestBundlePath", "parvel-bench");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ParvelDesign::installApplicationStyle();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
