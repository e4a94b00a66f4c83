// Scenes of the stage pages, the welcome page and the new-project, format-help sheets, each
// in the states its users meet, inside the real stage frame.

#include "SceneRegistry.h"
#include "SceneStores.h"

#include "design/ParvelDesign.h"
#include "design/ParvelDisclosure.h"
#include "views/workspace/SectionView.h"
#include "views/workspace/StagePageSlots.h"
#include "views/workspace/pages/DatasetFormatHelp.h"
#include "views/workspace/pages/NewProjectView.h"
#include "views/workspace/pages/PackageUsageView.h"
#include "views/workspace/pages/ProjectWelcomeView.h"
#include "workspace/OperationProgressMapper.h"

#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>


using namespace Qt::StringLiterals;

namespace parvel::screens {
namespace {

using pagetest::Stage;

// The content area beside the sidebar at the default and the minimum window size.
const QList<QSize> contentSizes { QSize(1072, 760), QSize(692, 560), QSize(1072, 1700) };

// Puts a store into a real SectionView with default page slots, no second context object and a
// callback that does nothing. The store is moved into the context, so this function keeps no
// reference of its own. The canvas styling goes on the view itself because no window surrounds it.
std::unique_ptr<QWidget> frame(WorkspaceSection section, std::shared_ptr<WorkspaceStore> store)
{
    StagePageContext context { std::move(store), nullptr, [] { } };
    auto view = std::make_unique<SectionView>(section, std::move(context), StagePageSlots());
    ParvelDesign::applyCanvas(view.get());
    return view;
}

using StateChange = std::function<void(PersistedWorkspace &)>;
using StoreChange = std::function<void(WorkspaceStore &)>;

// Returns a builder and builds nothing yet: the lambda copies every argument, since the
// temporaries passed by the registrars are gone when the scene is finally made. The two hooks
// differ in timing. `change` edits the plain state before a store exists, and `after` works on the
// finished store, for things that only a store method can set.
SceneBuilder page(WorkspaceSection section, Stage stage, StateChange change = {},
    StoreChange after = {}, bool expanded = false)
{
    return [=](SceneContext &context) {
        // The callback is stored in the context and not run here, because at this point there is
        // no view whose disclosures could be opened.
        if (expanded)
            context.afterShow = expandDisclosures;
        PersistedWorkspace state = pagetest::journeyState(stage);
        state.selectedSection = section;
        // Calling an empty std::function throws, so a scene without a hook has to be tested for
        // first. The section is set before the hook runs, so a hook could still override it.
        if (change)
            change(state);
        // The state is moved away here. From this line on, changes have to go through the store.
        std::shared_ptr<WorkspaceStore> store = storeAt(std::move(state));
        if (after)
            after(*store);
        return frame(section, store);
    };
}

// Evidence for three splits of 1000, 100 and 100 records. The closing 3 equals the sum of the last
// numbers of the splits, 2 + 0 + 1, so change them together.
DatasetEvidenceSummary healthyDataset()
{
    return DatasetEvidenceSummary { u"ds-7f3a9c2e41b0"_s, u"/projects/demo/.quorvane/datasets/ds-7f3a9c2e41b0"_s,
        { { u"train"_s, 1000, 2 }, { u"valid"_s, 100, 0 }, { u"test"_s, 100, 1 } }, 3 };
}

// A run 40 of 100 iterations in. The remaining 60 at 0.8 per second come to 75 seconds, so the
// count and the rate give a plausible picture together.
OperationProgress trainingProgress(const WorkspaceStore &store)
{
    OperationProgress progress;
    progress.operation = WorkspaceOperation::training;
    progress.phase = u"Training"_s;
    progress.completed = 40;
    progress.total = 100;
    progress.unit = u"iterations"_s;
    progress.cancellable = true;
    progress.closeSafety = closeSafety(WorkspaceOperation::training);
    // Both times come from the store's clock and not from the system clock, so the run is about 95
    // seconds old by the same clock the store uses.
    progress.startedAt = store.now().addSecs(-95);
    progress.lastUpdatedAt = store.now();
    progress.latestLoss = 1.284;
    progress.iterationsPerSecond = 0.8;
    return progress;
}

// One compared example in which the two answers disagree: the candidate equals the expected text
// and the baseline does not, and the two match flags are set by hand to say so. If you edit the
// texts, update the flags too. Offset 2 of 24 leaves examples on both sides of this one.
ComparisonExample examplePage()
{
    ComparisonExample page;
    page.reference = { u"Ticket 214: I reset my password twice and still cannot log in."_s, false };
    page.expected = { u"account_access"_s, false };
    page.baseline = { u"The customer is having trouble logging in to their account."_s, false };
    page.candidate = { u"account_access"_s, false };
    // The raw answer is the baseline text with its thinking block still in front. The part after
    // the line break has to stay equal to `baseline`. The candidate gets no raw answer, so the
    // page holds one side with it and one without.
    page.baselineRaw = ExampleAnswer { u"<think>The ticket mentions a password.</think>\nThe customer is having trouble logging in to their account."_s, false };
    page.baselineMatch = false;
    page.candidateMatch = true;
    page.offset = 2;
    page.total = 24;
    return page;
}

// Registrars are built during static initialization, in the order they stand in this file, so
// `contentSizes` must stay above them. Only the builder is stored then; stores and widgets are
// made when the scene is asked for. The three project scenes differ in nothing but the stage
// reached.
const SceneRegistrar projectNew { "page-project-new", contentSizes,
    page(WorkspaceSection::project, Stage::opened) };
const SceneRegistrar projectNext { "page-project-next", contentSizes,
    page(WorkspaceSection::project, Stage::trained) };
const SceneRegistrar projectDone { "page-project-complete", contentSizes,
    page(WorkspaceSection::project, Stage::exported) };

const SceneRegistrar dataEmpty { "page-data-empty", contentSizes,
    page(WorkspaceSection::dataHealth, Stage::opened) };
// The preview is not part of the persisted state, so the state hook is left empty and the store
// hook supplies it. The last argument opens the disclosures once the page is shown.
const SceneRegistrar dataPreview { "page-data-preview", contentSizes,
    page(WorkspaceSection::dataHealth, Stage::folderChosen, {}, [](WorkspaceStore &store) {
        // Two ordinary rows, then one of 1300 characters, the only row whose flag is true, and a
        // message about a split without records. Together they cover short text, very long text
        // and the message list.
        store.setDatasetPreview(DatasetPreview {
            { { u"train"_s, 1, u"{\"prompt\":\"Classify this ticket: I cannot log in.\",\"answer\":\"account_access\"}"_s, false },
                { u"train"_s, 2, u"{\"prompt\":\"Classify this ticket: my invoice is wrong.\",\"answer\":\"billing\"}"_s, false },
                { u"test"_s, 1, QString(1300, u'x'), true } },
            { u"valid.jsonl has no records."_s } });
    }, true) };
// Replaces the dataset evidence of the stage as a whole, so the numbers on this page come from
// `healthyDataset` and not from the journey fixture.
const SceneRegistrar dataHealth { "page-data-health", contentSizes,
    page(WorkspaceSection::dataHealth, Stage::modelReady,
        [](PersistedWorkspace &state) { state.datasetEvidence = healthyDataset(); }) };

const SceneRegistrar baselineReady { "page-baseline-ready", contentSizes,
    page(WorkspaceSection::baseline, Stage::modelReady) };
const SceneRegistrar baselineIssue { "page-baseline-budget-issue", contentSizes,
    page(WorkspaceSection::baseline, Stage::modelReady,
        [](PersistedWorkspace &state) {
            // A generation limit of zero is written straight into the state, beside an input limit
            // of 2048. No settings editor takes part, so the page meets the value as if it had
            // been loaded that way.
            state.generationTokenLimit = 0;
            state.inputTokenLimit = 2048;
        }) };
const SceneRegistrar baselineFrozen { "page-baseline-frozen", contentSizes,
    page(WorkspaceSection::baseline, Stage::baselined, [](PersistedWorkspace &state) {
        // Dereferences the baseline evidence without a test, which relies on the baselined stage
        // having filled it. An earlier stage must not be used here. The values mix two fractions
        // of different precision with a whole count.
        state.baselineEvidence->metrics = { { u"exact_match"_s, 0.412 }, { u"f1"_s, 0.5833 },
            { u"records"_s, 100 } };
    }) };

const SceneRegistrar recipe { "page-recipe", contentSizes,
    page(WorkspaceSection::configure, Stage::baselined,
        [](PersistedWorkspace &state) { state.iterations = 1200; }) };
// Same stage and section as the recipe scene above. Only the sequence length, forced down to 1,
// brings out the other state of the page.
const SceneRegistrar recipeIssue { "page-recipe-budget-issue", contentSizes,
    page(WorkspaceSection::configure, Stage::baselined,
        [](PersistedWorkspace &state) { state.trainingSequenceLength = 1; }) };

const SceneRegistrar trainReady { "page-train-ready", contentSizes,
    page(WorkspaceSection::train, Stage::baselined) };
// Uses the store hook because `trainingProgress` needs the store's clock and because the execution
// is set on the store, outside the persisted state.
const SceneRegistrar trainRunning { "page-train-running", contentSizes,
    page(WorkspaceSection::train, Stage::baselined, {}, [](WorkspaceStore &store) {
        store.setStateField(&PersistedWorkspace::activeRunPath,
            std::optional(u"/projects/demo/.quorvane/runs/run-20260301-120000"_s));
        store.setStateField(&PersistedWorkspace::activeRunState, std::optional(u"running"_s));
        store.setStateField(&PersistedWorkspace::operationProgress, std::optional(trainingProgress(store)));
        // The saved run state and progress record describe a run, while this marks one as
        // executing now. The recover and resume scenes below leave it out, and that is what sets
        // them apart from this one.
        store.setExecution(WorkspaceExecution::running(WorkspaceOperation::training, u"train-1"_s));
        // The literals are null-terminated UTF-16, so fromUtf16 finds their length itself. They
        // are appended in the order a run would report them.
        for (const char16_t *line : { u"Workspace update", u"training.started", u"training.progress" })
            store.appendActivity(QString::fromUtf16(line));
    }) };
const SceneRegistrar trainRecover { "page-train-recover", contentSizes,
    page(WorkspaceSection::train, Stage::baselined, [](PersistedWorkspace &state) {
        // A run path and an unfinished state with no execution behind them: what a project looks
        // like when its run was left in the middle. The resume scene differs only in the state
        // word, "interrupted" in place of "checkpointing".
        state.activeRunPath = u"/projects/demo/.quorvane/runs/run-20260301-120000"_s;
        state.activeRunState = u"checkpointing"_s;
    }) };
const SceneRegistrar trainResume { "page-train-resume", contentSizes,
    page(WorkspaceSection::train, Stage::baselined, [](PersistedWorkspace &state) {
        state.activeRunPath = u"/projects/demo/.quorvane/runs/run-20260301-120000"_s;
        state.activeRunState = u"interrupted"_s;
    }) };
const SceneRegistrar trainDone { "page-train-complete", contentSizes,
    page(WorkspaceSection::train, Stage::runRecorded) };

// Only the path of a candidate evaluation is added to a project that stops at the baseline, so the
// page has an input chosen but gets no comparison from this scene.
const SceneRegistrar compareInputs { "page-compare-inputs", contentSizes,
    page(WorkspaceSection::compare, Stage::baselined, [](PersistedWorkspace &state) {
        state.candidateEvaluationPath = u"/imports/candidate-eval.json"_s;
    }) };
const SceneRegistrar compareResults { "page-compare-results", contentSizes,
    page(WorkspaceSection::compare, Stage::runRecorded,
        [](PersistedWorkspace &state) {
            // Each row holds the baseline, the candidate and their difference, which is typed in
            // and not computed: 0.535 - 0.412 = 0.123 and 0.5512 - 0.5833 = -0.0321. One metric
            // rises, one falls and one stays equal, so all three directions appear.
            state.comparisonEvidence->metrics = {
                { u"exact_match"_s, 0.412, 0.535, 0.123 },
                { u"f1"_s, 0.5833, 0.5512, -0.0321 },
                { u"records"_s, 100, 100, 0 },
            };
        },
        [](WorkspaceStore &store) { store.setComparisonExample(examplePage()); }, true) };
const SceneRegistrar compareRegression { "page-compare-regression", QList<QSize> { QSize(520, 620) },
    page(WorkspaceSection::compare, Stage::runRecorded, [](PersistedWorkspace &state) {
        // The outcome is set by hand and has to agree with the metrics below it, where 0.45 - 0.5
        // gives -0.05. The comparison evidence must already exist, which the runRecorded stage is
        // relied on for.
        state.comparisonEvidence->outcome = ComparisonOutcome::regression;
        state.comparisonEvidence->modelIdentity = pagetest::localModelIdentity();
        state.comparisonEvidence->metrics = { { u"exact_match"_s, 0.5, 0.45, -0.05 } };
    }) };

const SceneRegistrar exportBlocked { "page-export-blocked", contentSizes,
    page(WorkspaceSection::export_, Stage::trained) };
const SceneRegistrar exportReady { "page-export-ready", contentSizes,
    page(WorkspaceSection::export_, Stage::runRecorded) };
const SceneRegistrar exportDone { "page-export-complete", contentSizes,
    page(WorkspaceSection::export_, Stage::exported, [](PersistedWorkspace &state) {
        // Replaces the export evidence with a complete record. Its dataset identifier is the one
        // used in `healthyDataset`. The package-only scene below keeps whatever the exported stage
        // brings by itself.
        state.exportEvidence = ExportEvidenceSummary { u"/projects/demo/exports/support-adapter-2026-03-01"_s,
            u"9d1e2f7a0b3c4d5e6f708192a3b4c5d6e7f80912"_s, u"ds-7f3a9c2e41b0"_s, u"apache-2.0"_s,
            { u"Adapter weights"_s, u"Experiment card"_s, u"Evaluation summary"_s, u"Provenance"_s },
            pagetest::defaultModelIdentity() };
    }) };
const SceneRegistrar exportPackageOnly { "page-export-package-only", contentSizes,
    page(WorkspaceSection::export_, Stage::exported) };

const SceneRegistrar usage { "package-usage-expanded", QList<QSize> { QSize(760, 760) },
    [](SceneContext &) {
        // Notes as the bundled engine writes them beside an exported package.
        static QTemporaryDir package;
        // The folder is static so that it outlives this lambda; a local one would be deleted on
        // return, before the view is drawn. Building the scene again truncates and rewrites the
        // same file.
        QFile notes(package.filePath(u"USAGE.md"_s));
        if (notes.open(QIODevice::WriteOnly))
            notes.write("# Using this adapter package\n\n"
                        "This package holds a trained adapter, not a runnable model.\n\n"
                        "```sh\nrun-model \\\n  --model '/absolute/path/to/exact-base-model' \\\n"
                        "  --adapter-path '/projects/demo/exports/support-adapter/adapter'\n```\n\n"
                        "## Verifying the package\n\nIn the package folder, run:\n\n"
                        "```sh\nsha256sum -c SHA256SUMS\n```\n");
        // Closing flushes the buffered text to disk before the view is given the folder, so
        // whoever reads the notes finds them whole. If the file could not be opened, the view
        // simply gets a folder without notes.
        notes.close();
        auto view = std::make_unique<PackageUsageView>();
        ParvelDesign::applyCanvas(view.get());
        view->setAutoFillBackground(true);
        view->setPackagePath(package.path());
        view->commandGroup()->setExpanded(true);
        return std::unique_ptr<QWidget>(std::move(view));
    } };

// The fixture comes back by reference and is kept elsewhere, so its registry outlives this call.
// For the recent list a project is opened and closed again, which leaves it known to the registry
// but with no open session. If opening fails, the view looks as it does on a first launch.
std::unique_ptr<QWidget> welcome(bool withRecent)
{
    pagetest::RegistryFixture &fixture = newRegistryFixture();
    if (withRecent) {
        if (const auto session = fixture.openProject(u"support-triage"_s))
            fixture.registry->close(*session);
    }
    return std::make_unique<ProjectWelcomeView>(*fixture.registry);
}

const SceneRegistrar welcomeFirst { "welcome-first-launch",
    { QSize(1072, 760), QSize(692, 560), QSize(1800, 900) },
    [](SceneContext &) { return welcome(false); } };
const SceneRegistrar welcomeRecent { "welcome-recent-projects", contentSizes,
    [](SceneContext &) { return welcome(true); } };
// "Open Existing…" on a folder without the manifest.
const SceneRegistrar welcomeRefused { "welcome-open-refused", contentSizes, [](SceneContext &context) {
    pagetest::RegistryFixture &fixture = newRegistryFixture();
    auto view = std::make_unique<ProjectWelcomeView>(*fixture.registry);
    // The view is created before the attempt, so it is already in place when the registry turns
    // the folder down. Nothing here writes a manifest into the work directory, which is what makes
    // it a folder to refuse.
    fixture.registry->openProject(QUrl::fromLocalFile(context.workDirectory));
    return std::unique_ptr<QWidget>(std::move(view));
} };

// Gives a dialog a plain parent to live under. The host owns the sheet through Qt's parent link,
// so `make` must pass the parent on. The sheet is shown only after the host, and the grab target
// points the picture at the dialog instead of the empty host.
std::unique_ptr<QWidget> sheetHost(SceneContext &context, const std::function<QDialog *(QWidget *)> &make)
{
    auto host = std::make_unique<QWidget>();
    ParvelDesign::applyCanvas(host.get());
    QDialog *sheet = make(host.get());
    context.afterShow = [sheet](QWidget *) { sheet->show(); };
    context.grabTarget = sheet;
    return host;
}

const SceneRegistrar newProject { "sheet-new-project", { QSize(900, 620) }, [](SceneContext &context) {
    // Static, so the registry stays alive after the lambda returns and the inner lambda can use it
    // without a capture. It is created on the first build of the scene, not during registration.
    static pagetest::RegistryFixture fixture;
    return sheetHost(context, [](QWidget *parent) { return new NewProjectView(*fixture.registry, parent); });
} };
const SceneRegistrar newProjectTooLong { "sheet-new-project-name-too-long", { QSize(900, 620) },
    [](SceneContext &context) {
        static pagetest::RegistryFixture fixture;
        return sheetHost(context, [](QWidget *parent) {
            auto *sheet = new NewProjectView(*fixture.registry, parent);
            // 300 characters go past the 255 bytes that common file systems allow for one name.
            // setText emits textChanged but not textEdited, so the view reacts here only through
            // the former.
            sheet->nameField()->setText(QString(300, u'x'));
            return sheet;
        });
    } };
const SceneRegistrar formatHelp { "sheet-dataset-format-help", { QSize(900, 620) },
    [](SceneContext &context) {
        return sheetHost(context, [](QWidget *parent) { return new DatasetFormatHelp(parent); });
    } };

} // namespace
} // namespace parvel::screens
