/*
 * Checks the values that pages draw from, without building a widget. A store is staged at some
 * point of the journey, a presentation is taken from it with of(), and its fields are compared.
 * Each presentation is a snapshot, so a test that changes the store takes a new one before it
 * looks again. Smaller rules, such as paging, answer texts, preview groups and project names, are
 * called directly with plain values.
 */
#include "support/PageStoreFixtures.h"

#include "views/workspace/pages/ComparisonExamplesPresentation.h"
#include "views/workspace/pages/DatasetOnboardingPresentation.h"
#include "views/workspace/pages/NewProjectPresentation.h"

using namespace Qt::StringLiterals;

namespace parvel::pagetest {
namespace {

// ---- Example review paging ---------------------------------------------------------------

struct PagingCase {
    // Passed on to the name generator of the suite; GoogleTest accepts only letters, digits and
    // underscores there, hence "middleWhileBusy" in one word.
    const char *name;
    // Counted from zero, so the last of five examples has offset 4.
    qint64 offset;
    qint64 total;
    bool idle;
    // Previous first, then next: the first of five expects { false, true }.
    ExamplePaging expected;
};

class ExampleReviewPaging : public ::testing::TestWithParam<PagingCase> { };

TEST_P(ExampleReviewPaging, EnablesOnlyTheReachableNeighbours)
{
    const PagingCase &c = GetParam();
    EXPECT_EQ(examplePaging(c.offset, c.total, c.idle), c.expected);
}

// Offset 2 of 5 has a neighbour on both sides. At offset 4 the next would be 5, which equals the
// total, so only the way back is open. A single example has neither, and a busy store shuts both
// directions even in the middle.
INSTANTIATE_TEST_SUITE_P(Paging, ExampleReviewPaging,
    ::testing::Values(PagingCase { "first", 0, 5, true, { false, true } },
        PagingCase { "middle", 2, 5, true, { true, true } },
        PagingCase { "last", 4, 5, true, { true, false } },
        PagingCase { "only", 0, 1, true, { false, false } },
        PagingCase { "middleWhileBusy", 2, 5, false, { false, false } }),
    CaseName());

// Only the offset and the total matter to the caller below; the texts just fill the record.
ComparisonExample examplePage(qint64 offset, qint64 total)
{
    ComparisonExample page;
    page.reference = { u"ticket 7"_s, false };
    page.expected = { u"account_access"_s, false };
    page.baseline = { u""_s, false };
    page.candidate = { u"   "_s, true };
    page.offset = offset;
    page.total = total;
    return page;
}

TEST(ExampleReview, HeaderCountsFromOneWithoutGrouping)
{
    PageStoreFixture fixture;
    const auto store = fixture.make(journeyState(Stage::compared));
    // A zero-based offset of 1233 is the 1234th example. Four digits are needed to show that no
    // thousands separator gets in.
    store->setComparisonExample(examplePage(1233, 1500));

    const ComparisonExamplesPresentation review = ComparisonExamplesPresentation::of(*store);

    EXPECT_EQ(review.header, u"Example 1234 of 1500"_s);
    // The extra parentheses keep the macro from splitting the braced value at its comma.
    EXPECT_EQ(review.paging, (ExamplePaging { true, true }));
}

TEST(ExampleReview, ReviewButtonNeedsReviewableIdleAndNotLoading)
{
    PageStoreFixture fixture;
    // Not const, because a store at an earlier stage replaces it further down.
    auto store = fixture.make(journeyState(Stage::compared));
    ComparisonExamplesPresentation review = ComparisonExamplesPresentation::of(*store);
    EXPECT_TRUE(review.reviewEnabled);
    EXPECT_TRUE(review.explanation.startsWith(u"Read existing results locally."_s));

    store->setLoadingComparisonExample(true);
    review = ComparisonExamplesPresentation::of(*store);
    EXPECT_FALSE(review.reviewEnabled);
    EXPECT_TRUE(review.showsLoading);

    // Loading is switched off before a training is set running, so that only the running operation
    // can disable the button.
    store->setLoadingComparisonExample(false);
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::training, u"r"_s));
    EXPECT_FALSE(ComparisonExamplesPresentation::of(*store).reviewEnabled);

    // Without a comparison the button is off for another reason than being busy, and the
    // explanation has to change to say what is still to be done.
    store = fixture.make(journeyState(Stage::trained));
    review = ComparisonExamplesPresentation::of(*store);
    EXPECT_FALSE(review.reviewEnabled);
    EXPECT_TRUE(review.explanation.startsWith(u"Complete comparison using"_s));
}

TEST(ExampleReview, AnswersAndMarksAreShownAsRecorded)
{
    // Only a truly empty answer gets the placeholder. Three spaces are an answer the model gave,
    // so they are shown as they are.
    EXPECT_EQ(answerText({ u""_s, false }), u"(Empty response)"_s);
    EXPECT_EQ(answerText({ u"   "_s, false }), u"   "_s);
    // No verdict gives no mark at all, which differs from a false verdict: that one has its own
    // text and a muted tone.
    EXPECT_FALSE(answerMark(std::nullopt));
    EXPECT_EQ(answerMark(true)->text, u"Matches expected"_s);
    EXPECT_EQ(answerMark(true)->tone, PageTone::success);
    EXPECT_EQ(answerMark(false)->text, u"Differs from expected"_s);
    EXPECT_EQ(answerMark(false)->tone, PageTone::muted);
}

