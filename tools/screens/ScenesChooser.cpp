// Scenes of the model chooser, its library, its confirmations and the Project page's model card.

#include "SceneRegistry.h"

#include "catalog/ModelCatalogStore.h"
#include "design/ParvelCanvasBackground.h"
#include "platform/BundleResources.h"
#include "support/ModelChooserFixtures.h"
#include "views/model_chooser/ChooserConfirmation.h"
#include "views/model_chooser/DisclosureSection.h"
#include "views/model_chooser/ModelCatalogBrowser.h"
#include "views/model_chooser/ModelHubLinks.h"
#include "views/model_chooser/OpenModelSelectionView.h"
#include "views/model_chooser/ProjectModelCard.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace parvel::screens {
namespace {

using namespace parvel::chooser_test;

// Stands above the registrars because objects in one file are initialised from top to bottom; a
// registrar placed before it would read a list that is not built yet. The first size gives
// chooser-library.png, the second chooser-library-620x520.png.
const QList<QSize> kSheetSizes { QSize(760, 680), QSize(620, 520) };
const QList<QSize> kCardSizes { QSize(860, 330), QSize(520, 400) };

// Keeps the fake engines and stores of the scenes alive for the whole run.
std::vector<ChooserStore> &keptStores()
{
    static std::vector<ChooserStore> stores;
    return stores;
}

// Both defaults are evaluated afresh on each call, so a scene that passes nothing gets a new
// open-project state and a 16 GiB machine. The caller shares ownership with the kept entry, which
// also holds what the store runs on.
std::shared_ptr<WorkspaceStore> store(PersistedWorkspace state = openProjectState(),
    quint64 memory = 16 * kGiB)
{
    keptStores().push_back(makeStore(std::move(state), memory));
    return keptStores().back().store;
}

// The share folder comes from a macro that is fixed when the program is built, so the scenes read
// their bundle settings from there.
ModelCatalogConfiguration configuration()
{
    return bundleConfiguration(BundleResources(QStringLiteral(PARVEL_BUNDLE_SHARE)));
}

// Builds the sheet the scenes below share. A scene that leaves out the library gets one filled
// with the shipped model list; passing a library made without a list shows the sheet with nothing
// to offer.
std::unique_ptr<QWidget> chooser(std::shared_ptr<WorkspaceStore> workspace,
    std::shared_ptr<ModelCatalogStore> library = libraryStore(shippedModelList()))
{
    return std::make_unique<OpenModelSelectionView>(
        std::move(workspace), std::move(library), configuration());
}

// Fills in only the operation, the phase and a start time of now, so an elapsed time counted from
// it starts near zero. A scene that wants an amount sets unit, completed and total itself.
OperationProgress progress(WorkspaceOperation operation, QString phase)
{
    OperationProgress made;
    made.operation = operation;
    made.phase = std::move(phase);
    made.startedAt = QDateTime::currentDateTimeUtc();
    return made;
}

// Puts the store in the middle of an operation without starting one. The execution and the
// progress record are two separate pieces of state; taking the operation for both from one record
// keeps them from disagreeing.
void run(WorkspaceStore &workspace, OperationProgress record)
{
    workspace.setExecution(WorkspaceExecution::running(record.operation));
    workspace.setStateField(&PersistedWorkspace::operationProgress, std::optional(record));
}

// Has the signature of afterShow, so scenes assign it directly. The list of sections is collected
// before the first one opens, so a section created by an expansion would stay as it is.
void expandAll(QWidget *root)
{
    for (DisclosureSection *section : root->findChildren<DisclosureSection *>())
        section->setExpanded(true);
}

// Opens every section and shows the end of the candidate area, where the limits' warning is.
void expandAndScrollToEnd(QWidget *root)
{
    expandAll(root);
    // The scroll range grows only once the opened sections are laid out. Without these event-loop
    // turns, maximum() would still be the value for the closed sections and the picture would stop
    // short of the end.
    settle();
    for (QScrollArea *area : root->findChildren<QScrollArea *>()) {
        // Asks whether the area would show if root did, which skips areas on hidden pages.
        if (area->isVisibleTo(root))
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }
}

ModelSelectionDetails resolvedWithSizes()
{
    return resolvedCandidate(R"({"license": "apache-2.0", "download_bytes": 2400000000,
        "required_free_disk_bytes": 4800000000})");
}

