/*
 * Drives a workspace store against a scripted engine to check fetching the visual model and
 * extracting fields from an image. A test prepares a PersistedWorkspace, lets the fixture build a
 * store from it, queues the engine's replies, starts the operation and waits for idle execution
 * before it reads state, notices and recorded requests. Replies have to be queued before the call
 * that consumes them. The refusal tests queue nothing and expect the request list to stay empty.
 */
#include "JourneyTestSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::journey {
namespace {

class DocumentsTest : public ::testing::Test {
protected:
    JourneyFixture fixture;
};

struct FetchCase {
    const char *name;
    JSONValue result;
    std::optional<QString> cache; // absent: the fetch fails
};

// gtest finds this overload by argument-dependent lookup and uses it in failure output, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const FetchCase &c, std::ostream *out)
{
    *out << c.name;
}

class VisualModelFetchTest : public DocumentsTest,
                             public ::testing::WithParamInterface<FetchCase> { };

TEST_P(VisualModelFetchTest, FetchRecordsTheCacheFolderOrFails)
{
    PersistedWorkspace state = readyForBaseline();
    // An earlier folder is on record so that the failing case can tell a kept path from one that
    // was never set.
    state.documentModelCachePath = u"/old/cache"_s;
    auto store = fixture.make(state);
    fixture.engine->queueResult(u"model.fetch"_s, GetParam().result);

    store->downloadDocumentModel();
    // Idle execution marks the end of the operation. ASSERT stops the case on a timeout, before
    // the recorded request is dereferenced below.
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    const JSONValue params(fixture.engine->last(u"model.fetch"_s)->params);
    EXPECT_EQ(params.stringMember(u"source"_s), u"mlx-community/Qwen3-VL-4B-Instruct-4bit"_s);
    EXPECT_EQ(params.stringMember(u"revision"_s), u"2fd8dacbdb8f1e54b8c005f081ec5bf79c56376b"_s);
    EXPECT_EQ(params.stringMember(u"destination"_s), u"/projects/demo/.quorvane/models"_s);
    EXPECT_EQ(params.stringMember(u"modality"_s), u"image"_s);
    EXPECT_EQ(params.stringMember(u"method"_s), u"inference"_s);
    if (GetParam().cache) {
        EXPECT_EQ(store->state().documentModelCachePath, GetParam().cache);
        EXPECT_EQ(store->notice().title, u"Visual model ready"_s);
        EXPECT_EQ(store->notice().message, u"The pinned visual model passed preflight."_s);
    } else {
        // A reply without a usable folder counts as a failed download even though the engine
        // reported no error: the old path stays and the progress ends as failed.
        EXPECT_EQ(store->state().documentModelCachePath, u"/old/cache"_s);
        EXPECT_EQ(store->notice().title, u"Visual model download failed"_s);
        EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::failed);
    }
}

// The top-level cache_path is preferred, so /c/a wins over /c/b. The number 5 is not text, so the
// second case falls back to metadata.path and stores /c/b. With empty metadata neither source
// gives a path, and the absent cache selects the failure branch of the test.
INSTANTIATE_TEST_SUITE_P(Cases, VisualModelFetchTest,
    ::testing::Values(FetchCase { "CachePathWins",
                          object({ { u"cache_path"_s, JSONValue(u"/c/a"_s) },
                              { u"metadata"_s, object({ { u"path"_s, JSONValue(u"/c/b"_s) } }) } }),
                          u"/c/a"_s },
        FetchCase { "NonStringCachePathFallsBack",
            object({ { u"cache_path"_s, JSONValue(5) },
                { u"metadata"_s, object({ { u"path"_s, JSONValue(u"/c/b"_s) } }) } }),
            u"/c/b"_s },
        FetchCase { "NoPath", object({ { u"metadata"_s, object({}) } }), std::nullopt }),
    CaseName());

struct FailedFetchCase {
    const char *name;
    const char16_t *code;
    const char16_t *title;
};

void PrintTo(const FailedFetchCase &c, std::ostream *out)
{
    *out << c.name;
}

class FailedFetchTest : public DocumentsTest,
                        public ::testing::WithParamInterface<FailedFetchCase> { };

TEST_P(FailedFetchTest, FailedFetchKeepsTheEarlierCacheFolder)
{
    PersistedWorkspace state = readyForBaseline();
    state.documentModelCachePath = u"/old/cache"_s;
    auto store = fixture.make(state);
    // Here the engine answers with an error code instead of a result, and the notice title depends
    // on that code.
    fixture.engine->queueFailure(
        u"model.fetch"_s, engineFailure(QString::fromUtf16(GetParam().code)));

    store->downloadDocumentModel();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    EXPECT_EQ(store->notice().title, QString::fromUtf16(GetParam().title));
    EXPECT_EQ(store->state().documentModelCachePath, u"/old/cache"_s);
    EXPECT_EQ(
        store->state().operationProgress->operation, WorkspaceOperation::documentModelDownload);
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::failed);
}

