/*
 * Checks how a settings draft is validated, what it says applying it would clear, and how drafts
 * compare. Each table case starts from the draft made by valid() and applies one Edit, a stored
 * function that changes only the fields under test. Validation then reports the first issue in one
 * scope, training or evaluation, while impact compares the edited draft with the original in that
 * scope. In both, fields of the other scope must have no effect.
 */
#include "model_selection/WorkspaceSettingsDraft.h"
#include "support/TestOutput.h"

#include <QLocale>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

using test::CaseName;

// One text covers both the learning rate and the iterations, so two wrong values still give a
// single message.
const QString recipeRange
    = u"Use a positive learning rate no greater than 0.01 and 10–2,000 iterations."_s;
const QString trainingMinimum = u"Training examples need at least 2 tokens."_s;
const QString responseMinimum = u"Choose a positive response token budget."_s;
const QString inputMinimum = u"Choose a positive input token budget."_s;
const QString inputOverContext = u"The input budget exceeds the model's declared context."_s;
const QString noChange = u"No result readiness will change."_s;
const QString trainingImpact
    = u"Applying will clear current trained evaluation, comparison and export readiness. Run a "
      u"new training experiment to use this recipe. The baseline, historical runs and files are "
      u"kept."_s;
const QString evaluationImpact
    = u"Applying will clear current baseline, trained evaluation, comparison and export "
      u"readiness. Run a new baseline and evaluate the trained model again. Historical runs and "
      u"files are kept."_s;

// Inside this namespace the name hides the nan function of the C math library, so the cases below
// refer to this constant.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Passes both scopes, without a context and with the 4096 used below, so an issue in a case comes
// from its edit. The input number is set but inactive, because limitsInput is false. Designated
// initialisers have to keep the order in which the fields are declared.
WorkspaceSettingsDraft valid()
{
    return WorkspaceSettingsDraft {
        .projectPath = u"/projects/demo"_s,
        .model = std::nullopt,
        .mode = ConfigurationMode::guided,
        .learningRate = 0.0001,
        .iterations = 100,
        .trainingTokens = 512,
        .responseTokens = 512,
        .inputTokens = 1024,
        .limitsInput = false,
    };
}

using Edit = std::function<void(WorkspaceSettingsDraft &)>;

// An empty context means that the model declares none, and an empty issue means that the draft is
// valid.
struct ValidationCase {
    const char *name;
    SettingsScope scope;
    std::optional<qint64> context;
    Edit edit;
    std::optional<QString> issue;
};

void PrintTo(const ValidationCase &c, std::ostream *os)
{
    *os << c.name;
}

