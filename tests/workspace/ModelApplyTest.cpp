/*
 * Tests what happens when a tested model candidate is applied to an open project.
 * `acceptModelCandidate` first has the engine inspect the folder again, then asks it to select the
 * model, and only then changes the project: it files the old recipe, loads the new model's recipe
 * and drops results that belong to the old model. The tests queue the engine's replies beforehand
 * and compare requests, state and error text afterwards. The failure cases check that a step that
 * does not go through leaves the project as it was.
 */
#include "ModelSelectionTestSupport.h"

#include "catalog/ModelCatalogStore.h"
#include "platform/DefaultsStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::journey {
namespace {

const QString folderB = u"/projects/demo/.quorvane/models/acme--tiny-chat"_s;
const QString folderA = u"/projects/demo/.quorvane/models/alpha"_s;
const QString filesChanged = u"The engine returned an invalid protocol frame: Model files changed "
                             u"after the test. Inspect and test them again."_s;

// The arguments stand in the field order of `ModelTrainingSettings`, so the short calls below read
// as rate, iterations, sequence, generation, input. A limit left out stays empty, which is
// different from zero.
ModelTrainingSettings recipe(double rate, qint64 iterations, std::optional<qint64> sequence = {},
    std::optional<qint64> generation = {}, std::optional<qint64> input = {})
{
    return ModelTrainingSettings { rate, iterations, sequence, generation, input };
}

// What a model gets when no valid recipe is filed for it: a rate of 0.00001, 100 iterations and no
// limits.
const ModelTrainingSettings defaultRecipe = recipe(0.00001, 100);

// Gathers the five recipe fields that the project state keeps separately, so that a test can
// compare them at once. `setRecipe` is the reverse; a new recipe field has to be added to both, or
// the comparisons pass without looking at it.
ModelTrainingSettings recipeOf(const PersistedWorkspace &state)
{
    return recipe(state.learningRate, state.iterations, state.trainingSequenceLength,
        state.generationTokenLimit, state.inputTokenLimit);
}

void setRecipe(PersistedWorkspace &state, const ModelTrainingSettings &r)
{
    state.learningRate = r.learningRate;
    state.iterations = r.iterations;
    state.trainingSequenceLength = r.trainingSequenceLength;
    state.generationTokenLimit = r.generationTokenLimit;
    state.inputTokenLimit = r.inputTokenLimit;
}

class ModelApplyTest : public ::testing::Test {
protected:
    JourneyFixture fixture;

    // Queues the engine's answers to an apply that goes through, for `candidate`.
    void engineAccepts(const ModelSelectionDetails &candidate)
    {
        // Answers with the candidate's own inspection, so the second look at the folder finds the
        // same files as the test did. The candidate must carry an inspection, since it is
        // dereferenced here.
        fixture.engine->queueResult(u"model.inspect"_s, *candidate.inspection);
        // The engine confirms a selection by repeating the model's identity. Any other identity is
        // refused, as the mismatch test further down shows.
        fixture.engine->queueResult(
            u"project.select-model"_s, object({ { u"model_identity"_s, candidate.identity.toJson() } }));
    }

