/*
 * Checks the settings editor's round trip: a draft is read from the store, edited, and applied
 * together with the untouched original. The original lets the store notice that its settings moved
 * while the editor was open, in which case it returns a refusal text and changes nothing. An
 * accepted apply returns no text, writes the fields of its scope, clears the results that no
 * longer hold and reports the effect in a notice. Stores start from a compared project, so there
 * are results to lose.
 */
#include "ModelSelectionTestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::journey {
namespace {

// This text and the next two are refusals returned by applySettings. They do not appear as
// notices.
const QString busy = u"Wait for this project's operation to finish, then apply."_s;
const QString changedMeanwhile = u"This project's settings changed while the editor was open. "
                                 u"Cancel and reopen it to review the latest values."_s;
const QString otherOwner = u"These settings belong to a different project or model."_s;
// This text and the two impacts below are messages of the success notice, chosen by what the apply
// cleared.
const QString noChange = u"No result readiness will change."_s;
// Training changes leave the baseline valid, since it does not depend on the recipe. Evaluation
// changes, below, clear the baseline as well.
const QString trainingImpact
    = u"Applying will clear current trained evaluation, comparison and export readiness. Run a "
      u"new training experiment to use this recipe. The baseline, historical runs and files are "
      u"kept."_s;
const QString evaluationImpact
    = u"Applying will clear current baseline, trained evaluation, comparison and export "
      u"readiness. Run a new baseline and evaluate the trained model again. Historical runs and "
      u"files are kept."_s;

// The compared project with the built-in model's inspection declaring `context` tokens.
PersistedWorkspace comparedWithContext(std::optional<qint64> context)
{
    // Without a context, the model details stay as compared() left them.
    PersistedWorkspace state = compared();
    if (context) {
        ModelSelectionDetails selected = details(builtInIdentity(),
            object({ { u"context_capability"_s,
                object({ { u"max_context_tokens"_s, JSONValue(*context) } }) } }));
        state.selectedModelDetails = std::move(selected);
    }
    return state;
}

class SettingsApplyTest : public ::testing::Test {
protected:
    // The expected messages group digits with commas, as in 4,096 and 2,000, so the default locale
    // must not depend on the machine. TearDown sets the C locale so that later tests do not
    // inherit this one.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    JourneyFixture fixture;
};

TEST_F(SettingsApplyTest, ADraftHoldsTheBudgetsInForce)
{
    PersistedWorkspace state = comparedWithContext(300);
    state.configurationMode = ConfigurationMode::expert;
    state.learningRate = 0.0004;
    state.iterations = 250;
    auto store = fixture.make(state);

    const WorkspaceSettingsDraft draft = store->settingsDraft();

    EXPECT_EQ(draft.projectPath, u"/projects/demo"_s);
    EXPECT_EQ(draft.model, builtInIdentity());
    EXPECT_EQ(draft.mode, ConfigurationMode::expert);
    EXPECT_EQ(draft.learningRate, 0.0004);
    EXPECT_EQ(draft.iterations, 250);
    // Followed from the declared context of 300 tokens.
    EXPECT_EQ(draft.trainingTokens, 300);
    // With a context of 300, the response may take 299 tokens, which leaves 1 for the input;
    // together they fill the context exactly.
    EXPECT_EQ(draft.responseTokens, 299);
    EXPECT_EQ(draft.inputTokens, 1);
    // No input limit is saved, so the 1 above is only the room left over and not a limit the user
    // chose.
    EXPECT_FALSE(draft.limitsInput);
    // Reading twice without a change must give equal drafts, or applySettings would take an
    // unchanged project for one that had moved.
    EXPECT_EQ(store->settingsDraft(), draft);

    // A saved limit takes the place of the derived value, so the input goes from 1 to 64 and the
    // draft now counts as limiting it.
    store->setStateField(&PersistedWorkspace::inputTokenLimit, std::optional<qint64>(64));
    EXPECT_EQ(store->settingsDraft().inputTokens, 64);
    EXPECT_TRUE(store->settingsDraft().limitsInput);

    // Without a project the draft has no path, yet two reads must still be equal.
    auto welcome = fixture.make(PersistedWorkspace {});
    const WorkspaceSettingsDraft none = welcome->settingsDraft();
    EXPECT_FALSE(none.projectPath);
    EXPECT_EQ(none, welcome->settingsDraft());
}

struct RefusalCase {
    const char *name;
    // Changes the store once the editor has its drafts, like work going on elsewhere.
    std::function<void(WorkspaceStore &)> after;
    // Changes the draft only, like input in the editor.
    std::function<void(WorkspaceSettingsDraft &)> edit;
    SettingsScope scope;
    QString refusal;
};

// GoogleTest finds this by argument lookup and prints the case name in its output in place of the
// raw bytes of the struct.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsRefusalTest : public SettingsApplyTest,
                            public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(SettingsRefusalTest, ARefusalChangesNothing)
{
    auto store = fixture.make(comparedWithContext(4096));
    const WorkspaceSettingsDraft original = store->settingsDraft();
    WorkspaceSettingsDraft draft = original;
    // A valid edit, so that a refusal cannot be put down to a draft with nothing to apply.
    // InvalidRecipe overwrites it with 5.
    draft.iterations = 300;
    GetParam().edit(draft);
    GetParam().after(*store);
    // The snapshots are taken after the case has changed the store, so the comparisons below
    // measure applySettings alone. The state is copied here, since a reference would follow later
    // changes and compare equal to itself.
    const PersistedWorkspace before = store->state();
    const std::size_t saves = fixture.repository->saveCount();
    const WorkspaceNotice notice = store->notice();
    const std::size_t activity = store->activity().size();

    EXPECT_EQ(store->applySettings(draft, original, GetParam().scope), GetParam().refusal);

    EXPECT_EQ(store->state(), before);
    EXPECT_EQ(fixture.repository->saveCount(), saves);
    EXPECT_EQ(store->notice(), notice);
    EXPECT_EQ(store->activity().size(), activity);
}

// Generic, so the same lambda fits both the store callback and the draft callback.
auto nothing = [](auto &) { };

// The first five cases alter the store and the others alter the draft. Each leaves the other side
// alone, so one guard at a time explains the refusal. In the last case a response of 4,096 tokens
// in a context of 4,096 leaves 0 for the input.
INSTANTIATE_TEST_SUITE_P(Guards, SettingsRefusalTest,
    ::testing::Values(
        RefusalCase { "Busy",
            [](WorkspaceStore &s) { s.setExecution(WorkspaceExecution::running(
                                        WorkspaceOperation::modelProbe, u"ID"_s)); },
            nothing, SettingsScope::training, busy },
        RefusalCase { "ProjectGone",
            [](WorkspaceStore &s) {
                // The original still names the project, while the store no longer has one.
                s.setStateField(&PersistedWorkspace::projectPath, std::optional<QString>());
            },
            nothing, SettingsScope::training, changedMeanwhile },
        RefusalCase { "ReconciliationSavedAnInputBudget",
            [](WorkspaceStore &s) {
                s.setStateField(&PersistedWorkspace::inputTokenLimit, std::optional<qint64>(256));
            },
            nothing, SettingsScope::evaluation, changedMeanwhile },
        RefusalCase { "DeclaredContextMovedTheBudgetsInForce",
            [](WorkspaceStore &s) {
                PersistedWorkspace state = s.state();
                // No saved budget is touched here. The context drops from 4096 to 300, and the
                // budgets derived from it differ from those in the original, which is enough to
                // refuse. The details can be dereferenced because the store was made with a
                // declared context.
                state.selectedModelDetails->inspection = object({ { u"context_capability"_s,
                    object({ { u"max_context_tokens"_s, JSONValue(300) } }) } });
                s.setState(std::move(state));
            },
            nothing, SettingsScope::training, changedMeanwhile },
        RefusalCase { "ModeChangedElsewhere",
            [](WorkspaceStore &s) {
                s.setStateField(&PersistedWorkspace::configurationMode, ConfigurationMode::expert);
            },
            nothing, SettingsScope::training, changedMeanwhile },
        RefusalCase { "OtherProject", nothing,
            [](WorkspaceSettingsDraft &d) { d.projectPath = u"/projects/other"_s; },
            SettingsScope::training, otherOwner },
        RefusalCase { "OtherModel", nothing,
            [](WorkspaceSettingsDraft &d) { d.model = hubIdentity(); }, SettingsScope::evaluation,
            otherOwner },
        RefusalCase { "NoModel", nothing, [](WorkspaceSettingsDraft &d) { d.model.reset(); },
            SettingsScope::training, otherOwner },
        RefusalCase { "InvalidRecipe", nothing,
            [](WorkspaceSettingsDraft &d) { d.iterations = 5; }, SettingsScope::training,
            u"Use a positive learning rate no greater than 0.01 and 10–2,000 iterations."_s },
        RefusalCase { "ResponseFillsTheContext", nothing,
            [](WorkspaceSettingsDraft &d) { d.responseTokens = 4096; }, SettingsScope::evaluation,
            u"Leave room for input within the model's 4,096-token context."_s }),
    CaseName());

TEST_F(SettingsApplyTest, AModeOnlyChangeSavesTheRecipeExplicitlyAndClearsNothing)
{
    auto store = fixture.make(comparedWithContext(300));
    const WorkspaceSettingsDraft original = store->settingsDraft();
    WorkspaceSettingsDraft draft = original;
    draft.mode = ConfigurationMode::expert;

    EXPECT_EQ(store->applySettings(draft, original, SettingsScope::training), std::nullopt);

    const PersistedWorkspace &state = store->state();
    EXPECT_EQ(state.configurationMode, ConfigurationMode::expert);
    // The length was only followed from the context before. Applying the training scope saves it
    // as an explicit 300, yet the value in force is the same, so no result is cleared.
    EXPECT_EQ(state.trainingSequenceLength, 300);
    // The evaluation budgets stay as they were: still following the model.
    EXPECT_FALSE(state.generationTokenLimit);
    EXPECT_TRUE(state.candidateEvaluationPath);
    EXPECT_EQ(state.comparisonCompleted, true);
    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::success);
    EXPECT_EQ(store->notice().title, u"Settings applied"_s);
    EXPECT_EQ(store->notice().message, noChange);
    EXPECT_EQ(store->activity().back(), noChange);
    // The applied state must also have reached the repository, not just the store's memory.
    EXPECT_EQ(fixture.repository->stored(), state);
}

