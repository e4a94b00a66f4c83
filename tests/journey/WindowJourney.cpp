/*
 * Plays a user's path through the real main window, from the terms to an exported package, with a
 * scripted file picker in place of the folder panel. Each step clicks through m_driver, waits
 * until the store shows the outcome, then checks the window or the disk, and returns an empty
 * string on success or the failure text. createProject sets m_store, which the project steps after
 * it read, so they depend on it and on the evidence left by the steps before them. runAll gives
 * the order for the plain journey; interrupting, recovering and closing are separate steps for a
 * caller to arrange.
 */
#include "journey/WindowJourney.h"

#include "app/ParvelMainWindow.h"
#include "engine/EngineClient.h"
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "app/QuorvaneParvelApp.h"
#include "model/ParvelAppContext.h"
#include "projects/ProjectSessionRegistry.h"
#include "support/ScriptedWorkspaceFilePicker.h"
#include "support/ScriptedWorkspaceSystemActions.h"
#include "workspace/WorkspaceStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <csignal>
#include <set>

// Each check returns from the step with what failed and what the workspace said.
#define JOURNEY_CHECK(condition, what)                                                           \
    do {                                                                                         \
        if (!(condition))                                                                        \
            return fail(what);                                                                   \
    } while (false)

namespace parvel::test {

namespace {

// Engine steps on the sample dataset take well under this on a loaded machine.
constexpr int kStepMs = 120000;
// The repository completes the object name of the library row to click, and the revision below is
// searched for in the exported package.json. A change of default model therefore needs both values
// changed together.
const QString kDefaultRepository = QStringLiteral("mlx-community/Qwen3-4B-Instruct-2507-4bit");
const QString kDefaultRevision = QStringLiteral("50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b");

bool copyFolder(const QString &from, const QString &to)
{
    // Copies the files directly in the folder and does not go into subfolders. A missing or empty
    // source gives false through the last line, and so does a file that already exists at the
    // target, because QFile::copy does not overwrite.
    if (!QDir().mkpath(to))
        return false;
    const QStringList names = QDir(from).entryList(QDir::Files);
    for (const QString &name : names)
        if (!QFile::copy(from + u'/' + name, to + u'/' + name))
            return false;
    return !names.isEmpty();
}

// Reports the first paint of a widget of that name after it is armed.
class FirstPaintProbe : public QObject {
public:
    // The filter sits on the application, so the widget need not exist yet when the probe is made.
    // It must be created on the GUI thread after the QApplication, and it stays armed until it is
    // destroyed.
    FirstPaintProbe(QString objectName, std::function<void()> onPaint)
        : m_name(std::move(objectName))
        , m_onPaint(std::move(onPaint))
    {
        qApp->installEventFilter(this);
    }
    ~FirstPaintProbe() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Paint && watched->objectName() == m_name) {
            // Set before the callback runs, so that a paint caused by the callback itself cannot
            // report a second time. The filter sees the event before the widget does, which means
            // the callback runs just before the widget draws.
            m_done = true;
            if (m_onPaint)
                m_onPaint();
        }
        // The event is passed on; returning true would swallow the paint and leave the widget
        // undrawn.
        return false;
    }

private:
    QString m_name;
    std::function<void()> m_onPaint;
    bool m_done = false;
};

// The process of the workspace's engine, which is already running.
QCoro::Task<> engineProcessId(std::shared_ptr<WorkspaceWorkflowCoordinator> workflow, std::shared_ptr<qint64> pid)
{
    // Both parameters are taken by value, so the coroutine keeps its own shares of them while it
    // is suspended. When there is no connection, or the connection is not an EngineClient, pid
    // keeps the value the caller put in, and the caller has to test for it.
    const EngineResult<EngineConnection> engine = co_await workflow->connectedEngine();
    if (engine)
        if (auto *client = dynamic_cast<EngineClient *>(engine->get()))
            *pid = client->processId();
}

} // namespace

WindowJourney::WindowJourney(QString shotsFolder)
    : m_bundle(BundleResources::forApplication())
    , m_driver(std::move(shotsFolder))
    , m_picker(std::make_shared<ScriptedWorkspaceFilePicker>())
    , m_actions(std::make_shared<ScriptedWorkspaceSystemActions>())
{
    // The registry factory captures copies of the two shared pointers, so the registry is given
    // the very picker and actions this journey holds. That is how an answer queued on m_picker in
    // a step reaches the folder request made by the window.
    m_app = std::make_unique<QuorvaneParvelApp>(QuorvaneParvelApp::Options {
        .bundle = m_bundle,
        .defaults = ParvelAppContext::defaults(),
        .unitTestHost = true,
        .makeRegistry = [picker = m_picker, actions = m_actions](std::shared_ptr<DefaultsStore> defaults) {
            return std::make_unique<ProjectSessionRegistry>(std::move(defaults), nullptr, picker, actions);
        },
        .defaultsRecovery = {},
        .defaultsBusy = {} });
}

