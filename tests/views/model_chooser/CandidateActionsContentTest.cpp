/*
 * Checks how a candidate's stage and a blocked flag become the sheet's row of up to two actions,
 * what the download and test confirmations say, and when a finished apply closes the sheet. The
 * functions take plain values and return plain content, so no widget, store or engine takes part.
 * The row cases come from a table, while the confirmation texts depend on the default locale,
 * which their tests set first.
 */
#include "views/model_chooser/CandidateActionsContent.h"

#include "ChooserTestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

using namespace chooser_test;
using Stage = ModelSelectionStage;

// An empty left or right title means the row has no such action. The matching enabled flag is then
// not looked at, so its false in the table carries no meaning.
struct RowCase {
    const char *name;
    Stage stage;
    bool blocked;
    std::optional<QString> left;
    bool leftEnabled;
    std::optional<QString> right;
    bool rightEnabled;
};

class ActionRow : public ::testing::TestWithParam<RowCase> { };

TEST_P(ActionRow, OffersTheStagesNextStep)
{
    const RowCase &c = GetParam();
    const CandidateActionRow row = candidateActionRow(c.stage, c.blocked);
    // Mapping to the title first lets a missing action compare equal to an empty optional instead
    // of being dereferenced.
    EXPECT_EQ(row.left ? std::optional(row.left->title) : std::nullopt, c.left);
    EXPECT_EQ(row.right ? std::optional(row.right->title) : std::nullopt, c.right);
    if (row.left) {
        EXPECT_EQ(row.left->enabled, c.leftEnabled);
    }
    if (row.right) {
        EXPECT_EQ(row.right->enabled, c.rightEnabled);
    }
}

// The blocked flag matters only for starting a test: Download stays enabled with it set, while
// Test goes from enabled to disabled.
INSTANTIATE_TEST_SUITE_P(Stages, ActionRow,
    ::testing::Values(RowCase { "Choose", Stage::choose, false, {}, false, {}, false },
        RowCase { "Inspect", Stage::inspect, false, {}, false, {}, false },
        RowCase { "Download", Stage::download, true, {}, false, u"Download…"_s, true },
        RowCase { "Test", Stage::test, false, {}, false, u"Test Compatibility…"_s, true },
        RowCase { "TestBlocked", Stage::test, true, {}, false, u"Test Compatibility…"_s, false },
        RowCase { "Use", Stage::use, false, u"Test Again…"_s, true, u"Use This Model"_s, true },
        // A blocked limit stops another test, never the use of a model that already passed.
        RowCase { "UseBlocked", Stage::use, true, u"Test Again…"_s, false, u"Use This Model"_s,
            true }),
    CaseName());

TEST(ActionRow, IdentifiersFollowTheAction)
{
    const CandidateActionRow use = candidateActionRow(Stage::use, false);
    EXPECT_EQ(use.left->accessibilityIdentifier, u"model-probe"_s);
    EXPECT_EQ(use.right->accessibilityIdentifier, u"model-accept"_s);
    EXPECT_FALSE(use.left->prominent);
    EXPECT_EQ(candidateActionRow(Stage::download, false).right->accessibilityIdentifier,
        u"model-download-candidate"_s);
}

TEST(Confirmations, DownloadNamesBothSizesOrUnknown)
{
    // Sizes are written in the default locale; a German one, for example, would put a decimal
    // comma into 2.4 GB and fail the comparison.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto sized = downloadConfirmation(resolvedCandidate(
        R"({"download_bytes": 2400000000, "required_free_disk_bytes": 4800000000})"));
    EXPECT_EQ(sized.title, u"Download model?"_s);
    EXPECT_TRUE(sized.message.startsWith(u"Download: 2.4 GB. Free disk required: 4.8 GB. "_s));
    EXPECT_TRUE(sized.actionEnabled);
    EXPECT_EQ(sized.actionTitle, u"Download"_s);

    // A candidate without size facts and no candidate at all must give the same text.
    for (const auto &candidate : { std::optional(resolvedCandidate()),
             std::optional<ModelSelectionDetails>() }) {
        EXPECT_TRUE(downloadConfirmation(candidate).message.startsWith(
            u"Download: Unknown. Free disk required: Unknown. Hugging Face receives"_s));
    }
}

TEST(Confirmations, TestNamesTheLimitsAndNeedsAnIdleUnblockedStore)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto test = probeConfirmation(6553, 120, true, false);
    EXPECT_EQ(test.title, u"Test compatibility on this computer?"_s);
    // 6553 MiB / 1024 is 6.399 GiB, shown with one decimal as 6.4.
    EXPECT_NE(test.message.indexOf(u"Test limit: 6.4 GiB; worker time limit: 120 seconds."_s), -1);
    EXPECT_TRUE(test.actionEnabled);
    EXPECT_EQ(test.actionTitle, u"Run Test"_s);
    EXPECT_FALSE(probeConfirmation(6553, 120, false, false).actionEnabled);
    EXPECT_FALSE(probeConfirmation(6553, 120, true, true).actionEnabled);
}

TEST(ApplyStep, ClosesOnlyAPresentedSheetWhoseCandidateWasTakenCleanly)
{
    // Each refusal below flips one argument of this accepted call, so every condition is shown to
    // matter by itself.
    EXPECT_TRUE(dismissAfterApply(true, false, false));
    EXPECT_FALSE(dismissAfterApply(false, false, false));
    EXPECT_FALSE(dismissAfterApply(true, true, false));
    EXPECT_FALSE(dismissAfterApply(true, false, true));
}

} // namespace
} // namespace parvel