TEST_F(SettingsApplyTest, NewIterationsKeepTheBaselineAndClearTheCandidate)
{
    auto store = fixture.make(comparedWithContext(4096));
    const WorkspaceSettingsDraft original = store->settingsDraft();
    WorkspaceSettingsDraft draft = original;
    draft.iterations = 400;

    EXPECT_EQ(store->applySettings(draft, original, SettingsScope::training), std::nullopt);

    const PersistedWorkspace &state = store->state();
    EXPECT_EQ(state.iterations, 400);
    EXPECT_TRUE(state.baselineEvaluationPath);
    EXPECT_TRUE(state.predictionsPath);
    // The candidate came from the old recipe, so its evaluation and predictions go, and so does
    // the comparison that used them. The baseline checked above stays.
    EXPECT_FALSE(state.candidateEvaluationPath);
    EXPECT_FALSE(state.candidatePredictionsPath);
    EXPECT_EQ(state.comparisonCompleted, false);
    EXPECT_EQ(store->notice().message, trainingImpact);
}

TEST_F(SettingsApplyTest, EvaluationBudgetsAreWrittenAndMarkTheInputBudgetDecided)
{
    struct Case {
        const char *name;
        // The limit saved before the editor opens; empty means that the input follows the context.
        std::optional<qint64> savedInput;
        std::function<void(WorkspaceSettingsDraft &)> edit;
        std::optional<qint64> inputAfter;
        QString impact;
        // False where the apply changes a budget in force, since the baseline was measured under
        // the old one.
        bool baselineKept;
    };
    // The saved limit goes from 512 to empty, from empty to 2048, or stays empty. The two changes
    // to the input and the one to the response each cost the baseline.
    const Case cases[] = {
        { "NothingChanged", std::nullopt, [](WorkspaceSettingsDraft &) { }, std::nullopt, noChange,
            true },
        { "InputLimitRemoved", 512, [](WorkspaceSettingsDraft &d) { d.limitsInput = false; },
            std::nullopt, evaluationImpact, false },
        { "InputLimitSet", std::nullopt,
            [](WorkspaceSettingsDraft &d) {
                // The flag decides whether the number is saved. In NothingChanged the draft also
                // carries an input number, but with the flag off the saved limit stays empty.
                d.limitsInput = true;
                d.inputTokens = 2048;
            },
            2048, evaluationImpact, false },
        { "ResponseChanged", std::nullopt, [](WorkspaceSettingsDraft &d) { d.responseTokens = 256; },
            std::nullopt, evaluationImpact, false },
    };
    for (const Case &c : cases) {
        // Each case has its own fixture, so no saved state or notice carries over from the case
        // before.
        JourneyFixture local;
        PersistedWorkspace state = comparedWithContext(4096);
        state.inputTokenLimit = c.savedInput;
        // Cleared so that the true expected below can only come from the apply.
        state.inputBudgetConfigured.reset();
        auto store = local.make(state);
        const WorkspaceSettingsDraft original = store->settingsDraft();
        WorkspaceSettingsDraft draft = original;
        c.edit(draft);
        // Training fields of the draft are not written by an evaluation apply.
        draft.iterations = 999;

        EXPECT_EQ(store->applySettings(draft, original, SettingsScope::evaluation), std::nullopt)
            << c.name;

        const PersistedWorkspace &after = store->state();
        EXPECT_EQ(after.inputTokenLimit, c.inputAfter) << c.name;
        // Written even when nothing was edited: the budget in force becomes an explicit one. Its
        // value is unchanged, which is why that case still reports no impact.
        EXPECT_EQ(after.generationTokenLimit, draft.responseTokens) << c.name;
        EXPECT_EQ(after.inputBudgetConfigured, true) << c.name;
        EXPECT_EQ(after.iterations, state.iterations) << c.name;
        EXPECT_EQ(after.baselineEvaluationPath.has_value(), c.baselineKept) << c.name;
        EXPECT_EQ(store->notice().message, c.impact) << c.name;
    }
}

} // namespace
} // namespace parvel::journey
