/*
 * Tests how a WorkspaceStore loads, repairs, normalises and saves a PersistedWorkspace, and how it
 * reports the outcome. Typically a test builds a StoreFixture, creates a store from a stored state
 * and a project URL, writes through setStateField or setState, and compares the store's state with
 * what the repository received. Save counts are the main yardstick: repairs during construction
 * cost one save per field written, while a later write costs one save however much evidence it
 * clears. Construction saves too, so a test about later writes takes its starting count
 * afterwards. Some tests pass their own repository to WorkspaceStore::create instead of using the
 * fixture's.
 */
#include "StoreTestSupport.h"
#include "support/DefaultsFileLock.h"
#include "model/UserDefaultsWorkspaceRepository.h"
#include "platform/DefaultsStore.h"
#include "projects/InMemoryWorkspaceStateRepository.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::test {
namespace {

// Construction writes this path into the state, which costs one save; the expected save counts
// below include it wherever this URL is passed.
const QUrl projectURL = QUrl::fromLocalFile(u"/projects/demo"_s);

// ---- Construction and the repairs of a loaded state ----------------------------------------

struct ConstructionCase {
    const char *name;
    // A function rather than a value, so the state is built when the test body calls it and not
    // while the suite is being registered. Returning nullopt stands for a project that has nothing
    // saved yet.
    std::function<std::optional<PersistedWorkspace>()> stored;
    bool withURL;
    // The exact number of repository saves during construction, so a repair that writes one field
    // more or less changes it.
    std::size_t saves;
    WorkspaceSection section;
    QString noticeTitle;
    // Tells a notice that was also logged (1) from one that was merely shown (0).
    std::size_t activityEntries;
};

// The default state plus the default model's identity. With the identity already there,
// construction has one repair less to write: PinnedProject needs one save where FreshProject needs
// two.
PersistedWorkspace pinned()
{
    PersistedWorkspace state;
    state.selectedModelIdentity = defaultModelIdentity();
    return state;
}

class StoreConstruction : public testing::TestWithParam<ConstructionCase> { };

// Runs each row through a full construction. Rows differ in what was stored and whether a URL is
// given; the contract version, the single load and the match between repository and store must
// hold for all of them.
TEST_P(StoreConstruction, RepairsTheLoadedStateWithOneSavePerWrite)
{
    const ConstructionCase &c = GetParam();
    StoreFixture fixture;
    auto store = fixture.make(c.stored(), c.withURL ? std::optional(projectURL) : std::nullopt);

    EXPECT_EQ(fixture.repository->saveCount(), c.saves);
    EXPECT_EQ(store->state().selectedSection, c.section);
    EXPECT_EQ(store->notice().title, c.noticeTitle);
    EXPECT_EQ(store->activity().size(), c.activityEntries);
    // Holds for rows that load version 2 or no version at all, so the repair has to stamp the
    // current version after it drops the old evidence.
    EXPECT_EQ(store->state().evidenceContractVersion, 3);
    // The repository holds an optional, so this fails when nothing was saved as well as when the
    // last save lags behind the state in memory.
    EXPECT_EQ(fixture.repository->stored(), store->state());
    EXPECT_EQ(fixture.repository->loadCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Repairs, StoreConstruction,
    testing::Values(
        // Project path and pinned identity.
        ConstructionCase { "FreshProject", [] { return std::nullopt; }, true, 2,
            WorkspaceSection::project, u"Welcome"_s, 0 },
        // Only the pinned identity.
        ConstructionCase { "FreshWelcome", [] { return std::nullopt; }, false, 1,
            WorkspaceSection::project, u"Welcome"_s, 0 },
        ConstructionCase { "PinnedProject", [] { return std::optional(pinned()); }, true, 1,
            WorkspaceSection::project, u"Welcome"_s, 0 },
        ConstructionCase { "RetiredSection",
            [] {
                PersistedWorkspace state = pinned();
                // This section can still be loaded but is no longer shown, so the store moves to
                // the project section. That is the second save, after the project path.
                state.selectedSection = WorkspaceSection::documents;
                return std::optional(state);
            },
            true, 2, WorkspaceSection::project, u"Welcome"_s, 0 },
        // Project path, six evaluation fields, four comparison fields, version, section.
        ConstructionCase { "OlderContract",
            [] {
                PersistedWorkspace state = fullEvidenceState();
                // One version behind is enough to discard the evaluation evidence. The saves add
                // up as 1 + 6 + 4 + 1 + 1 = 13, the last being the move to the data health
                // section.
                state.evidenceContractVersion = 2;
                return std::optional(state);
            },
            true, 13, WorkspaceSection::dataHealth, u"Welcome"_s, 0 },
        ConstructionCase { "NoContract",
            [] {
                PersistedWorkspace state = fullEvidenceState();
                // An absent version is handled like an old one. The count is one above
                // OlderContract because the retired section set on the next line needs a repair of
                // its own, as in RetiredSection.
                state.evidenceContractVersion.reset();
                state.selectedSection = WorkspaceSection::documents;
                return std::optional(state);
            },
            true, 14, WorkspaceSection::dataHealth, u"Welcome"_s, 0 },
        // Project path, the identity (written as nothing), then the evaluation evidence.
        ConstructionCase { "UnresolvedModel",
            [] {
                PersistedWorkspace state;
                // The ID is set without an identity. The saves are 1 for the path, 1 for the
                // identity and 10 for the evidence, the same ten that invalidateEvaluationEvidence
                // writes, even though this state holds no evidence to clear.
                state.selectedModelID = u"acme/unknown"_s;
                return std::optional(state);
            },
            true, 12, WorkspaceSection::project, u"Model selection needs attention"_s, 1 }),
    CaseName());

// Pins the starting values a new project shows before anything has run, including the transient
// ones that are not part of the saved state.
TEST(StoreConstructionDetails, FreshProjectStartsFromTheDefaultStateWithThePinnedDefaultModel)
{
    StoreFixture fixture;
    auto store = fixture.make(std::nullopt, projectURL);

    EXPECT_EQ(store->state().projectPath, u"/projects/demo"_s);
    EXPECT_EQ(store->state().selectedModelIdentity, defaultModelIdentity());
    EXPECT_EQ(store->state().selectedModelID, SupportedModel::alpha().id);
    EXPECT_EQ(store->statusMessage(), u"Create or open a project to begin."_s);
    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::information);
    EXPECT_TRUE(store->execution().isIdle());
    // The generation and the two probe limits below are read from the store itself, not from
    // state(), so they start from these defaults whatever was loaded.
    EXPECT_EQ(store->operationGeneration(), 0);
    EXPECT_EQ(store->modelProbeMemoryMiB(), 8192);
    EXPECT_EQ(store->modelProbeTimeout(), 120);
}

TEST(StoreConstructionDetails, ProjectURLWinsOverTheLoadedProjectPath)
{
    StoreFixture fixture;
    PersistedWorkspace stored = pinned();
    stored.projectPath = u"/somewhere/else"_s;
    // Two rules in one: the URL replaces the loaded path, and its trailing slash is dropped, so
    // "/projects/demo/" is stored as "/projects/demo".
    auto store = fixture.make(stored, QUrl::fromLocalFile(u"/projects/demo/"_s));
    EXPECT_EQ(store->state().projectPath, u"/projects/demo"_s);
}

// A progress record that is still active at load time means the app closed during the operation.
// The repair turns it into an interrupted one and keeps the record, so the user can see what was
// cut short.
TEST(StoreConstructionDetails, AnOperationCutShortBecomesInterruptedWithoutAnActivityEntry)
{
    StoreFixture fixture;
    PersistedWorkspace stored = pinned();
    // Start, last update and end get three different times: ten minutes before the fixture's time,
    // nine minutes before it, and the fixture's time itself. A repair that mixed them up would
    // show.
    const QDateTime started = fixtureTime().addSecs(-600);
    OperationProgress progress;
    progress.operation = WorkspaceOperation::training;
    progress.phase = u"Training adapter"_s;
    progress.status = OperationProgressStatus::active;
    progress.startedAt = started;
    progress.lastUpdatedAt = started.addSecs(60);
    progress.closeSafety = u"x"_s;
    stored.operationProgress = progress;

    auto store = fixture.make(stored, projectURL);

    const OperationProgress &repaired = *store->state().operationProgress;
    EXPECT_EQ(repaired.status, OperationProgressStatus::interrupted);
    EXPECT_EQ(repaired.phase, u"Interrupted when the app closed"_s);
    EXPECT_EQ(repaired.endedAt, fixtureTime());
    // The last update keeps its loaded value. It tells when the operation was last heard from,
    // whereas the end time is when the repair happened.
    EXPECT_EQ(repaired.lastUpdatedAt, started.addSecs(60));
    EXPECT_EQ(store->notice(),
        (WorkspaceNotice { WorkspaceNoticeKind::warning, u"Operation interrupted"_s,
            u"Review the saved state. Training runs can be recovered; other "
            u"operations can be retried safely."_s }));
    // The repair sets the status line along with the notice but leaves the activity log empty,
    // unlike recordNotice, which also logs the message.
    EXPECT_EQ(store->statusMessage(), store->notice().message);
    EXPECT_TRUE(store->activity().empty());
    // Project path, then status, phase and end time one by one.
    EXPECT_EQ(fixture.repository->saveCount(), 4u);
}

// A document operation has no place to resume or retry, so its active progress is removed outright
// instead of being marked interrupted, and the welcome notice stays.
TEST(StoreConstructionDetails, ARetiredDocumentOperationLosesItsProgressSilently)
{
    StoreFixture fixture;
    PersistedWorkspace stored = pinned();
    OperationProgress progress;
    progress.operation = WorkspaceOperation::documentExtraction;
    progress.status = OperationProgressStatus::active;
    progress.startedAt = fixtureTime();
    stored.operationProgress = progress;

    auto store = fixture.make(stored, projectURL);
    EXPECT_FALSE(store->state().operationProgress);
    EXPECT_EQ(store->notice().title, u"Welcome"_s);
}

TEST(StoreConstructionDetails, AnOlderContractLosesEvaluationsButKeepsDatasetAndRun)
{
    StoreFixture fixture;
    PersistedWorkspace stored = fullEvidenceState();
    // The evidence is complete except for the version, so whatever is missing afterwards was
    // dropped because of the contract and not because it was absent from the start.
    stored.evidenceContractVersion = 2;
    auto store = fixture.make(stored, projectURL);
    const PersistedWorkspace &state = store->state();
    EXPECT_FALSE(state.baselineEvaluationPath);
    EXPECT_FALSE(state.predictionsPath);
    EXPECT_FALSE(state.candidateEvaluationPath);
    EXPECT_FALSE(state.comparisonEvidence);
    EXPECT_FALSE(state.packagePath);
    EXPECT_FALSE(state.exportEvidence);
    // Comparing the optional with false also checks that it is present; an empty optional would
    // not be equal to false.
    EXPECT_EQ(state.comparisonCompleted, false);
    // The dataset revision, the run and the model cache do not depend on the evaluation contract,
    // so they must come through unchanged.
    EXPECT_EQ(state.datasetRevision, u"rev-1"_s);
    EXPECT_EQ(state.activeRunPath, stored.activeRunPath);
    EXPECT_EQ(state.modelCachePath, stored.modelCachePath);
}

TEST(StoreConstructionDetails, AnUnresolvableSelectionKeepsNoIdentityAndShowsThePlaceholder)
{
    StoreFixture fixture;
    PersistedWorkspace stored = fullEvidenceState();
    stored.selectedModelID = u"acme/unknown"_s;
    // Both halves of the selection have to go: with the identity removed, the store has just the
    // ID to resolve from, and that ID matches no model it knows.
    stored.selectedModelIdentity.reset();
    auto store = fixture.make(stored, projectURL);

    EXPECT_FALSE(store->state().selectedModelIdentity);
    EXPECT_EQ(store->selectedModel().title, u"Unresolved model"_s);
    EXPECT_FALSE(store->state().baselineEvaluationPath);
    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::warning);
    EXPECT_EQ(store->notice().message,
        u"The saved model cannot be resolved. Choose a model explicitly; historical runs are preserved."_s);
    // An assertion and not an expectation, because calling front() on an empty vector is
    // undefined.
    ASSERT_EQ(store->activity().size(), 1u);
    EXPECT_EQ(store->activity().front(), store->notice().message);
}

