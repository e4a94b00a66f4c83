/*
 * Drives retryLastOperation and canRetryLastOperation on a workspace store whose last operation
 * record is planted by the test. The parameterised cases build that record with a helper, get a
 * store from the fixture, call it, and then read the first request that reached the fixture's
 * engine, the notice, or the yes/no answer. Performing a retry and offering one are tested apart
 * because the answers can differ: a completed comparison is rerun when asked, yet a retry of it is
 * not offered.
 */
#include "JourneyTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::journey {
namespace {

// The end is set whatever the status, at 11:01 for a start at 11:00, so a record passed as active
// carries an endedAt too. Such a record is still refused, which shows that the status decides and
// not the end time.
OperationProgress finished(WorkspaceOperation operation, OperationProgressStatus status)
{
    OperationProgress progress;
    progress.operation = operation;
    progress.phase = u"Ended"_s;
    progress.closeSafety = u"Safe."_s;
    progress.status = status;
    progress.startedAt = QDateTime(QDate(2026, 3, 1), QTime(11, 0), Qt::UTC);
    progress.endedAt = progress.startedAt.addSecs(60);
    return progress;
}

// The texts are tested by their first character, so an absent one must be "" and never a null
// pointer.
struct RetryCase {
    const char *name;
    WorkspaceOperation operation;
    OperationProgressStatus status;
    // The engine operation the retry sends first; empty when it only answers with a notice.
    const char *sent;
    const char *notice;
    // Left empty, neither the kind nor the message of the notice is checked. The recovery and
    // resume cases do this and compare the title alone.
    const char *message = "";
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of RetryCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const RetryCase &c, std::ostream *out)
{
    *out << c.name;
}

class RetryTest : public ::testing::TestWithParam<RetryCase> {
protected:
    JourneyFixture fixture;
};

TEST_P(RetryTest, RetryRunsTheRecordedOperationThroughItsOwnMethod)
{
    const RetryCase &c = GetParam();
    PersistedWorkspace state = compared();
    state.activeRunState = u"failed"_s;
    state.documentImagePath = u"/i/r.png"_s;
    state.documentModelCachePath = u"/c/v"_s;
    auto store = fixture.make(state);
    // Set after loading: the load repair drops document records and ends active ones.
    store->setStateField(
        &PersistedWorkspace::operationProgress, std::optional(finished(c.operation, c.status)));

    store->retryLastOperation();

    if (*c.sent) {
        // The assertion ends the test when no request arrives, so the index into requests() below
        // is never out of range.
        ASSERT_TRUE(waitFor([&] { return !fixture.engine->requests().empty(); }));
        EXPECT_EQ(fixture.engine->requests()[0].operation, QString::fromUtf8(c.sent));
        // Lets the retried operation run to its end before the fixture is destroyed.
        ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    } else {
        EXPECT_TRUE(fixture.engine->requests().empty());
    }
    // Nothing is waited for in the cases without a request, so their notice has to be posted
    // before retryLastOperation returns.
    if (*c.notice) {
        EXPECT_EQ(store->notice().title, QString::fromUtf8(c.notice));
    }
    if (*c.message) {
        EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::warning);
        EXPECT_EQ(store->notice().message, QString::fromUtf8(c.message));
    }
}

