// Scenes of the workspace window: the whole content with and without a project, the stage
// frame in its states, the progress panel, the sidebar, the evidence components and the
// recent-projects, training-history and settings-editor sheets.

#include "SceneRegistry.h"
#include "SceneStores.h"

#include "app/WorkspaceContentSlot.h"
#include "design/ParvelCanvasBackground.h"
#include "design/ParvelDesign.h"
#include "projects/RunHistory.h"
#include "views/workspace/EvidenceComponents.h"
#include "views/workspace/ModelCacheControls.h"
#include "views/workspace/OperationProgressView.h"
#include "views/workspace/ParvelSidebar.h"
#include "views/workspace/PathActionsView.h"
#include "views/workspace/RecentProjectsView.h"
#include "views/workspace/RunHistoryView.h"
#include "views/workspace/SectionView.h"
#include "views/workspace/StagePageSlots.h"
#include "views/workspace/WorkspaceSettingsEditor.h"
#include "views/workspace/WorkspaceView.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvel::screens {
namespace {

using pagetest::Stage;

const QList<QSize> windowSizes { QSize(1280, 820), QSize(900, 620) };
// These are the window sizes less the 208 pixels of the sidebar and 60 pixels of height: 1280 -
// 208 = 1072 and 820 - 60 = 760, then 900 - 208 = 692 and 620 - 60 = 560. Change both lists
// together.
const QList<QSize> contentSizes { QSize(1072, 760), QSize(692, 560) };

// Makes the folder and a one-line manifest so that the registry can open it as a project. The
// manifest always says "demo", whatever the folder is called. The file is closed and flushed when
// `manifest` goes out of scope, before the caller gets the path.
QString makeProject(const QString &root, const QString &name)
{
    const QString folder = root + u'/' + name;
    QDir().mkpath(folder);
    QFile manifest(folder + u"/quorvane.yaml"_s);
    manifest.open(QIODevice::WriteOnly);
    manifest.write("name: demo\n");
    return folder;
}

// The starting point for the progress records in this file, worded for training. The phase has two
// texts only: a status other than active gives "Training failed", even for complete or
// interrupted. Callers with another operation or outcome must replace the phase, and the closing
// note where it does not fit.
OperationProgress progress(WorkspaceOperation operation, OperationProgressStatus status)
{
    OperationProgress record;
    record.operation = operation;
    record.status = status;
    record.phase = status == OperationProgressStatus::active ? u"Training adapter"_s : u"Training failed"_s;
    // 754 seconds back is 12 minutes 34 seconds of elapsed time, with the last update 4 seconds
    // ago.
    record.startedAt = QDateTime::currentDateTimeUtc().addSecs(-754);
    record.lastUpdatedAt = QDateTime::currentDateTimeUtc().addSecs(-4);
    record.closeSafety = u"Closing now stops the run; its last checkpoint stays on disk and can be resumed."_s;
    // The end is counted from the start and not from the clock, so a finished record always spans
    // exactly 312 seconds, or 5 minutes 12 seconds. An active record has no end.
    if (status != OperationProgressStatus::active)
        record.endedAt = record.startedAt.addSecs(312);
    return record;
}

// Takes ownership of `content` by giving it the page as parent. With `fills` the content takes all
// the height; without it a stretch below pushes the content to the top at its natural height.
std::unique_ptr<QWidget> onCanvas(QWidget *content, int margin = 24, bool fills = false)
{
    auto page = std::make_unique<ParvelCanvasBackground>();
    auto *column = new QVBoxLayout(page.get());
    column->setContentsMargins(margin, margin, margin, margin);
    content->setParent(page.get());
    column->addWidget(content, fills ? 1 : 0);
    if (!fills)
        column->addStretch(1);
    return page;
}

// Wraps the store in a stage frame with default page slots and a callback that does nothing. The
// store is moved into the context, so the view's side holds the reference from here on.
std::unique_ptr<QWidget> frame(WorkspaceSection section, std::shared_ptr<WorkspaceStore> store)
{
    StagePageContext context { std::move(store), nullptr, [] { } };
    return std::make_unique<SectionView>(section, std::move(context), StagePageSlots());
}

using StoreChange = std::function<void(WorkspaceStore &)>;

// Returns a builder for one stage page; its arguments are copied into the lambda because they do
// not outlive registration. The journey state and section go into the store first, and `change`
// then works on the live store, so notices, progress and execution can all be set from one hook.
SceneBuilder stage(WorkspaceSection section, Stage reached, StoreChange change = {}, bool expand = false)
{
    return [=](SceneContext &context) {
        if (expand)
            context.afterShow = expandDisclosures;
        PersistedWorkspace state = pagetest::journeyState(reached);
        state.selectedSection = section;
        std::shared_ptr<WorkspaceStore> store = storeAt(std::move(state));
        if (change)
            change(*store);
        return frame(section, store);
    };
}

// ---- The whole content ------------------------------------------------------------------

const SceneRegistrar workspaceWelcome { "workspace-welcome", windowSizes, [](SceneContext &) {
    // The fixture is returned by reference and kept elsewhere, so the raw registry pointer stays
    // valid after this statement. No project is opened, which is what brings up the welcome
    // content.
    return std::unique_ptr<QWidget>(
        makeWorkspaceContent(newRegistryFixture().registry.get(), false, nullptr));
} };

const SceneRegistrar workspaceProject { "workspace-project", windowSizes, [](SceneContext &) {
    pagetest::RegistryFixture &fixture = newRegistryFixture();
    // Called before the project is opened, so that it is already in force when the session starts.
    fixture.restoresDefaultModel();
    ProjectSessionRegistry &registry = *fixture.registry;
    registry.openProject(QUrl::fromLocalFile(makeProject(fixture.folder.path(), u"support-bot"_s)));
    // Relies on openProject having made the new project the active one. The store is used below
    // without a null test, so the folder has to be one the registry accepts.
    std::shared_ptr<WorkspaceStore> store = registry.activeWorkspace();
    PersistedWorkspace state = pagetest::journeyState(Stage::inspected);
    // setState replaces the whole state, and the journey state comes with a project path of its
    // own. Copying the real path over keeps the store pointing at the folder that was just made.
    state.projectPath = store->state().projectPath;
    state.selectedSection = WorkspaceSection::baseline;
    store->setState(state);
    return std::unique_ptr<QWidget>(makeWorkspaceContent(&registry, false, nullptr));
} };

// Each stage of a finished project, with the names the engine really writes, beside the
// evidence rail; the tall size shows the whole page at the smallest width.
const QList<QSize> realNameSizes { QSize(1280, 820), QSize(900, 620), QSize(900, 1700) };

// Each call builds a fresh registry and project, so the scenes share no state and can be drawn in
// any order.
SceneBuilder realNames(WorkspaceSection section)
{
    return [section](SceneContext &) {
        pagetest::RegistryFixture &fixture = newRegistryFixture();
        fixture.restoresDefaultModel();
        ProjectSessionRegistry &registry = *fixture.registry;
        // A folder name of 47 characters, to press on the places that show the project name.
        const QString folder
            = makeProject(fixture.folder.path(), u"customer-support-ticket-triage-for-the-helpdesk"_s);
        registry.openProject(QUrl::fromLocalFile(folder));
        std::shared_ptr<WorkspaceStore> store = registry.activeWorkspace();
        // The finished journey is built first and then rewritten against the path of the opened
        // project. The path is optional and is dereferenced directly, so the project must be open
        // by now. The section is set last, on the result.
        PersistedWorkspace state
            = pagetest::withRealNames(pagetest::journeyState(Stage::exported), *store->state().projectPath);
        state.selectedSection = section;
        store->setState(state);
        return std::unique_ptr<QWidget>(makeWorkspaceContent(&registry, false, nullptr));
    };
}

// One registrar for each of six sections; the configure section has none. `realNameSizes` has to
// stay above this array, because both are initialized in file order.
const SceneRegistrar realNameScenes[] {
    { "workspace-real-names-project", realNameSizes, realNames(WorkspaceSection::project) },
    { "workspace-real-names-data", realNameSizes, realNames(WorkspaceSection::dataHealth) },
    { "workspace-real-names-baseline", realNameSizes, realNames(WorkspaceSection::baseline) },
    { "workspace-real-names-train", realNameSizes, realNames(WorkspaceSection::train) },
    { "workspace-real-names-compare", realNameSizes, realNames(WorkspaceSection::compare) },
    { "workspace-real-names-export", realNameSizes, realNames(WorkspaceSection::export_) },
};

// ---- The stage frame ----------------------------------------------------------------------

const SceneRegistrar frameBlocked { "frame-train-blocked", contentSizes,
    stage(WorkspaceSection::train, Stage::modelReady) };

// The notice is recorded on the store, since the frame is shown at a stage where the baseline
// cannot start yet.
const SceneRegistrar frameWarning { "frame-notice-warning", contentSizes,
    stage(WorkspaceSection::baseline, Stage::inspected, [](WorkspaceStore &store) {
        store.recordNotice(WorkspaceNoticeKind::warning, u"Baseline blocked"_s,
            u"Complete Data Health and choose the pinned model revision before running the baseline."_s);
    }) };

const SceneRegistrar frameError { "frame-notice-error", contentSizes,
    stage(WorkspaceSection::train, Stage::baselined, [](WorkspaceStore &store) {
        store.recordNotice(WorkspaceNoticeKind::error, u"Training failed"_s,
            u"The engine stopped while writing a checkpoint: disk full [storage.full] Review the inputs and try again."_s);
        // The helper's default phase already reads "Training failed", the same words as the notice
        // title, so the record is stored unchanged.
        store.setStateField(&PersistedWorkspace::operationProgress,
            progress(WorkspaceOperation::training, OperationProgressStatus::failed));
    }) };

// An engine refusal names a file by its folder, which holds a UUID: the longest notice text.
const SceneRegistrar frameExportRefused { "frame-export-refused", contentSizes,
    stage(WorkspaceSection::export_, Stage::compared, [](WorkspaceStore &store) {
        store.recordNotice(WorkspaceNoticeKind::error, u"Export failed"_s,
            u"The evaluation file eval_5f0c2a1e-3b7d-4c9a-8e21-6d4f0b9a7c35/evaluation.json measures "
            u"the base model without an adapter; choose the evaluation of the adapter trained in "
            u"run_0b7e9c44-1d2f-4a8b-9c3e-5f6a7b8c9d0e. [package.evaluation_not_candidate] Review "
            u"the inputs and try again."_s);
        store.setStateField(&PersistedWorkspace::activeRunPath,
            std::optional<QString>(u"/projects/demo/.quorvane/runs/run_0b7e9c44"_s));
        // The helper words its records for training, so the phase and the closing note are
        // replaced with export texts before the record is stored. Without that the panel would
        // speak of a training run beside an export notice.
        OperationProgress failed = progress(WorkspaceOperation::export_, OperationProgressStatus::failed);
        failed.phase = u"Export failed"_s;
        failed.closeSafety = u"Project evidence already committed to disk remains safe if the app closes."_s;
        store.setStateField(&PersistedWorkspace::operationProgress, std::optional(failed));
    }) };

const SceneRegistrar frameRunning { "frame-training-running", contentSizes,
    stage(WorkspaceSection::train, Stage::baselined, [](WorkspaceStore &store) {
        OperationProgress record = progress(WorkspaceOperation::training, OperationProgressStatus::active);
        // 140 of 400 is 35 percent. The 260 iterations left take about 419 seconds at 0.62 per
        // second, close to 7 minutes.
        record.completed = 140;
        record.total = 400;
        record.unit = u"iterations"_s;
        record.cancellable = true;
        record.latestLoss = 1.2834;
        record.iterationsPerSecond = 0.62;
        record.peakMemoryGB = 11.4;
        store.setStateField(&PersistedWorkspace::operationProgress, record);
        // The record alone says that progress was made; this says that training is executing now.
        // Both are needed for a running page.
        store.setExecution(WorkspaceExecution::running(WorkspaceOperation::training, u"train-1"_s));
    }) };

const SceneRegistrar frameCompleted { "frame-baseline-completed", contentSizes,
    stage(WorkspaceSection::baseline, Stage::baselined, [](WorkspaceStore &store) {
        OperationProgress record = progress(WorkspaceOperation::baseline, OperationProgressStatus::complete);
        // The helper would call this "Training failed", because it treats every status but active
        // alike. It has also set an end time, so the record reads as a finished run of 312
        // seconds.
        record.phase = u"Baseline complete"_s;
        record.completed = 100;
        record.total = 100;
        record.unit = u"records"_s;
        store.setStateField(&PersistedWorkspace::operationProgress, record);
    }, true) };

const SceneRegistrar frameConfigure { "frame-configure-applied", contentSizes,
    stage(WorkspaceSection::configure, Stage::baselined, [](WorkspaceStore &store) {
        store.recordNotice(WorkspaceNoticeKind::success, u"Settings applied"_s, u"Candidate results will be cleared."_s);
    }) };

// ---- The progress panel -----------------------------------------------------------------

SceneBuilder panel(std::function<OperationProgress()> make, WorkspaceExecution execution,
    std::optional<QString> runState = std::nullopt)
{
    // `make` is a function and not a finished record because the helper reads the clock: called
    // here, the times are counted from when the scene is built. A record made at registration
    // would already have aged by then.
    return [=](SceneContext &) {
        PersistedWorkspace state = pagetest::journeyState(Stage::baselined);
        state.activeRunState = runState;
        // The path is set only along with a run state, so the store never describes a state
        // without a run or a run without a state.
        if (runState)
            state.activeRunPath = u"/projects/demo/.quorvane/runs/run_1"_s;
        std::shared_ptr<WorkspaceStore> store = storeAt(state);
        store->setExecution(execution);
        auto *view = new OperationProgressView(store);
        // The record goes straight to the view and is not written to the store. The store supplies
        // the execution and the run state, which is why both are set before the view is made.
        view->refresh(make());
        return onCanvas(view);
    };
}

const SceneRegistrar progressDownload { "progress-download", { QSize(640, 420), QSize(420, 520) },
    panel([] {
        OperationProgress record = progress(WorkspaceOperation::modelDownload, OperationProgressStatus::active);
        record.phase = u"Downloading model files"_s;
        record.unit = u"bytes"_s;
        // Exactly 1.5 GiB, that is 1.5 times 1,073,741,824 bytes. The total stays unset, so the
        // panel has an amount but nothing to work out a percentage from.
        record.completed = 1'610'612'736;
        record.closeSafety = u"Keep the app open. Protocol v1 downloads cannot be cancelled and an incomplete cache will not pass preflight."_s;
        return record;
    }, WorkspaceExecution::running(WorkspaceOperation::modelDownload)) };

const SceneRegistrar progressInterrupted { "progress-interrupted", { QSize(640, 420), QSize(420, 560) },
    panel([] {
        OperationProgress record = progress(WorkspaceOperation::training, OperationProgressStatus::interrupted);
        record.phase = u"Training interrupted"_s;
        // 220 of 400 is 55 percent. The execution is idle and the saved run state says
        // "interrupted", so record and state agree that the run has stopped.
        record.completed = 220;
        record.total = 400;
        record.unit = u"iterations"_s;
        return record;
    }, WorkspaceExecution::idle(), u"interrupted"_s) };

// Here the two sources disagree: the saved state still says "running" while the execution is idle
// and the record has failed. That mix sets this scene apart from the interrupted one above.
const SceneRegistrar progressRecover { "progress-recover", { QSize(640, 420), QSize(420, 560) },
    panel([] {
        OperationProgress record = progress(WorkspaceOperation::training, OperationProgressStatus::failed);
        return record;
    }, WorkspaceExecution::idle(), u"running"_s) };

// ---- Sidebar -------------------------------------------------------------------------------

SceneBuilder sidebarAt(std::optional<Stage> reached, std::optional<WorkspaceOperation> running)
{
    return [=](SceneContext &) {
        // Without a stage the store starts from a default state, the one the welcome sidebar gets.
        std::shared_ptr<WorkspaceStore> store = storeAt(reached ? pagetest::journeyState(*reached) : PersistedWorkspace {});
        if (running)
            store->setExecution(WorkspaceExecution::running(*running));
        // The section is chosen only for a project that has reached a stage; the welcome sidebar
        // keeps the default selection.
        if (reached)
            store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::train);
        auto sidebar = std::make_unique<ParvelSidebar>();
        sidebar->setStore(store);
        return sidebar;
    };
}