// Uses a real DefaultsStore on disk, since the rule concerns bytes: before the store's first save
// replaces a value that could not be decoded, the old value is put aside under a second key.
TEST(StoreConstructionDetails, TheFirstSaveOverAnUnreadableStateKeepsItsBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto defaults = std::make_shared<DefaultsStore>(dir.filePath(u"defaults.sqlite3"_s));
    const QString key = u"workspace-state-v2.demo"_s;
    // Well-formed JSON with a single field, which the repository is expected to treat as
    // unreadable rather than fill up with defaults.
    const QByteArray unreadable = "{\"selectedSection\": \"dataHealth\"}";
    ASSERT_TRUE(defaults->setData(key, unreadable));
    auto repository = std::make_shared<UserDefaultsWorkspaceRepository>(defaults, key);

    StoreFixture fixture;
    // Created directly and not through fixture.make, because the store must use the repository
    // above; the fixture still supplies the picker, actions, clock and UUIDs.
    auto store = WorkspaceStore::create(repository, projectURL, fixture.picker, fixture.actions,
        nullptr, 0, {}, fixture.clock, fixture.uuids);

    // Compares the exact bytes, so reformatting or re-encoding the old value while moving it would
    // fail.
    EXPECT_EQ(defaults->data(repository->unreadableKey()), unreadable);
    // The store started from the default state and saved it under the key.
    const WorkspaceLoad saved = repository->load();
    // A load can give an error, nothing or a state. This holds only for a state equal to the
    // store's, so it also proves that the key is readable again.
    EXPECT_EQ(saved, store->state());
    EXPECT_EQ(store->notice().title, u"Welcome"_s);
}

