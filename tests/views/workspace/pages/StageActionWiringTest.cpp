/*
 * Clicks one named control per case and compares the steps it sets off with a list. Both suites
 * follow the same path: stage the state, build the real page over it, run the case's own
 * preparation, start a ClickedSteps recorder, click, and wait for the expected steps. The recorder
 * is made only after the preparation, so requests sent while setting the scene do not count.
 * StageBench carries a stage frame over a single store, while the second suite works on the
 * registry through the welcome page or an open project. To add a control, add a line to one of the
 * two tables.
 */
#include "support/ClickedSteps.h"
#include "support/PageStoreFixtures.h"
#include "support/StageEngineReplies.h"

#include "design/ParvelDisclosure.h"
#include "views/workspace/SectionView.h"
#include "views/workspace/StagePageSlots.h"
#include "views/workspace/pages/RefreshingPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>

using namespace Qt::StringLiterals;

namespace parvel::pagetest {
namespace {

using test::ClickedSteps;
using test::shownChild;
using testing::FakeEngineGate;
using testing::FakeEngineServing;

// One stage frame with its real page over a staged store, as the window shows it.
struct StageBench {
    // Declared first and so destroyed last, after the frame and the store that were built from it.
    PageStoreFixture fixture;
    // Shared with the held replies, which wait on it until the destructor opens it.
    std::shared_ptr<FakeEngineGate> gate = std::make_shared<FakeEngineGate>();
    std::shared_ptr<WorkspaceStore> store;
    std::unique_ptr<SectionView> frame;
    // Raised by the callback given to the frame, because a request for the chooser goes to the
    // window and not to the store.
    int chooserRequests = 0;

    void build(WorkspaceSection section, PersistedWorkspace state)
    {
        // Overrides whatever section the staged state names, so that store and frame agree on the
        // one under test.
        state.selectedSection = section;
        store = fixture.make(std::move(state));
        // The chooser callback keeps a pointer to this bench, so the bench must not be moved or
        // copied once it is built. There is no registry here: the second argument is null.
        frame = std::make_unique<SectionView>(section,
            StagePageContext { store, nullptr, [this] { ++chooserRequests; } }, StagePageSlots());
        frame->resize(1000, 900);
        frame->show();
        refresh();
    }

    void refresh()
    {
        // Waiting events run first so that changes they carry are in place, then the frame is
        // refreshed, and the pages come last. They are looked up on each call, so no pointer to an
        // earlier page is kept.
        QCoreApplication::processEvents();
        frame->refresh();
        for (RefreshingPage *page : frame->findChildren<RefreshingPage *>())
            page->flushRefresh();
    }

    QAbstractButton *control(const QString &name)
    {
        // Refreshes first, since a control may only appear after a change made just before, such
        // as Cancel once a training has started. The caller has to check for null, which means
        // that no single matching control is shown.
        refresh();
        return shownChild<QAbstractButton>(frame.get(), name);
    }

    // Holds every reply of `operation` until the test ends.
    void hold(const QString &operation, JSONValue result = JSONValue(JSONValue::Object {}))
    {
        // Has to be set before the click that sends the request. Unless a case gives a result, the
        // reply released at the end is an empty object.
        fixture.engine->script(operation, FakeEngineServing::held(gate, std::move(result)));
    }