// The same empty sidebar at full height and at 330 pixels, where its entries have much less room.
const SceneRegistrar sidebarWelcome { "sidebar-welcome", { QSize(208, 760), QSize(208, 330) },
    sidebarAt(std::nullopt, std::nullopt) };
const SceneRegistrar sidebarTraining { "sidebar-training", { QSize(208, 760) },
    sidebarAt(Stage::baselined, WorkspaceOperation::training) };

// ---- Evidence components -------------------------------------------------------------------

const SceneRegistrar evidence { "evidence-components", { QSize(760, 900), QSize(420, 1200) },
    [](SceneContext &context) {
        std::shared_ptr<WorkspaceStore> store = storeAt(pagetest::journeyState(Stage::baselined));
        // Adds fourteen lines, "iteration 10" up to "iteration 140", enough to make the activity
        // list long. They must be added before the list is read further down, because the view is
        // given the messages at that moment.
        for (int i = 1; i <= 14; ++i)
            store->appendActivity(u"train.progress iteration %1"_s.arg(i * 10));
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(24);
        // The long evaluation path presses on the width of the card, and the metrics mix fractions
        // of different precision with a count above one thousand.
        layout->addWidget(new EvaluationEvidenceCard(u"Baseline evaluation"_s,
            EvaluationEvidenceSummary { u"eval-2026-03-01-7f3a"_s,
                u"/Users/dana/Projects/support_bot/.quorvane/evaluations/baseline_0b6d1f6e-2c53-4a8e-9d55-5b0e3c7a1f42"_s,
                { { u"exact_match"_s, 0.523 }, { u"token_f1"_s, 0.71 }, { u"records"_s, 1234 } } },
            store, column));
        auto *card = new EvidenceCard(u"Dataset"_s, u"tray"_s, column);
        card->body()->addWidget(new KeyValue(u"Revision"_s, u"ds-7f3a9c2e41b0"_s, card));
        card->body()->addWidget(new EvidenceStat(u"Contamination pairs"_s, u"3"_s, card));
        card->body()->addWidget(new EvidenceEmptyView(u"No candidate evaluation recorded yet."_s, card));
        layout->addWidget(card);
        auto *activity = new ActivityView(column);
        activity->setMessages(store->activity());
        layout->addWidget(activity);
        context.afterShow = expandDisclosures;
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The scroll area takes ownership of the column here. The layout has to be installed
        // before this call, as it is above, or Qt would not show the column's contents. Resizing
        // is on, so the column follows the width of the scroll area.
        scroll->setWidget(column);
        ParvelDesign::applyCanvas(column);
        // No margin and full stretch, so the scroll area covers the whole canvas; the column
        // brings its own margin of 24.
        return onCanvas(scroll, 0, true);
    } };