// Only the first request is compared, which is why Baseline and Training can both expect
// "project.configure". CompletedComparison and StillActive differ only in status: complete sends
// "compare", while active sends nothing and gets the warning.
INSTANTIATE_TEST_SUITE_P(Cases, RetryTest,
    ::testing::Values(RetryCase { "Inspection", WorkspaceOperation::dataInspection,
                          OperationProgressStatus::failed, "data.inspect", "" },
        RetryCase { "Baseline", WorkspaceOperation::baseline, OperationProgressStatus::interrupted,
            "project.configure", "" },
        RetryCase { "Training", WorkspaceOperation::training, OperationProgressStatus::failed,
            "project.configure", "" },
        RetryCase { "CompletedComparison", WorkspaceOperation::comparison,
            OperationProgressStatus::complete, "compare", "" },
        RetryCase {
            "Export", WorkspaceOperation::export_, OperationProgressStatus::failed, "package", "" },
        RetryCase { "VisualModel", WorkspaceOperation::documentModelDownload,
            OperationProgressStatus::failed, "model.fetch", "" },
        RetryCase { "Extraction", WorkspaceOperation::documentExtraction,
            OperationProgressStatus::failed, "document.extract", "" },
        RetryCase { "Recovery", WorkspaceOperation::recovery, OperationProgressStatus::failed, "",
            "Recovery unavailable" },
        RetryCase { "Resume", WorkspaceOperation::resume, OperationProgressStatus::failed, "",
            "Resume unavailable" },
        RetryCase { "ModelDownload", WorkspaceOperation::modelDownload,
            OperationProgressStatus::failed, "", "Review model",
            "Open the model chooser and retry the check." },
        RetryCase { "ModelSelection", WorkspaceOperation::modelSelection,
            OperationProgressStatus::cancelled, "", "Review model",
            "Open the model chooser and retry the check." },
        RetryCase { "ModelProbe", WorkspaceOperation::modelProbe,
            OperationProgressStatus::interrupted, "", "Review model",
            "Open the model chooser and retry the check." },
        RetryCase { "ProjectCreation", WorkspaceOperation::projectCreation,
            OperationProgressStatus::failed, "", "Retry unavailable",
            "Create the project again and choose its destination." },
        RetryCase { "StillActive", WorkspaceOperation::comparison, OperationProgressStatus::active,
            "", "Retry unavailable", "There is no completed or failed operation to retry." }),
    CaseName());

// An absent record gets the same title and message as one that is still active.
TEST(RetryWithoutRecord, NothingRecordedIsNothingToRetry)
{
    JourneyFixture fixture;
    auto store = fixture.make(compared());
    ASSERT_FALSE(store->state().operationProgress);
    EXPECT_FALSE(store->canRetryLastOperation());

    store->retryLastOperation();

    EXPECT_EQ(store->notice().title, u"Retry unavailable"_s);
    EXPECT_EQ(store->notice().message, u"There is no completed or failed operation to retry."_s);
    EXPECT_TRUE(fixture.engine->requests().empty());
}

struct CanRetryCase {
    const char *name;
    WorkspaceOperation operation;
    OperationProgressStatus status;
    std::optional<QString> runState;
    bool expected;
};

void PrintTo(const CanRetryCase &c, std::ostream *out)
{
    *out << c.name;
}

class CanRetryTest : public ::testing::TestWithParam<CanRetryCase> {
protected:
    JourneyFixture fixture;
};

// The record goes in before loading here, unlike in RetryTest. That works because no case uses a
// document operation or an active status, the two kinds the load repair would alter.
TEST_P(CanRetryTest, RetryIsOfferedOnlyWhereNothingBetterIs)
{
    const CanRetryCase &c = GetParam();
    PersistedWorkspace state = compared();
    state.activeRunState = c.runState;
    state.operationProgress = finished(c.operation, c.status);
    auto store = fixture.make(state);
    EXPECT_EQ(store->canRetryLastOperation(), c.expected);
}

// For training the run state matters besides the status: a failed run allows a retry, but
// "interrupted" after a cancel or "running" after an interruption does not. A failed project
// creation is not offered either, as its retry could only answer with a notice.
INSTANTIATE_TEST_SUITE_P(Cases, CanRetryTest,
    ::testing::Values(CanRetryCase { "FailedTraining", WorkspaceOperation::training,
                          OperationProgressStatus::failed, u"failed"_s, true },
        CanRetryCase { "CancelledTrainingResumable", WorkspaceOperation::training,
            OperationProgressStatus::cancelled, u"interrupted"_s, false },
        CanRetryCase { "InterruptedTrainingRecoverable", WorkspaceOperation::training,
            OperationProgressStatus::interrupted, u"running"_s, false },
        CanRetryCase { "CompletedComparison", WorkspaceOperation::comparison,
            OperationProgressStatus::complete, u"completed"_s, false },
        CanRetryCase { "CancelledBaseline", WorkspaceOperation::baseline,
            OperationProgressStatus::cancelled, u"completed"_s, true },
        CanRetryCase { "FailedProjectCreation", WorkspaceOperation::projectCreation,
            OperationProgressStatus::failed, std::nullopt, false }),
    CaseName());

} // namespace
} // namespace parvel::journey
