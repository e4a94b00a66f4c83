/*
 * Drives the workspace pages with clicks and key presses against a fake engine, then checks what
 * reached the engine, what the store keeps and what the widgets show. Replies are scripted before
 * the click that asks for them, and many are held behind a FakeEngineGate so that a test can act
 * while the request is pending. Opening the gate lets the request end, and the test waits for that
 * before its last checks. Tests that hold a page directly call flushRefresh before they read
 * widgets that depend on a store change. The LeavingBench tests do the same through a whole
 * workspace window, once for each page in a table.
 */
#include "support/PageStoreFixtures.h"
#include "support/AccessibleActions.h"
#include "support/ClickedSteps.h"
#include "support/StageEngineReplies.h"

#include "views/workspace/pages/ComparisonExamplesView.h"
#include "views/workspace/pages/ComparisonView.h"
#include "views/workspace/pages/DatasetOnboardingView.h"
#include "views/workspace/pages/TrainingView.h"
#include "views/workspace/SectionView.h"
#include "views/workspace/StagePageSlots.h"
#include "views/workspace/StagePresentation.h"
#include "views/workspace/WorkspaceView.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace parvel::pagetest {
namespace {

using test::shownChild;
using testing::FakeEngineGate;
using testing::FakeEngineServing;

// The first page of example answers.
JSONValue examplePageResult() { return examplePageReply(0); }

TEST(TrainingPageWiring, CancelReachesTheEngineWithTheRunsRequest)
{
    PageStoreFixture fixture;
    const auto gate = std::make_shared<FakeEngineGate>();
    // The held reply keeps the run going until the gate opens, so there is still something to
    // cancel when the button is clicked.
    fixture.engine->script(u"train.run"_s, FakeEngineServing::held(gate));
    const auto store = fixture.make(journeyState(Stage::baselined));
    TrainingView page(store);
    page.show();
    page.flushRefresh();
    QPushButton *cancel = page.control(TrainingControl::cancel);
    EXPECT_TRUE(cancel->isHidden());

    page.control(TrainingControl::startTraining)->click();
    ASSERT_TRUE(waitUntil([&] { return store->execution().requestID().has_value(); }));
    // Copied before the cancel, so the comparison below does not depend on the store still
    // carrying the ID by then.
    const QString requestID = *store->execution().requestID();
    page.flushRefresh();
    ASSERT_FALSE(cancel->isHidden());
    cancel->click();

    ASSERT_TRUE(waitUntil([&] { return !fixture.engine->cancellations().isEmpty(); }));
    EXPECT_EQ(fixture.engine->cancellations().front(), requestID);
    gate->open();
    EXPECT_TRUE(waitUntil([&] { return store->execution().isIdle(); }));
}

// The shown button of that name: the frame holds a second, collapsed progress panel.
QPushButton *shownButton(QWidget *root, const QString &name)
{
    // isVisibleTo looks at the hidden flags between the button and root, not at whether root is on
    // screen. If each match is collapsed away, the result is null and the caller has to poll
    // again.
    for (QPushButton *button : root->findChildren<QPushButton *>(name)) {
        if (button->isVisibleTo(root))
            return button;
    }
    return nullptr;
}

// Two buttons can stop the same run: the page's own and the one in the frame's progress panel. A
// click on either must switch off both, and they must stay off for as long as the engine keeps
// running.
TEST(StopControls, GoOffOnceAStopIsRequestedUntilTheRunSettles)
{
    PageStoreFixture fixture;
    const auto gate = std::make_shared<FakeEngineGate>();
    FakeEngineServing::Reply slowToStop = FakeEngineServing::held(gate);
    // The engine takes its time to stop: the run goes on after the request arrives.
    slowToStop.endsOnCancel = false;
    fixture.engine->script(u"train.run"_s, slowToStop);
    PersistedWorkspace state = journeyState(Stage::baselined);
    state.selectedSection = WorkspaceSection::train;
    const auto store = fixture.make(state);
    SectionView frame(WorkspaceSection::train, { store, nullptr, {} }, StagePageSlots());
    frame.resize(900, 800);
    frame.show();
    auto *page = qobject_cast<TrainingView *>(frame.page());
    ASSERT_NE(page, nullptr);

    page->control(TrainingControl::startTraining)->click();
    ASSERT_TRUE(waitUntil([&] { return store->execution().requestID().has_value(); }));
    QPushButton *cancel = page->control(TrainingControl::cancel);
    QPushButton *safely = nullptr;
    // The panel's button is looked up anew on each poll, because the panel shows it only after the
    // run has started. The wait ends when both buttons are shown and enabled, so that finding them
    // disabled later is a real change.
    ASSERT_TRUE(waitUntil([&] {
        safely = shownButton(&frame, u"operation-cancel"_s);
        return safely && safely->isEnabled() && cancel->isVisibleTo(page) && cancel->isEnabled();
    }));
    EXPECT_EQ(safely->text(), u"Cancel Safely"_s);

    safely->click();
    // Off before the request has even left, and still off once the engine has it.
    ASSERT_TRUE(waitUntil([&] { return !safely->isEnabled() && !cancel->isEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return fixture.engine->cancellations().size() == 1; }));
    ASSERT_TRUE(waitUntil(
        [&] { return store->state().operationProgress->phase == u"Stopping safely"_s; }));
    // A condition that never holds turns waitUntil into a pause. It gives a late refresh the time
    // to switch the buttons on again, which the next checks would then catch.
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(store->execution().isRunning());
    EXPECT_FALSE(safely->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());
    // click() does nothing on a disabled button, so these two clicks test the widgets and the
    // direct cancelTraining call tests the store itself. The count of cancellations must stay at 1
    // through all three.
    safely->click();
    cancel->click();
    (void)store->cancelTraining();
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(fixture.engine->cancellations().size(), 1);

    // With endsOnCancel false the cancel has not ended the run, so it can settle only from here
    // on.
    gate->open();
    EXPECT_TRUE(waitUntil([&] { return store->execution().isIdle(); }));
}

TEST(ExampleReviewWiring, HideWhileLoadingDropsTheLateReply)
{
    PageStoreFixture fixture;
    const auto gate = std::make_shared<FakeEngineGate>();
    fixture.engine->script(u"compare.examples"_s, FakeEngineServing::held(gate, examplePageResult()));
    const auto store = fixture.make(journeyState(Stage::compared));
    ComparisonExamplesView view(store);
    view.show();
    view.flushRefresh();

    view.reviewButton()->click();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    view.flushRefresh();
    ASSERT_FALSE(view.loadingHideButton()->isHidden());
    // Hide is clicked while the gate is still shut, so the reply comes in when the user no longer
    // wants it.
    view.loadingHideButton()->click();
    gate->open();
    // Without this wait the checks below could pass simply because the reply had not arrived yet.
    ASSERT_TRUE(waitUntil([&] { return fixture.engine->requestsInFlight() == 0; }));
    view.flushRefresh();

    EXPECT_FALSE(store->comparisonExample());
    EXPECT_FALSE(store->isLoadingComparisonExample());
    EXPECT_FALSE(view.reviewButton()->isHidden());
    EXPECT_TRUE(view.reviewButton()->isEnabled());
}

TEST(ExampleReviewWiring, PagingAsksForTheNeighbourAndLeavingForgetsThePage)
{
    PageStoreFixture fixture;
    fixture.engine->scriptResult(u"compare.examples"_s, examplePageResult());
    const auto store = fixture.make(journeyState(Stage::compared));
    ComparisonExamplesView view(store);
    view.show();
    view.flushRefresh();

    view.reviewButton()->click();
    ASSERT_TRUE(waitUntil([&] { return store->comparisonExample().has_value(); }));
    view.flushRefresh();
    // The scripted page is the one at offset 0, so there is no neighbour before it.
    EXPECT_FALSE(view.previousButton()->isEnabled());
    view.nextButton()->click();
    // Nothing is in flight before the second request leaves either, so that condition alone could
    // hold too early. The count of 2 proves that the click on Next sent its own request.
    ASSERT_TRUE(waitUntil([&] { return fixture.engine->requestsInFlight() == 0
        && fixture.engine->operations().count(u"compare.examples"_s) == 2; }));
    const auto *paged = fixture.engine->lastRequest(u"compare.examples"_s);
    ASSERT_TRUE(paged);
    // Offsets move by one example: from 0, Next asks for 1.
    EXPECT_EQ(paged->params.at(u"offset"_s).asNumber(), std::optional(1.0));

    // The section is changed in the store, not by a click, and the next line does not wait. The
    // example therefore has to be gone by the time this call returns.
    store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::export_);
    EXPECT_FALSE(store->comparisonExample());
}

