/*
 * Drives the real workspace widgets and checks how they are wired to the store, the engine and the
 * keyboard. Clicks and accessible actions change the store at once, while the section frame and
 * the sidebar rows catch up later, when the event loop turns; that is why tests read the store
 * directly but wait for widget state. Widgets are found by object name, so those names are part of
 * what is tested. Navigation, page geometry, the sidebar footer, the Return shortcut and the
 * progress view are each exercised on their own, with a fresh fixture wherever a store is needed.
 */
#include "ViewTestSupport.h"

#include "engine/WorkspaceWorkflowCoordinator.h"
#include "platform/SystemProcessor.h"
#include "support/AccessibleActions.h"

#include "views/workspace/OperationProgressView.h"
#include "views/workspace/ParvelSidebar.h"
#include "views/workspace/PrimaryActionShortcut.h"
#include "views/workspace/SectionHero.h"
#include "views/workspace/SectionView.h"
#include "views/workspace/StagePageSlots.h"

#include <QAccessible>
#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace parvel {
namespace {

using namespace viewtest;

// Builds a project whose data and model folder are in place but which has no baseline evaluation.
// Train is then blocked by the baseline alone, so its prerequisite button has one definite target.
PersistedWorkspace blockedTrain()
{
    PersistedWorkspace state = openProject();
    state.datasetRevision = QStringLiteral("rev");
    state.modelCachePath = QStringLiteral("/m");
    state.selectedSection = WorkspaceSection::train;
    return state;
}

TEST(SectionViewWiring, PrerequisiteButtonSelectsTheMissingStageAndFollowsExecution)
{
    StoreFixture fixture;
    auto store = fixture.make(blockedTrain());
    int chooserRequests = 0;
    SectionView frame(
        WorkspaceSection::train, { store, nullptr, [&] { ++chooserRequests; } }, StagePageSlots());
    frame.resize(900, 700);
    frame.show();
    auto *button = frame.findChild<QPushButton *>(QStringLiteral("workflow-prerequisite"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Go to Baseline"));
    EXPECT_TRUE(button->isVisible());

    // Busy disables the button but must not hide it. The frame refreshes on a later turn of the
    // event loop, so the test waits for the change instead of checking at once.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::dataInspection));
    ASSERT_TRUE(waitUntil([&] { return !button->isEnabled(); }));
    EXPECT_TRUE(button->isVisible());
    store->setExecution(WorkspaceExecution::idle());
    ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }));

    // The click goes straight to the store, which also saves the new section to the repository
    // before click() returns. The chooser callback stays unused, because a missing stage is
    // reached by navigation.
    button->click();
    EXPECT_EQ(store->state().selectedSection, WorkspaceSection::baseline);
    EXPECT_EQ(fixture.repository->stored()->selectedSection, WorkspaceSection::baseline);
    EXPECT_EQ(chooserRequests, 0);
}

