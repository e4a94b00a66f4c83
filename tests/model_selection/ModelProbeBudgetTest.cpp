/*
 * Checks the arithmetic and the messages of the memory budget for a model test. Machine memory in
 * bytes becomes a limit in MiB; that limit and an estimate in bytes make a budget, which either
 * names why it is unavailable or suggests a limit, and then judges limits the user might choose.
 * The fixture sets a US English default locale for each test, because the expected messages
 * contain formatted numbers.
 */
#include "model_selection/ModelProbeBudget.h"
#include "support/TestOutput.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

using test::CaseName;

constexpr quint64 GiB = quint64(1) << 30;
constexpr double MiB = 1048576.0;

const QString estimateUnavailable
    = u"The test memory estimate is unavailable. Inspect the model again before testing."_s;
const QString ceiling = u"This model's test estimate exceeds Parvel's 16 GiB test ceiling. "
                        u"Choose a smaller or more compact model."_s;
const QString belowEstimate = u"The selected limit is below this model's test estimate. Use the "
                              u"suggested limit or raise it within this computer's limit."_s;

QString machineTooSmall(const QString &limit)
{
    return u"This model's test estimate exceeds the limit for this computer ("_s % limit
        % u"). Choose a smaller model or a computer with more memory."_s;
}

QString outOfRange(const QString &limit)
{
    return u"Choose a test limit between 512 MiB and "_s % limit
        % u" to leave memory for the system."_s;
}

class LocaleScope {
public:
    explicit LocaleScope(QLocale locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_saved); }

private:
    // A default-constructed QLocale copies the current default. Members are initialised before the
    // constructor body runs, so this holds the locale from before setDefault, and nested scopes
    // unwind in reverse order.
    QLocale m_saved;
};

class ProbeBudgetTest : public ::testing::Test {
protected:
    LocaleScope english { QLocale(QLocale::English, QLocale::UnitedStates) };
};

TEST_F(ProbeBudgetTest, MachineLimitIsFourFifthsOfMemoryCappedAt16GiB)
{
    // The fraction is dropped, not rounded: 8 GiB is 8192 MiB, four fifths of that is 6553.6, and
    // the result is 6553. At 20 GiB the share is exactly 16384, the point where the cap takes
    // over.
    EXPECT_EQ(ModelProbeBudget::machineLimitMiB(8 * GiB), 6553);
    EXPECT_EQ(ModelProbeBudget::machineLimitMiB(16 * GiB), 13107);
    EXPECT_EQ(ModelProbeBudget::machineLimitMiB(20 * GiB), 16384);
    EXPECT_EQ(ModelProbeBudget::machineLimitMiB(32 * GiB), 16384);
    EXPECT_EQ(ModelProbeBudget::machineLimitMiB(512 * GiB), 16384);
    EXPECT_EQ(ModelProbeBudget::machineLimitMiB(0), 0);
}

TEST_F(ProbeBudgetTest, LabelSwitchesToGibibytesFrom1024WithAtMostTwoFractionDigits)
{
    // Values from 1024 up are divided by 1024 and rounded: 1100 gives 1.074 and shows 1.07, while
    // 6553 gives 6.399 and shows 6.4 without a trailing zero. The last row shows that the GiB
    // number is grouped.
    const std::pair<qint64, const char16_t *> cases[] = {
        { 0, u"0 MiB" },
        { 512, u"512 MiB" },
        { 1023, u"1023 MiB" },
        { 1024, u"1 GiB" },
        { 1536, u"1.5 GiB" },
        { 1100, u"1.07 GiB" },
        { 6553, u"6.4 GiB" },
        { 13107, u"12.8 GiB" },
        { 16384, u"16 GiB" },
        { 1048576, u"1,024 GiB" },
    };
    for (const auto &[mib, expected] : cases)
        EXPECT_EQ(ModelProbeBudget::label(mib), QString::fromUtf16(expected)) << mib;
}

TEST_F(ProbeBudgetTest, LabelFollowsTheUsersLocale)
{
    // Replaces the fixture's English locale until the end of this test, then puts it back.
    const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ModelProbeBudget::label(13107), u"12,8 GiB"_s);
    EXPECT_EQ(ModelProbeBudget::label(16384), u"16 GiB"_s);
    // Below 1024 the digits are plain, whatever the locale.
    EXPECT_EQ(ModelProbeBudget::label(1023), u"1023 MiB"_s);
}

// The estimate is in bytes, the suggestion in MiB. Each row sets either the unavailable text or
// the suggestion, not both.
struct BudgetCase {
    const char *name;
    quint64 machineBytes;
    std::optional<double> estimate;
    std::optional<QString> unavailable;
    std::optional<qint64> suggested;
};

// googletest finds this overload by argument type and prints the case name instead of the raw
// fields.
void PrintTo(const BudgetCase &c, std::ostream *os)
{
    *os << c.name;
}

class BudgetTableTest : public ProbeBudgetTest, public ::testing::WithParamInterface<BudgetCase> {
};