WindowJourney::~WindowJourney()
{
    // The journey's own share of the store is let go before the application is destroyed, so it
    // does not keep the store alive beyond the application.
    m_store.reset();
    m_app.reset();
    // Lets the engines of closed stores see their input close.
    WindowDriver::waitFor([] { return false; }, 50);
}

QString WindowJourney::fail(const QString &what) const
{
    // JOURNEY_CHECK evaluates its message only when the condition is false, so the texts passed in
    // describe the window as it is at the moment of failure. The driver's reason, if there is one,
    // goes in brackets, and the store's notice and status follow once a project exists.
    QString text = what;
    if (!m_driver.failure().isEmpty())
        text += QStringLiteral(" [") + m_driver.failure() + u']';
    if (m_store) {
        // The three values are filled in by one arg call, so a notice that happens to contain a
        // mark such as %2 is not expanded again.
        text += QStringLiteral(" | notice \"%1\": %2 | status: %3")
                    .arg(m_store->notice().title, m_store->notice().message, m_store->statusMessage());
        if (m_store->modelSelectionError())
            text += QStringLiteral(" | model: ") + *m_store->modelSelectionError();
    }
    return text;
}

QString WindowJourney::acceptTerms()
{
    // Checked before any window is shown, so a wrong launch folder is reported as such and not as
    // a timeout in a later step that needs the engine.
    JOURNEY_CHECK(m_bundle.engineExecutable().has_value(),
                  QStringLiteral("no engine in ") + m_bundle.shareDirectory()
                      + QStringLiteral(": run from a bin/ folder beside the bundle's share/ folder"));
    m_window = m_app->showMainWindow();
    JOURNEY_CHECK(QTest::qWaitForWindowExposed(m_window), QStringLiteral("the window never showed"));
    // The terms are asked for once: a later journey in this process finds them accepted.
    static bool accepted = false;
    // The flag is shared by the journeys of one process and is set once the workspace has replaced
    // the terms. If the first attempt fails, the next journey expects the terms page again.
    if (accepted) {
        JOURNEY_CHECK(m_window->showsWorkspace(), QStringLiteral("the accepted terms are asked for again"));
        return {};
    }
    JOURNEY_CHECK(!m_window->showsWorkspace(), QStringLiteral("a first launch asks for the terms first"));
    m_driver.shot(QStringLiteral("terms"));
    // Agreeing comes first, and the click on the continue button then waits for that button to be
    // enabled.
    JOURNEY_CHECK(m_driver.click(QStringLiteral("legal-agree")), QStringLiteral("agree to the terms"));
    JOURNEY_CHECK(m_driver.click(QStringLiteral("legal-continue")), QStringLiteral("continue past the terms"));
    JOURNEY_CHECK(WindowDriver::waitFor([this] { return m_window->showsWorkspace(); }, kStepMs),
                  QStringLiteral("the workspace did not replace the terms"));
    accepted = true;
    return {};
}