// Takes the resolved candidate one step further by adding an inspection and a folder. The estimate
// is in bytes. No probe is set here; the use-stage scene adds one. The folder is only a path in
// the record, and nothing here creates it.
ModelSelectionDetails downloadedWithFacts(double estimate)
{
    ModelSelectionDetails candidate = resolvedWithSizes();
    // The extra facts are bare members without braces, unlike the whole JSON object that
    // resolvedWithSizes passes.
    candidate.inspection = inspection(localIdentity(), estimate,
        R"("architecture": "qwen3", "license": "apache-2.0", "quantization": {"bits": 4})");
    candidate.folder = u"/home/me/.cache/parvel/models/owner-model-cccccccc"_s;
    return candidate;
}

// Several buttons may share a name, so this clicks the first one that is visible within root and
// stops. Stopping matters: a click can change the widget tree, and the remaining pointers in the
// list might no longer be valid. When no button matches, nothing happens.
void clickVisible(QWidget *root, const QString &name)
{
    for (QPushButton *button : root->findChildren<QPushButton *>(name)) {
        if (button->isVisibleTo(root)) {
            button->click();
            return;
        }
    }
}

// ---- The sheet -----------------------------------------------------------------------------

const SceneRegistrar libraryScene { "chooser-library", kSheetSizes,
    [](SceneContext &) { return chooser(store()); } };

const SceneRegistrar noListScene { "chooser-library-no-list", kSheetSizes,
    [](SceneContext &) { return chooser(store(), libraryStore()); } };

const SceneRegistrar searchScene { "chooser-library-search-none", kSheetSizes,
    [](SceneContext &context) {
        auto widget = chooser(store());
        context.afterShow = [](QWidget *shown) {
            // Setting the text emits textChanged but not textEdited, which Qt keeps for edits by
            // the user.
            shown->findChild<ModelCatalogBrowser *>()->searchField()->setText(u"no such model"_s);
        };
        return widget;
    } };

const SceneRegistrar inspectingScene { "chooser-library-inspecting", kSheetSizes,
    [](SceneContext &) {
        auto workspace = store();
        // The state is set before the sheet is built, so the sheet starts out in the middle of the
        // inspection.
        run(*workspace, progress(WorkspaceOperation::modelSelection, u"Inspecting model"_s));
        return chooser(workspace);
    } };

// Builds a library with the shipped list and `count` remembered models. Index 0 is a hub model in
// the cache, and each later index is the same local model, so 2 gives one of each kind, 0 leaves
// nothing remembered, and 3 would only offer the local one again.
std::shared_ptr<ModelCatalogStore> savedLibrary(std::size_t count)
{
    auto library = libraryStore(shippedModelList());
    for (std::size_t index = 0; index < count; ++index) {
        ModelSelectionDetails tested = testedCandidate();
        tested.identity = index == 0 ? hubIdentity(u"mlx-community/Qwen3-4B-Instruct-4bit"_s)
                                     : localIdentity();
        tested.folder = index == 0
            ? u"/home/me/.cache/parvel/models/mlx-community--Qwen3-4B-Instruct-4bit/snapshots/"
              u"cccccccccccccccccccccccccccccccccccccccc"_s
            : u"/home/me/Models/my-model"_s;
        library->remember(tested);
    }
    return library;
}

// The "My Models" list of a library holding `count` shortcuts.
SceneBuilder myModelsScene(std::size_t count)
{
    // The count is captured by value because the builder runs after myModelsScene has returned.
    return [count](SceneContext &context) {
        auto widget = chooser(store(), savedLibrary(count));
        context.afterShow = [](QWidget *shown) {
            shown->findChild<ModelCatalogBrowser *>()->setShowsSaved(true);
        };
        return widget;
    };
}

