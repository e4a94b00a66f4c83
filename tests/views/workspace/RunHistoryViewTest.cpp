/*
 * Follows the run history from scripted engine replies up to keyboard use of the sheet. Tests
 * queue answers for "run.list" on a fake engine and let RunHistoryModel read them. They then check
 * the description built by runHistorySheet, the rows of RunHistoryListModel or the complete
 * RunHistoryView. Replies arrive asynchronously, so tests wait for a visible effect before
 * checking; a gate holds a reply back to keep a load in flight. Answers are used in the order
 * queued and must be in place before the load that needs them.
 */
#include "ViewTestSupport.h"

#include "projects/RunHistory.h"
#include "views/workspace/RunHistoryListModel.h"
#include "views/workspace/RunHistoryPresentation.h"
#include "views/workspace/RunHistoryView.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QApplication>

#include <gtest/gtest.h>

namespace parvel {
namespace {

using namespace viewtest;
using testing::FakeEngineGate;
using testing::FakeEngineServing;

// Pads the number with zeros to twelve digits, the length of a UUID's last group, so runID(1) ends
// in 000000000001.
QString runID(int n) { return QStringLiteral("run_00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

// Builds the result of a "run.list" call. Record 0 is cancelled and the others are completed, so
// even a short list has two kinds of status. The paths follow one pattern, which lets a test form
// the path of run n by itself.
JSONValue listing(int count, qint64 skipped = 0)
{
    JSONValue::Array records;
    for (int i = 0; i < count; ++i)
        records.push_back(JSONValue(JSONValue::Object {
            { QStringLiteral("run_id"), JSONValue(runID(i)) },
            { QStringLiteral("state"), JSONValue(i == 0 ? QStringLiteral("cancelled") : QStringLiteral("completed")) },
            { QStringLiteral("path"), JSONValue(QStringLiteral("/projects/demo/.quorvane/runs/") + runID(i)) },
            { QStringLiteral("updated_at"), JSONValue(QStringLiteral("2026-01-05T10:20:30Z")) },
        }));
    return JSONValue(JSONValue::Object { { QStringLiteral("records"), JSONValue(records) },
        { QStringLiteral("skipped"), JSONValue(double(skipped)) } });
}

// A successful reply that is held until the gate opens. The gate is shared, so the test keeps its
// own handle to see when the request is waiting and to let it through.
FakeEngineServing::Reply heldReply(const std::shared_ptr<FakeEngineGate> &gate, JSONValue result)
{
    FakeEngineServing::Reply reply = FakeEngineServing::success(std::move(result));
    reply.gate = gate;
    return reply;
}

TEST(RunHistorySheet, ListStatesFollowTheModel)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    auto gate = std::make_shared<FakeEngineGate>();
    // Four answers for the four loads below: an empty list behind the gate, two records with one
    // skipped entry, a failure, and one record with 1234 skipped entries.
    fixture.engine->script(QStringLiteral("run.list"), heldReply(gate, listing(0)));
    fixture.engine->scriptResult(QStringLiteral("run.list"), listing(2, 1));
    fixture.engine->scriptFailure(QStringLiteral("run.list"), EngineClientError::invalidFrame(QStringLiteral("x")));
    fixture.engine->scriptResult(QStringLiteral("run.list"), listing(1, 1234));
    auto model = RunHistoryModel::create(store);

    RunHistorySheetModel sheet = runHistorySheet(*model);
    EXPECT_EQ(sheet.projectName, QStringLiteral("demo"));
    // Before the first load the sheet shows neither rows nor the empty state, because "empty" is a
    // claim that only a finished read can make.
    EXPECT_FALSE(sheet.showsProgress || sheet.showsEmpty || sheet.showsRows);
    EXPECT_TRUE(sheet.refreshEnabled);
    EXPECT_EQ(sheet.runFolder, QStringLiteral("/projects/demo/.quorvane/runs"));

    model->load();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    sheet = runHistorySheet(*model);
    EXPECT_TRUE(sheet.showsProgress);
    EXPECT_FALSE(sheet.refreshEnabled);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    sheet = runHistorySheet(*model);
    EXPECT_TRUE(sheet.showsEmpty);
    EXPECT_FALSE(sheet.skippedNote.has_value());

    model->load();
    ASSERT_TRUE(waitUntil([&] { return model->records().size() == 2; }));
    sheet = runHistorySheet(*model);
    EXPECT_TRUE(sheet.showsRows);
    EXPECT_FALSE(sheet.showsEmpty);
    EXPECT_EQ(sheet.skippedNote,
        QStringLiteral("1 unreadable or unsupported entries were skipped. No files were changed."));

    // A failed refresh keeps the rows and adds the error line.
    model->load();
    ASSERT_TRUE(waitUntil([&] { return model->error().has_value(); }));
    sheet = runHistorySheet(*model);
    EXPECT_TRUE(sheet.showsRows);
    // The line shows a fixed text; the detail "x" from the engine's error does not appear in it.
    EXPECT_EQ(sheet.errorLine, RunHistoryModel::failureText);

    model->load();
    ASSERT_TRUE(waitUntil([&] { return model->skipped() == 1234; }));
    // The first five characters are the plain digits and a space, so the count is written without
    // a thousands separator. The successful load has also cleared the earlier error.
    EXPECT_EQ(runHistorySheet(*model).skippedNote->left(5), QStringLiteral("1234 "));
    EXPECT_FALSE(runHistorySheet(*model).errorLine.has_value());

    // Training elsewhere in the workspace disables Refresh although the history itself is not
    // loading.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::training));
    sheet = runHistorySheet(*model);
    EXPECT_TRUE(sheet.showsBusy);
    EXPECT_FALSE(sheet.refreshEnabled);
}

TEST(RunHistorySheet, WithoutAProjectItIsNamedProjectAndHasNoFolder)
{
    StoreFixture fixture;
    auto welcome = fixture.make(std::nullopt);
    auto model = RunHistoryModel::create(welcome);
    const RunHistorySheetModel sheet = runHistorySheet(*model);
    EXPECT_EQ(sheet.projectName, QStringLiteral("Project"));
    EXPECT_FALSE(sheet.runFolder.has_value());
    EXPECT_FALSE(sheet.showsEmpty);
}

TEST(RunHistoryList, FormatsRowsOnceAndMovesTheCurrentMarkWithoutAReset)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    fixture.engine->scriptResult(QStringLiteral("run.list"), listing(3));
    auto model = RunHistoryModel::create(store);
    model->load();
    ASSERT_TRUE(waitUntil([&] { return model->hasLoaded(); }));

    RunHistoryListModel rows(QLocale(QLocale::English, QLocale::UnitedStates));
    // The tester checks the model's signals and indexes and aborts on a violation. It is attached
    // before the records are set so that it also watches the first fill.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.setRecords(model->records());
    ASSERT_EQ(rows.rowCount(), 3);
    // The engine's state "cancelled" is shown as "Stopped". For the date only the day is compared;
    // the time of day is left open.
    EXPECT_EQ(rows.index(0).data(RunHistoryListModel::StatusRole).toString(), QStringLiteral("Stopped"));
    EXPECT_TRUE(rows.index(0).data(RunHistoryListModel::DateRole).toString().contains(QStringLiteral("Jan 5, 2026")));

    // The spies start after the first fill, so whatever that fill emitted is not counted.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    // Marking row 1 when no row was marked changes a single row and gives one dataChanged.
    // Clearing the mark below gives the second. A reset here would cost a view its selection and
    // scroll position.
    rows.setActiveRunPath(model->records()[1].path);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_TRUE(rows.index(1).data(RunHistoryListModel::CurrentRole).toBool());
    EXPECT_FALSE(rows.index(0).data(RunHistoryListModel::CurrentRole).toBool());
    rows.setActiveRunPath(std::nullopt);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(rows.index(1).data(RunHistoryListModel::CurrentRole).toBool());
    // Setting the same records again must not reset the model either.
    rows.setRecords(model->records());
    EXPECT_EQ(resets.count(), 0);
}

TEST(RunHistoryView, LoadsWhenShownAndOpensTheRunFolder)
{
    StoreFixture fixture;
    PersistedWorkspace state = openProject();
    // The prefix has to match the one in listing(), because the current row is found by its path.
    // runID(1) is the second record, hence index 1 below.
    state.activeRunPath = QStringLiteral("/projects/demo/.quorvane/runs/") + runID(1);
    auto store = fixture.make(state);
    fixture.engine->scriptResult(QStringLiteral("run.list"), listing(2));
    RunHistoryView sheet(RunHistoryModel::create(store));
    // Nothing calls load() here: showing the sheet starts the read.
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return sheet.listModel()->rowCount() == 2; }));
    EXPECT_TRUE(sheet.listModel()->index(1).data(RunHistoryListModel::CurrentRole).toBool());
    EXPECT_TRUE(sheet.findChild<QPushButton *>(QStringLiteral("history-refresh"))->isEnabled());

    sheet.findChild<QPushButton *>(QStringLiteral("history-open-folder"))->click();
    ASSERT_EQ(fixture.actions->revealed().size(), 1u);
    EXPECT_EQ(store->notice().title, QStringLiteral("Opened Folder"));

    // Escape closes the sheet like "Done", and the history forgets what it read.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(sheet.model()->hasLoaded());
    EXPECT_TRUE(sheet.model()->records().empty());
}

