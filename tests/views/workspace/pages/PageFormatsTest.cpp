/*
 * Checks how the workspace pages turn numbers, model identities and metric changes into text. A
 * test whose result depends on the locale puts a LocaleScope on its stack, so the expectations run
 * while that locale is Qt's default and the earlier one is back afterwards. The table at the end
 * runs formattedDelta and metricSignal under a German locale, where a number that followed the
 * locale would show a comma.
 */
#include "PageTestLocale.h"
#include "support/PageStoreFixtures.h"

#include "views/workspace/pages/ComparisonMetrics.h"
#include "views/workspace/pages/PageFormats.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace parvel::pagetest {
namespace {

TEST(PageFormats, LearningRateKeepsItsShortestDigits)
{
    const LocaleScope english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(PageFormats::learningRate(0.00001), u"0.00001"_s);
    EXPECT_EQ(PageFormats::learningRate(0.0002), u"0.0002"_s);
    // Six fixed decimals would cut this to 0.000123, and the usual general format would print
    // 0.00001 as 1e-05; neither passes here.
    EXPECT_EQ(PageFormats::learningRate(0.000123456789), u"0.000123456789"_s);
    EXPECT_EQ(PageFormats::learningRate(0.01), u"0.01"_s);
}

TEST(PageFormats, LearningRateUsesTheLocaleDecimalSeparator)
{
    const LocaleScope german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(PageFormats::learningRate(0.00001), u"0,00001"_s);
}

TEST(PageFormats, CountsGroupInTheLocaleButNotInSentences)
{
    {
        const LocaleScope english(QLocale::English, QLocale::UnitedStates);
        EXPECT_EQ(PageFormats::tokenCount(2048), u"2,048 tokens"_s);
        EXPECT_EQ(PageFormats::wholeNumber(1200), u"1,200"_s);
    }
    {
        // German groups with a full stop, so wholeNumber gives "1.200" where plainNumber leaves
        // the digits ungrouped.
        const LocaleScope german(QLocale::German, QLocale::Germany);
        EXPECT_EQ(PageFormats::wholeNumber(1200), u"1.200"_s);
        EXPECT_EQ(PageFormats::plainNumber(1200), u"1200"_s);
    }
}

TEST(PageFormats, ModelIdentityLineNamesRepositoryOrLocalModel)
{
    EXPECT_EQ(PageFormats::modelIdentityLine(defaultModelIdentity()),
        defaultModelIdentity().repository());
    EXPECT_EQ(PageFormats::modelIdentityLine(localModelIdentity()), u"Local model"_s);
    EXPECT_EQ(PageFormats::modelIdentityLine(std::nullopt), std::nullopt);
    // An identity built from "x" and "y" gives no line at all, just as a missing identity does.
    EXPECT_EQ(PageFormats::modelIdentityLine(ModelIdentity::huggingFace(u"x"_s, u"y"_s)),
        std::nullopt);
}

struct DeltaCase {
    const char *name;
    const char *metric;
    // A fraction for exact_match, so 0.031 reads as +3.1 pp, but a plain count for records, so 3
    // reads as +3.
    double delta;
    // May be null, which skips the text check for that row; signal has no such guard and must be
    // set.
    const char16_t *text;
    const char16_t *signal;
    PageTone tone;
};

class MetricChange : public ::testing::TestWithParam<DeltaCase> { };

TEST_P(MetricChange, ShowsSignalAndChangeWithAFullStopInEveryLocale)
{
    const DeltaCase &c = GetParam();
    const LocaleScope german(QLocale::German, QLocale::Germany);
    if (c.text) {
        EXPECT_EQ(formattedDelta(c.delta, QString::fromUtf8(c.metric)), QString::fromUtf16(c.text));
    }
    // The metric's name is not passed, so the signal rests on the delta alone: NaN gives Review,
    // and -0.0 gives Unchanged just as 0 does.
    EXPECT_EQ(metricSignal(c.delta), (MetricSignal { QString::fromUtf16(c.signal), c.tone }));
}

INSTANTIATE_TEST_SUITE_P(Changes, MetricChange,
    ::testing::Values(DeltaCase { "qualityUp", "exact_match", 0.031, u"+3.1 pp", u"Improved",
                          PageTone::success },
        DeltaCase { "qualityDown", "exact_match", -0.05, u"-5.0 pp", u"Review", PageTone::alert },
        DeltaCase { "qualityFlat", "exact_match", 0, u"+0.0 pp", u"Unchanged", PageTone::muted },
        DeltaCase { "negativeZero", "exact_match", -0.0, u"+0.0 pp", u"Unchanged",
            PageTone::muted },
        DeltaCase { "recordsUp", "records", 3, u"+3", u"Improved", PageTone::success },
        DeltaCase { "recordsDown", "records", -2, u"-2", u"Review", PageTone::alert },
        DeltaCase { "notANumber", "f1", std::numeric_limits<double>::quiet_NaN(), nullptr,
            u"Review", PageTone::alert }),
    CaseName());

} // namespace
} // namespace parvel::pagetest