const SceneRegistrar savedScene { "chooser-my-models", kSheetSizes, myModelsScene(2) };

const SceneRegistrar savedEmptyScene { "chooser-my-models-empty", { QSize(760, 680) },
    myModelsScene(0) };

const SceneRegistrar popoverScene { "chooser-update-popover", { QSize(760, 680) },
    [](SceneContext &context) {
        auto widget = chooser(store());
        // Both callbacks hold a reference to the context they are stored in, so it must stay in
        // place until cleanup has run.
        context.afterShow = [&context](QWidget *shown) {
            auto *browser = shown->findChild<ModelCatalogBrowser *>();
            shown->findChild<QPushButton *>(u"catalog-update-details"_s)->click();
            context.grabTarget = browser->updatePopover();
        };
        context.cleanup = [&context] {
            // The target is a QPointer and turns null if the popover is destroyed first, hence the
            // check.
            if (context.grabTarget)
                context.grabTarget->hide();
        };
        return widget;
    } };

const SceneRegistrar formScene { "chooser-form-filled", kSheetSizes,
    [](SceneContext &context) {
        auto widget = chooser(store());
        context.afterShow = [](QWidget *shown) {
            shown->findChild<QPushButton *>(u"model-add-remote"_s)->click();
            auto *source = shown->findChild<QLineEdit *>(u"model-source"_s);
            // Sends key events to the field, so textEdited is emitted as well as textChanged, as
            // when a person types.
            QTest::keyClicks(source, u"mlx-community/Qwen3-4B-Instruct-2507-4bit"_s);
        };
        return widget;
    } };

const SceneRegistrar formErrorScene { "chooser-form-error", kSheetSizes,
    [](SceneContext &context) {
        auto workspace = store();
        auto widget = chooser(workspace);
        context.afterShow = [workspace](QWidget *shown) {
            shown->findChild<QPushButton *>(u"model-add-remote"_s)->click();
            QTest::keyClicks(shown->findChild<QLineEdit *>(u"model-source"_s), u"owner/private"_s);
            // Set after the typing, so no edit follows the error that could disturb it before the
            // picture.
            workspace->setModelSelectionError(
                u"This repository is unavailable without signing in. Check the address, or "
                u"choose a legally obtained local copy. The engine said: the repository "
                u"owner/private answered 401 for every file it was asked for, including "
                u"config.json, tokenizer.json, tokenizer_config.json and the weights index, so "
                u"nothing could be resolved at the requested revision. [model.source.unavailable]"_s);
        };
        return widget;
    } };

// The stage scenes differ in what the candidate carries: here only the resolved facts, in the test
// scene also an inspection and a folder, and in the use scene a passed probe on top.
const SceneRegistrar downloadStageScene { "chooser-candidate-download", kSheetSizes,
    [](SceneContext &context) {
        auto workspace = store();
        workspace->setModelCandidate(resolvedWithSizes());
        auto widget = chooser(workspace);
        context.afterShow = expandAll;
        return widget;
    } };

const SceneRegistrar downloadingScene { "chooser-downloading", kSheetSizes,
    [](SceneContext &) {
        auto workspace = store();
        workspace->setModelCandidate(resolvedWithSizes());
        OperationProgress record
            = progress(WorkspaceOperation::modelDownload, u"Downloading pinned model"_s);
        record.unit = u"bytes"_s;
        // 1,010,000,000 of 2,400,000,000 bytes is about 42 percent, so the picture catches the
        // download partway.
        record.completed = 1'010'000'000;
        record.total = 2'400'000'000;
        run(*workspace, record);
        return chooser(workspace);
    } };

const SceneRegistrar connectingScene { "chooser-downloading-connecting", { QSize(760, 680) },
    [](SceneContext &) {
        auto workspace = store();
        workspace->setModelCandidate(resolvedWithSizes());
        // Sets the execution alone and does not go through run(), so this scene adds no progress
        // record: the download is running but has reported nothing yet.
        workspace->setExecution(WorkspaceExecution::running(WorkspaceOperation::modelDownload));
        return chooser(workspace);
    } };