QString WindowJourney::createProject()
{
    JOURNEY_CHECK(m_driver.click(QStringLiteral("welcome-new-project")), QStringLiteral("start a project"));
    JOURNEY_CHECK(m_driver.type(QStringLiteral("new-project-name"), QStringLiteral("Quick Facts")),
                  QStringLiteral("name the project"));
    m_driver.shot(QStringLiteral("new-project"));
    // The canonical path matters because the store's project path is later compared with it as
    // text. A temporary folder reached through a symbolic link would otherwise differ in spelling
    // from the same folder resolved.
    const QString parent = QDir(m_work.path()).canonicalPath();
    // The answer has to be in the queue before the click, because the click is what makes the
    // window ask for a folder.
    m_picker->queueAnswer(QUrl::fromLocalFile(parent));
    JOURNEY_CHECK(m_driver.click(QStringLiteral("new-project-choose-location")), QStringLiteral("choose a location"));

    ProjectSessionRegistry *registry = m_app->registry();
    // The result is kept and checked further down, after m_store is set. If the project opens but
    // does not become idle in time, the failure text can then still quote its notice and status.
    const bool created = WindowDriver::waitFor(
        [registry] {
            const auto session = registry->selectedSession();
            return registry->sessions().size() == 1 && session && session->store->state().projectPath
                && session->store->execution().isIdle();
        },
        kStepMs);
    if (registry->selectedSession())
        m_store = registry->selectedSession()->store;
    JOURNEY_CHECK(created, QStringLiteral("the project was not created"));
    // The last request recorded by the picker must carry this prompt, which shows that the click
    // asked for a place to create in and not for some other folder.
    JOURNEY_CHECK(!m_picker->requests().empty() && m_picker->requests().back().prompt == QStringLiteral("Create Here"),
                  QStringLiteral("the folder panel did not ask where to create"));
    // Reading the optional is sound here, since the wait above succeeded only with a project path
    // present. The name typed as "Quick Facts" is expected on disk as "quick-facts".
    JOURNEY_CHECK(*m_store->state().projectPath == parent + QStringLiteral("/quick-facts"),
                  QStringLiteral("project folder: ") + *m_store->state().projectPath);
    JOURNEY_CHECK(QFileInfo(parent + QStringLiteral("/quick-facts/quorvane.yaml")).isFile(),
                  QStringLiteral("no manifest in the project folder"));
    auto *tab = m_driver.find<QAbstractButton>(QStringLiteral("project-tab"));
    JOURNEY_CHECK(tab && tab->text() == QStringLiteral("quick-facts"), QStringLiteral("no tab named after the project folder"));
    return {};
}

QString WindowJourney::chooseAndInspectDataset()
{
    // The sample dataset comes from the share folder, where an installed copy keeps it.
    const QString dataset = QDir(m_work.path()).canonicalPath() + QStringLiteral("/my-dataset");
    // The window is given a copy in the work folder, not the sample itself. As copyFolder refuses
    // to overwrite, this step can run once for each work folder.
    JOURNEY_CHECK(copyFolder(m_bundle.shareDirectory() + QStringLiteral("/examples/quick-facts"), dataset),
                  QStringLiteral("no sample dataset in the share folder"));

    JOURNEY_CHECK(m_driver.click(QStringLiteral("sidebar-data")), QStringLiteral("open the Data page"));
    m_picker->queueAnswer(QUrl::fromLocalFile(dataset));
    // If no button has that title, buttonTitled returns null and click turns it into an ordinary
    // failure, so no separate check is needed.
    JOURNEY_CHECK(m_driver.click(m_driver.buttonTitled(QStringLiteral("Choose Data Folder…"))),
                  QStringLiteral("choose the data folder"));
    JOURNEY_CHECK(WindowDriver::waitFor([this, &dataset] { return m_store->state().datasetFolderPath == dataset; }, kStepMs),
                  QStringLiteral("the data folder was not taken"));

    JOURNEY_CHECK(m_driver.click(QStringLiteral("data-preview")), QStringLiteral("preview the records"));
    // A preview may be present while another is loading, so the wait asks for both a value and the
    // end of loading.
    JOURNEY_CHECK(WindowDriver::waitFor(
                      [this] { return m_store->datasetPreview().has_value() && !m_store->isPreviewingDataset(); }, kStepMs),
                  QStringLiteral("no preview"));
    QWidget *page = m_driver.find(QStringLiteral("section-data-health"), kStepMs);
    JOURNEY_CHECK(page, QStringLiteral("no Data page"));
    // Each split's group says how many of its records are previewed.
    JOURNEY_CHECK(WindowDriver::waitFor(
                      [page] { return visibleText(page).contains(QStringLiteral("train.jsonl · 3 previewed")); }, kStepMs),
                  QStringLiteral("the preview does not show the train split: ") + visibleText(page));
    m_driver.shot(QStringLiteral("data-preview"));

    JOURNEY_CHECK(m_driver.click(QStringLiteral("data-inspect")), QStringLiteral("inspect the data"));
    // Evidence alone does not end the wait. Requiring idle as well means the operation that
    // recorded it has finished before the next step starts another; the later steps wait in the
    // same way.
    JOURNEY_CHECK(WindowDriver::waitFor(
                      [this] { return m_store->state().datasetEvidence.has_value() && m_store->execution().isIdle(); },
                      kStepMs),
                  QStringLiteral("the inspection recorded no evidence"));
    JOURNEY_CHECK(m_store->state().datasetEvidence->splits.size() == 3, QStringLiteral("not three splits inspected"));
    return {};
}

