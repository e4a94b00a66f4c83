// What the application shell costs the user: the time from starting the program to its first
// shown window with 10 open projects restored (the projects reconcile only after the window
// shows), the resident memory of the idle window, and the chrome's work for engine progress
// events arriving in the stores of 5 open projects (it must create no widget and rebuild no
// menu; its refresh is coalesced to one per event-loop turn).
#include "app/ParvelCommands.h"
#include "app/WorkspaceContentSlot.h"
#include "design/ParvelDesign.h"
#include "engine/ProtocolFrame.h"
#include "model/UserDefaultsWorkspaceRepository.h"
#include "platform/DefaultsStore.h"
#include "projects/ProjectSessionCatalog.h"
#include "projects/ProjectSessionRegistry.h"
#include "shell/LegalAcceptanceStore.h"
#include "shell/LegalRelease.h"
#include "shell/Updater.h"
#include "workspace/WorkspaceStore.h"

#include "ProcessStatus.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace parvel;
using namespace Qt::StringLiterals;

namespace {

BundleResources bundle() { return BundleResources(QStringLiteral(PARVEL_BUNDLE_SHARE)); }

// A configuration folder as a returning user has it: the terms accepted, and `count` projects
// open with saved states.
struct ReturningUser {
    // Declared first and so destroyed last: the folder is deleted after this object has let go of
    // the defaults store inside it.
    QTemporaryDir root;
    QString config;
    std::shared_ptr<DefaultsStore> defaults;
    std::vector<QString> projects;

    // Writes everything to disk before any program starts: the folders, one saved state per
    // project, the catalog of open projects and the accepted terms.
    explicit ReturningUser(int count)
    {
        config = root.path() + u"/config"_s;
        // The folder has to exist before the database file can be created in it.
        QDir().mkpath(config + u"/quorvane-parvel"_s);
        defaults = *DefaultsStore::open(config + u"/quorvane-parvel/defaults.sqlite3"_s);
        for (int i = 0; i < count; ++i) {
            // The canonical path resolves symbolic links in the temporary folder. The same string
            // then serves as the project path, the source of the state key and the catalog entry,
            // so the three agree.
            const QString folder = QDir(root.path()).canonicalPath() + u"/project-"_s + QString::number(i);
            QDir().mkpath(folder);
            // Opening for writing is enough to create an empty manifest; the file closes at the
            // end of the pass.
            QFile manifest(folder + u"/quorvane.yaml"_s);
            (void)manifest.open(QIODevice::WriteOnly);
            PersistedWorkspace state;
            state.projectPath = folder;
            state.datasetRevision = u"rev-"_s + QString::number(i);
            (void)UserDefaultsWorkspaceRepository(defaults, ProjectSessionRegistry::stateKey(QUrl::fromLocalFile(folder))).save(state);
            projects.push_back(folder);
        }
        // The first and last fields both get the full list. The middle one gets the first project,
        // or nothing when `count` is 0, since front() must not be called on an empty vector.
        UserDefaultsProjectSessionCatalogRepository(defaults).save(
            { projects, projects.empty() ? std::nullopt : std::optional<QString>(projects.front()), projects });
        // The key comes from the bundled release itself, so the acceptance matches the terms in
        // that bundle. If no release loads, nothing is recorded.
        if (const auto release = LegalRelease::load(bundle()))
            (void)defaults->setBoolean(release->acceptanceKey(), true);
    }

    // Starts from this process's environment and overrides what must differ, so the child uses the
    // prepared configuration and draws offscreen. `probe` is "exit" for the start-up benchmark and
    // "stay" for the memory one.
    QProcessEnvironment environment(const QString &probe) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, config);
        env.insert(u"PARVEL_FIRST_SHOW_PROBE"_s, probe);
        // Removed so that the child does not inherit them when this process was started with them
        // set.
        env.remove(u"XCTestBundlePath"_s);
        env.remove(u"XCTestConfigurationFilePath"_s);
        return env;
    }
};

// Starts the application and returns the milliseconds until it reports its first shown window
// (measured from outside, so loading the program counts too), or -1.
double startUntilShown(QProcess &process, const ReturningUser &user, const QString &probe, qint64 *inProcess = nullptr)
{
    process.setProcessEnvironment(user.environment(probe));
    process.setProgram(QStringLiteral(PARVEL_APP_PATH));
    QElapsedTimer clock;
    // Started before the process, so creating it is part of the figure.
    clock.start();
    process.start();
    if (!process.waitForStarted(10000))
        return -1;
    // Output is collected across reads because the report can arrive in pieces.
    QByteArray err;
    while (clock.elapsed() < 20000) {
        const bool more = process.waitForReadyRead(100);
        err += process.readAllStandardError();
        const qsizetype at = err.indexOf("first-shown-ms ");
        // The line counts only once its newline has arrived; otherwise a number cut in half could
        // be parsed.
        if (at >= 0 && err.indexOf('\n', at) > at) {
            // 15 is the length of the marker with its space. For "first-shown-ms 412" at position
            // 0 the newline is at 18, so 18 - 0 - 15 = 3 characters are read: 412.
            if (inProcess)
                *inProcess = err.mid(at + 15, err.indexOf('\n', at) - at - 15).toLongLong();
            return double(clock.nsecsElapsed()) / 1e6;
        }
        // A program that has ended with nothing more to read cannot report any more, so this stops
        // early instead of using up the 20 seconds.
        if (!more && process.state() != QProcess::Running)
            break;
    }
    // Reached when the program ended or the time ran out without a report.
    return -1;
}