// The first two codes have titles of their own. The code model.unavailable gets the general title,
// the same one the NoPath case above expects.
INSTANTIATE_TEST_SUITE_P(Cases, FailedFetchTest,
    ::testing::Values(FailedFetchCase { "NoDiskSpace", u"model.download.insufficient_disk",
                          u"Free space required" },
        FailedFetchCase { "Interrupted", u"model.download.failed", u"Download interrupted" },
        FailedFetchCase { "OtherCode", u"model.unavailable", u"Visual model download failed" }),
    CaseName());

TEST_F(DocumentsTest, DownloadWithoutAProjectIsRefused)
{
    PersistedWorkspace state;
    auto store = fixture.make(state);

    // The refusal is complete when the call returns, so nothing is awaited here, and the workspace
    // must not be left busy.
    store->downloadDocumentModel();

    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::warning);
    EXPECT_EQ(store->notice().title, u"Visual model download blocked"_s);
    EXPECT_EQ(store->notice().message,
        u"Create or open a project before downloading the visual model."_s);
    EXPECT_TRUE(fixture.engine->requests().empty());
    EXPECT_TRUE(store->execution().isIdle());
}

TEST_F(DocumentsTest, RefusedExtractionSendsNothing)
{
    PersistedWorkspace state = readyForBaseline();
    state.documentModelCachePath = u"/c/a"_s;
    auto store = fixture.make(state);

    store->extractDocument();
    EXPECT_EQ(store->notice().title, u"Document extraction blocked"_s);

    store->setStateField(
        &PersistedWorkspace::documentImagePath, std::optional<QString>(u"/i/r.png"_s));
    // With the image now set, the running baseline is what stands in the way, so the second
    // refusal has a different title. It must also leave the baseline's progress record alone.
    store->beginOperation(WorkspaceOperation::baseline);
    store->extractDocument();
    EXPECT_EQ(store->notice().title, u"Operation in progress"_s);
    EXPECT_TRUE(fixture.engine->requests().empty());
    EXPECT_FALSE(store->state().documentResultPath);
    EXPECT_FALSE(store->state().documentEvidence);
    EXPECT_EQ(store->state().operationProgress->operation, WorkspaceOperation::baseline);
}

TEST_F(DocumentsTest, EveryExtractionWritesANewResultFile)
{
    PersistedWorkspace state = readyForBaseline();
    state.documentModelCachePath = u"/c/a"_s;
    state.documentImagePath = u"/i/r.png"_s;
    auto store = fixture.make(state);
    fixture.engine->queueResult(u"document.extract"_s,
        object({ { u"path"_s, JSONValue(u"/projects/demo/.quorvane/documents/r.json"_s) },
            { u"fields"_s, object({ { u"total"_s, JSONValue(u"9.50"_s) } }) } }));

    store->extractDocument();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));
    store->extractDocument();
    ASSERT_TRUE(waitFor([&] { return store->execution().isIdle(); }));

    ASSERT_EQ(fixture.engine->requests().size(), 2u);
    // The file name must be lower-case hex in groups of 8-4-4-4-12, the form of a UUID without
    // braces. The anchors also pin the folder, so a file placed anywhere else fails the match.
    const QRegularExpression name(
        u"^/projects/demo/\\.quorvane/documents/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.json$"_s);
    const QString first
        = *JSONValue(fixture.engine->requests()[0].params).stringMember(u"output"_s);
    const QString second
        = *JSONValue(fixture.engine->requests()[1].params).stringMember(u"output"_s);
    EXPECT_TRUE(name.match(first).hasMatch()) << first.toStdString();
    const JSONValue params(fixture.engine->requests()[0].params);
    EXPECT_EQ(params.stringMember(u"image"_s), u"/i/r.png"_s);
    EXPECT_EQ(params.stringMember(u"model_cache"_s), u"/c/a"_s);
    EXPECT_NE(first, second);
    // The second result named no file: a failure that keeps the first result.
    EXPECT_EQ(store->state().documentResultPath, u"/projects/demo/.quorvane/documents/r.json"_s);
    ASSERT_TRUE(store->state().documentEvidence);
    EXPECT_EQ(store->notice().title, u"Document extraction failed"_s);
    EXPECT_EQ(store->state().selectedSection, WorkspaceSection::baseline);
}

} // namespace
} // namespace parvel::journey