TEST(StoreConstructionDetails, TheWelcomeStoreKeepsItsStateInMemory)
{
    auto repository = std::make_shared<InMemoryWorkspaceStateRepository>();
    // Nothing is held before the store exists, so what the repository contains further down can
    // have come only from the store.
    EXPECT_EQ(repository->load(), std::nullopt);
    StoreFixture fixture;
    auto store = WorkspaceStore::create(repository, std::nullopt, fixture.picker, fixture.actions,
        nullptr, 0, {}, fixture.clock, fixture.uuids);
    // Present because construction without a project URL still pins the default model identity,
    // and that repair is saved once, as in FreshWelcome.
    ASSERT_TRUE(repository->workspace());
    EXPECT_EQ(*repository->workspace(), store->state());
    EXPECT_FALSE(store->state().projectPath);

    store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::baseline);
    // Loads again through the repository interface, showing that a later write reaches memory at
    // once and not just at construction.
    EXPECT_EQ(repository->load().value()->selectedSection, WorkspaceSection::baseline);
}

// The file is locked by another process (past the busy time-out) while the project opens.
TEST(StoreConstructionDetails, AStateThatCannotBeReadIsNeverSavedOver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"defaults.sqlite3"_s);
    const QString key = u"workspace-state-v2.demo"_s;
    PersistedWorkspace saved = fullEvidenceState();
    // The key has the form that settingsKey builds, with "unknown" as its version. The entry is
    // there to be compared as a whole after reopening, so losing settings for a model that is not
    // selected would be noticed.
    saved.modelTrainingSettings = std::map<QString, ModelTrainingSettings> {
        { u"owner/name@unknown"_s, ModelTrainingSettings { 0.001, 200, {}, 64, {} } }
    };
    {
        // The inner scope finishes the save and releases this DefaultsStore before the lock is
        // taken; the save could not succeed against a locked file.
        auto defaults = std::make_shared<DefaultsStore>(path);
        ASSERT_TRUE(UserDefaultsWorkspaceRepository(defaults, key).save(saved));
    }

    DefaultsFileLock lock(path);
    // If the lock were not held, the store would read the file normally and the test would no
    // longer exercise the failure.
    ASSERT_TRUE(lock.isHeld());
    // The short busy time-out makes the read give up after about 50 ms instead of holding up the
    // test while the lock stays in place.
    auto defaults = std::make_shared<DefaultsStore>(path, std::chrono::milliseconds(50));
    auto repository = std::make_shared<UserDefaultsWorkspaceRepository>(defaults, key);
    StoreFixture fixture;
    auto store = WorkspaceStore::create(repository, projectURL, fixture.picker, fixture.actions,
        nullptr, 0, {}, fixture.clock, fixture.uuids);

    // It works from the default state in memory and says the project is not being saved.
    EXPECT_FALSE(store->state().baselineEvaluationPath);
    // The failure was in reading, yet it is reported as a save failure: what matters to the user
    // is that changes to this project are not being kept.
    ASSERT_TRUE(store->saveFailure());
    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::warning);
    EXPECT_EQ(store->notice().title, u"Workspace not saved"_s);
    EXPECT_TRUE(store->notice().message.contains(u"locked"_s))
        << store->notice().message.toStdString();

    // Once the lock is gone the file is readable, but what the store holds was never read from
    // it: it still does not replace the real state.
    ASSERT_TRUE(lock.release());
    // This write would succeed as far as the file is concerned. It has to be refused because the
    // state in memory grew from defaults, and saving it would wipe out the evidence and settings
    // already stored.
    store->setStateField(&PersistedWorkspace::iterations, qint64(777));
    EXPECT_TRUE(store->saveFailure());
    // Reads through a new repository object, so the check looks at what the file holds and not at
    // anything the first repository remembers.
    EXPECT_EQ(UserDefaultsWorkspaceRepository(defaults, key).load(), saved);

    // Opening the project again finds everything.
    auto reopened = WorkspaceStore::create(std::make_shared<UserDefaultsWorkspaceRepository>(defaults, key),
        projectURL, fixture.picker, fixture.actions, nullptr, 0, {}, fixture.clock, fixture.uuids);
    // The refusal belongs to the earlier session and not to the file: a new repository and store
    // read the state successfully and may save again.
    EXPECT_FALSE(reopened->saveFailure());
    EXPECT_EQ(reopened->state().modelTrainingSettings, saved.modelTrainingSettings);
    EXPECT_EQ(reopened->state().baselineEvaluationPath, saved.baselineEvaluationPath);
}