TEST(ExampleReviewWiring, TheKeyboardFocusStaysWithThePressedButtonWhileItsPageLoads)
{
    PageStoreFixture fixture;
    // One gate for each load, so both can be stopped midway: the first holds the review request,
    // the second the one that Next sends.
    const auto first = std::make_shared<FakeEngineGate>();
    const auto second = std::make_shared<FakeEngineGate>();
    fixture.engine->script(u"compare.examples"_s, FakeEngineServing::held(first, examplePageResult()));
    fixture.engine->script(u"compare.examples"_s, FakeEngineServing::held(second, examplePageResult()));
    const auto store = fixture.make(journeyState(Stage::compared));
    ComparisonExamplesView view(store);
    view.show();
    view.activateWindow();
    // focusWidget() is also null while the window is inactive, so without this wait the null
    // checks below would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.flushRefresh();

    view.reviewButton()->setFocus();
    QTest::keyClick(view.reviewButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return first->isWaiting(); }));
    view.flushRefresh();
    ASSERT_FALSE(view.loadingHideButton()->isHidden());
    // Not on "Hide", where a second Space would drop the review.
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    first->open();
    ASSERT_TRUE(waitUntil([&] { return store->comparisonExample().has_value(); }));
    view.flushRefresh();
    // The review button was pressed, but once the page is there the focus belongs on Next, so that
    // a further Space moves on through the examples.
    EXPECT_EQ(QApplication::focusWidget(), view.nextButton());

    QTest::keyClick(view.nextButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return second->isWaiting(); }));
    view.flushRefresh();
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    second->open();
    ASSERT_TRUE(waitUntil([&] { return fixture.engine->requestsInFlight() == 0; }));
    view.flushRefresh();
    EXPECT_EQ(QApplication::focusWidget(), view.nextButton());

    // Every pane the keyboard reaches says what it holds.
    EXPECT_EQ(testing::unnamedFocusableWidgets(&view), QStringList {});
    // findChildren also returns hidden panes, so the two "original" ones are in the list whether
    // or not they are open. Comparing whole lists pins the order of the panes as well as their
    // names.
    QStringList panes;
    for (QTextEdit *pane : view.findChildren<QTextEdit *>())
        panes.append(pane->accessibleName());
    EXPECT_EQ(panes, (QStringList { u"Prompt"_s, u"Expected answer"_s, u"Baseline"_s,
                         u"After training"_s, u"Baseline \u00b7 original"_s,
                         u"After training \u00b7 original"_s }));
}

