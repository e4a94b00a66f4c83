/*
 * Checks the text, links and limit controls that a model candidate yields for the details part of
 * the sheet. Each test pairs a candidate with a set of inputs (stage, memory limit, budget) and
 * the hub's pages, then compares the returned content field by field, without a widget. A table
 * varies machine size, estimate and chosen limit to cover the budget warnings, and the last test
 * reads the same inputs from a real store.
 */
#include "views/model_chooser/CandidateDetailsContent.h"

#include "ChooserTestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

using namespace chooser_test;
using Facts = std::vector<std::pair<QString, QString>>;

class CandidateDetails : public ::testing::Test {
protected:
    // Runs before each test, the table cases included, because sizes and limits are compared as
    // text with a decimal point.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The pages come from parsed configuration, so the expected links below are built from these
    // example addresses.
    static ModelHubPages hub()
    {
        return ModelCatalogConfiguration::fromJson(R"({"modelHubBaseURL": "https://hub.example/",
            "modelHubTermsURL": "https://hub.example/terms",
            "modelHubPrivacyURL": "https://hub.example/privacy"})")
            .modelHubPages();
    }

    // Fills in only what the stage and the budget need; idle state, timeout and the confirmation
    // flag keep their defaults until a test overrides them. An empty estimate stands for a model
    // whose memory need is unknown.
    static CandidateDetailsInputs at(ModelSelectionStage stage, quint64 machineBytes,
        std::optional<double> estimate, qint64 limit = 8192)
    {
        CandidateDetailsInputs inputs;
        inputs.stage = stage;
        inputs.memoryLimitMiB = limit;
        // The machine limit is derived from the bytes rather than passed in: 16 GiB gives 13107
        // MiB and 8 GiB gives 6553, four fifths of the memory rounded down.
        inputs.budget = { estimate, ModelProbeBudget::machineLimitMiB(machineBytes) };
        return inputs;
    }
};

TEST_F(CandidateDetails, ALocalCandidateShowsItsHashAndFolderAndNoHubLinks)
{
    ModelSelectionDetails candidate;
    candidate.identity = localIdentity('d');
    // The inspection carries the same identity as the candidate, so both describe one folder.
    candidate.inspection = inspection(localIdentity('d'), 3.0 * kGiB);
    // The tags in the path must come through unchanged: the content holds the raw path, neither
    // escaped nor stripped.
    candidate.folder = u"/models/<b>mine</b>"_s;
    const auto content = candidateDetailsContent(
        candidate, at(ModelSelectionStage::test, 16 * kGiB, 3.0 * kGiB), hub());
    EXPECT_EQ(content.title, u"Local model"_s);
    EXPECT_EQ(content.status, u"Files inspected · compatibility test required"_s);
    // For a local model the revision line is its content hash, here the 64 repeated digits of the
    // test identity.
    EXPECT_EQ(content.revisionLine, QString(64, u'd'));
    EXPECT_EQ(content.folderLine, u"/models/<b>mine</b>"_s);
    EXPECT_FALSE(content.modelCardAddress);
    EXPECT_FALSE(content.providerTermsAddress);
    EXPECT_FALSE(content.providerPrivacyAddress);
}

TEST_F(CandidateDetails, AResolvedRepositoryListsItsDownloadCosts)
{
    const auto unknown = candidateDetailsContent(
        resolvedCandidate(), at(ModelSelectionStage::download, 16 * kGiB, std::nullopt), hub());
    EXPECT_EQ(unknown.status, u"Repository resolved · files not yet tested"_s);
    EXPECT_EQ(unknown.statusTone, CandidateStatusTone::muted);
    // The comparison covers order as well as text. Missing facts stay in the list as "Unknown"
    // instead of being dropped.
    EXPECT_EQ(unknown.facts,
        (Facts { { u"License"_s, u"Unknown"_s }, { u"Download"_s, u"Unknown"_s },
            { u"Free disk required"_s, u"Unknown"_s } }));
    // The notice goes with a licence that was not given at all, which the list shows as "Unknown"
    // with a capital.
    EXPECT_TRUE(unknown.licenseNotice);
    EXPECT_FALSE(unknown.folderLine);
    EXPECT_EQ(unknown.architectureLine,
        u"Architecture: Available after download · Weights: Available after download"_s);
    // The link is pinned to the resolved revision, 40 times the letter c, and not to a branch
    // name.
    EXPECT_EQ(unknown.modelCardAddress,
        QUrl(u"https://hub.example/owner/model/tree/"_s + QString(40, u'c')));
    EXPECT_EQ(unknown.providerTermsAddress, QUrl(u"https://hub.example/terms"_s));
    EXPECT_FALSE(unknown.testLimits);
    EXPECT_FALSE(unknown.technicalNote);

    // Here the licence is given, and its text happens to be "unknown" in lower case. It is shown
    // as written, next to sizes in decimal units: 2400000000 bytes are 2.4 GB.
    const auto sized = candidateDetailsContent(resolvedCandidate(R"({"license": "unknown",
        "download_bytes": 2400000000, "required_free_disk_bytes": 4800000000})"),
        at(ModelSelectionStage::download, 16 * kGiB, std::nullopt), hub());
    EXPECT_EQ(sized.facts,
        (Facts { { u"License"_s, u"unknown"_s }, { u"Download"_s, u"2.4 GB"_s },
            { u"Free disk required"_s, u"4.8 GB"_s } }));
    // Only the exact word brings the licence notice.
    EXPECT_FALSE(sized.licenseNotice);
}