TEST(RunHistoryView, ARowsShowInFolderIsReachedAndPressedByKeyboard)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    fixture.engine->scriptResult(QStringLiteral("run.list"), listing(2));
    RunHistoryView sheet(RunHistoryModel::create(store));
    sheet.show();
    sheet.activateWindow();
    // Keyboard focus needs an active window; without one focusWidget() could stay null and the key
    // presses below would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    ASSERT_TRUE(waitUntil([&] { return sheet.listModel()->rowCount() == 2; }));
    auto *list = sheet.findChild<QListView *>(QStringLiteral("training-history-list"));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->accessibleName().isEmpty());

    // Tab reaches the list; Down picks the second run; Space shows it in its folder.
    for (int presses = 0; presses < 10 && QApplication::focusWidget() != list; ++presses)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &sheet, Qt::Key_Tab);
    // The loop gives up after ten presses, so a broken tab order fails here and does not hang the
    // test.
    ASSERT_EQ(QApplication::focusWidget(), list);
    // Starting from row 0 makes one press of Down land on row 1, whatever row was current before.
    list->setCurrentIndex(sheet.listModel()->index(0));
    QTest::keyClick(list, Qt::Key_Down);
    const QString second = sheet.listModel()->index(1).data(RunHistoryListModel::PathRole).toString();
    ASSERT_EQ(list->currentIndex().row(), 1);
    QSignalSpy revealed(&sheet, &RunHistoryView::runRevealed);
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_EQ(revealed.count(), 1);
    EXPECT_EQ(revealed.at(0).at(0).toString(), second);
    EXPECT_EQ(fixture.actions->revealed().size(), 1u);
    // Return acts like Space. The visible sheet afterwards shows that the key did not also trigger
    // a button that closes it.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(revealed.count(), 2);
    EXPECT_TRUE(sheet.isVisible());
}