TEST(ComparisonPageWiring, CompareResultsGetsTheFocusBackWhenItsRunEnds)
{
    PageStoreFixture fixture;
    const auto gate = std::make_shared<FakeEngineGate>();
    FakeEngineServing::Reply refused = FakeEngineServing::failure(EngineClientError::processUnavailable());
    // The gate is added to a failure reply, so the run first hangs and then fails. The button is
    // enabled again after that, which it must be to take the focus back.
    refused.gate = gate;
    fixture.engine->script(u"compare"_s, refused);
    const auto store = fixture.make(journeyState(Stage::trained));
    ComparisonView page(store);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    page.flushRefresh();
    auto *compare = page.findChild<QPushButton *>(u"comparison-run"_s);
    ASSERT_TRUE(compare->isEnabled());

    compare->setFocus();
    QTest::keyClick(compare, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    page.flushRefresh();
    // Qt passes the focus along the tab order when the focused widget is disabled. The null below
    // shows that the page kept that from happening.
    ASSERT_FALSE(compare->isEnabled());
    // Not on the next action ("Review Example Answers", "Continue to Export").
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return store->execution().isIdle(); }));
    page.flushRefresh();
    ASSERT_TRUE(compare->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), compare);
}

TEST(DatasetPreviewWiring, LeavingThePageWhilePreviewingDropsTheLateReply)
{
    PageStoreFixture fixture;
    const auto gate = std::make_shared<FakeEngineGate>();
    fixture.engine->script(u"data.preview"_s, FakeEngineServing::held(gate, previewReply()));
    const auto store = fixture.make(journeyState(Stage::folderChosen));
    // Held by pointer so that the test can destroy the view while its request is still waiting.
    auto view = std::make_unique<DatasetOnboardingView>(store);
    view->show();
    view->flushRefresh();

    view->previewButton()->click();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    // The page is told that it was left before it is destroyed, and the reply is let through only
    // after both. The store alone is left to receive it, and must neither keep the preview nor go
    // on reporting that it is loading.
    view->pageLeft();
    view.reset();
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return fixture.engine->requestsInFlight() == 0; }));

    EXPECT_FALSE(store->datasetPreview());
    EXPECT_FALSE(store->isPreviewingDataset());
}