const SceneRegistrar testStageScene { "chooser-candidate-test", kSheetSizes,
    [](SceneContext &context) {
        auto workspace = store();
        workspace->setModelCandidate(downloadedWithFacts(3.2 * double(kGiB)));
        // 7680 MiB is 7.5 GiB, well above the estimate of 3.2 GiB, which is about 3277 MiB.
        workspace->setModelProbeMemoryMiB(7680);
        auto widget = chooser(workspace);
        context.afterShow = expandAll;
        return widget;
    } };

// The test stage on an 8 GiB machine, for a model whose test needs `estimate` bytes.
SceneBuilder smallMacTestScene(double estimate)
{
    // The estimate is captured by value, since the builder runs later. The smaller machine comes
    // from the store's second argument; the probe memory limit is left as the store has it.
    return [estimate](SceneContext &context) {
        auto workspace = store(openProjectState(), 8 * kGiB);
        workspace->setModelCandidate(downloadedWithFacts(estimate));
        auto widget = chooser(workspace);
        context.afterShow = expandAndScrollToEnd;
        return widget;
    };
}

// The store's 8192 MiB on a machine that allows 6553: shown as it is, with the reason.
const SceneRegistrar testSmallMacScene { "chooser-candidate-test-8gib", { QSize(760, 680) },
    smallMacTestScene(3.2 * double(kGiB)) };

// 7.0 GiB is 7168 MiB, more than the 6553 MiB this machine allows, whereas the 3277 MiB of the
// scene above fits.
const SceneRegistrar testTooBigScene { "chooser-candidate-test-too-big", { QSize(760, 680) },
    smallMacTestScene(7.0 * double(kGiB)) };

const SceneRegistrar testingScene { "chooser-testing", kSheetSizes,
    [](SceneContext &) {
        auto workspace = store();
        workspace->setModelCandidate(downloadedWithFacts(3.2 * double(kGiB)));
        run(*workspace,
            progress(WorkspaceOperation::modelProbe, u"Testing compatibility on this computer"_s));
        return chooser(workspace);
    } };

// An open project that already has a baseline evaluation, for the scenes where accepting a model
// meets earlier results. The path is only stored as text; nothing here creates the folder.
PersistedWorkspace stateWithEvidence()
{
    PersistedWorkspace state = openProjectState();
    state.baselineEvaluationPath = u"/projects/demo/.quorvane/evaluations/baseline"_s;
    return state;
}

const SceneRegistrar useStageScene { "chooser-candidate-use", kSheetSizes,
    [](SceneContext &) {
        auto workspace = store(stateWithEvidence());
        ModelSelectionDetails tested = downloadedWithFacts(3.2 * double(kGiB));
        // The probe is made for the same identity as the inspection in downloadedWithFacts, so
        // both describe one model.
        tested.probe = passedProbe(localIdentity());
        workspace->setModelCandidate(tested);
        return chooser(workspace);
    } };

const SceneRegistrar localCandidateScene { "chooser-candidate-local", { QSize(760, 680) },
    [](SceneContext &context) {
        auto workspace = store();
        // Starts from an empty record and not from resolvedWithSizes, so it carries no download
        // size or disk requirement: a local folder has nothing to download.
        ModelSelectionDetails local;
        local.identity = localIdentity();
        local.inspection = inspection(localIdentity(), 2.1 * double(kGiB));
        local.folder = u"/home/me/Models/my-model"_s;
        workspace->setModelCandidate(local);
        auto widget = chooser(workspace);
        context.afterShow = expandAll;
        return widget;
    } };

// ---- Confirmations ------------------------------------------------------------------------