QString WindowJourney::downloadTestAndApplyModel()
{
    JOURNEY_CHECK(m_driver.click(QStringLiteral("sidebar-project")), QStringLiteral("open the Project page"));
    JOURNEY_CHECK(m_driver.click(QStringLiteral("project-choose-model")), QStringLiteral("open the model chooser"));
    QWidget *chooser = m_driver.find(QStringLiteral("model-chooser"));
    JOURNEY_CHECK(chooser, QStringLiteral("the model chooser did not open"));
    // The chooser's own window is passed, so the picture shows it whichever window is active.
    m_driver.shot(QStringLiteral("chooser-library"), chooser->window());

    // The library recommends the default model; choosing it fills in its repository, which the
    // user then inspects.
    QWidget *row = m_driver.find(QStringLiteral("catalog-row-") + kDefaultRepository);
    JOURNEY_CHECK(row, QStringLiteral("the library does not list the default model"));
    // The button is looked up below the row, so one of the same name in another row cannot be
    // clicked by mistake. A row without it gives null, which click reports.
    JOURNEY_CHECK(m_driver.click(row->findChild<QAbstractButton *>(QStringLiteral("model-recommendation"))),
                  QStringLiteral("choose the recommended model"));
    m_driver.shot(QStringLiteral("chooser-repository"), chooser->window());
    JOURNEY_CHECK(m_driver.click(QStringLiteral("model-resolve")), QStringLiteral("inspect the repository"));
    // The store must hold a candidate before a download can be asked for; the download button in
    // the next part acts on it.
    JOURNEY_CHECK(WindowDriver::waitFor(
                      [this] { return m_store->modelCandidate().has_value() && m_store->execution().isIdle(); }, kStepMs),
                  QStringLiteral("the recommended model was not resolved"));

    JOURNEY_CHECK(m_driver.click(QStringLiteral("model-download-candidate")), QStringLiteral("download the model"));
    JOURNEY_CHECK(m_driver.click(QStringLiteral("confirmation-action")), QStringLiteral("confirm the download"));
    // The end of the download is seen by the test button appearing, and the end of the test by the
    // accept button. Both waits use the long step time instead of the driver's default of 30
    // seconds.
    JOURNEY_CHECK(m_driver.find(QStringLiteral("model-probe"), kStepMs), QStringLiteral("the download did not finish"));
    m_driver.shot(QStringLiteral("chooser-downloaded"), chooser->window());

    JOURNEY_CHECK(m_driver.click(QStringLiteral("model-probe")), QStringLiteral("test the model"));
    JOURNEY_CHECK(m_driver.click(QStringLiteral("confirmation-action")), QStringLiteral("confirm the test"));
    JOURNEY_CHECK(m_driver.find(QStringLiteral("model-accept"), kStepMs), QStringLiteral("the test did not pass"));
    m_driver.shot(QStringLiteral("chooser-tested"), chooser->window());

    JOURNEY_CHECK(m_driver.click(QStringLiteral("model-accept")), QStringLiteral("use the model"));
    JOURNEY_CHECK(WindowDriver::waitFor(
                      [this] {
                          // Accepting counts as done when the candidate is gone and a cache path
                          // is recorded. The path check also makes it sound to read the optional
                          // further down.
                          return !m_store->modelCandidate() && m_store->execution().isIdle()
                              && m_store->state().modelCachePath.has_value();
                      },
                      kStepMs),
                  QStringLiteral("the model was not applied"));
    // The button may be absent, so half a second is allowed and its absence is no failure. What
    // counts is the check below that the chooser is gone.
    if (auto *dismiss = m_driver.find<QAbstractButton>(QStringLiteral("model-dismiss"), 500))
        m_driver.click(dismiss);
    // The inner find waits zero milliseconds because the outer wait already does the repeating.
    // With the default, one try could hold up the outer wait for 30 seconds.
    JOURNEY_CHECK(WindowDriver::waitFor([this] { return !m_driver.find(QStringLiteral("model-chooser"), 0); }, kStepMs),
                  QStringLiteral("the chooser stayed open"));
    JOURNEY_CHECK(QFileInfo(*m_store->state().modelCachePath).isDir(), QStringLiteral("no model folder on disk"));
    return {};
}

QString WindowJourney::measureBaseline()
{
    JOURNEY_CHECK(m_driver.click(QStringLiteral("sidebar-baseline")), QStringLiteral("open the Baseline page"));
    JOURNEY_CHECK(m_driver.click(QStringLiteral("baseline-run")), QStringLiteral("run the baseline"));
    // The run is measured by the engine, so the click returns long before the evidence arrives.
    // The evidence is what the recipe step then relies on.
    JOURNEY_CHECK(WindowDriver::waitFor(
                      [this] { return m_store->state().baselineEvidence.has_value() && m_store->execution().isIdle(); },
                      kStepMs),
                  QStringLiteral("the baseline recorded no evidence"));
    m_driver.shot(QStringLiteral("baseline"));
    return {};
}