TEST(DatasetPreviewWiring, ClosingTheProjectWhilePreviewingChangesNothingLater)
{
    RegistryFixture fixture;
    const std::optional<ProjectSession> session = fixture.openProject(u"support"_s);
    ASSERT_TRUE(session);
    // The test holds its own share of the store, so it can still read the store after the registry
    // has closed the project.
    std::shared_ptr<WorkspaceStore> store = session->store;
    store->setStateField(
        &PersistedWorkspace::datasetFolderPath, std::optional(session->projectURL.toLocalFile()));
    const auto gate = std::make_shared<FakeEngineGate>();
    // Every engine of the fixture gets the same held reply, so the test need not know which one
    // serves this project.
    for (const auto &engine : fixture.engines)
        engine->script(u"data.preview"_s, FakeEngineServing::held(gate));
    DatasetOnboardingView view(store);
    view.show();
    view.flushRefresh();

    view.previewButton()->click();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    // The project is closed while the request waits at the gate, and the view stays alive on the
    // closed project's store.
    fixture.registry->close(*session);
    gate->open();
    // Closing forgets the preview at once; the request itself still ends before the test does.
    ASSERT_TRUE(fixture.settle());
    view.flushRefresh();

    EXPECT_FALSE(store->datasetPreview());
    EXPECT_TRUE(view.hideButton()->isHidden());
}

// A part of a stage page that shows something only while the user stays on the stage.
struct LeavingCase {
    const char *name;
    WorkspaceSection section;
    Stage reached;
    QString operation;
    // A plain function pointer, called only when an engine is prepared, so the table holds no
    // reply of its own.
    JSONValue (*result)();
    // The control that asks for it, and one the page shows only while it shows it.
    QString ask;
    QString shownOnly;
    // Reads the store and not the page, so it can tell whether the data is kept even while the
    // window is minimised.
    bool (*held)(const WorkspaceStore &);
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const LeavingCase &c, std::ostream *os) { *os << c.name; }

const LeavingCase leavingCases[] = {
    { "DatasetPreview", WorkspaceSection::dataHealth, Stage::folderChosen, u"data.preview"_s,
        previewReply, u"data-preview"_s, u"data-preview-hide"_s,
        [](const WorkspaceStore &store) { return store.datasetPreview().has_value(); } },
    { "ExampleAnswers", WorkspaceSection::compare, Stage::compared, u"compare.examples"_s,
        examplePageResult, u"comparison-examples"_s, u"comparison-examples-hide"_s,
        [](const WorkspaceStore &store) { return store.comparisonExample().has_value(); } },
};

// The workspace window over a registry whose project `support` has reached the case's stage
// and shows its page.
struct LeavingBench {
    // Only a reference, so the case must outlive the bench. GetParam() meets this, as the
    // parameter lasts for the whole test.
    const LeavingCase &c;
    RegistryFixture fixture;
    std::shared_ptr<WorkspaceStore> store;
    std::optional<ProjectSession> session;
    std::unique_ptr<WorkspaceView> window;

    explicit LeavingBench(const LeavingCase &leaving)
        : c(leaving)
    {
        // Set before openProject, so that the engine has its reply by the time the page can ask.
        // The hook captures this, so the bench must not move while the fixture can still call it.
        fixture.prepare = [this](testing::FakeEngineServing &engine) {
            engine.scriptResult(c.operation, c.result());
        };
        session = fixture.openProject(u"support"_s);
        // On failure the store and the window stay null, which is why each test asserts the
        // session before it uses anything else.
        if (!session)
            return;
        store = session->store;
        PersistedWorkspace state = journeyState(c.reached);
        // setState replaces the whole state, so the path of the project just opened is carried
        // over into the prepared one.
        state.projectPath = store->state().projectPath;
        state.selectedSection = c.section;
        store->setState(state);
        window = std::make_unique<WorkspaceView>(*fixture.registry, false, StagePageSlots());
        window->resize(1072, 760);
        window->show();
    }
    ~LeavingBench()
    {
        // The window goes first because it refers to the registry inside the fixture. Settling
        // then lets pending requests end before the members are destroyed.
        window.reset();
        fixture.settle();
    }