// ---- The state observer ----------------------------------------------------------------------

enum class Cleared { nothing, candidate, full, model };

struct ObserverCase {
    const char *name;
    std::function<void(WorkspaceStore &)> write;
    // The sets nest. candidate covers the candidate evaluation, comparison, package and export;
    // full adds the baseline evaluation; model adds the model cache path to that.
    Cleared cleared;
};

class StateObserver : public testing::TestWithParam<ObserverCase> { };

// Makes one write to a state with full evidence and checks each field for both outcomes, so
// clearing too much fails just like clearing too little.
TEST_P(StateObserver, ClearsExactlyTheEvidenceThatTheWriteMadeStale)
{
    StoreFixture fixture;
    auto store = fixture.make(fullEvidenceState(), projectURL);
    // A copy, not a reference, because the comparisons below need the values from before the
    // write.
    const PersistedWorkspace before = store->state();
    // Taken after construction, whose own repairs have already been saved, so that the difference
    // below belongs to the write alone.
    const std::size_t saves = fixture.repository->saveCount();

    GetParam().write(*store);

    const PersistedWorkspace &after = store->state();
    const Cleared cleared = GetParam().cleared;
    // Each level includes the ones below it: full gives candidate and baseline both true, while
    // candidate gives true and false.
    const bool candidate = cleared != Cleared::nothing;
    const bool baseline = cleared == Cleared::full || cleared == Cleared::model;
    // The negated optional is true when the field is absent, so each line reads as "is cleared"
    // compared with "should be cleared".
    EXPECT_EQ(!after.candidateEvaluationPath, candidate);
    EXPECT_EQ(!after.candidatePredictionsPath, candidate);
    EXPECT_EQ(!after.candidateEvidence, candidate);
    EXPECT_EQ(!after.comparisonEvidence, candidate);
    EXPECT_EQ(!after.packagePath, candidate);
    EXPECT_EQ(!after.exportEvidence, candidate);
    // Has to be present in both outcomes: true while the evidence stands, and false, not absent,
    // once it is cleared.
    EXPECT_EQ(after.comparisonCompleted, !candidate);
    EXPECT_EQ(!after.baselineEvaluationPath, baseline);
    EXPECT_EQ(!after.predictionsPath, baseline);
    EXPECT_EQ(!after.baselineEvidence, baseline);
    EXPECT_EQ(!after.modelCachePath, cleared == Cleared::model);
    // Never touched by any of the sets.
    EXPECT_EQ(after.datasetRevision, before.datasetRevision);
    EXPECT_EQ(after.datasetEvidence, before.datasetEvidence);
    EXPECT_EQ(after.datasetFolderPath, before.datasetFolderPath);
    EXPECT_EQ(after.activeRunPath, before.activeRunPath);
    EXPECT_EQ(after.activeRunState, before.activeRunState);
    // One write, one save, whatever was cleared.
    EXPECT_EQ(fixture.repository->saveCount(), saves + 1);
    EXPECT_EQ(fixture.repository->stored(), after);
}