    // Applies `candidate` through the engine; false when the step did not end.
    bool apply(const std::shared_ptr<WorkspaceStore> &store, const ModelSelectionDetails &candidate)
    {
        // The candidate and both replies have to be in place before the accept starts, because
        // `finish` then runs the whole exchange to its end.
        store->setModelCandidate(candidate);
        engineAccepts(candidate);
        return finish(store->acceptModelCandidate());
    }
};

// A model from the hub: the first identity is the source it is selected by, the second the content
// found in its folder. `candidateA` is the same for the built-in model, with which the project
// states start.
ModelSelectionDetails candidateB()
{
    return testedCandidate(hubIdentity(), localIdentity(), folderB);
}

ModelSelectionDetails candidateA()
{
    return testedCandidate(builtInIdentity(), localAt(u'a'), folderA);
}

TEST_F(ModelApplyTest, ApplyingPinsTheModelSwitchesTheRecipeAndClearsTheOldResults)
{
    PersistedWorkspace state = compared();
    setRecipe(state, recipe(0.0002, 200, 300, 128));
    auto store = fixture.make(state);
    // Set up only to be cleared: a successful apply must also remove an earlier reconciliation
    // issue.
    store->setModelReconciliationIssue(u"Earlier issue."_s);
    const ModelSelectionDetails candidate = candidateB();

    ASSERT_TRUE(apply(store, candidate));

    EXPECT_EQ(JSONValue(fixture.engine->last(u"model.inspect"_s)->params),
        object({ { u"directory"_s, JSONValue(folderB) } }));
    const JourneyEngine::Request *select = fixture.engine->last(u"project.select-model"_s);
    // Ends the test if the request was not sent, before the pointer is used.
    ASSERT_TRUE(select);
    // The request names both the new model and the one the project is believed to have. With the
    // latter the engine can refuse when the project has changed in the meantime, the "Stale" case
    // below.
    EXPECT_EQ(JSONValue(select->params),
        object({ { u"manifest"_s, JSONValue(u"/projects/demo/quorvane.yaml"_s) },
            { u"model_identity"_s, hubIdentity().toJson() },
            { u"expected_identity"_s, builtInIdentity().toJson() } }));
    EXPECT_FALSE(select->requestID);

    const PersistedWorkspace &after = store->state();
    EXPECT_EQ(after.selectedModelIdentity, hubIdentity());
    EXPECT_EQ(after.selectedModelID, u"acme/tiny-chat"_s);
    EXPECT_EQ(after.selectedModelDetails, candidate);
    EXPECT_EQ(after.modelCachePath, folderB);
    ASSERT_TRUE(after.modelTrainingSettings);
    // The recipe in force before the apply is filed under the old model's key, with its empty
    // input limit kept empty. Nothing is filed for the new model, so the next check expects the
    // default recipe.
    EXPECT_EQ(*after.modelTrainingSettings,
        (std::map<QString, ModelTrainingSettings> {
            { WorkspaceStore::settingsKey(builtInIdentity()), recipe(0.0002, 200, 300, 128) } }));
    EXPECT_EQ(recipeOf(after), defaultRecipe);
    // The input budget counts as configured although the default recipe leaves the limit empty.
    EXPECT_EQ(after.inputBudgetConfigured, true);
    EXPECT_FALSE(after.activeRunPath);
    EXPECT_FALSE(after.activeRunState);
    EXPECT_FALSE(after.baselineEvaluationPath);
    EXPECT_FALSE(after.predictionsPath);
    EXPECT_FALSE(after.candidateEvaluationPath);
    EXPECT_EQ(after.comparisonCompleted, false);
    // The dataset does not depend on the model, so its revision survives while the run and the
    // evaluations are cleared.
    EXPECT_EQ(after.datasetRevision, u"rev-1"_s);
    EXPECT_FALSE(store->modelCandidate());
    EXPECT_FALSE(store->modelSelectionError());
    EXPECT_FALSE(store->modelReconciliationIssue());
    EXPECT_EQ(after.operationProgress->phase, u"Model inspection complete"_s);
    // What was saved last is what the store holds.
    EXPECT_EQ(fixture.repository->stored(), after);
}

struct RecipeCase {
    const char *name;
    // The recipe in force before the apply.
    ModelTrainingSettings current;
    // Recipes filed before, by model.
    std::map<QString, ModelTrainingSettings> filed;
    // True applies the built-in model to a project that already uses it; false switches to the hub
    // model.
    bool sameModel;
    // Expected afterwards.
    std::map<QString, ModelTrainingSettings> filedAfter;
    ModelTrainingSettings inForce;
};

// googletest finds this function by its parameter type and prints the name in failure messages
// instead of the raw bytes of the case.
void PrintTo(const RecipeCase &c, std::ostream *os)
{
    *os << c.name;
}

// Functions, not constants: the built-in model is not known during static initialisation.
QString keyA()
{
    return WorkspaceStore::settingsKey(builtInIdentity());
}

QString keyB()
{
    return WorkspaceStore::settingsKey(hubIdentity());
}

// `ModelApplyTest` already derives from the googletest base class, so only the parameter interface
// is added. `TestWithParam` would bring in that base a second time.
class RecipeTableTest : public ModelApplyTest, public ::testing::WithParamInterface<RecipeCase> { };

TEST_P(RecipeTableTest, TheOldRecipeIsFiledAndTheNewOneLoaded)
{
    const RecipeCase &c = GetParam();
    PersistedWorkspace state = compared();
    setRecipe(state, c.current);
    // With no filed recipes the table stays unset instead of becoming an empty map, so
    // "NoTableYet" really starts without one.
    if (!c.filed.empty())
        state.modelTrainingSettings = c.filed;
    auto store = fixture.make(state);

    ASSERT_TRUE(apply(store, c.sameModel ? candidateA() : candidateB()));

    const PersistedWorkspace &after = store->state();
    // The state's table is optional and the expected one is a plain map, so an unset table fails
    // this check. Even when nothing could be filed, as in "InvalidCurrentRecipeIsNotFiled", the
    // apply must leave an empty table behind.
    EXPECT_EQ(after.modelTrainingSettings, c.filedAfter);
    EXPECT_EQ(recipeOf(after), c.inForce);
    EXPECT_EQ(after.inputBudgetConfigured, true);
    // Applying the same model again keeps the run, since its results still belong to the selected
    // model; another model clears it.
    EXPECT_EQ(after.activeRunPath.has_value(), c.sameModel);
    EXPECT_EQ(after.activeRunState.has_value(), c.sameModel);
    EXPECT_EQ(after.modelCachePath, c.sameModel ? folderA : folderB);
}

// Five iterations and a rate of 0.02 are the invalid values here. An invalid current recipe is not
// filed and does not overwrite an older valid entry; an invalid filed one stays in the table but
// is not loaded. The last case shows the order: the current 0.0002 and 200 replace the filed
// 0.0009 and 900 first, and are then read back. Loading before filing would bring the old values
// back. googletest evaluates this list during its initialisation, after the static objects are
// built, so `keyA()` can be called here.
INSTANTIATE_TEST_SUITE_P(Recipes, RecipeTableTest,
    ::testing::Values(
        RecipeCase { "NoTableYet", recipe(0.0002, 200, 300, 128), {}, false,
            { { keyA(), recipe(0.0002, 200, 300, 128) } }, defaultRecipe },
        RecipeCase { "InvalidCurrentRecipeIsNotFiled", recipe(0.0002, 5), {}, false, {},
            defaultRecipe },
        RecipeCase { "InvalidCurrentKeepsTheLastValidOne", recipe(0.0002, 5),
            { { keyA(), recipe(0.0003, 300) } }, false, { { keyA(), recipe(0.0003, 300) } },
            defaultRecipe },
        RecipeCase { "FiledRecipeOfTheNewModelIsRestored", recipe(0.0002, 200),
            { { keyB(), recipe(0.0005, 300, 256, 64, 32) } }, false,
            { { keyA(), recipe(0.0002, 200) }, { keyB(), recipe(0.0005, 300, 256, 64, 32) } },
            recipe(0.0005, 300, 256, 64, 32) },
        RecipeCase { "InvalidFiledRecipeGivesTheDefault", recipe(0.0002, 200),
            { { keyB(), recipe(0.02, 300) } }, false,
            { { keyA(), recipe(0.0002, 200) }, { keyB(), recipe(0.02, 300) } }, defaultRecipe },
        RecipeCase { "SameModelFilesAndReadsBackItsOwnRecipe", recipe(0.0002, 200, 300, 128, 64),
            { { keyA(), recipe(0.0009, 900) } }, true,
            { { keyA(), recipe(0.0002, 200, 300, 128, 64) } }, recipe(0.0002, 200, 300, 128, 64) }),
    CaseName());

TEST_F(ModelApplyTest, SwitchingBackRestoresTheFirstModelsRecipeExactly)
{
    PersistedWorkspace state = readyForTraining();
    // All five values differ from the default recipe, so a field lost on the way to B and back
    // would show.
    const ModelTrainingSettings recipeA = recipe(0.0003, 150, 400, 200, 100);
    setRecipe(state, recipeA);
    auto store = fixture.make(state);

    ASSERT_TRUE(apply(store, candidateB()));
    EXPECT_EQ(recipeOf(store->state()), defaultRecipe);
    // B gets its own recipe before the switch back.
    store->setStateField(&PersistedWorkspace::iterations, qint64(700));
    ASSERT_TRUE(apply(store, candidateA()));

    EXPECT_EQ(store->state().selectedModelIdentity, builtInIdentity());
    EXPECT_EQ(recipeOf(store->state()), recipeA);
    // The second apply filed B's recipe as it stood then: the default rate of 0.00001, the 700
    // iterations set above and no limits.
    EXPECT_EQ(store->state().modelTrainingSettings->at(keyB()), recipe(0.00001, 700));
    EXPECT_EQ(store->state().modelCachePath, folderA);
}

TEST_F(ModelApplyTest, ChangedFilesRemoveTheTestResultAndChangeNothing)
{
    struct Case {
        const char *name;
        ModelSelectionDetails candidate;
        InspectionReply reinspected;
    };
    // Each reply differs from the tested candidate in one respect: other or missing content, or
    // another or missing source. The last case is a purely local model, which has no source to
    // compare, so its changed content alone must be noticed.
    const Case cases[] = {
        { "OtherContent", candidateB(), { localAt(u'c'), hubIdentity(), 1e9 } },
        { "ContentGone", candidateB(), { std::nullopt, hubIdentity(), 1e9 } },
        { "OtherSource", candidateB(), { localIdentity(), hubAt(u"acme/tiny-chat"_s, u'7'), 1e9 } },
        { "NoSource", candidateB(), { localIdentity(), std::nullopt, 1e9 } },
        { "LocalModelChanged", testedCandidate(localIdentity(), localIdentity(), u"/models/x"_s),
            { localAt(u'd'), std::nullopt, 1e9 } },
    };
    for (const Case &c : cases) {
        // A fresh fixture for each case, so that queued replies and recorded requests do not carry
        // over.
        JourneyFixture local;
        auto store = local.make(compared());
        const PersistedWorkspace before = store->state();
        store->setModelCandidate(c.candidate);
        local.engine->queueResult(u"model.inspect"_s, c.reinspected.json());

        ASSERT_TRUE(finish(store->acceptModelCandidate()));

        EXPECT_EQ(store->modelSelectionError(), filesChanged) << c.name;
        ASSERT_TRUE(store->modelCandidate()) << c.name;
        // The candidate stays selected but loses its test result, which is what blocks a second
        // apply below. No selection request may have gone out by then.
        EXPECT_FALSE(store->modelCandidate()->probe) << c.name;
        EXPECT_EQ(store->modelCandidate()->checkedAt, test::fixtureTime()) << c.name;
        EXPECT_FALSE(local.engine->last(u"project.select-model"_s)) << c.name;
        PersistedWorkspace comparable = store->state();
        // The progress is the one field of the state that a failed apply may change. It is set
        // back in a copy, so that the rest can be compared as a whole.
        comparable.operationProgress = before.operationProgress;
        EXPECT_EQ(comparable, before) << c.name;
        EXPECT_EQ(store->state().operationProgress->phase, u"Model inspection failed"_s);

        // Until it is tested again, applying does nothing.
        const std::size_t requests = local.engine->requests().size();
        // No reply is queued for this second call. The missing test result has to stop it before
        // it sends anything, so the request count stays the same.
        ASSERT_TRUE(finish(store->acceptModelCandidate()));
        EXPECT_EQ(local.engine->requests().size(), requests) << c.name;
    }
}

TEST_F(ModelApplyTest, ARefusedOrMismatchedSelectionKeepsTheProjectAndTheCandidate)
{
    struct Case {
        const char *name;
        EngineResult<JSONValue> selectReply;
        QString error;
    };
    // The re-inspection succeeds in each case, and the selection fails afterwards. A stale project
    // gets its own message. A reply with the wrong model, the built-in one instead of the hub
    // model, and a reply without a model are both treated as incomplete information.
    const Case cases[] = {
        { "Stale", std::unexpected(engineFailure(u"model.selection.stale"_s)),
            u"The project changed. Reopen it before applying this selection."_s },
        { "OtherModel", object({ { u"model_identity"_s, builtInIdentity().toJson() } }),
            incompleteModelInformation },
        { "NoModel", object({}), incompleteModelInformation },
    };
    for (const Case &c : cases) {
        JourneyFixture local;
        auto store = local.make(compared());
        const PersistedWorkspace before = store->state();
        const ModelSelectionDetails candidate = candidateB();
        store->setModelCandidate(candidate);
        local.engine->queueResult(u"model.inspect"_s, *candidate.inspection);
        // Queued as a whole reply, because it may hold an error instead of a value.
        local.engine->queue(u"project.select-model"_s, JourneyEngine::Reply { {}, c.selectReply });

        ASSERT_TRUE(finish(store->acceptModelCandidate()));

        EXPECT_EQ(store->modelSelectionError(), c.error) << c.name;
        // Unlike with changed files, the candidate keeps its test result. The files are still the
        // tested ones, so the user can apply it again.
        EXPECT_EQ(store->modelCandidate(), candidate) << c.name;
        PersistedWorkspace comparable = store->state();
        comparable.operationProgress = before.operationProgress;
        EXPECT_EQ(comparable, before) << c.name;
    }
}

TEST_F(ModelApplyTest, AnUnresolvedSelectionIsRefusedBeforeAnyOperation)
{
    PersistedWorkspace state = readyForTraining();
    state.selectedModelID = u"someone/else"_s;
    // A model ID without an identity is a saved selection that could not be resolved. There is
    // then no expected identity to send, and the apply is refused before the progress changes or
    // the engine is asked.
    state.selectedModelIdentity.reset();
    auto store = fixture.make(state);
    const std::optional<OperationProgress> before = store->state().operationProgress;
    store->setModelCandidate(candidateB());

    ASSERT_TRUE(finish(store->acceptModelCandidate()));

    EXPECT_EQ(store->modelSelectionError(),
        u"The saved project selection is unresolved. Reopen a valid project before applying "
        u"this model."_s);
    EXPECT_EQ(store->state().operationProgress, before);
    EXPECT_TRUE(fixture.engine->requests().empty());
}

// Four attempts, each lacking one precondition: no candidate, a candidate inspected but not
// tested, a tested one without a folder, and a tested one with no project open. Each ends quietly,
// without a request and without an error message.
TEST_F(ModelApplyTest, ApplyingNeedsATestedCandidateWithAFolderInAProject)
{
    auto store = fixture.make(readyForTraining());
    ASSERT_TRUE(finish(store->acceptModelCandidate()));
    store->setModelCandidate(inspectedCandidate(hubIdentity(), localIdentity(), folderB));
    ASSERT_TRUE(finish(store->acceptModelCandidate()));
    ModelSelectionDetails noFolder = candidateB();
    noFolder.folder.reset();
    store->setModelCandidate(noFolder);
    ASSERT_TRUE(finish(store->acceptModelCandidate()));
    auto welcome = fixture.make(PersistedWorkspace {});
    welcome->setModelCandidate(candidateB());
    ASSERT_TRUE(finish(welcome->acceptModelCandidate()));

    EXPECT_TRUE(fixture.engine->requests().empty());
    EXPECT_FALSE(store->modelSelectionError());
    EXPECT_FALSE(welcome->modelSelectionError());
}

TEST_F(ModelApplyTest, AnAttachedLibraryRemembersTheAppliedModelFirst)
{
    // Declared before the defaults store and the library, so the folder is removed only after the
    // local objects that use the file in it are gone.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto defaults = DefaultsStore::openErased(folder.filePath(u"defaults.sqlite3"_s));
    auto library = std::make_shared<ModelCatalogStore>(std::nullopt, QByteArray(), u"1.0"_s,
        u"1"_s, defaults, ModelCatalogFetch {});
    auto store = fixture.make(readyForTraining());
    store->setModelLibrary(library);

    ASSERT_TRUE(apply(store, candidateB()));
    ASSERT_TRUE(apply(store, candidateA()));

    // Applied in the order B, A and expected as A, B: the most recent model comes first. The size
    // is asserted before the entries are read by index.
    ASSERT_EQ(library->saved().size(), 2u);
    EXPECT_EQ(library->saved()[0].identity, builtInIdentity());
    EXPECT_EQ(library->saved()[0].folder, folderA);
    EXPECT_EQ(library->saved()[1].identity, hubIdentity());
}

} // namespace
} // namespace parvel::journey
