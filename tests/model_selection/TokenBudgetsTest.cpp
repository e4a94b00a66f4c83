/*
 * Checks how a model's declared context is read from a saved workspace and how it shapes the token
 * budgets. Helpers build a PersistedWorkspace, first with or without a context, then with chosen
 * budgets. The table test reads the context from that state and passes it on to the input limit
 * and to the training and prediction checks, so a wrongly read context shows up in the later
 * results too.
 */
#include "model_selection/TokenBudgets.h"
#include "support/TestOutput.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

// Serves as the selection, as the owner of the saved details and as the argument of
// modelContextLimit; the context counts only when the details belong to the same model.
ModelIdentity pinnedIdentity()
{
    return ModelIdentity::huggingFace(
        u"acme/tiny-chat"_s, u"0123456789abcdef0123456789abcdef01234567"_s);
}

// A state whose pinned model declares `context` (when given) through its saved details.
PersistedWorkspace stateWithContext(
    std::optional<qint64> context, bool detailsOfAnotherModel = false)
{
    PersistedWorkspace state;
    state.selectedModelID = u"acme/tiny-chat"_s;
    state.selectedModelIdentity = pinnedIdentity();
    if (context) {
        ModelSelectionDetails details;
        // The revision is the same in both identities, so only the model name tells them apart.
        details.identity = detailsOfAnotherModel ? ModelIdentity::huggingFace(
                               u"acme/other"_s, u"0123456789abcdef0123456789abcdef01234567"_s)
                                                 : pinnedIdentity();
        // The context is read from a nested object, context_capability.max_context_tokens, so both
        // keys have to match what the reader looks up.
        details.inspection = JSONValue(JSONValue::Object { { u"context_capability"_s,
            JSONValue(JSONValue::Object { { u"max_context_tokens"_s, JSONValue(*context) } }) } });
        state.selectedModelDetails = details;
    }
    return state;
}

// Only state is input. The other fields are expected results, and an empty issue means that the
// budget is accepted.
struct BudgetCase {
    const char *name;
    PersistedWorkspace state;
    std::optional<qint64> context;
    qint64 inputTokenLimit;
    std::optional<QString> trainingIssue;
    std::optional<QString> predictionIssue;
};

// Works on its own copy of the state and overwrites all three budgets, so passing nullopt clears a
// value and leaves the choice to TokenBudgets.
PersistedWorkspace with(PersistedWorkspace state, std::optional<qint64> training,
    std::optional<qint64> generation, std::optional<qint64> input)
{
    state.trainingSequenceLength = training;
    state.generationTokenLimit = generation;
    state.inputTokenLimit = input;
    return state;
}

class TokenBudget : public testing::TestWithParam<BudgetCase> { };

