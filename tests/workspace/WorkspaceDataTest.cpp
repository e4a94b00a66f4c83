/*
 * Checks how the store handles a data folder: choosing it, inspecting it into a revision, and
 * previewing its records. Inspection is a tracked operation with progress and a notice; success
 * replaces the revision and drops the old baseline, while failure keeps both. Preview is a
 * separate task that leaves progress and notice alone, and its reply is ignored if the folder or
 * project has changed or the preview was cleared in the meantime. Tests wait for idle execution
 * after an inspection, but run a preview's own task to its end with finish().
 */
#include "JourneyTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::journey {
namespace {

// The store shows this fixed text for a failed preview in place of the engine's own error, so a
// change of wording there must be repeated here.
const QString previewFailure = u"Could not preview this folder. Check the three JSONL files and "
                               u"try again. Inspect Data remains available for full validation."_s;

// Builds a reply with two splits, train with 8 records and test with 2, which is why a later check
// expects two splits. The path follows from the revision: rev-2 gives
// /projects/demo/.quorvane/datasets/rev-2.
JSONValue inspectionResult(const QString &revision)
{
    return object({
        { u"revision_id"_s, JSONValue(revision) },
        { u"path"_s, JSONValue(u"/projects/demo/.quorvane/datasets/"_s % revision) },
        { u"manifest"_s,
            object({ { u"files"_s,
                object({ { u"train"_s, object({ { u"records"_s, JSONValue(8) } }) },
                    { u"test"_s, object({ { u"records"_s, JSONValue(2) } }) } }) } }) },
    });
}

// Wraps the text as a JSON string in a single train record. It is not parsed here, so callers can
// pass plain words as well as JSON.
JSONValue previewResult(const QString &text)
{
    return object({ { u"records"_s,
        JSONValue(JSONValue::Array { object({ { u"split"_s, JSONValue(u"train"_s) },
            { u"line"_s, JSONValue(1) }, { u"text"_s, JSONValue(text) } }) }) } });
}

class DataTest : public ::testing::Test {
protected:
    JourneyFixture fixture;
};

TEST_F(DataTest, ChoosingAFolderWhileBusyDoesNothing)
{
    auto store = fixture.make(readyForTraining());
    store->beginOperation(WorkspaceOperation::baseline);
    const WorkspaceNotice before = store->notice();

    store->chooseDatasetFolder();

    EXPECT_TRUE(fixture.picker->requests().empty());
    EXPECT_EQ(store->notice(), before);
    EXPECT_EQ(store->state().datasetRevision, u"rev-1"_s);
}

TEST_F(DataTest, ChoosingTheSameFolderAgainResetsTheRevisionButKeepsThePreview)
{
    auto store = fixture.make(readyForTraining());
    fixture.engine->queueResult(u"data.preview"_s, previewResult(u"{}"_s));
    // Loads a preview first, so that there is something the next choice could wrongly discard.
    ASSERT_TRUE(finish(store->previewDataset()));
    ASSERT_TRUE(store->datasetPreview());

    // The trailing slash is dropped: /data/support/ is stored as /data/support. That equals the
    // folder already set, so the preview is kept.
    fixture.picker->queueAnswer(QUrl::fromLocalFile(u"/data/support/"_s));
    store->chooseDatasetFolder();

    ASSERT_EQ(fixture.picker->requests().size(), 1u);
    EXPECT_EQ(fixture.picker->requests()[0].prompt, u"Choose Data Folder"_s);
    const PersistedWorkspace &state = store->state();
    EXPECT_EQ(state.datasetFolderPath, u"/data/support"_s);
    // The same path does not prove the same content, so the revision goes, and with it the
    // evidence, baseline and predictions that were built on it.
    EXPECT_FALSE(state.datasetRevision);
    EXPECT_FALSE(state.datasetEvidence);
    EXPECT_FALSE(state.baselineEvaluationPath);
    EXPECT_FALSE(state.predictionsPath);
    EXPECT_TRUE(store->datasetPreview());
    EXPECT_EQ(store->notice().title, u"Data folder selected"_s);
    // The message names just the last part of the path, here support.
    EXPECT_EQ(store->notice().message,
        u"Selected support. Inspect the dataset to create an immutable revision."_s);
}

TEST_F(DataTest, DismissedPickerChangesNothing)
{
    auto store = fixture.make(readyForTraining());
    fixture.picker->queueAnswer(std::nullopt);
    // Counted after make(), so saves made while the store was being set up do not matter.
    const std::size_t saves = fixture.repository->saveCount();

    store->chooseDatasetFolder();

    EXPECT_EQ(store->state().datasetRevision, u"rev-1"_s);
    EXPECT_EQ(fixture.repository->saveCount(), saves);
}

TEST_F(DataTest, InspectionWithoutAFolderIsRefused)
{
    PersistedWorkspace state = readyForBaseline();
    state.datasetFolderPath.reset();
    auto store = fixture.make(state);

    store->inspectData();

    EXPECT_EQ(store->notice().title, u"Dataset not ready"_s);
    EXPECT_TRUE(fixture.engine->requests().empty());
}

TEST_F(DataTest, InspectionRecordsTheRevisionAndClearsOldEvidence)
{
    auto store = fixture.make(readyForTraining());
    fixture.engine->queueResult(u"data.inspect"_s, inspectionResult(u"rev-2"_s));

    store->inspectData();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    const JourneyEngine::Request *request = fixture.engine->last(u"data.inspect"_s);
    // last() returns a pointer, so it has to be checked before the parameters are read through it.
    ASSERT_TRUE(request);
    const JSONValue params(request->params);
    // The split's file path is formed from the chosen folder and the split name: /data/support and
    // valid give /data/support/valid.jsonl.
    EXPECT_EQ(params.member(u"splits"_s)->stringMember(u"valid"_s), u"/data/support/valid.jsonl"_s);
    EXPECT_EQ(params.stringMember(u"destination"_s), u"/projects/demo/.quorvane/datasets"_s);
    EXPECT_EQ(params.stringMember(u"source"_s), u"macos-import"_s);
    EXPECT_EQ(params.stringMember(u"manifest"_s), u"/projects/demo/quorvane.yaml"_s);

    const PersistedWorkspace &state = store->state();
    EXPECT_EQ(state.datasetRevision, u"rev-2"_s);
    ASSERT_TRUE(state.datasetEvidence);
    EXPECT_EQ(state.datasetEvidence->splits.size(), 2u);
    // The old baseline was measured on rev-1 and says nothing about rev-2, so it is dropped and
    // the user is taken back to the baseline section.
    EXPECT_FALSE(state.baselineEvaluationPath);
    EXPECT_EQ(state.selectedSection, WorkspaceSection::baseline);
    EXPECT_EQ(state.operationProgress->phase, u"Data inspection completed"_s);
    EXPECT_EQ(store->notice().title, u"Data Health complete"_s);
}

struct FailedInspectionCase {
    const char *name;
    // Holds either an engine error or a reply that arrives but cannot be used. Both are queued the
    // same way, and both must end as a failed inspection.
    EngineResult<JSONValue> outcome;
    const char *message;
};

void PrintTo(const FailedInspectionCase &c, std::ostream *out)
{
    *out << c.name;
}

class FailedInspectionTest : public DataTest,
                             public ::testing::WithParamInterface<FailedInspectionCase> { };

TEST_P(FailedInspectionTest, FailedInspectionKeepsTheEarlierRevisionAndBaseline)
{
    auto store = fixture.make(readyForTraining());
    fixture.engine->queue(
        u"data.inspect"_s, JourneyEngine::Reply { {}, GetParam().outcome, false });

    store->inspectData();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    const PersistedWorkspace &state = store->state();
    // The starting state holds rev-1 and a baseline. Neither may be cleared until a usable new
    // revision has arrived, so the selected section stays on train too.
    EXPECT_EQ(state.datasetRevision, u"rev-1"_s);
    EXPECT_TRUE(state.datasetEvidence);
    EXPECT_TRUE(state.baselineEvaluationPath);
    EXPECT_EQ(state.selectedSection, WorkspaceSection::train);
    EXPECT_EQ(state.operationProgress->status, OperationProgressStatus::failed);
    EXPECT_EQ(store->notice().title, u"Data inspection failed"_s);
    EXPECT_EQ(store->notice().message, QString::fromUtf8(GetParam().message));
}

// The first row shows how a message is put together: the engine's text, its code in brackets, then
// the advice. The other two rows share one message because revision_id has to be a string, so the
// number 7 counts as missing.
INSTANTIATE_TEST_SUITE_P(Cases, FailedInspectionTest,
    ::testing::Values(
        FailedInspectionCase { "EngineError",
            std::unexpected(engineFailure(u"dataset.split_empty"_s, u"The test split is empty."_s)),
            "The test split is empty. [dataset.split_empty] Review the inputs and try again." },
        FailedInspectionCase { "NoRevision", object({ { u"path"_s, JSONValue(u"/x"_s) } }),
            "The engine returned an invalid protocol frame: dataset inspection result "
            "omitted the revision id Review the inputs and try again." },
        FailedInspectionCase { "NumericRevision", object({ { u"revision_id"_s, JSONValue(7) } }),
            "The engine returned an invalid protocol frame: dataset inspection result "
            "omitted the revision id Review the inputs and try again." }),
    CaseName());

// ---- Preview --------------------------------------------------------------------------------

TEST_F(DataTest, PreviewShowsTheRecordsWithoutStartingAnOperation)
{
    auto store = fixture.make(readyForBaseline());
    fixture.engine->queueResult(u"data.preview"_s, previewResult(u"{\"prompt\":\"a\"}"_s));
    // Copied before the preview so that the check below can show the notice was left alone.
    const WorkspaceNotice before = store->notice();

    ASSERT_TRUE(finish(store->previewDataset()));

    ASSERT_TRUE(store->datasetPreview());
    EXPECT_EQ(store->datasetPreview()->records.size(), 1u);
    EXPECT_FALSE(store->isPreviewingDataset());
    EXPECT_FALSE(store->state().operationProgress);
    EXPECT_EQ(store->notice(), before);
    EXPECT_EQ(JSONValue(fixture.engine->last(u"data.preview"_s)->params).stringMember(u"folder"_s),
        u"/data/support"_s);
}

TEST_F(DataTest, StartingAPreviewClearsTheEarlierOneAtOnce)
{
    auto store = fixture.make(readyForBaseline());
    fixture.engine->queueFailure(u"data.preview"_s, engineFailure(u"dataset.unreadable"_s));
    ASSERT_TRUE(finish(store->previewDataset()));
    EXPECT_EQ(store->datasetPreviewError(), previewFailure);

    fixture.engine->queue(
        u"data.preview"_s, JourneyEngine::Reply { {}, previewResult(u"x"_s), true });
    // The task is kept and not yet finished. The call has already run up to its first suspension,
    // so the flag is set and the earlier error is gone by the next line.
    QCoro::Task<> preview = store->previewDataset();
    EXPECT_TRUE(store->isPreviewingDataset());
    EXPECT_FALSE(store->datasetPreviewError());
    EXPECT_FALSE(store->datasetPreview());
    // A second preview while one runs is not started.
    ASSERT_TRUE(finish(store->previewDataset()));
    // The failed preview and the held one account for the two requests; the call made in between
    // returned without adding a third.
    EXPECT_EQ(fixture.engine->requests().size(), 2u);

    fixture.engine->release(u"data.preview"_s);
    ASSERT_TRUE(finish(std::move(preview)));
    EXPECT_TRUE(store->datasetPreview());
}

enum class PreviewChange { otherFolder, otherProject, cleared };

struct StalePreviewCase {
    const char *name;
    PreviewChange change;
    // Turns the late reply into an error, to show that a stale failure must not leave its error
    // text behind either.
    bool failing;
};

void PrintTo(const StalePreviewCase &c, std::ostream *out)
{
    *out << c.name;
}

class StalePreviewTest : public DataTest,
                         public ::testing::WithParamInterface<StalePreviewCase> { };

TEST_P(StalePreviewTest, LateReplyChangesNothing)
{
    auto store = fixture.make(readyForBaseline());
    EngineResult<JSONValue> outcome = previewResult(u"late"_s);
    if (GetParam().failing)
        outcome = std::unexpected(engineFailure(u"dataset.unreadable"_s));
    fixture.engine->queue(u"data.preview"_s, JourneyEngine::Reply { {}, outcome, true });
    QCoro::Task<> preview = store->previewDataset();
    // The change below has to come after the request has reached the engine; otherwise the reply
    // would not be a late one.
    ASSERT_TRUE(waitFor([&] { return fixture.engine->isHeld(u"data.preview"_s); }));

    switch (GetParam().change) {
    case PreviewChange::otherFolder:
        fixture.picker->queueAnswer(QUrl::fromLocalFile(u"/data/other"_s));
        store->chooseDatasetFolder();
        break;
    case PreviewChange::otherProject:
        store->setStateField(
            &PersistedWorkspace::projectPath, std::optional<QString>(u"/projects/next"_s));
        break;
    case PreviewChange::cleared:
        store->clearDatasetPreview();
        break;
    }
    // The flag drops with the change itself and does not wait for the old reply, which is still
    // held at this point.
    EXPECT_FALSE(store->isPreviewingDataset());

    // Lets the outdated task resume and finish. It has to notice that its preview was given up and
    // write neither records, error nor flag.
    fixture.engine->release(u"data.preview"_s);
    ASSERT_TRUE(finish(std::move(preview)));
    EXPECT_FALSE(store->datasetPreview());
    EXPECT_FALSE(store->datasetPreviewError());
    EXPECT_FALSE(store->isPreviewingDataset());
}

// The two failing rows repeat the cleared and other-folder changes with an error, so both kinds of
// late reply are covered for them.
INSTANTIATE_TEST_SUITE_P(Cases, StalePreviewTest,
    ::testing::Values(StalePreviewCase { "OtherFolder", PreviewChange::otherFolder, false },
        StalePreviewCase { "OtherProject", PreviewChange::otherProject, false },
        StalePreviewCase { "Cleared", PreviewChange::cleared, false },
        StalePreviewCase { "ClearedFailing", PreviewChange::cleared, true },
        StalePreviewCase { "OtherFolderFailing", PreviewChange::otherFolder, true }),
    CaseName());

TEST_F(DataTest, PreviewIsNotStartedWhileBusyOrWithoutAFolder)
{
    PersistedWorkspace state = readyForBaseline();
    // Tests the missing folder first, while the store is idle. The folder is then set and the
    // store made busy, so each call is stopped by one condition alone.
    state.datasetFolderPath.reset();
    auto store = fixture.make(state);
    ASSERT_TRUE(finish(store->previewDataset()));

    store->setStateField(
        &PersistedWorkspace::datasetFolderPath, std::optional<QString>(u"/data/support"_s));
    store->beginOperation(WorkspaceOperation::dataInspection);
    ASSERT_TRUE(finish(store->previewDataset()));

    // Covers both calls at once: neither reached the engine, and beginOperation() sent nothing
    // either.
    EXPECT_TRUE(fixture.engine->requests().empty());
    EXPECT_FALSE(store->isPreviewingDataset());
}

} // namespace
} // namespace parvel::journey