QString WindowJourney::reviewRecipe()
{
    JOURNEY_CHECK(m_driver.click(QStringLiteral("sidebar-recipe")), QStringLiteral("open the Recipe page"));
    QWidget *recipe = m_driver.find(QStringLiteral("training-recipe-card"));
    JOURNEY_CHECK(recipe, QStringLiteral("no recipe card"));
    // This holds only after the dataset and baseline steps, so reviewRecipe cannot be moved ahead
    // of them.
    JOURNEY_CHECK(recipe->isEnabled(), QStringLiteral("the recipe is closed to review with data and baseline in"));
    // The summary states the recipe training will use (a page refreshes in the turn after it
    // shows, so wait for it).
    const QString iterations = QString::number(m_store->state().iterations);
    JOURNEY_CHECK(WindowDriver::waitFor([recipe, &iterations] { return visibleText(recipe).contains(iterations); }, kStepMs),
                  QStringLiteral("the recipe does not show its iterations: ") + visibleText(recipe));
    m_driver.shot(QStringLiteral("recipe"));
    return {};
}

QString WindowJourney::train()
{
    // Samples the progress bar and the tab while training runs and judges the samples afterwards,
    // because the values are gone from the screen once the run ends.
    JOURNEY_CHECK(m_driver.click(QStringLiteral("sidebar-train")), QStringLiteral("open the Train page"));
    auto *tab = m_driver.find<QAbstractButton>(QStringLiteral("project-tab"));
    JOURNEY_CHECK(tab, QStringLiteral("no project tab"));
    auto *start = m_driver.find<QAbstractButton>(QStringLiteral("training-start"));
    JOURNEY_CHECK(start, QStringLiteral("no Train button"));

    m_barValues.clear();
    m_tabTexts.clear();
    // The bar may not exist before training starts and may be replaced during it. The guarded
    // pointer turns null when the bar is deleted, and the next tick looks for it again.
    QPointer<QProgressBar> bar;
    QTimer watch;
    // An interval of zero fires whenever the event loop has dealt with its pending events, so
    // short-lived values are likely to be caught. The timer is declared after bar and so destroyed
    // before it, also on an early return, and the lambda's reference stays valid.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [this, &bar, tab] {
        if (!bar)
            bar = m_driver.find<QProgressBar>(QStringLiteral("progress-bar"), 0);
        // A maximum of zero marks a busy bar with no real value, so it is skipped. Repeats in a
        // row are dropped: readings of 3, 3, 4 are stored as 3, 4.
        if (bar && bar->isVisible() && bar->maximum() > 0 && (m_barValues.empty() || m_barValues.back() != bar->value()))
            m_barValues.push_back(bar->value());
        const QString text = tab->accessibleDescription();
        if (!text.isEmpty() && (m_tabTexts.empty() || m_tabTexts.back() != text))
            m_tabTexts.push_back(text);
    });
    // Both probes are armed before the click, otherwise a panel painted at once would be missed.
    // They live until the step returns.
    FirstPaintProbe panelPaint(QStringLiteral("operation-progress"), onFirstProgressPanelPaint);
    FirstPaintProbe barPaint(QStringLiteral("progress-bar"), onFirstProgressBarPaint);
    watch.start();
    // Called directly before the click, so a listener can measure from here to the first paints
    // reported by the probes.
    if (onTrainClicked)
        onTrainClicked();
    JOURNEY_CHECK(m_driver.click(start), QStringLiteral("start training"));
    const bool trained = WindowDriver::waitFor(
        [this] { return m_store->state().candidateEvidence.has_value() && m_store->execution().isIdle(); }, kStepMs);
    // Stopped before the picture is taken, since shot runs the event loop and would let more
    // samples in.
    watch.stop();
    JOURNEY_CHECK(trained, QStringLiteral("training recorded no candidate evidence"));
    m_driver.shot(QStringLiteral("trained"));

    // The bar moved forward through several values, and the tab counted up in whole percent.
    JOURNEY_CHECK(m_barValues.size() >= 2, QStringLiteral("the progress bar never moved"));
    // Training counts up; the candidate's evaluation that follows counts again from the start.
    JOURNEY_CHECK(std::adjacent_find(m_barValues.begin(), m_barValues.end(), std::less<int>()) != m_barValues.end(),
                  QStringLiteral("the progress bar never moved forward"));
    // A set counts distinct texts, so a percentage seen again during the evaluation is not counted
    // twice. Descriptions without a percent sign are ignored; "12%" and "13%" would be enough to
    // pass.
    std::set<QString> percentages;
    for (const QString &text : m_tabTexts)
        if (text.contains(u'%'))
            percentages.insert(text);
    JOURNEY_CHECK(percentages.size() >= 2, QStringLiteral("the tab's percentage never moved: ")
                                               + QStringList(m_tabTexts.begin(), m_tabTexts.end()).join(u" | "));
    return {};
}