TEST_P(TokenBudget, FollowsTheDeclaredContext)
{
    const BudgetCase &c = GetParam();
    const std::optional<qint64> context
        = TokenBudgets::modelContextLimit(c.state, pinnedIdentity());
    EXPECT_EQ(context, c.context);
    // A stored input limit is returned as it is, even 0 or 5000 with a context of 4096. Without
    // one, the limit is what the response leaves over: with no response budget stored, 4096 - 512
    // = 3584. It does not drop below 1, as a context of 300 shows.
    EXPECT_EQ(TokenBudgets::inputTokenLimit(c.state, context), c.inputTokenLimit);
    // The minimum of 2 holds with or without a context. A budget equal to the context passes; 8192
    // against 4096 does not.
    EXPECT_EQ(TokenBudgets::trainingBudgetIssue(c.state, context), c.trainingIssue);
    // One issue is reported at a time, the response before the input. A stored response of 4096
    // fills a 4096-token context and is refused, while an input of 4096 is accepted, since only a
    // larger input exceeds the context.
    EXPECT_EQ(TokenBudgets::predictionBudgetIssue(c.state, context), c.predictionIssue);
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenBudget,
    testing::Values(BudgetCase { "NoDetails", stateWithContext(std::nullopt), std::nullopt, 512,
                        std::nullopt, std::nullopt },
        BudgetCase { "DetailsOfAnotherModel", stateWithContext(4096, true), std::nullopt, 512,
            std::nullopt, std::nullopt },
        BudgetCase { "ContextOfOneCountsAsNone", stateWithContext(1), std::nullopt, 512,
            std::nullopt, std::nullopt },
        BudgetCase { "ContextOfTwo", stateWithContext(2), 2, 1, std::nullopt, std::nullopt },
        BudgetCase {
            "Context4096", stateWithContext(4096), 4096, 3584, std::nullopt, std::nullopt },
        BudgetCase { "Context300", stateWithContext(300), 300, 1, std::nullopt, std::nullopt },
        BudgetCase { "ResponseFillsTheContext",
            with(stateWithContext(4096), std::nullopt, 4096, std::nullopt), 4096, 1, std::nullopt,
            u"The response budget must leave room for input within the model's 4096-token context."_s },
        BudgetCase { "ZeroResponseBeforeZeroInput",
            with(stateWithContext(4096), std::nullopt, 0, 0), 4096, 0, std::nullopt,
            u"Choose a positive response token budget."_s },
        BudgetCase { "ZeroInputWithContext",
            with(stateWithContext(4096), std::nullopt, std::nullopt, 0), 4096, 0, std::nullopt,
            u"Choose a positive input token budget."_s },
        BudgetCase { "ZeroInputWithoutContext",
            with(stateWithContext(std::nullopt), std::nullopt, std::nullopt, 0), std::nullopt, 0,
            std::nullopt, u"Choose a positive input token budget."_s },
        BudgetCase { "InputBeyondTheContext", with(stateWithContext(4096), std::nullopt, 512, 5000),
            4096, 5000, std::nullopt,
            u"The input budget exceeds the model's 4096-token context."_s },
        BudgetCase { "InputEqualToTheContext",
            with(stateWithContext(4096), std::nullopt, 512, 4096), 4096, 4096, std::nullopt,
            std::nullopt },
        BudgetCase { "TrainingBudgetOfOne",
            with(stateWithContext(std::nullopt), 1, std::nullopt, std::nullopt), std::nullopt, 512,
            u"Training examples need a budget of at least 2 tokens."_s, std::nullopt },
        BudgetCase { "TrainingBudgetOfOneWithAContext",
            with(stateWithContext(4096), 1, std::nullopt, std::nullopt), 4096, 3584,
            u"Training examples need a budget of at least 2 tokens."_s, std::nullopt },
        BudgetCase { "ZeroResponseWithoutAContext",
            with(stateWithContext(std::nullopt), std::nullopt, 0, std::nullopt), std::nullopt, 1,
            std::nullopt, u"Choose a positive response token budget."_s },
        BudgetCase { "TrainingBeyondTheContext",
            with(stateWithContext(4096), 8192, std::nullopt, std::nullopt), 4096, 3584,
            u"The training budget exceeds this model's declared context of 4096 tokens."_s,
            std::nullopt },
        BudgetCase { "TrainingEqualToTheContext",
            with(stateWithContext(4096), 4096, std::nullopt, std::nullopt), 4096, 3584,
            std::nullopt, std::nullopt },
        // Plain digits, never grouped.
        BudgetCase { "LargeContextWrittenPlainly",
            with(stateWithContext(32768), 40000, std::nullopt, std::nullopt), 32768, 32256,
            u"The training budget exceeds this model's declared context of 32768 tokens."_s,
            std::nullopt }),
    test::CaseName());

TEST(TokenBudgetIdentity, AnInvalidSelectionHasNoContext)
{
    // The state declares a context for the pinned model, so the empty result comes from the
    // identity passed in and not from missing details.
    PersistedWorkspace state = stateWithContext(4096);
    EXPECT_FALSE(
        TokenBudgets::modelContextLimit(state, ModelIdentity::huggingFace(u"acme"_s, u"x"_s)));
}

} // namespace
} // namespace parvel