TEST(RunHistoryView, ClosingWhileTheReadWaitsChangesNothingWhenTheReplyArrives)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    auto gate = std::make_shared<FakeEngineGate>();
    fixture.engine->script(QStringLiteral("run.list"), heldReply(gate, listing(3)));
    // A weak pointer observes the model without keeping it alive; a shared one would make the
    // expiry check below impossible.
    std::weak_ptr<RunHistoryModel> watched;
    {
        // Created with new so that the test can destroy the sheet at an exact moment, while the
        // reply is held at the gate.
        auto *sheet = new RunHistoryView(RunHistoryModel::create(store));
        watched = sheet->model();
        sheet->show();
        ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
        delete sheet;
    }
    // The project goes too, while its reply is still on the way.
    std::weak_ptr<WorkspaceStore> watchedStore = store;
    // Drops the test's own reference. From here only the pending read could still hold the model
    // or the store, and both must be gone once the reply has been handled.
    store.reset();
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return watched.expired(); }));
    EXPECT_TRUE(watchedStore.expired());
}

TEST(RunHistoryView, ARefreshThatArrivesAfterDoneLeavesTheModelEmpty)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    // The order of the two answers matters: showing the sheet uses the immediate one, and Refresh
    // gets the one behind the gate.
    fixture.engine->scriptResult(QStringLiteral("run.list"), listing(1));
    auto gate = std::make_shared<FakeEngineGate>();
    fixture.engine->script(QStringLiteral("run.list"), heldReply(gate, listing(3)));
    RunHistoryView sheet(RunHistoryModel::create(store));
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return sheet.model()->hasLoaded(); }));
    sheet.findChild<QPushButton *>(QStringLiteral("history-refresh"))->click();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    sheet.findChild<QPushButton *>(QStringLiteral("history-done"))->click();
    gate->open();
    // The expected outcome is that nothing changes, so there is no condition to wait for. The
    // short pause gives the late reply a chance to arrive before the checks.
    QTest::qWait(20);
    EXPECT_TRUE(sheet.model()->records().empty());
    // Closing during a refresh must not leave the loading flag set, or the discarded reply would
    // seem to be still expected.
    EXPECT_FALSE(sheet.model()->isLoading());
    EXPECT_FALSE(sheet.model()->error().has_value());
}

} // namespace
} // namespace parvel