TEST_P(BudgetTableTest, UnavailableReasonAndSuggestion)
{
    const BudgetCase &c = GetParam();
    const ModelProbeBudget budget { c.estimate, ModelProbeBudget::machineLimitMiB(c.machineBytes) };
    EXPECT_EQ(budget.unavailableReason(), c.unavailable);
    EXPECT_EQ(budget.suggestedMiB(), c.suggested);
    // Without a reason of its own, an unavailable budget blocks every limit with it.
    if (c.unavailable) {
        // The limits 0 and 16384 include values outside the allowed range, so this also shows that
        // the unavailable reason comes before the range message.
        for (const qint64 limit : { qint64(0), qint64(512), qint64(8192), qint64(16384) })
            EXPECT_EQ(budget.blockingReason(limit), c.unavailable) << limit;
    }
}

// Suggestions start at 8192 and go up in steps of 512: 3 GiB gives 8192, 9000 MiB gives 9216 (18
// steps), and one byte more than 9216 MiB gives 9728. The machine limit caps the result, hence
// 6553 on 8 GiB. An estimate of 7 GiB is 7168 MiB and does not fit there. In the last row 1 MiB
// would fit into 409 MiB, but that limit is under the 512 MiB minimum.
INSTANTIATE_TEST_SUITE_P(Budgets, BudgetTableTest,
    ::testing::Values(BudgetCase { "ThreeGiBOn16GiBSuggests8192", 16 * GiB, 3.0 * GiB,
                          std::nullopt, 8192 },
        BudgetCase { "NineThousandMiBRoundsUpTo9216", 16 * GiB, 9000 * MiB, std::nullopt, 9216 },
        BudgetCase { "OneByteOverAStepRoundsUp", 32 * GiB, 9216 * MiB + 1, std::nullopt, 9728 },
        BudgetCase { "SixGiBOn32GiBSuggests8192", 32 * GiB, 6.0 * GiB, std::nullopt, 8192 },
        BudgetCase { "On8GiBTheSuggestionIsCappedAtTheMachine", 8 * GiB, 3.0 * GiB, std::nullopt,
            6553 },
        BudgetCase { "SevenGiBOn8GiBIsUnavailable", 8 * GiB, 7.0 * GiB,
            machineTooSmall(u"6.4 GiB"_s), std::nullopt },
        BudgetCase { "ExactlySixteenGiBPassesTheCeiling", 32 * GiB, 17179869184.0, std::nullopt,
            16384 },
        BudgetCase { "OneByteOverTheCeiling", 32 * GiB, 17179869185.0, ceiling, std::nullopt },
        BudgetCase { "CeilingWinsOverASmallMachine", 8 * GiB, 17179869185.0, ceiling,
            std::nullopt },
        BudgetCase { "NoEstimate", 16 * GiB, std::nullopt, estimateUnavailable, std::nullopt },
        BudgetCase { "ZeroEstimate", 16 * GiB, 0.0, estimateUnavailable, std::nullopt },
        BudgetCase { "NegativeEstimate", 16 * GiB, -1.0, estimateUnavailable, std::nullopt },
        BudgetCase { "NaNEstimate", 16 * GiB, std::nan(""), estimateUnavailable, std::nullopt },
        BudgetCase { "InfiniteEstimate", 16 * GiB, std::numeric_limits<double>::infinity(),
            estimateUnavailable, std::nullopt },
        BudgetCase { "MachineBelow512MiB", 512ull << 20, 1.0 * MiB, machineTooSmall(u"409 MiB"_s),
            std::nullopt }),
    CaseName());

TEST_F(ProbeBudgetTest, LimitsOn16GiBWithAThreeGiBEstimate)
{
    const ModelProbeBudget budget { 3.0 * GiB, ModelProbeBudget::machineLimitMiB(16 * GiB) };
    const QString range = outOfRange(u"12.8 GiB"_s);
    // Both ends of the range and the estimate itself are accepted: 3 GiB is 3072 MiB, so 3072
    // passes and 3071 does not. 511 is also below the estimate, yet gets the range message because
    // the range is checked first.
    const std::pair<qint64, std::optional<QString>> cases[] = {
        { 3072, std::nullopt },
        { 8192, std::nullopt },
        { 13107, std::nullopt },
        { 3071, belowEstimate },
        { 512, belowEstimate },
        { 511, range },
        { 0, range },
        { -1, range },
        { 13108, range },
    };
    for (const auto &[limit, expected] : cases)
        EXPECT_EQ(budget.blockingReason(limit), expected) << limit;
}

TEST_F(ProbeBudgetTest, TheRangeIsCheckedBeforeTheEstimateEvenForATinyModel)
{
    // An estimate of one byte fits into every limit tried here, so only the range can refuse 511.
    const ModelProbeBudget budget { 1.0, ModelProbeBudget::machineLimitMiB(16 * GiB) };
    EXPECT_EQ(budget.blockingReason(511), outOfRange(u"12.8 GiB"_s));
    EXPECT_EQ(budget.blockingReason(512), std::nullopt);
}

} // namespace
} // namespace parvel
