/*
 * Checks how a progress record becomes the text, buttons and flags of a progress panel. The first
 * tests call the formatting functions directly with edge values. The panel tests fill an
 * OperationProgress, hand it with a store to operationProgress and compare the model that comes
 * back. Text that depends on time comes from progressTiming, which takes the current moment as an
 * argument, so elapsed time and freshness can be checked at chosen offsets from fixtureTime().
 */
#include "ViewTestSupport.h"

#include "views/workspace/OperationProgressPresentation.h"

#include <gtest/gtest.h>

namespace parvel {
namespace {

using namespace viewtest;
using namespace ProgressFormatting;

TEST(ProgressPercentage, ClampsAndRoundsHalfAwayFromZero)
{
    // Each row holds completed, total and the expected percentage. 1 of 200 is 0.5 and shows 1,
    // and 199 of 200 is 99.5 and shows 100, so halves go up. 250 of 200 would be 125 and is cut to
    // 100, while -4 of 5 is raised to 0.
    const std::tuple<qint64, qint64, qint64> cases[] = {
        { 250, 200, 100 }, { 1, 3, 33 }, { 1, 200, 1 }, { 0, 5, 0 }, { -4, 5, 0 }, { 199, 200, 100 },
    };
    for (const auto &[completed, total, shown] : cases)
        EXPECT_EQ(percentage(completed, total), shown) << completed << '/' << total;
}

TEST(ProgressDuration, MinutesKeepCountingAndOddValuesAreSafe)
{
    // Fractions of a second are dropped, not rounded, so 59.9 stays at 00:59. There is no hour
    // field: 3725 is 62 * 60 + 5 and shows 62:05. Negative input counts as zero. 1e19 is finite
    // but above the largest qint64, about 9.22e18, and converting such a double to that type is
    // undefined in C++, so it gets the same word as infinity and NaN.
    const std::pair<double, QString> cases[] = {
        { 3725, QStringLiteral("62:05") },
        { 59.9, QStringLiteral("00:59") },
        { -3, QStringLiteral("00:00") },
        { 0, QStringLiteral("00:00") },
        { std::numeric_limits<double>::infinity(), QStringLiteral("Unavailable") },
        { std::numeric_limits<double>::quiet_NaN(), QStringLiteral("Unavailable") },
        { 1e19, QStringLiteral("Unavailable") },
    };
    for (const auto &[seconds, shown] : cases)
        EXPECT_EQ(formattedDuration(seconds), shown) << seconds;
}

TEST(ProgressFreshness, IsNowUnderTwoSeconds)
{
    const QDateTime now = fixtureTime();
    // The limit is exclusive: an age of 1900 ms is still "now", and exactly 2000 ms already counts
    // as two seconds.
    EXPECT_EQ(updateDescription(now, now.addMSecs(-1900)), QStringLiteral("Updated now"));
    EXPECT_EQ(updateDescription(now, now.addMSecs(-2000)), QStringLiteral("Updated 2s ago"));
    // A stamp five seconds ahead of the clock has a negative age, which reads as "now" and not as
    // a negative count.
    EXPECT_EQ(updateDescription(now, now.addSecs(5)), QStringLiteral("Updated now"));
    // Ages stay in seconds however large they grow; 125 is not turned into minutes.
    EXPECT_EQ(updateDescription(now, now.addSecs(-125)), QStringLiteral("Updated 125s ago"));
}

// Base record for the panel tests. Counts, unit, end time and rates keep their defaults, so a test
// sets just the fields its expectations depend on.
OperationProgress progressOf(WorkspaceOperation operation, OperationProgressStatus status)
{
    OperationProgress progress;
    progress.operation = operation;
    progress.phase = QStringLiteral("Working");
    progress.status = status;
    progress.startedAt = fixtureTime();
    progress.closeSafety = QStringLiteral("Keep the app open.");
    return progress;
}

TEST(OperationProgressPanel, UnmeasurableActiveShowsTheWordAndTheIndeterminateRow)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    OperationProgress progress = progressOf(WorkspaceOperation::baseline, OperationProgressStatus::active);
    // With a total of 0 no fraction can be formed, so the five completed steps do not make the
    // progress measurable.
    progress.completed = 5;
    progress.total = 0;
    OperationProgressModel model = operationProgress(progress, *store, false);
    EXPECT_FALSE(model.measurable);
    EXPECT_EQ(model.statusWord, QStringLiteral("Active"));
    EXPECT_TRUE(model.showsIndeterminate);
    EXPECT_TRUE(model.showsSpinner);
    EXPECT_EQ(model.indeterminateText,
        QStringLiteral("Working… progress will appear when measurable work begins."));
    EXPECT_EQ(model.closeSafety, QStringLiteral("Keep the app open."));
    EXPECT_TRUE(model.timingIsLive);

