// Scenes of the application shell: the legal gate, the main window's chrome in several
// states, the About panel and the settings window.

#include "SceneRegistry.h"

#include "app/AboutPanel.h"
#include "app/ParvelCommands.h"
#include "app/ParvelContextBar.h"
#include "app/ParvelMainWindow.h"
#include "app/UpdateSettingsView.h"
#include "model/OperationProgress.h"
#include "projects/ProjectSessionRegistry.h"
#include "shell/LegalAcceptanceStore.h"
#include "shell/Updater.h"
#include "support/ShellStage.h"
#include "workspace/WorkspaceStore.h"

#include <QCheckBox>
#include <QDir>
#include <QMenu>

namespace parvel::screens {
namespace {

using testing::ShellStage;

// The folder is a compile-time macro and must expand to a string literal for QStringLiteral. The
// legal texts and the release identity are therefore read from the source tree, with no installed
// application needed.
BundleResources shippedBundle() { return BundleResources(QStringLiteral(PARVEL_SOURCE_DIR)); }

// A main window over a staged registry; everything it needs is owned by the window.
struct StagedWindow {
    // These three pointers are borrowed: they stay valid only while the window lives. The scenes
    // below take the window out and drop the rest, which is fine because the teardown does not
    // depend on this struct.
    ShellStage *stage = nullptr;
    ProjectSessionRegistry *registry = nullptr;
    LegalAcceptanceStore *legal = nullptr;
    std::unique_ptr<ParvelMainWindow> window;
};

// Builds a whole window in dependency order: stage, registry, legal store, updater, commands,
// window. `accepted` decides whether the legal terms count as agreed, an empty `release` stands
// for terms that are not available, and `prepare` fills the registry with projects.
StagedWindow stagedWindow(SceneContext &context, bool accepted, std::optional<LegalRelease> release,
                          const std::function<void(ShellStage &, ProjectSessionRegistry &)> &prepare = {})
{
    StagedWindow staged;
    auto *holder = new QObject;
    staged.stage = new ShellStage(context.workDirectory);
    auto registry = staged.stage->makeRegistry();
    // Runs before the window exists, so the window finds the projects already in their final state
    // when it is built.
    if (prepare)
        prepare(*staged.stage, *registry);
    staged.registry = registry.release();
    staged.legal = new LegalAcceptanceStore(release, staged.stage->defaults);
    // Accepting has to come before the window is made, so that it starts out past the legal gate.
    // The legal store and the updater share the stage's defaults, so the stage must outlive both.
    if (accepted)
        staged.legal->accept();
    auto *updater = new Updater(staged.stage->defaults, std::nullopt, QStringLiteral("0.1.0"));
    // The lambda copies the pointer and does not refer to `staged`, a local that is gone once this
    // function returns.
    auto *commands = new ParvelCommands([r = staged.registry] { return r; }, staged.legal, updater, {});
    staged.window = std::make_unique<ParvelMainWindow>(staged.legal, [r = staged.registry] { return r; }, commands,
                                                       [] {});
    // Torn down with the window: the content first, then what it reads.
    for (QObject *owned : std::initializer_list<QObject *> { commands, updater, staged.legal, staged.registry })
        owned->setParent(holder);
    // QObject emits destroyed from its base destructor, after the window's own destructor and its
    // child widgets are done, so nothing in the window still uses these objects. Deleting the
    // holder deletes its children in the order they were added, commands first and registry last.
    // The stage goes after them because its defaults are in use until then.
    QObject::connect(staged.window.get(), &QObject::destroyed, holder, [holder, stage = staged.stage] {
        delete holder;
        delete stage;
    });
    return staged;
}

// Writes a progress record into the store without starting an operation; callers that want a
// running one call beginOperation themselves. Leaving out `completed` and `total` gives a record
// without a count.
void progress(WorkspaceStore &store, WorkspaceOperation operation, OperationProgressStatus status,
              QString phase, std::optional<qint64> completed = {}, std::optional<qint64> total = {})
{
    OperationProgress record;
    record.operation = operation;
    record.phase = std::move(phase);
    record.status = status;
    record.completed = completed;
    record.total = total;
    record.startedAt = QDateTime::currentDateTimeUtc();
    store.setStateField(&PersistedWorkspace::operationProgress, std::optional<OperationProgress>(record));
}

std::unique_ptr<QWidget> legalTerms(SceneContext &context)
{
    return std::move(stagedWindow(context, false, LegalRelease::load(shippedBundle())).window);
}

// The same unaccepted window as the terms scene, but with no legal release to show.
std::unique_ptr<QWidget> legalReinstall(SceneContext &context)
{
    return std::move(stagedWindow(context, false, std::nullopt).window);
}

std::unique_ptr<QWidget> legalTicked(SceneContext &context)
{
    auto window = std::move(stagedWindow(context, false, LegalRelease::load(shippedBundle())).window);
    context.afterShow = [](QWidget *w) {
        // The box is found by object name once the window is shown. If it is not there, the scene
        // is drawn unticked. Ticking is all that happens: the terms are not accepted.
        if (auto *box = w->findChild<QCheckBox *>(QStringLiteral("legal-agree")))
            box->setChecked(true);
    };
    return window;
}

std::unique_ptr<QWidget> emptyWorkspace(SceneContext &context)
{
    return std::move(stagedWindow(context, true, LegalRelease::load(shippedBundle())).window);
}

std::unique_ptr<QWidget> busyWorkspace(SceneContext &context)
{
    return std::move(stagedWindow(context, true, LegalRelease::load(shippedBundle()),
                                  [](ShellStage &stage, ProjectSessionRegistry &registry) {
                                      const auto tone = stage.open(registry, QStringLiteral("support-tone"));
                                      // In Qt an ampersand marks a shortcut letter in button and
                                      // menu texts, and angle brackets can make a label read its
                                      // text as rich text. This name shows whether each place
                                      // prints it literally.
                                      const auto claims = stage.open(registry, QStringLiteral("R&D <claims> triage"));
                                      const auto faq = stage.open(registry, QStringLiteral("faq-answers-with-a-rather-long-folder-name"));
                                      ShellStage::prepareModel(*tone->store);
                                      tone->store->setStateField(&PersistedWorkspace::datasetRevision,
                                                                 std::optional<QString>(QStringLiteral("9f2c4e1a7b3d5f60812c4e1a7b3d5f60812c4e1a")));
                                      tone->store->setStateField(&PersistedWorkspace::baselineEvaluationPath,
                                                                 std::optional<QString>(stage.root() + QStringLiteral("/support-tone/.quorvane/baseline.json")));
                                      tone->store->beginOperation(WorkspaceOperation::training);
                                      // Written after beginOperation, so this record, 3 of 7, is
                                      // the one that stands. The three projects differ on purpose:
                                      // this one has an operation and a record, the claims project
                                      // only an operation, the last one only a failed record.
                                      progress(*tone->store, WorkspaceOperation::training, OperationProgressStatus::active,
                                               QStringLiteral("Training"), 3, 7);
                                      claims->store->beginOperation(WorkspaceOperation::dataInspection);
                                      progress(*faq->store, WorkspaceOperation::baseline, OperationProgressStatus::failed,
                                               QStringLiteral("Baseline failed"));
                                      // Selecting comes last because other projects were opened
                                      // after this one, and the window should show this one in
                                      // front.
                                      registry.select(*tone);
                                  })
                         .window);
}

std::unique_ptr<QWidget> modelChoice(SceneContext &context)
{
    return std::move(stagedWindow(context, true, LegalRelease::load(shippedBundle()),
                                  [](ShellStage &stage, ProjectSessionRegistry &registry) {
                                      // Unlike the busy scene, this project never goes through
                                      // prepareModel, so it is still without that setup while it
                                      // carries an interrupted export.
                                      const auto one = stage.open(registry, QStringLiteral("contract-summaries"));
                                      progress(*one->store, WorkspaceOperation::export_, OperationProgressStatus::interrupted,
                                               QStringLiteral("Interrupted"));
                                      registry.select(*one);
                                  })
                         .window);
}

std::unique_ptr<QWidget> projectActionsMenu(SceneContext &context)
{
    auto window = busyWorkspace(context);
    // The context is captured by reference because the grab target is set from inside the
    // callback, so it has to live until the callback has run.
    context.afterShow = [&context](QWidget *w) {
        auto *button = w->findChild<QWidget *>(QStringLiteral("context-project-actions"));
        auto *menu = w->findChild<QMenu *>(QStringLiteral("context-project-actions-menu"));
        if (!button || !menu)
            return;
        // The menu is never popped up, so the signal Qt would send first is emitted by hand,
        // letting handlers that update the menu run. The size is adjusted afterwards, once the
        // entries are settled.
        Q_EMIT menu->aboutToShow();
        menu->adjustSize();
        context.grabTarget = menu;
    };
    return window;
}

std::unique_ptr<QWidget> aboutPanel(SceneContext &)
{
    return std::make_unique<AboutPanel>(ParvelReleaseIdentity::aboutPanelOptions(shippedBundle()));
}

std::unique_ptr<QWidget> settingsWindow(SceneContext &context)
{
    auto *updater = new Updater(nullptr, std::nullopt, QStringLiteral("0.1.0"));
    auto view = std::make_unique<UpdateSettingsView>(
        updater, shippedBundle(), LegalRelease::load(shippedBundle()));
    // The view needs the updater in its constructor, so the updater is made first without a
    // parent. It is handed over here, and the view then deletes it.
    updater->setParent(view.get());
    (void)context;
    return view;
}

const QList<QSize> windowSizes { QSize(1280, 846), QSize(900, 646) };

const SceneRegistrar legalScene { "shell-legal-terms", windowSizes, legalTerms };
const SceneRegistrar legalTickedScene { "shell-legal-terms-ticked", { QSize(1280, 846) }, legalTicked };
const SceneRegistrar reinstallScene { "shell-legal-reinstall", { QSize(1280, 846) }, legalReinstall };
const SceneRegistrar emptyScene { "shell-window-no-project", windowSizes, emptyWorkspace };
const SceneRegistrar busyScene { "shell-window-three-projects", windowSizes, busyWorkspace };
const SceneRegistrar modelScene { "shell-window-setup-needed", { QSize(1280, 846) }, modelChoice };
const SceneRegistrar menuScene { "shell-project-actions-menu", { QSize(1280, 846) }, projectActionsMenu };
const SceneRegistrar aboutScene { "shell-about", { QSize(320, 240) }, aboutPanel };
const SceneRegistrar settingsScene { "shell-settings", { QSize(480, 600) }, settingsWindow };

} // namespace
} // namespace parvel::screens
