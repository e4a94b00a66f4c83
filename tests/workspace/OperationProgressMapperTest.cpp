/*
 * Tests how event frames change a progress record and how such a record is then described. The
 * frame tests start from a running record with known figures, pass a frame to the mapper and
 * compare the result with the expected record, which shows both what changed and what was kept.
 * The description tests vary a few fields of the same starting record and check the count text,
 * the waiting text, the remaining time and the end date.
 */
#include "workspace/OperationProgressMapper.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace parvel::test {
namespace {

// Thirty seconds before the time handed to the mapper, so a refreshed timestamp can be told from
// an untouched one.
const QDateTime earlier = fixtureTime().addSecs(-30);

// A running training record with earlier figures, so a test sees what a frame keeps.
OperationProgress runningRecord()
{
    OperationProgress progress;
    progress.operation = WorkspaceOperation::training;
    progress.phase = u"Preparing training"_s;
    progress.completed = 7;
    progress.total = 100;
    // No frame case expects this unit, so a unit that was kept cannot be mistaken for one the
    // mapper wrote.
    progress.unit = u"widgets"_s;
    progress.latestLoss = 2.0;
    progress.iterationsPerSecond = 1.0;
    progress.peakMemoryGB = 3.0;
    progress.status = OperationProgressStatus::active;
    progress.startedAt = earlier;
    progress.lastUpdatedAt = earlier;
    return progress;
}

JSONValue object(JSONValue::Object members)
{
    return JSONValue(std::move(members));
}

// One row of the table: the event name, its optional payload, and a function that edits a copy of
// the starting record into the expected one. An empty `data` stands for a frame without a payload.
struct FrameCase {
    const char *name;
    QString event;
    std::optional<JSONValue> data;
    std::function<void(OperationProgress &)> expect;
};

class MapperFrames : public testing::TestWithParam<FrameCase> { };

TEST_P(MapperFrames, ChangeWhatTheEventNames)
{
    OperationProgress progress = runningRecord();
    // Expected and actual start out equal, so a field that `expect` leaves alone must come through
    // the mapper unchanged.
    OperationProgress expected = runningRecord();
    GetParam().expect(expected);
    // Set here for the whole table, because even an event name without its own mapping must
    // refresh the update time.
    expected.lastUpdatedAt = fixtureTime();

    OperationProgressMapper::apply(
        eventFrame(GetParam().event, GetParam().data), progress, fixtureTime());

    EXPECT_EQ(progress, expected);
}

// In these rows a reset() demands that the earlier figure be cleared, while a field not mentioned
// must be kept. The transition rows share one fallback phase for an unknown state, a state that is
// not text and a missing payload. The last two rows show the fallback for other event names: the
// dots become spaces and the words are capitalised, so "model.inspect.started" gives "Model
// Inspect Started".
INSTANTIATE_TEST_SUITE_P(Events, MapperFrames,
    testing::Values(FrameCase { "PredictionProgress", u"prediction.progress"_s,
                        object({ { u"completed"_s, JSONValue(3) }, { u"total"_s, JSONValue(10) } }),
                        [](OperationProgress &p) {
                            p.phase = u"Generating evaluation answers"_s;
                            p.completed = 3;
                            p.total = 10;
                            p.unit = u"records"_s;
                        } },
        FrameCase { "PredictionProgressWithAFraction", u"prediction.progress"_s,
            object({ { u"completed"_s, JSONValue(3.5) }, { u"total"_s, JSONValue(10) } }),
            [](OperationProgress &p) {
                p.phase = u"Generating evaluation answers"_s;
                // 3.5 is not a whole number, so the count is cleared; it is neither rounded nor
                // left at the earlier 7. The valid total of 10 is still taken.
                p.completed.reset();
                p.total = 10;
                p.unit = u"records"_s;
            } },
        FrameCase { "PredictionProgressWithoutData", u"prediction.progress"_s, std::nullopt,
            [](OperationProgress &p) {
                p.phase = u"Generating evaluation answers"_s;
                // Without a payload the earlier 7 of 100 must not survive, since those counts
                // belonged to another phase.
                p.completed.reset();
                p.total.reset();
                p.unit = u"records"_s;
            } },
        FrameCase { "EvaluationStarted", u"evaluation.started"_s, std::nullopt,
            [](OperationProgress &p) {
                p.phase = u"Scoring generated answers"_s;
                p.completed.reset();
                p.total.reset();
                // Scoring reports no counts, so the unit goes along with them.
                p.unit.reset();
            } },
        FrameCase { "DownloadProgress", u"model.download.progress"_s,
            object(
                { { u"downloaded_bytes"_s, JSONValue(500) }, { u"total_bytes"_s, JSONValue(2000) },
                    { u"phase"_s, JSONValue(u"Fetching weights"_s) } }),
            [](OperationProgress &p) {
                // The phase text comes from the payload here and takes the place of the default
                // wording.
                p.phase = u"Fetching weights"_s;
                p.completed = 500;
                p.total = 2000;
                p.unit = u"bytes"_s;
            } },
        FrameCase { "DownloadProgressWithOnlyATotal", u"model.download.progress"_s,
            object({ { u"total_bytes"_s, JSONValue(2000) }, { u"phase"_s, JSONValue(4) } }),
            [](OperationProgress &p) {
                // The payload's phase is the number 4, not text, so the default wording is used.
                p.phase = u"Downloading model files"_s;
                p.completed.reset();
                p.total = 2000;
                // With no downloaded count the unit is cleared too, although the total of 2000 is
                // stored.
                p.unit.reset();
            } },
        FrameCase { "RunCreated", u"training.run-created"_s,
            object({ { u"run"_s, JSONValue(u"r"_s) } }),
            [](OperationProgress &p) { p.phase = u"Training run created"_s; } },
        FrameCase { "Metrics", u"training.metrics"_s,
            object({ { u"step"_s, JSONValue(50) }, { u"total"_s, JSONValue(200) },
                { u"values"_s,
                    object({ { u"train_loss"_s, JSONValue(0.75) },
                        { u"iterations_per_second"_s, JSONValue(2.5) },
                        { u"peak_memory_gb"_s, JSONValue(6.25) } }) } }),
            [](OperationProgress &p) {
                p.phase = u"Training adapter"_s;
                p.completed = 50;
                p.total = 200;
                p.unit = u"iterations"_s;
                // The loss, speed and memory figures sit in the nested `values` object, while step
                // and total are read from the payload itself.
                p.latestLoss = 0.75;
                p.iterationsPerSecond = 2.5;
                p.peakMemoryGB = 6.25;
            } },
        FrameCase { "MetricsWithoutTotalOrMemory", u"training.metrics"_s,
            object({ { u"step"_s, JSONValue(50) },
                { u"values"_s,
                    object({ { u"train_loss"_s, JSONValue(0.75) },
                        { u"iterations_per_second"_s, JSONValue(u"fast"_s) } }) } }),
            [](OperationProgress &p) {
                p.phase = u"Training adapter"_s;
                // The total is absent from the frame and is not touched here, so the earlier 100
                // stays.
                p.completed = 50;
                p.unit = u"iterations"_s;
                p.latestLoss = 0.75;
                // The speed arrives as the text "fast" and the memory figure not at all; both end
                // up empty instead of keeping 1.0 and 3.0.
                p.iterationsPerSecond.reset();
                p.peakMemoryGB.reset();
            } },
        FrameCase { "MetricsWithoutData", u"training.metrics"_s, std::nullopt,
            [](OperationProgress &p) {
                p.phase = u"Training adapter"_s;
                // The current step and the measurements are cleared, but the earlier total of 100
                // still stays.
                p.completed.reset();
                p.unit = u"iterations"_s;
                p.latestLoss.reset();
                p.iterationsPerSecond.reset();
                p.peakMemoryGB.reset();
            } },
        FrameCase { "TransitionToCheckpointing", u"run.transition"_s,
            object({ { u"to"_s, JSONValue(u"checkpointing"_s) } }),
            [](OperationProgress &p) { p.phase = u"Saving checkpoint"_s; } },
        FrameCase { "TransitionToUnknownState", u"run.transition"_s,
            object({ { u"to"_s, JSONValue(u"queued"_s) } }),
            [](OperationProgress &p) { p.phase = u"Updating run state"_s; } },
        FrameCase { "TransitionWithANumber", u"run.transition"_s,
            object({ { u"to"_s, JSONValue(3) } }),
            [](OperationProgress &p) { p.phase = u"Updating run state"_s; } },
        FrameCase { "TransitionWithoutData", u"run.transition"_s, std::nullopt,
            [](OperationProgress &p) { p.phase = u"Updating run state"_s; } },
        FrameCase { "OtherName", u"model.inspect.started"_s, std::nullopt,
            [](OperationProgress &p) { p.phase = u"Model Inspect Started"_s; } },
        FrameCase { "NamesAreCaseSensitive", u"Training.METRICS"_s,
            object({ { u"step"_s, JSONValue(50) } }),
            [](OperationProgress &p) { p.phase = u"Training Metrics"_s; } }),
    CaseName());

TEST(MapperFrames, AFrameWithoutEventChangesNothing)
{
    OperationProgress progress = runningRecord();
    // Built by hand with a type and a payload but no event name. The payload has a `step`, which
    // must not be taken as progress, and even the update time must stay as it was.
    ProtocolFrame result;
    result.type = u"result"_s;
    result.data = object({ { u"step"_s, JSONValue(1) } });
    OperationProgressMapper::apply(result, progress, fixtureTime());
    EXPECT_EQ(progress, runningRecord());
}

TEST(MapperFrames, MetricsWithoutTotalKeepTheEarlierTotal)
{
    // The counts go from 7 of 100 to 10 of 40 and then to 20 of 40. Since 40 differs from the
    // starting total, the kept value must come from the first frame.
    OperationProgress progress = runningRecord();
    OperationProgressMapper::apply(
        eventFrame(u"training.metrics"_s,
            object({ { u"step"_s, JSONValue(10) }, { u"total"_s, JSONValue(40) } })),
        progress, fixtureTime());
    OperationProgressMapper::apply(
        eventFrame(u"training.metrics"_s, object({ { u"step"_s, JSONValue(20) } })), progress,
        fixtureTime());
    EXPECT_EQ(progress.total, 40);
    EXPECT_EQ(progress.completed, 20);
}

TEST(RunStatePhase, NamesEveryKnownState)
{
    // Matching is case-sensitive, so "Running" gets the same fallback as an unknown state or none.
    const std::vector<std::pair<std::optional<QString>, QString>> cases {
        { std::nullopt, u"Updating run state"_s },
        { u"preparing"_s, u"Preparing training"_s },
        { u"running"_s, u"Training"_s },
        { u"checkpointing"_s, u"Saving checkpoint"_s },
        { u"completed"_s, u"Training completed"_s },
        { u"cancelled"_s, u"Training cancelled"_s },
        { u"interrupted"_s, u"Training interrupted"_s },
        { u"failed"_s, u"Training failed"_s },
        { u"Running"_s, u"Updating run state"_s },
        { u"queued"_s, u"Updating run state"_s },
    };
    for (const auto &[state, phase] : cases)
        EXPECT_EQ(OperationProgressMapper::phase(state), phase)
            << state.value_or(u"none"_s).toStdString();
}

// ---- Descriptions -----------------------------------------------------------------------------

OperationProgress counted(
    std::optional<qint64> completed, std::optional<qint64> total, std::optional<QString> unit)
{
    // Only the three count fields are replaced; the record remains an active training with its
    // start time and speed.
    OperationProgress progress = runningRecord();
    progress.completed = completed;
    progress.total = total;
    progress.unit = std::move(unit);
    return progress;
}

TEST(ProgressDescriptions, CountsInUnitsOrBytes)
{
    using OperationProgressDescriptions::countDescription;
    EXPECT_EQ(countDescription(counted(3, 10, u"records"_s)), u"3 of 10 records"_s);
    // Missing counts read as 0, and without a unit nothing follows the numbers.
    EXPECT_EQ(countDescription(counted(std::nullopt, std::nullopt, std::nullopt)), u"0 of 0"_s);
    EXPECT_EQ(countDescription(counted(std::nullopt, 10, u"records"_s)), u"0 of 10 records"_s);
    // The expected sizes are formatted with the default locale, so the test does not depend on the
    // machine's number format. In an English locale the first pair reads "1.5 MB of 4.0 GB".
    const QLocale locale;
    EXPECT_EQ(countDescription(counted(1'500'000, 4'000'000'000, u"bytes"_s)),
        locale.formattedDataSize(1'500'000, 1, QLocale::DataSizeSIFormat) % u" of "_s
            % locale.formattedDataSize(4'000'000'000, 1, QLocale::DataSizeSIFormat));
    // With neither count known, bytes give a single zero size and no "of" part.
    EXPECT_EQ(countDescription(counted(std::nullopt, std::nullopt, u"bytes"_s)),
        locale.formattedDataSize(0, 1, QLocale::DataSizeSIFormat));
}

TEST(ProgressDescriptions, SaysWhatIsGoingOnBeforeCountsArrive)
{
    using OperationProgressDescriptions::indeterminateDescription;
    // One record is changed step by step: still a training at first, then a download without
    // counts, then a download with 2000 bytes received. Each check relies on the changes before
    // it.
    OperationProgress download = counted(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(indeterminateDescription(download),
        u"Working… progress will appear when measurable work begins."_s);
    download.operation = WorkspaceOperation::modelDownload;
    EXPECT_EQ(indeterminateDescription(download), u"Connecting to the model provider…"_s);
    download.unit = u"bytes"_s;
    download.completed = 2000;
    EXPECT_EQ(indeterminateDescription(download),
        QLocale().formattedDataSize(2000, 1, QLocale::DataSizeSIFormat) % u" downloaded"_s);
}

TEST(ProgressDescriptions, EstimatesOnlyARunningTrainingWithSpeed)
{
    using OperationProgressDescriptions::estimatedRemaining;
    OperationProgress progress = counted(50, 200, u"iterations"_s);
    progress.iterationsPerSecond = 2.5;
    // 150 iterations remain, and at 2.5 per second they take 60 seconds.
    EXPECT_EQ(estimatedRemaining(progress), 60.0);

    // This copy and the three after it each break one condition: work left, a speed above zero, an
    // active status and the iterations unit.
    OperationProgress done = progress;
    done.completed = 200;
    EXPECT_FALSE(estimatedRemaining(done));
    OperationProgress stalled = progress;
    stalled.iterationsPerSecond = 0;
    EXPECT_FALSE(estimatedRemaining(stalled));
    OperationProgress finished = progress;
    finished.status = OperationProgressStatus::complete;
    EXPECT_FALSE(estimatedRemaining(finished));
    OperationProgress records = progress;
    records.unit = u"records"_s;
    EXPECT_FALSE(estimatedRemaining(records));
    // Counts at the ends of the 64-bit range still give a finite estimate.
    OperationProgress extreme = progress;
    // The difference between these limits is 2^64 - 1, which does not fit in a qint64, so the
    // subtraction cannot be done in that type.
    extreme.completed = std::numeric_limits<qint64>::min();
    extreme.total = std::numeric_limits<qint64>::max();
    const auto estimate = estimatedRemaining(extreme);
    // Stops the test when there is no estimate, because the next line reads the optional's value.
    ASSERT_TRUE(estimate);
    EXPECT_GT(*estimate, 0.0);
}

TEST(ProgressDescriptions, TheTerminalDateFallsBackToTheStart)
{
    using OperationProgressDescriptions::terminalDate;
    OperationProgress progress = runningRecord();
    // An active operation has not ended, so it has no terminal date.
    EXPECT_FALSE(terminalDate(progress));
    progress.status = OperationProgressStatus::failed;
    EXPECT_EQ(terminalDate(progress), earlier);
    // With the update time gone and no end time set, the date can only come from `startedAt`.
    progress.lastUpdatedAt.reset();
    EXPECT_EQ(terminalDate(progress), earlier);
    // A recorded end time takes precedence over the start.
    progress.endedAt = fixtureTime();
    EXPECT_EQ(terminalDate(progress), fixtureTime());
}

} // namespace
} // namespace parvel::test