void BM_StartToFirstWindowWithTenProjects(benchmark::State &state)
{
    // Prepared once, so all the starts share one configuration folder and the setup is not timed.
    ReturningUser user(10);
    std::vector<double> inProcess;
    for (auto _ : state) {
        QProcess process;
        qint64 reported = -1;
        const double ms = startUntilShown(process, user, u"exit"_s, &reported);
        // Lets the program finish before the next one starts on the same folder. The wait does not
        // count, because the iteration time is set by hand.
        process.waitForFinished(20000);
        if (ms < 0) {
            state.SkipWithError("the application did not show its window");
            return;
        }
        inProcess.push_back(double(reported));
        // The library expects seconds: 850 ms is passed as 0.85.
        state.SetIterationTime(ms / 1000.0);
    }
    std::ranges::sort(inProcess);
    // The middle of the sorted values; with ten runs this is index 5, the upper of the two middle
    // ones.
    state.counters["main_to_shown_ms"] = inProcess.empty() ? 0 : inProcess[inProcess.size() / 2];
}
BENCHMARK(BM_StartToFirstWindowWithTenProjects)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_IdleWindowResidentMemory(benchmark::State &state)
{
    ReturningUser user(10);
    // Each pass overwrites this, so the counter shows the last launch.
    double mib = 0;
    for (auto _ : state) {
        QProcess process;
        // On failure the QProcess destructor ends a program that is still running.
        if (startUntilShown(process, user, u"stay"_s) < 0) {
            state.SkipWithError("the application did not show its window");
            return;
        }
        // Let the window settle and the projects reconcile, then read what it keeps resident.
        QThread::msleep(1500);
        // Must be read while the program runs, as its process id is gone after it exits. 153,600
        // KiB gives 150 MiB.
        mib = double(bench::statusKiB("VmRSS", process.processId())) / 1024.0;
        process.terminate();
        // Asks politely first and kills after five seconds, so that no instance runs on into the
        // next pass.
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    state.counters["resident_MiB"] = mib;
}
BENCHMARK(BM_IdleWindowResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

// Goes through the real decoder instead of filling a frame by hand, so the stores get what a line
// from the engine would give them.
std::optional<ProtocolFrame> downloadEvent(qint64 done, qint64 total)
{
    const QByteArray line = R"({"type":"event","id":"r","event":"model.download.progress","data":{"phase":"Downloading model files","downloaded_bytes":)"
        + QByteArray::number(done) + R"(,"total_bytes":)" + QByteArray::number(total) + "}}";
    return ProtocolFrame::decode(line);
}

void BM_ProgressEventsThroughTheChrome(benchmark::State &state)
{
    // Declaration order matters here: the commands and the window's content hold pointers to the
    // objects above them, and locals are destroyed in reverse.
    ReturningUser user(5);
    ProjectSessionRegistry registry(user.defaults, nullptr, nullptr, nullptr);
    LegalAcceptanceStore legal(LegalRelease::load(bundle()), user.defaults);
    Updater updater(user.defaults, std::nullopt, u"0.1.0"_s);
    QMainWindow window;
    ParvelCommands commands([&registry] { return &registry; }, &legal, &updater, {});
    commands.populate(window.menuBar());
    commands.addShortcutsTo(&window);
    // The real content of the window, without reconciling the projects with an engine.
    window.setCentralWidget(makeWorkspaceContent(&registry, false, &window));
    window.resize(1280, 820);
    window.show();
    QCoreApplication::processEvents();
    // Every project gets a running download, the operation that the progress events below report
    // on.
    for (const ProjectSession &session : registry.sessions())
        session.store->beginOperation(WorkspaceOperation::modelDownload);
    // Handles what showing the window and starting the operations left pending, so that it is not
    // charged to the first event or counted as a new widget.
    QCoreApplication::processEvents();

    const qsizetype widgetsBefore = QApplication::allWidgets().size();
    // Keeps the action pointers, not their texts, so replacing the actions with equally named ones
    // also shows as a rebuild.
    const QList<QAction *> projectItems = commands.projectsMenu()->actions();
    constexpr int events = 10'000;
    double chromeSeconds = 0;
    double storeSeconds = 0;
    for (auto _ : state) {
        for (int i = 0; i < events; ++i) {
            // Deals the events out in turn: with five sessions event 7 goes to session 2, and each
            // session gets 2,000 of the 10,000.
            const auto &session = registry.sessions()[std::size_t(i) % registry.sessions().size()];
            const auto frame = downloadEvent(i, events);
            // The frame is already decoded here, so decoding counts toward neither sum.
            const auto t0 = std::chrono::steady_clock::now();
            session.store->updateOperation(*frame);
            const auto t1 = std::chrono::steady_clock::now();
            // The chrome's turn: the coalesced refreshes and paints this event caused.
            QCoreApplication::processEvents();
            const auto t2 = std::chrono::steady_clock::now();
            storeSeconds += std::chrono::duration<double>(t1 - t0).count();
            chromeSeconds += std::chrono::duration<double>(t2 - t1).count();
        }
    }
    // Both sums are divided by the number of events: 0.5 s over 10,000 events is 0.05 ms each.
    const double n = double(events) * double(state.iterations());
    state.counters["chrome_ms_per_event"] = chromeSeconds * 1000.0 / n;
    state.counters["store_ms_per_event"] = storeSeconds * 1000.0 / n;
    // A net difference: widgets destroyed during the run offset those created.
    state.counters["widgets_created"] = double(QApplication::allWidgets().size() - widgetsBefore);
    state.counters["projects_menu_rebuilt"] = commands.projectsMenu()->actions() == projectItems ? 0 : 1;
}
// One iteration is enough, since it already averages over 10,000 events.
BENCHMARK(BM_ProgressEventsThroughTheChrome)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // Both variables must be in place before the QApplication exists. The temporary configuration
    // folder keeps this process away from the user's own settings, and being declared before the
    // application it also outlives it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    ParvelDesign::installApplicationStyle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