TEST(SectionViewWiring, AMissingModelOpensTheChooser)
{
    StoreFixture fixture;
    PersistedWorkspace state = blockedTrain();
    // Without an identity, and with an ID that resolves to no model, the baseline lacks its model.
    // The prerequisite is then the model itself and not another stage.
    state.selectedModelIdentity.reset();
    state.selectedModelID = QStringLiteral("nobody/unknown");
    auto store = fixture.make(state);
    int chooserRequests = 0;
    SectionView frame(WorkspaceSection::baseline, { store, nullptr, [&] { ++chooserRequests; } },
        StagePageSlots());
    frame.show();
    auto *button = frame.findChild<QPushButton *>(QStringLiteral("workflow-prerequisite"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Choose Model…"));
    button->click();
    EXPECT_EQ(chooserRequests, 1);
    // The frame was built for baseline while the store has train selected. Opening the chooser
    // leaves that selection alone, unlike a button that leads to a stage.
    EXPECT_EQ(store->state().selectedSection, WorkspaceSection::train);
}

TEST(SectionViewWiring, ChangesAreCoalescedIntoOneRefreshPerTurn)
{
    StoreFixture fixture;
    auto store = fixture.make(blockedTrain());
    SectionView frame(WorkspaceSection::train, { store, nullptr, {} }, StagePageSlots());
    frame.show();
    auto *banner = frame.findChild<QWidget *>(QStringLiteral("workspace-notice"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isHidden());
    // The warning would be shown, but the success notice replaces it before any refresh, and a
    // success does not open the banner. Once events are processed the banner therefore stays
    // hidden; the error recorded afterwards is what reveals it.
    store->recordNotice(WorkspaceNoticeKind::warning, QStringLiteral("One"), QStringLiteral("a"));
    store->recordNotice(WorkspaceNoticeKind::success, QStringLiteral("Two"), QStringLiteral("b"));
    // Nothing is redrawn until the event loop turns; then only the last state shows.
    EXPECT_TRUE(banner->isHidden());
    QCoreApplication::processEvents();
    EXPECT_TRUE(banner->isHidden());
    store->recordNotice(WorkspaceNoticeKind::error, QStringLiteral("Three"), QStringLiteral("c"));
    ASSERT_TRUE(waitUntil([&] { return !banner->isHidden(); }));
}

// The frame's column as laid out: inset by 24 points below a measured width of 720 and by 46
// from there, at most 980 wide inside the inset and centred in the full width.
TEST(SectionViewLayout, TheColumnIsInsetByTheMeasuredWidthAndStopsAtItsMaximum)
{
    StagePageSlots pages;
    pages.stagePage = [](WorkspaceSection, const StagePageContext &, QWidget *parent) {
        return StagePageSlots::placeholderPage(QStringLiteral("Train"), parent);
    };
    struct Case {
        int width, left, columnWidth;
    };
    // The cases sit on both sides of each change. At 720 the inset grows, so the column shrinks
    // from 671 (719 - 48) to 628 (720 - 92). At 1072 the inset leaves exactly 980, the maximum. At
    // 1600 the spare 620 is split evenly, which puts the left edge at 310.
    const Case cases[] = {
        { 700, 24, 700 - 2 * 24 },
        { 719, 24, 719 - 2 * 24 },
        { 720, 46, 720 - 2 * 46 },
        { 1072, 46, 980 },
        { 1600, (1600 - 980) / 2, 980 },
    };
    StoreFixture fixture;
    auto store = fixture.make(blockedTrain());
    SectionView frame(WorkspaceSection::train, { store, nullptr, {} }, pages);
    frame.show();
    auto *hero = frame.findChild<SectionHero *>();
    ASSERT_NE(hero, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        frame.resize(c.width, 1400);
        const auto placed = [&] {
            return QRect(hero->mapTo(&frame, QPoint(0, 0)), hero->size());
        };
        // The result is ignored on purpose: if the layout never settles within the time limit, the
        // expectations below report the actual position and size.
        waitUntil([&] { return placed().x() == c.left && placed().width() == c.columnWidth; }, 2000);
        EXPECT_EQ(placed().x(), c.left);
        EXPECT_EQ(placed().width(), c.columnWidth);
        // The top inset depends on the frame's width too, but not on centring: at 1600 the left
        // edge is 310 while the top stays 46.
        EXPECT_EQ(placed().y(), c.width < 720 ? 24 : 46);
    }
}

TEST(SidebarWiring, ABlockedStageCanBeOpenedAndTheFooterAsksForProjects)
{
    StoreFixture fixture;
    auto welcome = fixture.make(std::nullopt);
    ParvelSidebar sidebarView;
    sidebarView.setStore(welcome);
    sidebarView.show();
    // The spies are attached before the clicks, because a QSignalSpy records only what is emitted
    // after it was created.
    QSignalSpy newProject(&sidebarView, &ParvelSidebar::newProjectRequested);
    QSignalSpy openRequests(&sidebarView, &ParvelSidebar::openProjectRequested);
    sidebarView.findChild<QPushButton *>(QStringLiteral("sidebar-new-project"))->click();
    sidebarView.findChild<QPushButton *>(QStringLiteral("sidebar-open-project"))->click();
    EXPECT_EQ(newProject.count(), 1);
    EXPECT_EQ(openRequests.count(), 1);

    auto store = fixture.make(openProject());
    // The same view is handed a second store here, so this also covers the footer's switch from
    // the project buttons to the local label.
    sidebarView.setStore(store);
    EXPECT_TRUE(sidebarView.findChild<QWidget *>(QStringLiteral("sidebar-local"))->isVisible());
    EXPECT_FALSE(sidebarView.findChild<QPushButton *>(QStringLiteral("sidebar-new-project"))->isVisible());
    SidebarRow *compare = sidebarView.row(WorkspaceSection::compare);
    // Being blocked does not stop a stage from being opened. The store has the new selection at
    // once; the row's checked state follows with the next refresh.
    compare->click();
    EXPECT_EQ(store->state().selectedSection, WorkspaceSection::compare);
    ASSERT_TRUE(waitUntil([&] { return compare->isChecked(); }));
    EXPECT_FALSE(sidebarView.row(WorkspaceSection::project)->isChecked());
}

TEST(SidebarWiring, StagesArePageTabsThatAnAssistiveToggleSelects)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    ParvelSidebar sidebarView;
    sidebarView.setStore(store);
    sidebarView.show();
    SidebarRow *project = sidebarView.row(WorkspaceSection::project);
    SidebarRow *data = sidebarView.row(WorkspaceSection::dataHealth);
    EXPECT_EQ(testing::accessible(data)->role(), QAccessible::PageTab);
    EXPECT_EQ(testing::accessible(data)->text(QAccessible::Name), QStringLiteral("Data"));
    EXPECT_TRUE(testing::accessible(project)->state().selected);
    EXPECT_FALSE(testing::accessible(data)->state().selected);

    // Assistive technology goes through the accessible interface and not through a mouse click,
    // yet it has to end in the same change of the store's selection.
    ASSERT_TRUE(testing::doAccessibleAction(data, QAccessibleActionInterface::toggleAction()));
    EXPECT_EQ(store->state().selectedSection, WorkspaceSection::dataHealth);
    ASSERT_TRUE(waitUntil([&] { return testing::accessible(data)->state().selected; }));
    EXPECT_FALSE(testing::accessible(project)->state().selected);

    // Toggling the selected stage leaves it selected; pressing another selects that one.
    ASSERT_TRUE(testing::doAccessibleAction(data, QAccessibleActionInterface::toggleAction()));
    EXPECT_EQ(store->state().selectedSection, WorkspaceSection::dataHealth);
    EXPECT_TRUE(data->isChecked());
    ASSERT_TRUE(testing::doAccessibleAction(project, QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(store->state().selectedSection, WorkspaceSection::project);
    ASSERT_TRUE(waitUntil([&] { return project->isChecked() && !data->isChecked(); }));
}

// Yields true once the workflow has a connected engine. The shared pointer is taken by value so
// that the coroutine's own copy keeps the workflow alive while it is suspended.
QCoro::Task<bool> connects(std::shared_ptr<WorkspaceWorkflowCoordinator> workflow)
{
    co_return (co_await workflow->connectedEngine()).has_value();
}

TEST(SidebarWiring, TheFooterNamesTheProcessorAndTheEngineThatHandshook)
{
    StoreFixture fixture;
    // The reply has to be scripted before connects() asks for the handshake. The footer takes its
    // engine name and version from this object.
    fixture.engine->scriptResult(QStringLiteral("handshake"),
        JSONValue(JSONValue::Object {
            { QStringLiteral("engine"), JSONValue(QStringLiteral("qv-engine")) },
            { QStringLiteral("engine_version"), JSONValue(QStringLiteral("9.1.0")) },
            { QStringLiteral("model_identity_versions"), JSONValue(JSONValue::Array { JSONValue(1) }) },
            { QStringLiteral("text_policy_versions"), JSONValue(JSONValue::Array { JSONValue(2) }) } }));
    auto store = fixture.make(openProject());
    ParvelSidebar sidebarView;
    sidebarView.setStore(store);
    sidebarView.show();
    auto *local = sidebarView.findChild<QLabel *>(QStringLiteral("sidebar-local"));
    EXPECT_EQ(local->text(), QStringLiteral("Local"));
    EXPECT_EQ(sidebarView.findChild<QLabel *>(QStringLiteral("sidebar-processor"))->text(),
        systemProcessorName());

    // waitFor() runs the event loop until the coroutine finishes. Up to this point the footer says
    // only "Local", since no engine has answered yet.
    ASSERT_TRUE(QCoro::waitFor(connects(store->workflow())));
    sidebarView.refresh();
    EXPECT_EQ(local->text(), QStringLiteral("Local \u00b7 qv-engine 9.1.0"));
}

TEST(PrimaryActionShortcut, ReturnPressesOnlyAVisibleEnabledButtonOutsideTextFields)
{
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *field = new QLineEdit(&page);
    auto *button = new QPushButton(QStringLiteral("Run Baseline"), &page);
    layout->addWidget(field);
    layout->addWidget(button);
    PrimaryActionShortcut shortcut(&page, button);
    int presses = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++presses; });
    page.show();
    // Qt gives keyboard focus only within the active window, so without this the focus checks
    // below could not work.
    QApplication::setActiveWindow(&page);
    button->setFocus();

    EXPECT_TRUE(shortcut.activate());
    EXPECT_EQ(presses, 1);
    button->setEnabled(false);
    EXPECT_FALSE(shortcut.activate());
    button->setEnabled(true);
    button->hide();
    EXPECT_FALSE(shortcut.activate());
    button->show();
    field->setFocus();
    // The button is visible and enabled again, so focus in the text field is the one condition
    // left that can refuse the shortcut. The final count of 1 shows that none of the refused
    // attempts clicked the button.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    EXPECT_FALSE(shortcut.canActivate());
    EXPECT_EQ(presses, 1);
}

// Makes a running operation that started at the fixture's time and has no end, so its elapsed time
// is measured against the fixture's clock.
OperationProgress activeProgress(WorkspaceOperation operation)
{
    OperationProgress progress;
    progress.operation = operation;
    progress.status = OperationProgressStatus::active;
    progress.startedAt = fixtureTime();
    return progress;
}

TEST(OperationProgressTimer, RunsOnlyWhileShownForAnActiveOperation)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    OperationProgress progress = activeProgress(WorkspaceOperation::baseline);
    OperationProgressView view(store);
    view.refresh(progress);
    EXPECT_FALSE(view.isTimerRunning()); // not shown yet
    view.show();
    EXPECT_TRUE(view.isTimerRunning());
    auto *elapsed = view.findChild<QLabel *>(QStringLiteral("progress-elapsed"));
    ASSERT_NE(elapsed, nullptr);
    EXPECT_EQ(elapsed->text(), QStringLiteral("00:00"));
    // The clock advances in milliseconds. 3725 seconds are 62 minutes and 5 seconds, so the label
    // reads "62:05": minutes run on past 59 and do not turn into hours.
    fixture.clock->advance(3725 * 1000);
    view.tick();
    EXPECT_EQ(elapsed->text(), QStringLiteral("62:05"));
    view.hide();
    EXPECT_FALSE(view.isTimerRunning());
    view.show();
    progress.status = OperationProgressStatus::complete;
    // The end time now fixes the duration. Although the clock stands 3725 seconds after the start,
    // the label shows the 10 seconds between start and end.
    progress.endedAt = fixtureTime().addSecs(10);
    view.refresh(progress);
    EXPECT_FALSE(view.isTimerRunning());
    EXPECT_EQ(elapsed->text(), QStringLiteral("00:10"));
}

TEST(OperationProgressView, AnEmptySafetyTextHidesTheWholeSafetyRow)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    OperationProgress progress = activeProgress(WorkspaceOperation::training);
    OperationProgressView view(store);
    // The view is shown first because isVisible() is false for a child of a hidden parent,
    // whatever the child's own setting.
    view.show();
    auto *row = view.findChild<QWidget *>(QStringLiteral("progress-close-safety-row"));
    auto *text = view.findChild<QLabel *>(QStringLiteral("progress-close-safety"));
    ASSERT_TRUE(row && text);
    ASSERT_EQ(text->parentWidget(), row); // the icon and the text go together

    view.refresh(progress);
    EXPECT_FALSE(row->isVisible());
    progress.closeSafety = QStringLiteral("Keep the app open.");
    view.refresh(progress);
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(text->text(), QStringLiteral("Keep the app open."));
    // Going back to an empty text checks that the row is hidden again by a refresh and not merely
    // hidden at the start.
    progress.closeSafety.clear();
    view.refresh(progress);
    EXPECT_FALSE(row->isVisible());
}

} // namespace
} // namespace parvel