QString WindowJourney::trainUntilTheEngineDies()
{
    JOURNEY_CHECK(m_driver.click(QStringLiteral("sidebar-train")), QStringLiteral("open the Train page"));
    JOURNEY_CHECK(m_driver.click(QStringLiteral("training-start")), QStringLiteral("start training"));
    // Well into the run, past a checkpoint it can resume from.
    JOURNEY_CHECK(WindowDriver::waitFor(
                      [this] {
                          // The unit is compared because progress may be counted in something else
                          // at another stage. With iterations, 49 keeps waiting and 50 passes; a
                          // missing count is read as 0.
                          const std::optional<OperationProgress> &progress = m_store->state().operationProgress;
                          return progress && progress->unit == QStringLiteral("iterations")
                              && progress->completed.value_or(0) >= 50;
                      },
                      kStepMs),
                  QStringLiteral("training never got past its first checkpoint"));
    // Zero stands for "no process found" and is what remains if the coroutine cannot reach an
    // EngineClient.
    auto pid = std::make_shared<qint64>(0);
    QCoro::waitFor(engineProcessId(m_store->workflow(), pid));
    // This check guards the kill below: a pid of 0 would signal the test's own process group, and
    // -1 every process it may signal.
    JOURNEY_CHECK(*pid > 0, QStringLiteral("no engine process to stop"));
    // SIGKILL cannot be caught, so the engine gets no chance to save or to report its end, as in a
    // real crash.
    JOURNEY_CHECK(::kill(pid_t(*pid), SIGKILL) == 0, QStringLiteral("the engine could not be stopped"));
    // Idle must come from the application noticing the lost engine, as nothing else ends the
    // operation here.
    JOURNEY_CHECK(WindowDriver::waitFor([this] { return m_store->execution().isIdle(); }, kStepMs),
                  QStringLiteral("the training did not end with its engine"));
    JOURNEY_CHECK(m_store->notice().title == QStringLiteral("Training interrupted"),
                  QStringLiteral("the window does not say the training was interrupted"));
    m_driver.shot(QStringLiteral("interrupted"));
    return {};
}

QString WindowJourney::recoverAndResume()
{
    // Needs the state left by trainUntilTheEngineDies: a project whose run was cut off and whose
    // window offers recovery.
    JOURNEY_CHECK(m_driver.click(QStringLiteral("training-recover")), QStringLiteral("recover the run"));
    JOURNEY_CHECK(WindowDriver::waitFor(
                      [this] {
                          return m_store->execution().isIdle() && m_store->state().activeRunState == QStringLiteral("interrupted");
                      },
                      kStepMs),
                  QStringLiteral("the run was not recovered to interrupted"));
    // Remembered before resuming, so that the last check can tell a continued run from a new one
    // started in its place.
    const QString run = m_store->state().activeRunPath.value_or(QString());
    JOURNEY_CHECK(m_driver.click(QStringLiteral("training-resume")), QStringLiteral("resume the run"));
    JOURNEY_CHECK(WindowDriver::waitFor(
                      [this] { return m_store->state().candidateEvidence.has_value() && m_store->execution().isIdle(); },
                      kStepMs),
                  QStringLiteral("the resumed run recorded no candidate evidence"));
    JOURNEY_CHECK(m_store->notice().title == QStringLiteral("Training complete"),
                  QStringLiteral("the window does not say the training is complete"));
    // Both the path and the state are compared. A completed run under another path would mean that
    // training had begun afresh.
    JOURNEY_CHECK(m_store->state().activeRunPath == run && m_store->state().activeRunState == QStringLiteral("completed"),
                  QStringLiteral("the resumed run is not the completed run"));
    // The window moves on to Compare, where the comparison is ready to run.
    JOURNEY_CHECK(m_driver.find(QStringLiteral("section-compare"), kStepMs), QStringLiteral("the window did not move to Compare"));
    // The button can be on screen before it is enabled, so finding it and waiting for it to open
    // are two waits.
    auto *compare = m_driver.find<QAbstractButton>(QStringLiteral("comparison-run"), kStepMs);
    JOURNEY_CHECK(compare && WindowDriver::waitFor([compare] { return compare->isEnabled(); }, kStepMs),
                  QStringLiteral("Compare is not open after the resumed run"));
    m_driver.shot(QStringLiteral("resumed"));
    return {};
}