// ---- Dataset onboarding ------------------------------------------------------------------

DatasetPreviewRecord record(const char16_t *split, qint64 line)
{
    // fromUtf16() without a length reads up to the terminating zero, so a plain u"" literal is
    // enough.
    return DatasetPreviewRecord { QString::fromUtf16(split), line, u"{}"_s, false };
}

TEST(DatasetOnboarding, GroupsAlwaysListTheThreeSplitsInOrder)
{
    // The splits come out of order, with "valid" absent and an unknown "extra" among them. Three
    // groups must still result: "train" with its two records in the order given, "valid" with
    // none, and "test" with one. The "extra" record appears in none of them.
    const DatasetPreview preview { { record(u"test", 4), record(u"train", 1), record(u"extra", 1),
                                       record(u"train", 2) },
        {} };

    const std::vector<DatasetPreviewGroup> groups = datasetPreviewGroups(preview);

    ASSERT_EQ(groups.size(), 3U);
    EXPECT_EQ(groups[0].title, u"train.jsonl · 2 previewed"_s);
    EXPECT_EQ(groups[0].records, (std::vector { record(u"train", 1), record(u"train", 2) }));
    EXPECT_EQ(groups[1].title, u"valid.jsonl · 0 previewed"_s);
    EXPECT_TRUE(groups[1].records.empty());
    EXPECT_EQ(groups[2].title, u"test.jsonl · 1 previewed"_s);
}

TEST(DatasetOnboarding, FolderSwitchesGuidanceForThePreviewArea)
{
    PageStoreFixture fixture;
    // With no folder chosen there is nothing to preview, so the guidance stands in for the preview
    // area; the two are never on show together in this test.
    auto store = fixture.make(journeyState(Stage::opened));
    DatasetOnboardingPresentation view = DatasetOnboardingPresentation::of(*store);
    EXPECT_TRUE(view.showsGuidance);
    EXPECT_FALSE(view.showsPreviewArea);

    store = fixture.make(journeyState(Stage::folderChosen));
    view = DatasetOnboardingPresentation::of(*store);
    EXPECT_FALSE(view.showsGuidance);
    EXPECT_TRUE(view.showsPreviewArea);
    EXPECT_EQ(view.previewButtonTitle, u"Preview Records"_s);
    EXPECT_TRUE(view.previewEnabled);
    // Nothing has been previewed yet, so there is nothing to hide.
    EXPECT_FALSE(view.showsHide);
}

TEST(DatasetOnboarding, PreviewStatesDriveButtonTitleSpinnerAndHide)
{
    PageStoreFixture fixture;
    const auto store = fixture.make(journeyState(Stage::folderChosen));

    store->setPreviewingDataset(true);
    DatasetOnboardingPresentation view = DatasetOnboardingPresentation::of(*store);
    EXPECT_FALSE(view.previewEnabled);
    EXPECT_TRUE(view.showsSpinner);
    // Hide is offered while the preview is still loading, before there are any records.
    EXPECT_TRUE(view.showsHide);
    // An empty optional means that no preview has arrived, which is not the same as groups without
    // records.
    EXPECT_FALSE(view.groups);

    store->setPreviewingDataset(false);
    // Once a preview is there, the button offers to refresh it, and the warnings are passed on
    // beside the records.
    store->setDatasetPreview(DatasetPreview { { record(u"train", 1) }, { u"Line 3 is long"_s } });
    view = DatasetOnboardingPresentation::of(*store);
    EXPECT_EQ(view.previewButtonTitle, u"Refresh Preview"_s);
    EXPECT_TRUE(view.showsHide);
    ASSERT_TRUE(view.groups);
    EXPECT_EQ(view.warnings, (std::vector { u"Line 3 is long"_s }));

    // The preview itself is still in the store; only the running training takes the button away.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::training, u"r"_s));
    EXPECT_FALSE(DatasetOnboardingPresentation::of(*store).previewEnabled);
}

// ---- New project -------------------------------------------------------------------------

struct NameCase {
    const char *name;
    // Kept as UTF-16 so that accents, other scripts and emoji reach the check unchanged.
    const char16_t *typed;
    bool enabled;
};

class NewProjectName : public ::testing::TestWithParam<NameCase> { };

TEST_P(NewProjectName, ChooseLocationNeedsALetterOrNumber)
{
    EXPECT_EQ(NewProjectPresentation::canChooseLocation(QString::fromUtf16(GetParam().typed)),
        GetParam().enabled);
}

// Letters of any script count, as "模型" shows. A combining mark is not a letter on its own, but "e"
// followed by one is accepted because of the "e". Emoji are symbols, so a name made only of them
// is refused, just like bare punctuation.
INSTANTIATE_TEST_SUITE_P(Names, NewProjectName,
    ::testing::Values(NameCase { "initial", u"My Model", true }, NameCase { "empty", u"", false },
        NameCase { "spaces", u"   ", false }, NameCase { "punctuation", u"!?-_.", false },
        NameCase { "paddedPunctuated", u" My  Model! ", true },
        NameCase { "accented", u"Über Modell 2", true },
        NameCase { "nonLatin", u"模型", true },
        NameCase { "combiningMarksOnly", u"\u0301\u0308", false },
        NameCase { "emojiOnly", u"\U0001F600\U0001F680", false },
        NameCase { "letterWithMark", u"e\u0301", true }),
    CaseName());

} // namespace
} // namespace parvel::pagetest