TEST_F(CandidateDetails, ATestedCandidateShowsTheLicenceAloneAndTheTechnicalNote)
{
    const auto content = candidateDetailsContent(
        testedCandidate(), at(ModelSelectionStage::use, 16 * kGiB, 3.0 * kGiB), hub());
    EXPECT_EQ(content.status, u"Compatibility test passed on this computer"_s);
    EXPECT_EQ(content.statusTone, CandidateStatusTone::success);
    // Download size and free disk are left out once the model has passed its test; only the
    // licence remains.
    EXPECT_EQ(content.facts, (Facts { { u"License"_s, u"Unknown"_s } }));
    EXPECT_FALSE(content.testLimits);
    EXPECT_TRUE(content.technicalNote);
    EXPECT_FALSE(content.changeNote);

    // The same candidate gains the change note through this one flag, so the note depends on the
    // inputs and not on the test result.
    CandidateDetailsInputs needsConfirmation = at(ModelSelectionStage::use, 16 * kGiB, 3.0 * kGiB);
    needsConfirmation.changeRequiresConfirmation = true;
    EXPECT_TRUE(candidateDetailsContent(testedCandidate(), needsConfirmation, hub()).changeNote);
}

// One machine, one estimate and one selected limit, followed by what the limits section must show.
// An empty optional means that the text, button or stepper is absent.
struct LimitsCase {
    const char *name;
    quint64 machineBytes;
    double estimateBytes;
    qint64 limit;
    // Expected:
    std::optional<QString> limitText;
    std::optional<QString> suggestionButton;
    bool suggestedForThisMac;
    // Equals the machine limit in MiB, not the suggestion.
    std::optional<qint64> stepperMaximum;
    std::optional<QString> warning;
};

// Joins the fixture's locale and helpers with the table parameter; TestWithParam would bring in a
// second Test base.
class TestLimits : public CandidateDetails, public ::testing::WithParamInterface<LimitsCase> { };

TEST_P(TestLimits, FollowTheBudgetOfThisMachine)
{
    const LimitsCase &c = GetParam();
    // The estimate goes into both the candidate and the budget, so the two cannot disagree within
    // a case.
    const auto content = candidateDetailsContent(downloadedCandidate(c.estimateBytes),
        at(ModelSelectionStage::test, c.machineBytes, c.estimateBytes, c.limit), hub());
    // Must stop the test here, since the next line dereferences the optional.
    ASSERT_TRUE(content.testLimits);
    const TestLimitsContent &limits = *content.testLimits;
    EXPECT_EQ(limits.limitText, c.limitText);
    EXPECT_EQ(limits.suggestionButtonTitle, c.suggestionButton);
    EXPECT_EQ(limits.suggestedForThisMac, c.suggestedForThisMac);
    EXPECT_EQ(limits.memoryStepper ? std::optional(limits.memoryStepper->maximum) : std::nullopt,
        c.stepperMaximum);
    if (limits.memoryStepper) {
        EXPECT_EQ(limits.memoryStepper->minimum, 512);
        EXPECT_EQ(limits.memoryStepper->step, 512);
        // The stepper shows the selected limit even beyond its own maximum: Mac8DefaultLimit has
        // value 8192 and maximum 6553.
        EXPECT_EQ(limits.memoryStepper->value, c.limit);
        EXPECT_EQ(limits.memoryStepper->label, u"Memory limit: "_s + ModelProbeBudget::label(c.limit));
    }
    EXPECT_EQ(limits.warning, c.warning);
    // The estimate follows the licence, which holds the first place in the list.
    EXPECT_EQ(content.facts[1].first, u"Test memory estimate"_s);
}

const QString kBelowEstimate = u"The selected limit is below this model's test estimate. Use the "
                               u"suggested limit or raise it within this computer's limit."_s;