    ~StageBench()
    {
        // The frame is null if build() was never called. Dialogs left open by a click are closed
        // while their parent still exists.
        if (frame) {
            for (QDialog *dialog : frame->findChildren<QDialog *>())
                dialog->reject();
        }
        // Held requests would never finish by themselves. The gate is opened and the engine given
        // time to answer everything here, before the members those replies work on are destroyed.
        gate->open();
        waitUntil([&] { return fixture.engine->requestsInFlight() == 0; });
    }
};

OperationProgress stoppedProgress(WorkspaceOperation operation, OperationProgressStatus status)
{
    OperationProgress progress;
    progress.operation = operation;
    progress.status = status;
    // Fixed times, one minute apart, keep the progress independent of the clock.
    progress.startedAt = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    progress.endedAt = progress.startedAt.addSecs(60);
    return progress;
}

void unsettledRun(PersistedWorkspace &state)
{
    // The state names a run as "running" although this session never started it, which is what
    // makes the page offer Recover.
    state.activeRunPath = u"/projects/demo/.quorvane/runs/r1"_s;
    state.activeRunState = u"running"_s;
}

void interruptedRun(PersistedWorkspace &state)
{
    state.activeRunPath = u"/projects/demo/.quorvane/runs/r1"_s;
    // The same run, but recorded as "interrupted": the page then offers Resume instead.
    state.activeRunState = u"interrupted"_s;
}

// Starts a training whose engine request stays open.
void trainingUnderWay(StageBench &bench)
{
    // The hold comes before the click; an immediate reply could end the training before the test
    // gets to its cancel button.
    bench.hold(u"train.run"_s);
    bench.control(u"training-start"_s)->click();
    // Waits until the execution has its request ID, so that the case begins with a training that
    // is really under way.
    waitUntil([&] { return bench.store->execution().requestID().has_value(); });
}

// Shows the second of three example answers.
void secondExampleShown(StageBench &bench)
{
    // Offsets count from zero, so 1 is the second of the three examples. It is the only one with a
    // neighbour on both sides, which the Next and Previous cases both need.
    bench.fixture.engine->scriptResult(u"compare.examples"_s, examplePageReply(1));
    test::finishTask(bench.store->reviewComparisonExample(1));
    // Scripted anew for the click of the case itself. The steps compare the offset that was asked
    // for, such as "compare.examples@0" for Previous, and not the page in the reply.
    bench.fixture.engine->scriptResult(u"compare.examples"_s, examplePageReply(2));
}

// A run writes the project's settings to the engine before it starts.
QStringList configured(const QString &run) { return { u"engine:project.configure"_s, run }; }

struct ActionCase {
    std::string name;
    WorkspaceSection section;
    Stage stage;
    // The object name of the button, which is how the test finds it in the frame.
    QString control;
    // In the order they must happen. The entry "chooser" is counted apart from the rest.
    QStringList steps;
    // Changes the saved state before the store is made from it.
    std::function<void(PersistedWorkspace &)> staged = {};
    // Acts on the finished bench, for scenes that need a scripted engine or an earlier click.
    std::function<void(StageBench &)> before = {};
};

// GoogleTest finds this by argument lookup and prints the name when a case fails, instead of the
// raw bytes of the struct.
void PrintTo(const ActionCase &c, std::ostream *os) { *os << c.name; }

class StageActions : public ::testing::TestWithParam<ActionCase> { };

// Each enabled control of a stage frame starts its own store step and nothing else.
TEST_P(StageActions, ControlStartsItsStep)
{
    const ActionCase &c = GetParam();
    StageBench bench;
    PersistedWorkspace state = journeyState(c.stage);
    if (c.staged)
        c.staged(state);
    bench.build(c.section, std::move(state));
    if (c.before)
        c.before(bench);
    // Made after the preparation and before the click. A case that starts a training first can
    // therefore expect nothing but "cancel".
    ClickedSteps steps({ bench.store, { bench.fixture.engine }, bench.fixture.picker,
        bench.fixture.actions, nullptr });

    QAbstractButton *control = bench.control(c.control);
    // Checked before use, so a renamed, hidden or doubled control gives a readable failure rather
    // than a crash.
    ASSERT_NE(control, nullptr) << "no single shown control " << c.control.toStdString();
    ASSERT_TRUE(control->isEnabled());
    control->click();

    // The chooser is the window's to open: the frame only asks for it.
    QStringList expected = c.steps;
    // removeAll() returns how many entries it took out. For a case with only "chooser" that leaves
    // an empty list and a count of 1; for the others the count is 0, so a chooser request nobody
    // expected fails too.
    const qsizetype chooser = expected.removeAll(u"chooser"_s);
    EXPECT_EQ(steps.awaitSteps(expected), expected);
    EXPECT_EQ(bench.chooserRequests, chooser);
}

using WS = WorkspaceSection;
using Op = WorkspaceOperation;
using Status = OperationProgressStatus;

// Cases that start or resume a run hold its reply, so the run is still open when the steps are
// compared. Cases with configured() expect two steps, the settings first and then the run;
// recovering or resuming expects a single one.
INSTANTIATE_TEST_SUITE_P(Frame, StageActions,
    ::testing::Values(
        ActionCase { "ChooseDataFolder", WS::dataHealth, Stage::opened, u"data-choose-folder"_s,
            { u"picker:Choose Data Folder"_s } },
        ActionCase { "InspectData", WS::dataHealth, Stage::folderChosen, u"data-inspect"_s,
            { u"engine:data.inspect"_s } },
        ActionCase { "PreviewRecords", WS::dataHealth, Stage::folderChosen, u"data-preview"_s,
            { u"engine:data.preview"_s } },
        ActionCase { "HidePreview", WS::dataHealth, Stage::folderChosen, u"data-preview-hide"_s,
            { u"preview-cleared"_s }, {},
            [](StageBench &bench) {
                // There must be a preview before it can be hidden, so one is scripted and loaded
                // to the end ahead of the click.
                bench.fixture.engine->scriptResult(u"data.preview"_s, previewReply());
                test::finishTask(bench.store->previewDataset());
            } },
        ActionCase { "FormatHelp", WS::dataHealth, Stage::folderChosen, u"data-format-help"_s,
            { u"sheet:dataset-format-help"_s } },
        ActionCase { "BaseModelCardOpensTheChooser", WS::baseline, Stage::modelReady,
            u"model-open-chooser"_s, { u"chooser"_s } },
        ActionCase { "RunBaseline", WS::baseline, Stage::modelReady, u"baseline-run"_s,
            configured(u"engine:predict.run"_s), {},
            [](StageBench &bench) { bench.hold(u"predict.run"_s); } },
        ActionCase { "EditEvaluationSettings", WS::baseline, Stage::modelReady,
            u"evaluation-edit"_s, { u"sheet:settings-editor"_s } },
        ActionCase { "EditRecipe", WS::configure, Stage::baselined, u"recipe-edit"_s,
            { u"sheet:settings-editor"_s } },
        ActionCase { "StartTraining", WS::train, Stage::baselined, u"training-start"_s,
            configured(u"engine:train.run"_s), {},
            [](StageBench &bench) { bench.hold(u"train.run"_s); } },
        ActionCase { "CancelTraining", WS::train, Stage::baselined, u"training-cancel"_s,
            { u"cancel"_s }, {}, trainingUnderWay },
        ActionCase { "RecoverRun", WS::train, Stage::baselined, u"training-recover"_s,
            { u"engine:run.recover"_s }, unsettledRun },
        ActionCase { "ResumeRun", WS::train, Stage::baselined, u"training-resume"_s,
            { u"engine:run.resume"_s }, interruptedRun,
            [](StageBench &bench) { bench.hold(u"run.resume"_s); } },
        ActionCase { "ContinueToCompare", WS::train, Stage::trained,
            u"training-continue-compare"_s, { u"section:Compare"_s } },
        ActionCase { "ProgressCancelSafely", WS::train, Stage::baselined, u"operation-cancel"_s,
            { u"cancel"_s }, {}, trainingUnderWay },
        ActionCase { "ProgressRetry", WS::baseline, Stage::modelReady, u"operation-retry"_s,
            configured(u"engine:predict.run"_s),
            [](PersistedWorkspace &state) {
                // A failed operation offers a retry, and the retry goes through the same two steps
                // as a first baseline run.
                state.operationProgress = stoppedProgress(Op::baseline, Status::failed);
            },
            [](StageBench &bench) { bench.hold(u"predict.run"_s); } },
        ActionCase { "ProgressRecover", WS::baseline, Stage::baselined, u"operation-recover"_s,
            { u"engine:run.recover"_s },
            [](PersistedWorkspace &state) {
                // This case and the next have the same interrupted training progress. Only the
                // recorded run state tells them apart: "running" leads to Recover, "interrupted"
                // to Resume.
                unsettledRun(state);
                state.operationProgress = stoppedProgress(Op::training, Status::interrupted);
            } },
        ActionCase { "ProgressResume", WS::baseline, Stage::baselined, u"operation-resume"_s,
            { u"engine:run.resume"_s },
            [](PersistedWorkspace &state) {
                interruptedRun(state);
                // The progress is that of a training while the frame shows the baseline section,
                // so the offer is not tied to the training page.
                state.operationProgress = stoppedProgress(Op::training, Status::interrupted);
            },
            [](StageBench &bench) { bench.hold(u"run.resume"_s); } },
        ActionCase { "ChooseCandidate", WS::compare, Stage::baselined,
            u"comparison-choose-candidate"_s, { u"picker:Choose Candidate Evaluation"_s } },
        ActionCase { "CompareResults", WS::compare, Stage::trained, u"comparison-run"_s,
            { u"engine:compare"_s } },
        ActionCase { "ReviewExamples", WS::compare, Stage::compared, u"comparison-examples"_s,
            { u"engine:compare.examples@0"_s } },
        ActionCase { "NextExample", WS::compare, Stage::compared, u"comparison-example-next"_s,
            { u"engine:compare.examples@2"_s }, {}, secondExampleShown },
        ActionCase { "PreviousExample", WS::compare, Stage::compared,
            u"comparison-example-previous"_s, { u"engine:compare.examples@0"_s }, {},
            secondExampleShown },
        ActionCase { "HideExamples", WS::compare, Stage::compared, u"comparison-examples-hide"_s,
            { u"example-cleared"_s }, {}, secondExampleShown },
        ActionCase { "ContinueToExport", WS::compare, Stage::compared,
            u"comparison-continue-export"_s, { u"section:Export"_s } },
        ActionCase { "PinnedModelCardOpensTheChooser", WS::project, Stage::opened,
            u"project-choose-model"_s, { u"chooser"_s } },
        ActionCase { "PinnedModelCardPreparesData", WS::project, Stage::opened,
            u"project-prepare-data"_s, { u"section:Data Health"_s } },
        ActionCase { "PinnedModelCardChangesTheModel", WS::project, Stage::modelReady,
            u"project-change-model"_s, { u"chooser"_s } },
        ActionCase { "ExportPackage", WS::export_, Stage::runRecorded, u"export-package"_s,
            { u"engine:package"_s } }),
    CaseName {});

struct RegistryCase {
    std::string name;
    // The welcome page, else the Project stage of an open project.
    bool welcome;
    QString control;
    QStringList steps;
    // Runs before the page is built, so that its first drawing already includes what was prepared.
    std::function<void(RegistryFixture &)> before = {};
    // A disclosure the user opens first.
    QString disclosure = {};
};

void PrintTo(const RegistryCase &c, std::ostream *os) { *os << c.name; }

class RegistryActions : public ::testing::TestWithParam<RegistryCase> { };

// The controls that ask the registry for a project or a sheet reach it.
TEST_P(RegistryActions, ControlAsksTheRegistry)
{
    const RegistryCase &c = GetParam();
    // Declared before the widget, so the registry that the page refers to is destroyed after it.
    RegistryFixture fixture;
    if (c.before)
        c.before(fixture);
    std::unique_ptr<QWidget> shown;
    // Stays null for the welcome page, where no project is open, and is handed to the recorder
    // that way.
    std::shared_ptr<WorkspaceStore> store;
    if (c.welcome) {
        shown.reset(StagePageSlots().welcomePage(*fixture.registry, nullptr));
    } else {
        const std::optional<ProjectSession> session = fixture.openProject(u"support"_s);
        ASSERT_TRUE(session);
        store = session->store;
        shown = std::make_unique<SectionView>(WorkspaceSection::project,
            StagePageContext { store, fixture.registry.get(), {} }, StagePageSlots());
    }
    shown->resize(1000, 900);
    shown->show();
    // findChildren() looks only below the widget, never at the widget itself.
    for (RefreshingPage *page : shown->findChildren<RefreshingPage *>())
        page->flushRefresh();
    // This catches the case where the shown widget is itself such a page.
    if (auto *page = qobject_cast<RefreshingPage *>(shown.get()))
        page->flushRefresh();
    // Controls inside a closed disclosure do not count as shown, so it is opened first and events
    // are run before the lookup.
    if (!c.disclosure.isEmpty()) {
        auto *group = shown->findChild<ParvelDisclosure *>(c.disclosure);
        ASSERT_NE(group, nullptr);
        group->toggleButton()->click();
        QCoreApplication::processEvents();
    }
    // A cancelled answer is ready for the cases that ask the picker: the request is recorded and
    // no project is opened by it. The other cases leave it unused.
    fixture.picker->queueAnswer(std::nullopt);
    // Opening the project above has already sent requests of its own; recording starts after them.
    ClickedSteps steps({ store, fixture.engines, fixture.picker, fixture.actions,
        fixture.registry.get() });

    auto *control = shownChild<QAbstractButton>(shown.get(), c.control);
    ASSERT_NE(control, nullptr) << "no single shown control " << c.control.toStdString();
    ASSERT_TRUE(control->isEnabled());
    control->click();

    EXPECT_EQ(steps.awaitSteps(c.steps), c.steps);
    EXPECT_TRUE(fixture.settle());
}

// Opens a project and closes it again, so it is among the recent ones.
void closedOnce(RegistryFixture &fixture)
{
    // If the project cannot be opened, nothing is closed, and the case that relies on this has no
    // recent project to show.
    if (const std::optional<ProjectSession> session = fixture.openProject(u"earlier"_s))
        fixture.registry->close(*session);
    fixture.settle();
}

// The buttons for opening another project and starting a new one sit in the "project-details"
// disclosure, so those cases name it. Training history is reached without opening anything, and
// recent projects need one that was opened and closed before.
INSTANTIATE_TEST_SUITE_P(Pages, RegistryActions,
    ::testing::Values(
        RegistryCase { "WelcomeStartsAProject", true, u"welcome-new-project"_s,
            { u"present:new-project"_s } },
        RegistryCase { "WelcomeOpensAProject", true, u"welcome-open-project"_s,
            { u"picker:Open Project"_s } },
        RegistryCase { "WelcomeShowsRecentProjects", true, u"welcome-recent-projects"_s,
            { u"present:recent-projects"_s }, closedOnce },
        RegistryCase { "ProjectOpensAnother", false, u"project-open-another"_s,
            { u"picker:Open Project"_s }, {}, u"project-details"_s },
        RegistryCase { "ProjectStartsANewOne", false, u"project-new"_s,
            { u"present:new-project"_s }, {}, u"project-details"_s },
        RegistryCase { "ProjectShowsTrainingHistory", false, u"project-training-history"_s,
            { u"present:history"_s } }),
    CaseName {});

} // namespace
} // namespace parvel::pagetest