    // Passing true as the last argument takes away the spinner alone; the indeterminate row stays.
    model = operationProgress(progress, *store, true);
    EXPECT_TRUE(model.showsIndeterminate);
    EXPECT_FALSE(model.showsSpinner);
}

TEST(OperationProgressPanel, CompleteWithCountsKeepsTheBarAndTheCounts)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    OperationProgress progress = progressOf(WorkspaceOperation::dataInspection, OperationProgressStatus::complete);
    // Completed exceeds total on purpose. The fraction and the percentage stop at 1.0 and 100%,
    // while the count text still reports the raw 250.
    progress.completed = 250;
    progress.total = 200;
    progress.unit = QStringLiteral("records");
    progress.endedAt = fixtureTime().addSecs(61);
    const OperationProgressModel model = operationProgress(progress, *store, false);
    EXPECT_TRUE(model.measurable);
    EXPECT_DOUBLE_EQ(model.fraction, 1.0);
    EXPECT_EQ(model.percentText, QStringLiteral("100%"));
    EXPECT_EQ(model.tone, Tone::green);
    EXPECT_EQ(model.countText, QStringLiteral("250 of 200 records"));
    EXPECT_FALSE(model.showsIndeterminate);
    EXPECT_FALSE(model.timingIsLive);
    // For a completed operation this sentence replaces the closeSafety text that progressOf put in
    // the record.
    EXPECT_EQ(model.closeSafety,
        QStringLiteral("The operation finished and its committed evidence remains stored in the project."));
    // A finished operation's time stays fixed and has no freshness line.
    const ProgressTimingModel timing = progressTiming(progress, fixtureTime().addSecs(900));
    // The timing is asked for 900 seconds after the start, which would read 15:00 if it still ran.
    // The end stamp at 61 seconds fixes it at 01:01.
    EXPECT_EQ(timing.elapsed, QStringLiteral("01:01"));
    EXPECT_FALSE(timing.freshness.has_value());
}

TEST(OperationProgressPanel, StatusLooksAndPillsInTheLocale)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    const std::tuple<OperationProgressStatus, const char *, Tone, const char *> cases[] = {
        { OperationProgressStatus::failed, "xmark.octagon.fill", Tone::red, "Failed" },
        { OperationProgressStatus::cancelled, "stop.circle.fill", Tone::orange, "Cancelled" },
        { OperationProgressStatus::interrupted,
            "exclamationmark.arrow.trianglehead.2.clockwise.rotate.90", Tone::orange, "Interrupted" },
    };
    for (const auto &[status, symbol, tone, word] : cases) {
        const OperationProgressModel model
            = operationProgress(progressOf(WorkspaceOperation::training, status), *store, false);
        EXPECT_EQ(model.symbol, QString::fromLatin1(symbol));
        EXPECT_EQ(model.tone, tone);
        EXPECT_EQ(model.statusWord, QString::fromLatin1(word));
        // These records have no counts either, yet an operation that has ended shows no
        // indeterminate row.
        EXPECT_FALSE(model.showsIndeterminate);
    }

    OperationProgress training = progressOf(WorkspaceOperation::training, OperationProgressStatus::active);
    training.latestLoss = 1.23456;
    training.peakMemoryGB = 12.25;
    const OperationProgressModel german
        = operationProgress(training, *store, false, QLocale(QLocale::German, QLocale::Germany));
    // The loss has three decimals, so 1.23456 becomes 1,235. Memory has one, and 12.25 is an exact
    // binary value, so 12,3 shows that the tie is rounded up and not to the even digit. Both use
    // the German decimal comma.
    EXPECT_EQ(german.pills, (std::vector<QString> { QStringLiteral("Loss  1,235"),
                                QStringLiteral("Peak memory  12,3 GB") }));
}