const SceneRegistrar modelControls { "model-cache-controls", { QSize(560, 200) }, [](SceneContext &) {
    PersistedWorkspace state = pagetest::journeyState(Stage::modelReady);
    std::shared_ptr<WorkspaceStore> store = storeAt(state);
    return onCanvas(new ModelCacheControls(store, [] { }));
} };

// ---- Sheets ---------------------------------------------------------------------------------

template<class Sheet> std::unique_ptr<QWidget> asScene(Sheet *sheet)
{
    // The returned pointer becomes the only owner, so the sheet must be created without a parent;
    // otherwise both the parent and this pointer would delete it.
    return std::unique_ptr<QWidget>(sheet);
}

// Pads the number with zeros to twelve digits, which gives the last group the length it has in a
// UUID: 1 becomes 000000000001. The same number always gives the same identifier, so a scene can
// name a row of the listing.
QString runID(int n) { return u"run_3f2a1c4e-9b7d-4e21-8a6f-%1"_s.arg(n, 12, 10, QLatin1Char('0')); }

// Builds an engine reply with `count` runs. The states repeat after five rows, so five rows show
// each state once. Row 0 gets day 09 at hour 10 and row 4 day 05 at hour 14, so the rows run from
// newest to oldest. Stay at nine rows or fewer, since a tenth would be given day 00.
JSONValue runListing(int count)
{
    const char *states[] = { "completed", "cancelled", "failed", "interrupted", "running" };
    JSONValue::Array records;
    for (int i = 0; i < count; ++i)
        records.push_back(JSONValue(JSONValue::Object {
            { u"run_id"_s, JSONValue(runID(i)) },
            { u"state"_s, JSONValue(QString::fromLatin1(states[i % 5])) },
            { u"path"_s, JSONValue(u"/projects/demo/.quorvane/runs/"_s + runID(i)) },
            { u"updated_at"_s, JSONValue(u"2026-03-0%1T1%2:20:30Z"_s.arg(9 - i).arg(i)) },
        }));
    // The skipped count is 2 whatever the number of rows, so the empty listing also reports
    // skipped runs.
    return JSONValue(JSONValue::Object { { u"records"_s, JSONValue(records) }, { u"skipped"_s, JSONValue(2.0) } });
}