// Recipe values invalidate what training produced, the token limits for evaluation also invalidate
// the baseline, and a model change takes the cache as well. Settings that merely affect the
// display clear nothing.
INSTANTIATE_TEST_SUITE_P(Writes, StateObserver,
    testing::Values(
        ObserverCase { "LearningRate",
            [](WorkspaceStore &s) { s.setStateField(&PersistedWorkspace::learningRate, 0.0002); },
            Cleared::candidate },
        ObserverCase { "Iterations",
            [](WorkspaceStore &s) {
                s.setStateField(&PersistedWorkspace::iterations, qint64(300));
            },
            Cleared::candidate },
        ObserverCase { "TrainingSequenceLength",
            [](WorkspaceStore &s) {
                s.setStateField(
                    &PersistedWorkspace::trainingSequenceLength, std::optional<qint64>(256));
            },
            Cleared::candidate },
        ObserverCase { "TrainingSequenceLengthAtItsEffectiveValue",
            [](WorkspaceStore &s) {
                // The field was not set to 512 before, but 512 is the length already in effect, so
                // the recipe is the same. The observer compares effective values, not stored ones;
                // 256 in the row above is a real change.
                s.setStateField(
                    &PersistedWorkspace::trainingSequenceLength, std::optional<qint64>(512));
            },
            Cleared::nothing },
        ObserverCase { "InputTokenLimit",
            [](WorkspaceStore &s) {
                // Here 512 does count as a change, unlike for the two other limits. It alters what
                // the model is given during evaluation, so the baseline goes too.
                s.setStateField(&PersistedWorkspace::inputTokenLimit, std::optional<qint64>(512));
            },
            Cleared::full },
        ObserverCase { "GenerationTokenLimit",
            [](WorkspaceStore &s) {
                s.setStateField(
                    &PersistedWorkspace::generationTokenLimit, std::optional<qint64>(128));
            },
            Cleared::full },
        ObserverCase { "GenerationTokenLimitAtItsEffectiveValue",
            [](WorkspaceStore &s) {
                // Same rule as for the training length: 128 above clears the baseline, while
                // spelling out the 512 already in effect clears nothing.
                s.setStateField(
                    &PersistedWorkspace::generationTokenLimit, std::optional<qint64>(512));
            },
            Cleared::nothing },
        ObserverCase { "InputBudgetConfigured",
            [](WorkspaceStore &s) {
                s.setStateField(
                    &PersistedWorkspace::inputBudgetConfigured, std::optional<bool>(true));
            },
            Cleared::nothing },
        ObserverCase { "ConfigurationMode",
            [](WorkspaceStore &s) {
                s.setStateField(&PersistedWorkspace::configurationMode, ConfigurationMode::expert);
            },
            Cleared::nothing },
        ObserverCase { "SelectedSection",
            [](WorkspaceStore &s) {
                s.setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::train);
            },
            Cleared::nothing },
        ObserverCase { "SelectedModelIDAlone",
            [](WorkspaceStore &s) {
                // Writing the ID without an identity is already a model change; the evidence does
                // not wait until a matching identity arrives.
                s.setStateField(&PersistedWorkspace::selectedModelID, u"acme/tiny-chat"_s);
            },
            Cleared::model },
        ObserverCase { "SelectedModelIdentity",
            [](WorkspaceStore &s) {
                s.setStateField(&PersistedWorkspace::selectedModelIdentity,
                    std::optional(otherModelIdentity()));
            },
            Cleared::model },
        ObserverCase { "WholeStateWithANewRecipe",
            [](WorkspaceStore &s) {
                // A whole-state write goes through the same comparison as a single field. Only the
                // iterations differ, so the result is that of the Iterations row.
                PersistedWorkspace next = s.state();
                next.iterations = 50;
                s.setState(next);
            },
            Cleared::candidate }),
    CaseName());

TEST(StateObserverDetails, AnotherModelIDDropsTheIdentityTheDetailsAndTheCache)
{
    StoreFixture fixture;
    PersistedWorkspace stored = fullEvidenceState();
    // Details are added so that there is something to lose; their absence at the end then shows
    // that they were dropped with the identity they describe.
    stored.selectedModelDetails = details(defaultModelIdentity());
    auto store = fixture.make(stored, projectURL);

    store->setStateField(&PersistedWorkspace::selectedModelID, u"acme/tiny-chat"_s);

    EXPECT_FALSE(store->state().selectedModelIdentity);
    EXPECT_FALSE(store->state().selectedModelDetails);
    EXPECT_FALSE(store->state().modelCachePath);
}

TEST(StateObserverDetails, TheDefaultModelIDPinsTheDefaultIdentityAsAModelChange)
{
    StoreFixture fixture;
    PersistedWorkspace stored = fullEvidenceState();
    stored.selectedModelID = u"acme/tiny-chat"_s;
    stored.selectedModelIdentity = otherModelIdentity();
    auto store = fixture.make(stored, projectURL);
    // Shows that the baseline survived construction, so its absence after the write below must
    // come from the model change.
    ASSERT_TRUE(store->state().baselineEvaluationPath);

    // The default model's ID is enough to restore its pinned identity, while another ID leaves the
    // identity empty, as the test above shows. The evidence still goes, because it was made with
    // the other model.
    store->setStateField(&PersistedWorkspace::selectedModelID, SupportedModel::alpha().id);

    EXPECT_EQ(store->state().selectedModelIdentity, defaultModelIdentity());
    EXPECT_FALSE(store->state().baselineEvaluationPath);
    EXPECT_FALSE(store->state().modelCachePath);
}

TEST(StateObserverDetails, DetailsOfTheNewIdentitySurviveTheModelChange)
{
    StoreFixture fixture;
    auto store = fixture.make(fullEvidenceState(), projectURL);
    // The ID, identity, details and cache are changed on a copy and written in one go, so the
    // observer sees the new details together with the identity they belong to.
    PersistedWorkspace next = store->state();
    next.selectedModelID = u"acme/tiny-chat"_s;
    next.selectedModelIdentity = otherModelIdentity();
    next.selectedModelDetails = details(otherModelIdentity());
    next.modelCachePath = u"/models/tiny"_s;
    store->setState(next);

    EXPECT_EQ(store->state().selectedModelIdentity, otherModelIdentity());
    ASSERT_TRUE(store->state().selectedModelDetails);
    // The cache follows the model: a folder written together with the new model still goes.
    EXPECT_FALSE(store->state().modelCachePath);
    EXPECT_FALSE(store->state().baselineEvaluationPath);
}