TEST(OperationProgressPanel, RemainingTimeForAnActiveTrainingAtKnownSpeed)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    OperationProgress training = progressOf(WorkspaceOperation::training, OperationProgressStatus::active);
    training.completed = 40;
    training.total = 100;
    training.unit = QStringLiteral("iterations");
    training.iterationsPerSecond = 0.5;
    training.lastUpdatedAt = fixtureTime().addSecs(10);
    const OperationProgressModel model
        = operationProgress(training, *store, false, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(model.percentText, QStringLiteral("40%"));
    // 60 iterations are left at 0.5 per second, which makes 120 seconds.
    EXPECT_EQ(model.remainingText, QStringLiteral("About 02:00 remaining"));
    EXPECT_EQ(model.pills, (std::vector<QString> { QStringLiteral("Speed  0.50 it/s") }));
    // At second 75 the elapsed time is 01:15, and the last update at second 10 is 65 seconds old.
    const ProgressTimingModel timing = progressTiming(training, fixtureTime().addSecs(75));
    EXPECT_EQ(timing.elapsed, QStringLiteral("01:15"));
    EXPECT_EQ(timing.freshness, QStringLiteral("Updated 65s ago"));
}

TEST(OperationProgressPanel, CancelNeedsTheRequestIdAndRecoveryNeedsAnIdleWorkspace)
{
    StoreFixture fixture;
    PersistedWorkspace state = openProject();
    state.activeRunState = QStringLiteral("running");
    state.modelCachePath = QStringLiteral("/m");
    auto store = fixture.make(state);
    OperationProgress training = progressOf(WorkspaceOperation::training, OperationProgressStatus::active);
    training.cancellable = true;

    // Training runs here without a request id, so Cancel is shown but its second flag stays false.
    // The next execution carries an id, and that alone turns the flag true.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::training));
    OperationProgressModel model = operationProgress(training, *store, false);
    EXPECT_EQ(model.cancel, (ProgressButtonModel { true, false }));
    EXPECT_EQ(model.recover, (ProgressButtonModel { true, false }));

    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::training, QStringLiteral("train-1")));
    model = operationProgress(training, *store, false);
    EXPECT_EQ(model.cancel, (ProgressButtonModel { true, true }));

    // The stored run state still says "running" although nothing executes. That mismatch is what
    // makes recovery available, and with no running request Cancel falls back to its disabled
    // form.
    store->setExecution(WorkspaceExecution::idle());
    model = operationProgress(training, *store, false);
    EXPECT_EQ(model.cancel, (ProgressButtonModel { true, false }));
    EXPECT_EQ(model.recover, (ProgressButtonModel { true, true }));
    EXPECT_FALSE(model.resume.shown);

    // Both the stored run state and the progress status now say interrupted. Cancel and Recover
    // disappear and Resume takes their place.
    store->setStateField(&PersistedWorkspace::activeRunState, QStringLiteral("interrupted"));
    model = operationProgress(progressOf(WorkspaceOperation::training, OperationProgressStatus::interrupted),
        *store, false);
    EXPECT_FALSE(model.cancel.shown);
    EXPECT_FALSE(model.recover.shown);
    EXPECT_EQ(model.resume, (ProgressButtonModel { true, true }));
}

} // namespace
} // namespace parvel