const SceneRegistrar historyRows { "sheet-training-history", { QSize(630, 580) }, [](SceneContext &) {
    PersistedWorkspace state = pagetest::journeyState(Stage::trained);
    // Built from the same prefix and identifier as row 1 of the listing, so the project's active
    // run is the "cancelled" row. If the prefix changes in one place, change it in the other.
    state.activeRunPath = u"/projects/demo/.quorvane/runs/"_s + runID(1);
    std::shared_ptr<WorkspaceStore> store = storeAt(state);
    // The reply is scripted before the model and the sheet exist, so it is ready whenever they ask
    // for the list.
    lastFixture().engine->scriptResult(u"run.list"_s, runListing(5));
    return asScene(new RunHistoryView(RunHistoryModel::create(store)));
} };

const SceneRegistrar historyEmpty { "sheet-training-history-empty", { QSize(630, 580) }, [](SceneContext &) {
    std::shared_ptr<WorkspaceStore> store = storeAt(pagetest::journeyState(Stage::baselined));
    lastFixture().engine->scriptResult(u"run.list"_s, runListing(0));
    return asScene(new RunHistoryView(RunHistoryModel::create(store)));
} };

const SceneRegistrar historyBusy { "sheet-training-history-busy", { QSize(630, 580) }, [](SceneContext &) {
    std::shared_ptr<WorkspaceStore> store = storeAt(pagetest::journeyState(Stage::baselined));
    lastFixture().engine->scriptFailure(u"run.list"_s, EngineClientError::invalidFrame(u"x"_s));
    // The model is kept in a variable because the sheet and the code below have to share it: the
    // error it collects is the one the sheet shows.
    auto model = RunHistoryModel::create(store);
    auto *sheet = new RunHistoryView(model);
    // A failed read, then the project starts working.
    model->load();
    // The reply does not come within the load call, so the scene waits until the error has
    // arrived. Only then is the project marked busy, which keeps the two changes in the order the
    // scene is meant to show.
    pagetest::waitUntil([&] { return model->error().has_value(); });
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::training));
    return asScene(sheet);
} };