QString WindowJourney::compareAndPageExamples()
{
    JOURNEY_CHECK(m_driver.click(QStringLiteral("sidebar-compare")), QStringLiteral("open the Compare page"));
    JOURNEY_CHECK(m_driver.click(QStringLiteral("comparison-run")), QStringLiteral("compare"));
    JOURNEY_CHECK(WindowDriver::waitFor(
                      [this] { return m_store->state().comparisonEvidence.has_value() && m_store->execution().isIdle(); },
                      kStepMs),
                  QStringLiteral("the comparison recorded no evidence"));
    JOURNEY_CHECK(m_driver.find(QStringLiteral("comparison-decision-table")), QStringLiteral("no decision table"));

    // Opens the example review, which needs the comparison evidence waited for above.
    JOURNEY_CHECK(m_driver.click(QStringLiteral("comparison-examples")), QStringLiteral("review example answers"));
    QWidget *examples = m_driver.find(QStringLiteral("comparison-examples-view"));
    JOURNEY_CHECK(examples, QStringLiteral("no example review"));
    JOURNEY_CHECK(WindowDriver::waitFor([this] { return m_store->comparisonExample().has_value(); }, kStepMs),
                  QStringLiteral("no first example: ") + m_store->comparisonExampleError().value_or(QString()));
    // The page on screen says which example it shows; pages refresh once per event-loop turn,
    // so each check waits for the text of the example the store holds.
    auto showsPage = [examples](qint64 offset) {
        // Offsets count from zero and the page from one, so offset 1 looks for "Example 2 of ".
        // The words after the number keep "Example 1" from matching "Example 10".
        return WindowDriver::waitFor(
            [examples, offset] { return visibleText(examples).contains(QStringLiteral("Example %1 of ").arg(offset + 1)); },
            kStepMs);
    };
    JOURNEY_CHECK(showsPage(0), QStringLiteral("the first example is not shown: ") + visibleText(examples));
    m_driver.shot(QStringLiteral("compare-first-example"));
    // Kept from before the move to the next example, to prove later that the second answer was not
    // already on screen.
    const QString first = visibleText(examples);
    JOURNEY_CHECK(m_driver.click(QStringLiteral("comparison-example-next")), QStringLiteral("next example"));
    JOURNEY_CHECK(WindowDriver::waitFor(
                      [this] {
                          // The offset is checked as well as the loading flag, because right after
                          // the click the store may still hold the first example.
                          return m_store->comparisonExample() && m_store->comparisonExample()->offset == 1
                              && !m_store->isLoadingComparisonExample();
                      },
                      kStepMs),
                  QStringLiteral("the second example did not load: ") + m_store->comparisonExampleError().value_or(QString()));
    JOURNEY_CHECK(showsPage(1), QStringLiteral("the second example is not shown: ") + visibleText(examples));
    // Its panes hold that example's answers, not the first one's.
    const QString expected = m_store->comparisonExample()->expected.text;
    // The sample's first two expected answers must differ for this to pass. An empty answer fails
    // too, since the first page's text contains the empty string.
    JOURNEY_CHECK(visibleText(examples).contains(expected) && !first.contains(expected),
                  QStringLiteral("the second example's expected answer is not shown: ") + expected);
    m_driver.shot(QStringLiteral("compare-second-example"));
    return {};
}