// Covers re-entrancy: a listener writes to the store from inside the changed signal that the first
// write caused. The nested write must be normalised and saved like one from outside.
TEST(StateObserverDetails, AWriteMadeWhileObserversHearOfANormalisationIsNormalisedToo)
{
    StoreFixture fixture;
    auto store = fixture.make(fullEvidenceState(), projectURL);
    // A view that falls back to the default model when the selection loses its identity.
    int fallbacks = 0;
    // Signal and receiver are on the same thread, so the handler runs directly inside
    // setStateField, before the outer call returns.
    QObject::connect(store.get(), &WorkspaceStore::changed, store.get(), [&] {
        // The counter comes last in the condition, so it goes up only when an unresolved,
        // non-default selection is seen. It also limits the handler to one write, so a store that
        // failed to pin the identity would fail the test instead of recursing without end.
        if (!store->state().selectedModelIdentity
            && store->state().selectedModelID != SupportedModel::alpha().id && fallbacks++ == 0)
            store->setStateField(&PersistedWorkspace::selectedModelID, SupportedModel::alpha().id);
    });

    store->setStateField(&PersistedWorkspace::selectedModelID, u"acme/tiny-chat"_s);

    EXPECT_EQ(fallbacks, 1);
    EXPECT_EQ(store->state().selectedModelID, SupportedModel::alpha().id);
    EXPECT_EQ(store->state().selectedModelIdentity, defaultModelIdentity());
    ASSERT_TRUE(fixture.repository->stored());
    // The repository is checked as well, because the outer write could otherwise save its own
    // older state after the nested one.
    EXPECT_EQ(fixture.repository->stored()->selectedModelIdentity, defaultModelIdentity());
}

TEST(StateObserverDetails, AnEqualWholeStateNotifiesNobodyButIsSaved)
{
    StoreFixture fixture;
    auto store = fixture.make(fullEvidenceState(), projectURL);
    const std::size_t saves = fixture.repository->saveCount();
    QSignalSpy spy(store.get(), &WorkspaceStore::changed);

    store->setState(store->state());
    // The write changes nothing, so listeners stay quiet, but it is still saved; both counts have
    // to be checked to tell the two effects apart.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(fixture.repository->saveCount(), saves + 1);

    // A single field is reported even when it holds the same value.
    store->setStateField(&PersistedWorkspace::selectedSection, store->state().selectedSection);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(fixture.repository->saveCount(), saves + 2);
}

TEST(StateObserverDetails, SeveralFieldsWrittenInTurnSaveOncePerField)
{
    StoreFixture fixture;
    auto store = fixture.make(fullEvidenceState(), projectURL);
    const std::size_t saves = fixture.repository->saveCount();
    // Writes its fields one at a time, six for the evaluation and four for the comparison, hence
    // ten saves. The observer clears the same kind of evidence within a single save.
    store->invalidateEvaluationEvidence();
    EXPECT_EQ(fixture.repository->saveCount(), saves + 10);
    // Cleared to a present false, not absent.
    EXPECT_EQ(store->state().comparisonCompleted, std::optional<bool>(false));
}

// ---- Side results cleared by state changes ----------------------------------------------------

struct SideResultCase {
    const char *name;
    std::function<void(WorkspaceStore &)> write;
    // Covers the preview, its request ID and its busy flag together; clearsExample does the same
    // for the comparison example.
    bool clearsPreview;
    bool clearsExample;
};

class SideResults : public testing::TestWithParam<SideResultCase> { };

// These results live in the store and not in the saved state. They must go when the state they
// were made from changes, and the request ID with them, so that a pending answer no longer matches
// a current request.
TEST_P(SideResults, FollowTheStateTheyWereMadeFor)
{
    StoreFixture fixture;
    auto store = fixture.make(fullEvidenceState(), projectURL);
    // Set after construction, so the repairs made while loading cannot be what clears them.
    // Result, request ID and busy flag are all set, so each check below starts from something
    // present.
    store->setDatasetPreview(
        DatasetPreview { { DatasetPreviewRecord { u"train"_s, 1, u"x"_s, false } }, {} });
    store->setPreviewingDataset(true);
    store->setDatasetPreviewRequest(QUuid::createUuid());
    ComparisonExample page;
    page.total = 1;
    store->setComparisonExample(page);
    store->setComparisonExampleRequest(QUuid::createUuid());
    store->setLoadingComparisonExample(true);

    // The one write under test; nothing is set again after it, so the six checks show its effect
    // alone.
    GetParam().write(*store);

    EXPECT_EQ(!store->datasetPreview(), GetParam().clearsPreview);
    EXPECT_EQ(!store->datasetPreviewRequest(), GetParam().clearsPreview);
    EXPECT_EQ(!store->isPreviewingDataset(), GetParam().clearsPreview);
    EXPECT_EQ(!store->comparisonExample(), GetParam().clearsExample);
    EXPECT_EQ(!store->comparisonExampleRequest(), GetParam().clearsExample);
    EXPECT_EQ(!store->isLoadingComparisonExample(), GetParam().clearsExample);
}