const SceneRegistrar recentRows { "sheet-recent-projects", { QSize(590, 460) }, [](SceneContext &) {
    pagetest::RegistryFixture &fixture = newRegistryFixture();
    ProjectSessionRegistry &registry = *fixture.registry;
    const QString root = fixture.folder.path();
    // The order matters. "legal-summaries" is opened last and its folder is removed below, and the
    // click goes to the first reopen button, so the scene counts on the newest project being
    // listed first. The long middle name presses on the row width.
    const QString names[] = { u"support-bot"_s, u"invoice-extraction-with-a-rather-long-folder-name-for-the-archive-of-2026"_s, u"legal-summaries"_s };
    for (const QString &name : names) {
        auto session = registry.openProject(QUrl::fromLocalFile(makeProject(root, name)));
        // Each project is closed again before the next one is opened, so the registry ends up with
        // three known projects and no open session.
        registry.close(*session);
    }
    // Removed only after the project was opened and closed: the registry still lists it, but
    // reopening it has to fail.
    QDir(root + u"/legal-summaries"_s).removeRecursively();
    auto *sheet = new RecentProjectsView(registry);
    // The last reopen failed: the folder is gone.
    sheet->findChildren<QPushButton *>(u"recent-project-reopen"_s).first()->click();
    return asScene(sheet);
} };