QString WindowJourney::exportPackage()
{
    // Starts from the Compare page, where compareAndPageExamples leaves the window, and does not
    // use the sidebar.
    JOURNEY_CHECK(m_driver.click(QStringLiteral("comparison-continue-export")), QStringLiteral("continue to export"));
    JOURNEY_CHECK(m_driver.click(QStringLiteral("export-package")), QStringLiteral("export the package"));
    JOURNEY_CHECK(WindowDriver::waitFor(
                      [this] { return m_store->state().exportEvidence.has_value() && m_store->execution().isIdle(); },
                      kStepMs),
                  QStringLiteral("the export recorded no evidence"));
    JOURNEY_CHECK(m_driver.find(QStringLiteral("export-complete")), QStringLiteral("the Export page does not say it is done"));
    m_driver.shot(QStringLiteral("exported"));

    // The package on disk: its manifest names the model and dataset revisions the evidence
    // recorded, and the usage notes travel with it.
    const QString package = m_store->state().exportEvidence->path;
    JOURNEY_CHECK(QFileInfo(package).isDir(), QStringLiteral("no package folder at ") + package);
    JOURNEY_CHECK(QFileInfo(package + QStringLiteral("/USAGE.md")).isFile(), QStringLiteral("no USAGE.md in the package"));
    QFile manifestFile(package + QStringLiteral("/package.json"));
    JOURNEY_CHECK(manifestFile.open(QIODevice::ReadOnly), QStringLiteral("no package.json in the package"));
    // Text that is not valid JSON gives a null document, which fails the object check that
    // follows.
    const QJsonDocument manifest = QJsonDocument::fromJson(manifestFile.readAll());
    JOURNEY_CHECK(manifest.isObject() && !manifest.object().isEmpty(), QStringLiteral("package.json is not an object"));
    // The manifest is searched as text, so the check holds wherever in the object the revisions
    // are kept.
    const QString manifestText = QString::fromUtf8(manifest.toJson());
    JOURNEY_CHECK(manifestText.contains(m_store->state().exportEvidence->datasetRevision),
                  QStringLiteral("package.json does not name the dataset revision"));
    JOURNEY_CHECK(manifestText.contains(kDefaultRevision), QStringLiteral("package.json does not name the model revision"));

    QWidget *rail = m_driver.find(QStringLiteral("evidence-package-status"));
    JOURNEY_CHECK(rail, QStringLiteral("no package block in the evidence rail"));
    // The rail may refresh after the store has its evidence, so its text is waited for and not
    // read just once.
    JOURNEY_CHECK(WindowDriver::waitFor([rail] { return visibleText(rail).contains(QStringLiteral("Exported")); }, kStepMs),
                  QStringLiteral("the evidence rail does not say Exported: ") + visibleText(rail));
    return {};
}

QString WindowJourney::closeProject()
{
    // The registry pointer is taken from the application and stays usable after the session is
    // gone, which the wait near the end relies on.
    ProjectSessionRegistry *registry = m_app->registry();
    const auto session = registry->selectedSession();
    JOURNEY_CHECK(session, QStringLiteral("no project open"));
    auto *tab = m_driver.find<QAbstractButton>(QStringLiteral("project-tab"));
    JOURNEY_CHECK(tab, QStringLiteral("no project tab"));
    // The tab's context menu holds "Close Project".
    QTest::mouseClick(tab, Qt::LeftButton, {}, tab->rect().center());
    // The event is sent straight to the tab with its centre in both local and global coordinates.
    // sendEvent returns after the tab has handled it, and the search for the menu starts after
    // that, so the menu must open without blocking.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, tab->rect().center(), tab->mapToGlobal(tab->rect().center()));
    QApplication::sendEvent(tab, &menuEvent);
    QAction *close = nullptr;
    WindowDriver::waitFor(
        [&close] {
            // An open QMenu is a top-level widget of its own, so it is looked for among the
            // windows and not below the tab. Hidden menus are passed over.
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *menu = qobject_cast<QMenu *>(window); menu && menu->isVisible())
                    close = menu->findChild<QAction *>(QStringLiteral("project-tab-close"));
            return close != nullptr;
        },
        kStepMs);
    JOURNEY_CHECK(close, QStringLiteral("the tab offers no Close Project"));
    // Triggering a disabled action does nothing, and that would show up as the timeout below.
    close->trigger();
    JOURNEY_CHECK(WindowDriver::waitFor([registry] { return registry->sessions().empty(); }, 10000),
                  QStringLiteral("the project did not close"));
    // The closed project's store is released here, so later failure texts no longer quote it.
    // Another project step needs createProject to run first.
    m_store.reset();
    JOURNEY_CHECK(m_driver.find(QStringLiteral("welcome-new-project"), kStepMs), QStringLiteral("no welcome page after closing"));
    return {};
}

QString WindowJourney::runAll()
{
    // The order is fixed, as each step begins on the page and with the evidence the one before it
    // left. A new step has to return an empty string on success to fit in.
    for (QString (WindowJourney::*step)() :
         { &WindowJourney::acceptTerms, &WindowJourney::createProject, &WindowJourney::chooseAndInspectDataset,
           &WindowJourney::downloadTestAndApplyModel, &WindowJourney::measureBaseline, &WindowJourney::reviewRecipe,
           &WindowJourney::train, &WindowJourney::compareAndPageExamples, &WindowJourney::exportPackage }) {
        // Stops at the first failure. The text was put together inside the step, so the picture
        // taken here cannot alter it, and with pictures switched off shot simply returns.
        if (QString failure = (this->*step)(); !failure.isEmpty()) {
            m_driver.shot(QStringLiteral("failed"));
            return failure;
        }
    }
    return {};
}

} // namespace parvel::test