    QAbstractButton *control(const QString &name)
    {
        // Lets queued refreshes run first, so that the lookup sees the current widgets. The result
        // is null when no button of that name is shown.
        QCoreApplication::processEvents();
        return shownChild<QAbstractButton>(window.get(), name);
    }
    bool onStage(WorkspaceSection section)
    {
        // The window may have no section for a while, hence the null check. The page must be
        // visible too, since the section alone may change before its page shows.
        return waitUntil([&] {
            return window->currentSection() && window->currentSection()->section() == section
                && window->currentSection()->page()->isVisible();
        });
    }
    // Asks for what the page shows and waits until it shows it.
    bool showIt()
    {
        if (!waitUntil([&] { return control(c.ask) && control(c.ask)->isEnabled(); }))
            return false;
        control(c.ask)->click();
        // Both sides are needed: the store may have the data before the page has drawn it, and the
        // tests compare the two later.
        return waitUntil([&] { return c.held(*store) && control(c.shownOnly); });
    }
};

class StageLeaving : public ::testing::TestWithParam<LeavingCase> { };

// Goes through three ways of losing sight of the page in one run. Minimising and a sheet on top
// must keep the data, and only the move to another stage drops it, so the order matters: the last
// step ends what the first two rely on.
TEST_P(StageLeaving, AnotherStageForgetsWhatThePageShowedAndMinimisingOrASheetDoesNot)
{
    LeavingBench bench(GetParam());
    ASSERT_TRUE(bench.session);
    ASSERT_TRUE(bench.onStage(GetParam().section));
    ASSERT_TRUE(bench.showIt());

    // Minimising can send the page a hide event, so a page that forgot its data on every hide
    // would fail here.
    bench.window->showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(GetParam().held(*bench.store));
    bench.window->showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(GetParam().held(*bench.store));
    EXPECT_NE(bench.control(GetParam().shownOnly), nullptr);

    // The sheet is raised through the registry's flag, as no button is involved. Rejecting the
    // dialog must clear the flag again, which is checked below.
    bench.fixture.registry->setPresentRecentProjects(true);
    QDialog *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = bench.window->findChild<QDialog *>(u"recent-projects"_s);
        return sheet && sheet->isVisible();
    }));
    EXPECT_TRUE(GetParam().held(*bench.store));
    sheet->reject();
    ASSERT_FALSE(bench.fixture.registry->presentRecentProjects());
    EXPECT_TRUE(GetParam().held(*bench.store));

    bench.control(u"sidebar-project"_s)->click();
    ASSERT_TRUE(bench.onStage(WorkspaceSection::project));
    EXPECT_FALSE(GetParam().held(*bench.store));
    // The sidebar button's name is "sidebar-" and the stage's word in lower case.
    bench.control(u"sidebar-"_s + stageWord(GetParam().section).toLower())->click();
    ASSERT_TRUE(bench.onStage(GetParam().section));
    // The wait for the asking button comes first, because a page not yet drawn has no Hide button
    // either and the null check after it would pass for the wrong reason.
    EXPECT_TRUE(waitUntil([&] { return bench.control(GetParam().ask) != nullptr; }));
    EXPECT_EQ(bench.control(GetParam().shownOnly), nullptr);
}

// Switching to another project's tab forgets it too: coming back, the page starts over.
TEST_P(StageLeaving, AnotherProjectForgetsWhatThePageShowed)
{
    LeavingBench bench(GetParam());
    ASSERT_TRUE(bench.session);
    ASSERT_TRUE(bench.onStage(GetParam().section));
    ASSERT_TRUE(bench.showIt());

    // Opening a second project also makes it the active one, so the window leaves the first
    // without a click.
    const std::optional<ProjectSession> other = bench.fixture.openProject(u"other"_s);
    ASSERT_TRUE(other);
    ASSERT_TRUE(waitUntil([&] {
        return bench.window->currentSection() && bench.window->currentSection()->page()->isVisible()
            && bench.fixture.registry->activeWorkspace() == other->store;
    }));
    // The bench still owns the first project's store, so it can be read while the other project is
    // in front.
    EXPECT_FALSE(GetParam().held(*bench.store));
    bench.fixture.registry->select(*bench.session);
    ASSERT_TRUE(bench.onStage(GetParam().section));
    EXPECT_TRUE(waitUntil([&] { return bench.control(GetParam().ask) != nullptr; }));
    EXPECT_EQ(bench.control(GetParam().shownOnly), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pages, StageLeaving, ::testing::ValuesIn(leavingCases), CaseName());

} // namespace
} // namespace parvel::pagetest