const SceneRegistrar recentEmpty { "sheet-recent-projects-empty", { QSize(590, 460) }, [](SceneContext &) {
    return asScene(new RecentProjectsView(*newRegistryFixture().registry));
} };

// Returns a builder that makes a settings sheet over a baselined project and then lets `edit` act
// on it like a user, before it is shown. An empty `edit` leaves the sheet as it opens.
SceneBuilder editor(SettingsScope scope, std::function<void(WorkspaceSettingsEditor &)> edit)
{
    return [=](SceneContext &) {
        std::shared_ptr<WorkspaceStore> store = storeAt(pagetest::journeyState(Stage::baselined));
        auto *sheet = new WorkspaceSettingsEditor(store, scope);
        if (edit)
            edit(*sheet);
        return asScene(sheet);
    };
}

// Stands in for typing. setText emits only textChanged, so textEdited, which Qt sends for user
// input alone, is emitted by hand for handlers that listen to it. `field` must be the exact object
// name of a line edit in the sheet, because the result is used directly.
void type(QWidget &sheet, const char *field, const QString &text)
{
    auto *edit = sheet.findChild<QLineEdit *>(QString::fromLatin1(field));
    edit->setText(text);
    Q_EMIT edit->textEdited(text);
}

const SceneRegistrar editorGuided { "sheet-settings-training", { QSize(590, 550) },
    editor(SettingsScope::training, {}) };
const SceneRegistrar editorExpert { "sheet-settings-training-expert", { QSize(590, 550) },
    editor(SettingsScope::training, [](WorkspaceSettingsEditor &sheet) {
        // The mode is switched before the field is looked up, so a field that belongs to the
        // expert mode is in place when the text goes in.
        sheet.findChild<QPushButton *>(u"settings-mode-expert"_s)->click();
        type(sheet, "learning-rate", u"0.02"_s);
    }) };
const SceneRegistrar editorEvaluation { "sheet-settings-evaluation", { QSize(590, 550) },
    editor(SettingsScope::evaluation, [](WorkspaceSettingsEditor &sheet) {
        // Ticked through the widget and not through the store, so the sheet reacts as it would to
        // a user turning the input budget on.
        sheet.findChild<QCheckBox *>(u"input-budget-toggle"_s)->setChecked(true);
        // The space in the middle keeps this from parsing as a plain integer such as 256, so the
        // sheet has to deal with text that is almost a number.
        type(sheet, "generation-token-budget", u"25 6"_s);
    }) };

} // namespace
} // namespace parvel::screens