class ValidationTest : public ::testing::TestWithParam<ValidationCase> {
protected:
    // Messages that quote the context group its digits by the default locale, as in 4,096, so the
    // locale has to be fixed before the check.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Sets the C locale rather than restoring an earlier one, so a later test cannot count on the
    // locale from before this suite.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_P(ValidationTest, FirstIssueOfTheScope)
{
    WorkspaceSettingsDraft draft = valid();
    GetParam().edit(draft);
    EXPECT_EQ(draft.validationIssue(GetParam().scope, GetParam().context), GetParam().issue);
}

Edit rate(double value)
{
    // Captured by value, because the parameter is gone by the time the test runs the edit.
    return [value](WorkspaceSettingsDraft &d) { d.learningRate = value; };
}

Edit iterations(qint64 value)
{
    return [value](WorkspaceSettingsDraft &d) { d.iterations = value; };
}

Edit training(qint64 value)
{
    return [value](WorkspaceSettingsDraft &d) { d.trainingTokens = value; };
}

Edit response(qint64 value)
{
    return [value](WorkspaceSettingsDraft &d) { d.responseTokens = value; };
}

Edit input(qint64 value, bool limits)
{
    // Sets the number and the switch together, since the number counts only while the input is
    // limited.
    return [value, limits](WorkspaceSettingsDraft &d) {
        d.inputTokens = value;
        d.limitsInput = limits;
    };
}

constexpr SettingsScope T = SettingsScope::training;
constexpr SettingsScope E = SettingsScope::evaluation;

// The rate must be above 0 and at most 0.01, so even the smallest subnormal number passes. NaN is
// neither too small nor too large in a comparison, and still has to be refused. Iterations run
// from 10 to 2000 with both ends included. A token budget may equal the context but not exceed it,
// and without a context 1,000,000 is accepted.
INSTANTIATE_TEST_SUITE_P(Training, ValidationTest,
    ::testing::Values(ValidationCase { "RateExactlyTheMaximum", T, {}, rate(0.01), {} },
        ValidationCase { "RateJustAbove", T, {}, rate(0.0100001), recipeRange },
        ValidationCase { "RateZero", T, {}, rate(0), recipeRange },
        ValidationCase { "RateNegative", T, {}, rate(-0.00001), recipeRange },
        ValidationCase { "RateNaN", T, {}, rate(nan), recipeRange },
        ValidationCase { "RateInfinite", T, {}, rate(infinity), recipeRange },
        ValidationCase { "RateSubnormal", T, {}, rate(std::numeric_limits<double>::denorm_min()),
            {} },
        ValidationCase { "NineIterations", T, {}, iterations(9), recipeRange },
        ValidationCase { "TenIterations", T, {}, iterations(10), {} },
        ValidationCase { "TwoThousandIterations", T, {}, iterations(2000), {} },
        ValidationCase { "TwoThousandAndOneIterations", T, {}, iterations(2001), recipeRange },
        ValidationCase { "BothRecipeValuesWrongGiveOneText", T, {},
            [](WorkspaceSettingsDraft &d) {
                // Three fields are wrong at once; the recipe message has to come before the one
                // about training tokens.
                d.learningRate = 1;
                d.iterations = 1;
                d.trainingTokens = 0;
            },
            recipeRange },
        ValidationCase { "OneTrainingToken", T, {}, training(1), trainingMinimum },
        ValidationCase { "TwoTrainingTokensWithoutContext", T, {}, training(2), {} },
        ValidationCase { "HugeBudgetWithoutContext", T, {}, training(1'000'000), {} },
        ValidationCase { "BudgetEqualToContext", T, 4096, training(4096), {} },
        ValidationCase { "BudgetOverContextGroupsTheNumber", T, 4096, training(4097),
            u"The training budget exceeds the model's declared 4,096-token context."_s },
        ValidationCase { "EvaluationFieldsIgnored", T, 4096,
            [](WorkspaceSettingsDraft &d) {
                // Each of these would matter in the evaluation scope, so an empty result shows
                // that training does not look at them.
                d.responseTokens = 0;
                d.inputTokens = -5;
                d.limitsInput = true;
            },
            {} }),
    CaseName());

// The two limits treat equality differently. A response of 4096 in a 4096-token context leaves no
// room for input and is refused, while 4095 leaves one token and passes. An input of 4096 is
// accepted and 4097 is not. The two are not added up: an input of 4096 passes next to the default
// response of 512.
INSTANTIATE_TEST_SUITE_P(Evaluation, ValidationTest,
    ::testing::Values(ValidationCase { "ZeroResponse", E, {}, response(0), responseMinimum },
        ValidationCase { "ZeroResponseBeforeZeroInput", E, {},
            [](WorkspaceSettingsDraft &d) {
                d.responseTokens = 0;
                d.inputTokens = 0;
                d.limitsInput = true;
            },
            responseMinimum },
        ValidationCase { "ZeroInputWhileLimited", E, {}, input(0, true), inputMinimum },
        ValidationCase { "ZeroInputIgnoredWhileUnlimited", E, 4096, input(0, false), {} },
        ValidationCase { "HugeInputIgnoredWhileUnlimited", E, 4096, input(9999, false), {} },
        ValidationCase { "ResponseEqualToContext", E, 4096, response(4096),
            u"Leave room for input within the model's 4,096-token context."_s },
        ValidationCase { "ResponseOneBelowContext", E, 4096, response(4095), {} },
        ValidationCase { "InputEqualToContext", E, 4096, input(4096, true), {} },
        ValidationCase { "InputOverContext", E, 4096, input(4097, true), inputOverContext },
        ValidationCase { "AnythingPositiveWithoutContext", E, {},
            [](WorkspaceSettingsDraft &d) {
                // Without a declared context there is no upper bound to compare these with.
                d.responseTokens = 100000;
                d.inputTokens = 100000;
                d.limitsInput = true;
            },
            {} },
        ValidationCase { "TrainingFieldsIgnored", E, 4096,
            [](WorkspaceSettingsDraft &d) {
                d.learningRate = nan;
                d.iterations = 0;
                d.trainingTokens = 0;
            },
            {} }),
    CaseName());

struct ImpactCase {
    const char *name;
    SettingsScope scope;
    Edit edit;
    QString impact;
};

void PrintTo(const ImpactCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImpactTest : public ::testing::TestWithParam<ImpactCase> { };

TEST_P(ImpactTest, NamesWhatTheApplyClears)
{
    const WorkspaceSettingsDraft original = valid();
    // The original stays untouched, because impact is called on the edited draft and takes the
    // original for comparison.
    WorkspaceSettingsDraft edited = original;
    GetParam().edit(edited);
    EXPECT_EQ(edited.impact(original, GetParam().scope), GetParam().impact);
}

// Only a change to a field that counts in the given scope clears anything; the mode counts in
// neither row's favour and gives no change. Turning the input limit on is a change even though the
// number stays 1024, whereas 77 in place of 1024 means nothing while the input is unlimited. A NaN
// rate differs from the original rate and so counts as a change.
INSTANTIATE_TEST_SUITE_P(Impacts, ImpactTest,
    ::testing::Values(ImpactCase { "Unchanged", T, [](WorkspaceSettingsDraft &) { }, noChange },
        ImpactCase { "ModeOnly", T,
            [](WorkspaceSettingsDraft &d) { d.mode = ConfigurationMode::expert; }, noChange },
        ImpactCase { "Iterations", T, iterations(200), trainingImpact },
        ImpactCase { "LearningRate", T, rate(0.0002), trainingImpact },
        ImpactCase { "NaNLearningRateCountsAsAChange", T, rate(nan), trainingImpact },
        ImpactCase { "TrainingBudget", T, training(256), trainingImpact },
        ImpactCase { "EvaluationFieldsDoNotMatterForTraining", T, response(64), noChange },
        ImpactCase { "Response", E, response(256), evaluationImpact },
        ImpactCase { "SwitchingTheInputLimitOn", E, input(1024, true), evaluationImpact },
        ImpactCase { "InputNumberWhileUnlimited", E, input(77, false), noChange },
        ImpactCase { "TrainingFieldsDoNotMatterForEvaluation", E, iterations(500), noChange }),
    CaseName());

TEST(SettingsDraftImpact, InputNumberCountsOnlyWhileLimitedOnBothSides)
{
    WorkspaceSettingsDraft original = valid();
    // The table starts from an unlimited original, so the case where both drafts limit the input
    // needs its own setup. Only then does 2048 against 1024 count.
    original.limitsInput = true;
    WorkspaceSettingsDraft edited = original;
    EXPECT_EQ(edited.impact(original, E), noChange);
    edited.inputTokens = 2048;
    EXPECT_EQ(edited.impact(original, E), evaluationImpact);
    // Switching it off is a change of its own.
    edited = original;
    edited.limitsInput = false;
    EXPECT_EQ(edited.impact(original, E), evaluationImpact);
}

TEST(SettingsDraftEquality, ComparesEveryFieldAndNaNEqualsNothing)
{
    const WorkspaceSettingsDraft base = valid();
    EXPECT_EQ(base, valid());

    // Each step changes one field and then copies base again, so a failure points to that field
    // alone.
    WorkspaceSettingsDraft other = base;
    other.mode = ConfigurationMode::expert;
    EXPECT_NE(other, base);
    other = base;
    other.projectPath.reset();
    EXPECT_NE(other, base);
    other = base;
    other.model = ModelIdentity::huggingFace(u"acme/tiny"_s, u"abc"_s);
    EXPECT_NE(other, base);
    other = base;
    other.limitsInput = true;
    EXPECT_NE(other, base);

    WorkspaceSettingsDraft notANumber = base;
    notANumber.learningRate = nan;
    // NaN is unequal to itself, and equality follows that even for one and the same object. Code
    // that compares drafts to detect edits will see such a draft as changed.
    EXPECT_NE(notANumber, notANumber);
}

TEST(SettingsDraftEquality, ModelIdentitiesCompareStructurally)
{
    WorkspaceSettingsDraft first = valid();
    WorkspaceSettingsDraft second = valid();
    // The two objects list their keys in opposite order and write the revision as 1.0 and as 1.
    // Neither difference may make the identities unequal.
    first.model = ModelIdentity { JSONValue(JSONValue::Object {
        { u"kind"_s, JSONValue(u"huggingface"_s) }, { u"revision"_s, JSONValue(1.0) } }) };
    second.model = ModelIdentity { JSONValue(JSONValue::Object {
        { u"revision"_s, JSONValue(1) }, { u"kind"_s, JSONValue(u"huggingface"_s) } }) };
    EXPECT_EQ(first, second);
}

} // namespace
} // namespace parvel