// The preview depends on the dataset folder and the project, the example on the project, the
// recipe and the section on screen. The last two rows guard against clearing on each write.
INSTANTIATE_TEST_SUITE_P(Writes, SideResults,
    testing::Values(SideResultCase { "SelectedSection",
                        [](WorkspaceStore &s) {
                            s.setStateField(
                                &PersistedWorkspace::selectedSection, WorkspaceSection::export_);
                        },
                        false, true },
        SideResultCase { "DatasetFolder",
            [](WorkspaceStore &s) {
                s.setStateField(&PersistedWorkspace::datasetFolderPath,
                    std::optional<QString>(u"/data/other"_s));
            },
            true, false },
        SideResultCase { "ProjectPath",
            [](WorkspaceStore &s) {
                // The one row in which both groups go, since neither result belongs to the new
                // project.
                s.setStateField(
                    &PersistedWorkspace::projectPath, std::optional<QString>(u"/projects/b"_s));
            },
            true, true },
        SideResultCase { "Recipe",
            [](WorkspaceStore &s) { s.setStateField(&PersistedWorkspace::learningRate, 0.0003); },
            false, true },
        SideResultCase { "ConfigurationMode",
            [](WorkspaceStore &s) {
                s.setStateField(&PersistedWorkspace::configurationMode, ConfigurationMode::expert);
            },
            false, false },
        SideResultCase {
            "EqualWholeState", [](WorkspaceStore &s) { s.setState(s.state()); }, false, false }),
    CaseName());

// ---- Selected model ---------------------------------------------------------------------------

TEST(SelectedModel, ResolvesFromTheSavedSelection)
{
    StoreFixture fixture;
    auto store = fixture.make(fullEvidenceState(), projectURL);
    // The stored selection is the default model, so it resolves to the complete built-in entry and
    // not to one put together from the identity.
    EXPECT_EQ(store->selectedModel(), SupportedModel::alpha());

    // Only the identity is written. The ID, title and revision checked below therefore come from
    // it, and with no details available the license falls back to "Unknown".
    store->setStateField(
        &PersistedWorkspace::selectedModelIdentity, std::optional(otherModelIdentity()));
    SupportedModel model = store->selectedModel();
    EXPECT_EQ(model.id, u"acme/tiny-chat"_s);
    EXPECT_EQ(model.title, u"acme/tiny-chat"_s);
    EXPECT_EQ(model.revision, u"0123456789abcdef0123456789abcdef01234567"_s);
    EXPECT_EQ(model.license, u"Unknown"_s);
    EXPECT_EQ(model.memory, u"Memory requirements have not been measured for this selection."_s);
    EXPECT_EQ(model.identity, otherModelIdentity());

    JSONValue inspection(JSONValue::Object { { u"license"_s, JSONValue(u"MIT"_s) } });
    // The identity is written before the details, so the details describe the selected model when
    // they arrive. Their inspection then supplies the license.
    store->setStateField(
        &PersistedWorkspace::selectedModelIdentity, std::optional(localModelIdentity()));
    store->setStateField(&PersistedWorkspace::selectedModelDetails,
        std::optional(details(localModelIdentity(), inspection)));
    model = store->selectedModel();
    EXPECT_EQ(model.title, u"Local model"_s);
    // For a local model the revision is the digest with its "sha256:" prefix, and the ID puts
    // "local:" in front of that. The title is a fixed text, since the digest would mean little to
    // a reader.
    EXPECT_EQ(model.revision,
        u"sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_s);
    EXPECT_EQ(model.id,
        u"local:sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_s);
    EXPECT_EQ(model.license, u"MIT"_s);
}

TEST(SelectedModel, AnInvalidIdentityIsUnresolved)
{
    StoreFixture fixture;
    PersistedWorkspace stored = fullEvidenceState();
    stored.selectedModelID = u"acme/broken"_s;
    // The identity is present but names just its kind, with no digest, so it cannot identify a
    // model. Presence alone must not count as resolved.
    stored.selectedModelIdentity
        = ModelIdentity { JSONValue(JSONValue::Object { { u"kind"_s, JSONValue(u"local"_s) } }) };
    auto store = fixture.make(stored, projectURL);
    const SupportedModel model = store->selectedModel();
    EXPECT_EQ(model.title, u"Unresolved model"_s);
    // The placeholder keeps the saved ID, so the user can still see which selection failed to
    // resolve.
    EXPECT_EQ(model.id, u"acme/broken"_s);
    EXPECT_EQ(model.revision, u"Unknown"_s);
    EXPECT_FALSE(store->selectedIdentity().isValid());
}

TEST(RequireModelIdentity, RefusesWithTheReasonAndPostsAWarning)
{
    StoreFixture fixture;
    auto store = fixture.make(fullEvidenceState(), projectURL);
    EXPECT_EQ(store->requireModelIdentity(), defaultModelIdentity());
    // Success is silent: when the identity can be used it is returned, and nothing is logged.
    EXPECT_TRUE(store->activity().empty());

    // The identity itself is still valid here. An open reconciliation issue is enough to refuse
    // it, and the issue's text becomes the notice.
    store->setModelReconciliationIssue(u"The pinned model folder changed."_s);
    EXPECT_FALSE(store->requireModelIdentity());
    EXPECT_EQ(store->notice(),
        (WorkspaceNotice { WorkspaceNoticeKind::warning, u"Model verification required"_s,
            u"The pinned model folder changed."_s }));

    // The issue is removed first, so that the second refusal can come only from the unresolved
    // selection.
    store->setModelReconciliationIssue(std::nullopt);
    store->setStateField(&PersistedWorkspace::selectedModelID, u"acme/unknown"_s);
    EXPECT_FALSE(store->requireModelIdentity());
    EXPECT_EQ(store->notice().title, u"Model selection required"_s);
    EXPECT_EQ(store->notice().message,
        u"The saved model is unresolved. Choose a model explicitly to continue."_s);
}

// The key is the selection ID, "@" and the version. For a local model the version is the bare
// digest, so the digest appears twice, the first time with its prefixes. An empty identity still
// gives a usable key.
TEST(SettingsKey, JoinsSelectionIDAndVersion)
{
    EXPECT_EQ(WorkspaceStore::settingsKey(otherModelIdentity()),
        u"acme/tiny-chat@0123456789abcdef0123456789abcdef01234567"_s);
    EXPECT_EQ(WorkspaceStore::settingsKey(localModelIdentity()),
        u"local:sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_s);
    EXPECT_EQ(WorkspaceStore::settingsKey(ModelIdentity {}), u"unknown@unknown"_s);
}

// ---- Notices and saving -----------------------------------------------------------------------

TEST(Notices, ARecordedNoticeSetsTheStatusAndLogsItsMessageOnce)
{
    StoreFixture fixture;
    auto store = fixture.make(std::nullopt, projectURL);
    QSignalSpy spy(store.get(), &WorkspaceStore::changed);
    store->recordNotice(WorkspaceNoticeKind::success, u"Baseline complete"_s, u"Done."_s);
    EXPECT_EQ(store->notice(),
        (WorkspaceNotice { WorkspaceNoticeKind::success, u"Baseline complete"_s, u"Done."_s }));
    EXPECT_EQ(store->statusMessage(), u"Done."_s);
    EXPECT_EQ(store->activity(), std::vector<QString> { u"Done."_s });
    // At least one signal, not an exact number: the notice, the status and the log entry may be
    // reported together or one by one.
    EXPECT_GE(spy.count(), 1);
}

// Failed saves tend to repeat with each write, so the warning is logged once per run of failures.
// A successful save ends the run, and the next failure is announced again.
TEST(Notices, AFailedSaveIsAnnouncedOnceUntilASaveSucceeds)
{
    StoreFixture fixture;
    auto store = fixture.make(std::nullopt, projectURL);
    fixture.repository->setFailure(u"database is locked"_s);

    store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::dataHealth);
    const WorkspaceNotice expected { WorkspaceNoticeKind::warning, u"Workspace not saved"_s,
        u"The project state could not be saved: database is locked"_s };
    EXPECT_EQ(store->notice(), expected);
    store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::baseline);
    // The third failing write in a row; the log still has one entry, from the first.
    store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::train);
    EXPECT_EQ(store->activity().size(), 1u);

    fixture.repository->setFailure(std::nullopt);
    store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::compare);
    // A save that works again adds no entry of its own, so the count stays at 1 until the next
    // failure brings it to 2.
    EXPECT_EQ(store->activity().size(), 1u);
    EXPECT_EQ(fixture.repository->stored()->selectedSection, WorkspaceSection::compare);

    fixture.repository->setFailure(u"disk full"_s);
    store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::export_);
    EXPECT_EQ(store->activity().size(), 2u);
    EXPECT_EQ(store->notice().message, u"The project state could not be saved: disk full"_s);
}