SceneBuilder confirmationScene(std::function<std::shared_ptr<WorkspaceStore>()> makeWorkspace,
    QString button)
{
    // Takes a function that makes the store, not a store, because the arguments are evaluated
    // while the registrars are initialised. The store is then made only when the scene is built.
    return [makeWorkspace, button](SceneContext &context) {
        auto widget = chooser(makeWorkspace());
        context.afterShow = [&context, button](QWidget *shown) {
            // The click opens the confirmation, so it must come before openConfirmation() is read.
            clickVisible(shown, button);
            // Valid because chooser() creates an OpenModelSelectionView and returns it as a plain
            // QWidget. If chooser() ever wraps the view in another widget, this cast must change
            // with it.
            auto *view = static_cast<OpenModelSelectionView *>(shown);
            context.grabTarget = view->openConfirmation();
        };
        return widget;
    };
}

// The candidate must be at the stage that offers the named button: a resolved one for download, a
// downloaded one for the test and a tested one for accepting.
const SceneRegistrar downloadConfirmationScene { "chooser-confirm-download", { QSize(760, 680) },
    confirmationScene(
        [] {
            auto workspace = store();
            workspace->setModelCandidate(resolvedWithSizes());
            return workspace;
        },
        u"model-download-candidate"_s) };

const SceneRegistrar probeConfirmationScene { "chooser-confirm-test", { QSize(760, 680) },
    confirmationScene(
        [] {
            auto workspace = store();
            workspace->setModelCandidate(downloadedWithFacts(3.2 * double(kGiB)));
            return workspace;
        },
        u"model-probe"_s) };

const SceneRegistrar changeConfirmationScene { "chooser-confirm-model-change", { QSize(760, 680) },
    confirmationScene(
        [] {
            // The baseline in this state gives the model change something to affect.
            auto workspace = store(stateWithEvidence());
            workspace->setModelCandidate(testedCandidate());
            return workspace;
        },
        u"model-accept"_s) };

// ---- The Project page's card -------------------------------------------------------------

std::unique_ptr<QWidget> card(std::shared_ptr<WorkspaceStore> workspace)
{
    // The unique_ptr owns the page, and the page owns its layout and the card as Qt children, so
    // returning the page hands over everything.
    auto page = std::make_unique<ParvelCanvasBackground>();
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(32, 32, 32, 32);
    // The card's callback does nothing, as no chooser is opened from these pictures. With 32
    // pixels of margin on each side, the card gets 796 of 860 pixels, or 456 of 520.
    layout->addWidget(new ProjectModelCard(std::move(workspace), [] {}, page.get()));
    // Takes up the spare height, so the card stays at the top and is not stretched to fill the
    // page.
    layout->addStretch(1);
    return page;
}

// Differs from the new project only in its model cache path, which is what makes the card show a
// prepared model.
PersistedWorkspace preparedState()
{
    PersistedWorkspace state = openProjectState();
    state.modelCachePath = u"/home/me/.cache/parvel/models/default"_s;
    return state;
}

const SceneRegistrar cardNewScene { "model-card-new-project", kCardSizes,
    [](SceneContext &) { return card(store()); } };

const SceneRegistrar cardPreparedScene { "model-card-prepared", kCardSizes,
    [](SceneContext &) { return card(store(preparedState())); } };

const SceneRegistrar cardDownloadingScene { "model-card-downloading", kCardSizes,
    [](SceneContext &) {
        // Starts from the plain state, since the project has no prepared model while the download
        // is still running.
        auto workspace = store();
        run(*workspace, progress(WorkspaceOperation::modelDownload, u"Downloading pinned model"_s));
        return card(workspace);
    } };

const SceneRegistrar cardBusyScene { "model-card-busy", kCardSizes,
    [](SceneContext &) {
        // The model is prepared and the running operation is a baseline, so the card shows how it
        // looks during work other than its own.
        auto workspace = store(preparedState());
        run(*workspace, progress(WorkspaceOperation::baseline, u"Generating predictions"_s));
        return card(workspace);
    } };

const SceneRegistrar cardCandidateScene { "model-card-candidate", { QSize(860, 330) },
    [](SceneContext &) {
        // The project has both a prepared model and a new candidate, so the card has to deal with
        // the two at once.
        auto workspace = store(preparedState());
        workspace->setModelCandidate(resolvedCandidate());
        return card(workspace);
    } };

} // namespace
} // namespace parvel::screens