// The upper bound is the machine limit as text: 13107 / 1024 is 12.8 GiB here, and 6553 / 1024 is
// 6.4 GiB in the next sentence.
const QString kRange16 = u"Choose a test limit between 512 MiB and 12.8 GiB to leave memory for "
                         u"the system."_s;
const QString kRange8 = u"Choose a test limit between 512 MiB and 6.4 GiB to leave memory for "
                        u"the system."_s;
const QString kTooBigFor8 = u"This model's test estimate exceeds the limit for this computer (6.4 GiB). "
                            u"Choose a smaller model or a computer with more memory."_s;
constexpr double k3GiB = 3.0 * double(kGiB);
constexpr double k7GiB = 7.0 * double(kGiB);

// On 16 GiB the suggestion for a 3 GiB model is 8192 MiB. One step of 512 down, 7680, is still
// enough for the model and only brings the button back; 2048 is under the 3072 MiB estimate, and
// 13312 is over the 13107 limit, so both warn. On 8 GiB the suggestion is cut to 6553.
INSTANTIATE_TEST_SUITE_P(Machines, TestLimits,
    ::testing::Values(
        LimitsCase { "Mac16AtSuggestion", 16 * kGiB, k3GiB, 8192, u"Test limit: 8 GiB"_s,
            std::nullopt, true, 13107, std::nullopt },
        LimitsCase { "Mac16OneStepDown", 16 * kGiB, k3GiB, 7680, u"Test limit: 7.5 GiB"_s,
            u"Use Suggested (8 GiB)"_s, false, 13107, std::nullopt },
        LimitsCase { "Mac16BelowEstimate", 16 * kGiB, k3GiB, 2048, u"Test limit: 2 GiB"_s,
            u"Use Suggested (8 GiB)"_s, false, 13107, kBelowEstimate },
        LimitsCase { "Mac16AboveMachine", 16 * kGiB, k3GiB, 13312, u"Test limit: 13 GiB"_s,
            u"Use Suggested (8 GiB)"_s, false, 13107, kRange16 },
        // The store's default 8192 on an 8 GiB machine: shown as it is, with the range sentence.
        LimitsCase { "Mac8DefaultLimit", 8 * kGiB, k3GiB, 8192, u"Test limit: 8 GiB"_s,
            u"Use Suggested (6.4 GiB)"_s, false, 6553, kRange8 },
        LimitsCase { "Mac8AtSuggestion", 8 * kGiB, k3GiB, 6553, u"Test limit: 6.4 GiB"_s,
            std::nullopt, true, 6553, std::nullopt },
        // No limit can unblock a model too big for the machine: no suggestion, no stepper.
        LimitsCase { "Mac8ModelTooBig", 8 * kGiB, k7GiB, 6553, std::nullopt, std::nullopt, false,
            std::nullopt, kTooBigFor8 }),
    CaseName());

TEST_F(CandidateDetails, LimitsAreDisabledWhileAnOperationRunsAndTheTimeStepperAlwaysShows)
{
    // Without an estimate there is no memory stepper, and the warning asks for a new inspection;
    // the time stepper depends on neither that nor the idle state.
    CandidateDetailsInputs inputs = at(ModelSelectionStage::test, 16 * kGiB, std::nullopt);
    inputs.idle = false;
    inputs.timeoutSeconds = 150;
    const auto content = candidateDetailsContent(downloadedCandidate(std::nullopt), inputs, hub());
    ASSERT_TRUE(content.testLimits);
    EXPECT_FALSE(content.testLimits->enabled);
    EXPECT_FALSE(content.testLimits->memoryStepper);
    // The label repeats the value of 150 seconds, which lies on the 30-second steps up to 300.
    EXPECT_EQ(content.testLimits->timeStepper,
        (LimitStepperContent { u"Time limit: 150 seconds"_s, 150, 30, 300, 30 }));
    EXPECT_EQ(content.testLimits->warning,
        u"The test memory estimate is unavailable. Inspect the model again before testing."_s);
}

TEST_F(CandidateDetails, InputsAreReadFromTheStore)
{
    ChooserStore made = makeStore(openProjectState(), 8 * kGiB);
    made.store->setModelCandidate(downloadedCandidate());
    // Set above the 6553 MiB that this machine allows, to show that reading the inputs does not
    // cut the limit down.
    made.store->setModelProbeMemoryMiB(8192);
    const CandidateDetailsInputs read = CandidateDetailsInputs::of(*made.store, u""_s);
    EXPECT_EQ(read.stage, ModelSelectionStage::test);
    EXPECT_EQ(read.budget.machineMiB, 6553);
    EXPECT_EQ(read.memoryLimitMiB, 8192);
    EXPECT_TRUE(read.idle);
}

} // namespace
} // namespace parvel