// A success message while nothing is being saved would mislead, so the store puts the save warning
// in its place until a save goes through.
TEST(Notices, WhileSavesFailTheFailureStaysVisibleAndNoSuccessIsPosted)
{
    StoreFixture fixture;
    auto store = fixture.make(std::nullopt, projectURL);
    fixture.repository->setFailure(u"disk full"_s);
    store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::dataHealth);
    ASSERT_EQ(store->saveFailure(), WorkspaceSaveError { u"disk full"_s });

    store->recordNotice(WorkspaceNoticeKind::information, u"Workspace update"_s, u"Working…"_s);
    // A notice does not touch the failure itself; only a successful save ends it, as the second
    // half of the test shows.
    EXPECT_EQ(store->saveFailure(), WorkspaceSaveError { u"disk full"_s });
    store->recordNotice(WorkspaceNoticeKind::success, u"Baseline complete"_s, u"Done."_s);
    const WorkspaceNotice warning { WorkspaceNoticeKind::warning, u"Workspace not saved"_s,
        u"The project state could not be saved: disk full"_s };
    EXPECT_EQ(store->notice(), warning);
    EXPECT_EQ(store->statusMessage(), warning.message);

    fixture.repository->setFailure(std::nullopt);
    // Ending the fault is not enough. The store learns that saving works again through this write,
    // and from then on it posts success notices as usual.
    store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::baseline);
    EXPECT_FALSE(store->saveFailure());
    store->recordNotice(WorkspaceNoticeKind::success, u"Baseline complete"_s, u"Done."_s);
    EXPECT_EQ(store->notice().title, u"Baseline complete"_s);
}

TEST(Notices, TransientSettersNotifyOnlyRealChanges)
{
    StoreFixture fixture;
    auto store = fixture.make(std::nullopt, projectURL);
    QSignalSpy spy(store.get(), &WorkspaceStore::changed);
    // These three calls repeat the values a new store already has, so they must not emit. This
    // differs from setStateField, which reports even an equal value.
    store->setModelProbeMemoryMiB(8192);
    store->setExecution(WorkspaceExecution::idle());
    store->setModelSelectionError(std::nullopt);
    EXPECT_EQ(spy.count(), 0);
    store->setModelProbeMemoryMiB(4096);
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::training, u"train-1"_s));
    // Two real changes, two signals: these setters notify separately and are not batched.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(store->execution().isRunning(WorkspaceOperation::training));
    EXPECT_EQ(store->execution().requestID(), u"train-1"_s);
}

TEST(Lifetime, DestroyingAStoreNeitherSavesNorTouchesTheEngine)
{
    StoreFixture fixture;
    auto store = fixture.make(std::nullopt, projectURL);
    const std::size_t saves = fixture.repository->saveCount();
    store.reset();
    // The fixture keeps its own hold on the repository, so the count can still be read after the
    // store is gone. Equality shows that the destructor does not write a last state.
    EXPECT_EQ(fixture.repository->saveCount(), saves);
    EXPECT_TRUE(fixture.engine->requests().empty());
}

} // namespace
} // namespace parvel::test
