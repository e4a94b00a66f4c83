/*
 * Checks the text, tones and flags that a stage page shows, computed from a store without building
 * the page. A test prepares a saved state, makes a store from it and asks sectionHero() or
 * stageFrame() about one section; the notice banner, the prerequisite title and the inset are
 * computed from plain arguments. Two inputs run through the store tests: recorded evidence, such
 * as paths and revisions in the state, and the current execution. Results are snapshots, so they
 * are computed anew after each change to the store.
 */
#include "ViewTestSupport.h"

#include "model/SupportedModel.h"
#include "views/workspace/StagePresentation.h"

#include <gtest/gtest.h>

namespace parvel {
namespace {

using namespace viewtest;

// One row of the decision title table. prepare edits an open project before the store is made from
// it, and title is what the hero of the given section must then say.
struct HeroCase {
    const char *name;
    WorkspaceSection section;
    std::function<void(PersistedWorkspace &)> prepare;
    QString title;
};

class DecisionTitle : public ::testing::TestWithParam<HeroCase> { };

TEST_P(DecisionTitle, FollowsTheRecordedEvidence)
{
    PersistedWorkspace state = openProject();
    // The state is edited before fixture.make() so that the store starts out with the evidence, as
    // it would when a saved project is opened.
    GetParam().prepare(state);
    StoreFixture fixture;
    auto store = fixture.make(state);
    EXPECT_EQ(sectionHero(*store, GetParam().section).decisionTitle, GetParam().title);
}

const auto nothing = [](PersistedWorkspace &) {};
const auto withModelFolder = [](PersistedWorkspace &s) { s.modelCachePath = QStringLiteral("/m"); };
// Makes a prepare step for a given comparison outcome. The inner lambda captures the outcome by
// copy because it runs long after this outer call has returned.
const auto comparedAs = [](ComparisonOutcome outcome) {
    return [outcome](PersistedWorkspace &s) {
        ComparisonEvidenceSummary evidence;
        evidence.outcome = outcome;
        s.comparisonEvidence = evidence;
    };
};

// Each section is paired with the evidence that decides its title, and for baseline and compare
// also with a bare project. Names become part of the test names, so they must be unique and may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stages, DecisionTitle,
    ::testing::Values(
        HeroCase { "project_without_model_folder", WorkspaceSection::project, nothing,
            QStringLiteral("Start with your model.") },
        HeroCase { "project_prepared", WorkspaceSection::project, withModelFolder,
            QStringLiteral("Keep the experiment coherent.") },
        HeroCase { "project_packaged", WorkspaceSection::project,
            [](PersistedWorkspace &s) {
                s.modelCachePath = QStringLiteral("/m");
                // With both paths set, the package decides the title; the model folder alone would
                // give "Keep the experiment coherent."
                s.packagePath = QStringLiteral("/pkg");
            },
            QStringLiteral("The evidence package is ready.") },
        HeroCase { "documents_packaged", WorkspaceSection::documents,
            [](PersistedWorkspace &s) { s.packagePath = QStringLiteral("/pkg"); },
            QStringLiteral("The evidence package is ready.") },
        HeroCase { "data_recorded", WorkspaceSection::dataHealth,
            [](PersistedWorkspace &s) { s.datasetRevision = QStringLiteral("rev"); },
            QStringLiteral("Dataset revision recorded.") },
        HeroCase { "baseline_recorded", WorkspaceSection::baseline,
            [](PersistedWorkspace &s) { s.baselineEvaluationPath = QStringLiteral("/b"); },
            QStringLiteral("Baseline evidence frozen.") },
        HeroCase { "baseline_missing", WorkspaceSection::baseline, nothing,
            QStringLiteral("Measure before changing anything.") },
        HeroCase { "configure", WorkspaceSection::configure, nothing,
            QStringLiteral("Choose how the model should learn.") },
        HeroCase { "train_recorded", WorkspaceSection::train,
            [](PersistedWorkspace &s) { s.candidateEvaluationPath = QStringLiteral("/c"); },
            QStringLiteral("Candidate evidence recorded.") },
        HeroCase { "compare_before", WorkspaceSection::compare, nothing,
            QStringLiteral("Decide what actually changed.") },
        HeroCase { "compare_improved", WorkspaceSection::compare, comparedAs(ComparisonOutcome::improved),
            QStringLiteral("Candidate improved the observed result.") },
        HeroCase { "compare_unchanged", WorkspaceSection::compare,
            comparedAs(ComparisonOutcome::unchanged), QStringLiteral("Candidate matched the baseline.") },
        HeroCase { "compare_regression", WorkspaceSection::compare,
            comparedAs(ComparisonOutcome::regression), QStringLiteral("Candidate held for review.") },
        HeroCase { "export_packaged", WorkspaceSection::export_,
            [](PersistedWorkspace &s) { s.packagePath = QStringLiteral("/pkg"); },
            QStringLiteral("Portable package created.") }),
    CaseName());

TEST(SectionHero, LabelsTheJourneyAndReadsTheBadgeAloud)
{
    StoreFixture fixture;
    PersistedWorkspace state = openProject();
    state.baselineEvaluationPath = QStringLiteral("/b");
    auto store = fixture.make(state);
    const SectionHeroModel baseline = sectionHero(*store, WorkspaceSection::baseline);
    // Baseline is the third of seven numbered stages. The part after the slash describes the
    // stage's role and is present with or without a number.
    EXPECT_EQ(baseline.journeyLabel, QStringLiteral("Core journey · 3 of 7 / Reference evidence"));
    EXPECT_EQ(baseline.badge.text, QStringLiteral("Recorded"));
    EXPECT_EQ(baseline.badge.tone, Tone::success);
    EXPECT_EQ(baseline.badge.accessibleName, QStringLiteral("Stage status: complete"));

    // The documents section is not a numbered stage of its own: it is presented as Project, and
    // its label leaves out the "n of 7" part.
    const SectionHeroModel documents = sectionHero(*store, WorkspaceSection::documents);
    EXPECT_EQ(documents.journeyLabel, QStringLiteral("Core journey / Project frame"));
    EXPECT_EQ(documents.accessibleName, QStringLiteral("Project"));
    EXPECT_EQ(sectionHero(*store, WorkspaceSection::configure).accessibleName, QStringLiteral("Recipe"));
    EXPECT_EQ(sectionHero(*store, WorkspaceSection::export_).journeyLabel,
        QStringLiteral("Core journey · 7 of 7 / Artifact decision"));

    // The subtitle changes with the model folder alone.
    EXPECT_EQ(sectionHero(*store, WorkspaceSection::project).subtitle,
        QStringLiteral("Choose the base model for this experiment. You can also prepare your data first."));
    // Only the model folder changes between the two checks, and no evaluation exists beyond the
    // baseline set above, so the folder by itself switches the subtitle.
    store->setStateField(&PersistedWorkspace::modelCachePath, QStringLiteral("/m"));
    EXPECT_EQ(sectionHero(*store, WorkspaceSection::project).subtitle,
        QStringLiteral("See what the experiment proved and what to do next."));
}

TEST(SectionHero, ARunningStageIsInProgressWhateverItsEvidence)
{
    StoreFixture fixture;
    PersistedWorkspace state = openProject();
    state.baselineEvaluationPath = QStringLiteral("/b");
    auto store = fixture.make(state);
    // The baseline path stays recorded while the baseline runs again. The badge follows the
    // execution, but the decision title below still follows the evidence, so the two can differ on
    // purpose.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::baseline));
    const SectionHeroModel hero = sectionHero(*store, WorkspaceSection::baseline);
    EXPECT_EQ(hero.badge.text, QStringLiteral("In progress"));
    EXPECT_EQ(hero.badge.tone, Tone::experimental);
    EXPECT_EQ(hero.decisionTitle, QStringLiteral("Baseline evidence frozen."));
}

TEST(NoticeBanner, KindGivesSymbolAndColourAndTheLabelJoinsTitleAndMessage)
{
    const NoticeModel warning = noticeBanner(
        { WorkspaceNoticeKind::warning, QStringLiteral("Baseline blocked"), QStringLiteral("Do X.") });
    EXPECT_EQ(warning.symbol, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(warning.tone, Tone::experimental);
    EXPECT_EQ(warning.accessibleName, QStringLiteral("Baseline blocked. Do X."));
    // An empty message still gets the separator, so the label ends in a full stop and a space.
    const NoticeModel error = noticeBanner({ WorkspaceNoticeKind::error, QStringLiteral("T"), QString() });
    EXPECT_EQ(error.symbol, QStringLiteral("xmark.octagon.fill"));
    EXPECT_EQ(error.tone, Tone::red);
    EXPECT_EQ(error.accessibleName, QStringLiteral("T. "));
}

TEST(PrerequisiteTitle, NamesWhereTheButtonLeads)
{
    // The wording is chosen per target and not built from the section's name: Data and Compare
    // have phrases of their own, and configure gets the general "Review Prerequisite". The model
    // is the one target here that is not a section.
    const std::pair<WorkspacePrerequisite, QString> cases[] = {
        { WorkspacePrerequisite::section(WorkspaceSection::project), QStringLiteral("Go to Project") },
        { WorkspacePrerequisite::section(WorkspaceSection::dataHealth), QStringLiteral("Prepare Data") },
        { WorkspacePrerequisite::section(WorkspaceSection::baseline), QStringLiteral("Go to Baseline") },
        { WorkspacePrerequisite::section(WorkspaceSection::train), QStringLiteral("Go to Train") },
        { WorkspacePrerequisite::section(WorkspaceSection::compare), QStringLiteral("Compare Results") },
        { WorkspacePrerequisite::model(), QStringLiteral("Choose Model…") },
        { WorkspacePrerequisite::section(WorkspaceSection::configure), QStringLiteral("Review Prerequisite") },
    };
    for (const auto &[prerequisite, shown] : cases)
        EXPECT_EQ(prerequisiteTitle(prerequisite), shown);
}

TEST(StageFrame, BlockedTrainPointsToBaselineAndIsDisabledWhileBusy)
{
    StoreFixture fixture;
    PersistedWorkspace state = openProject();
    // Data and model folder are present, which leaves the baseline as the missing step before
    // training.
    state.datasetRevision = QStringLiteral("rev");
    state.modelCachePath = QStringLiteral("/m");
    auto store = fixture.make(state);
    StageFrameModel train = stageFrame(*store, WorkspaceSection::train);
    ASSERT_TRUE(train.prerequisite.has_value());
    EXPECT_EQ(train.prerequisiteTitle, QStringLiteral("Go to Baseline"));
    EXPECT_EQ(train.prerequisiteMessage, QStringLiteral("Complete the baseline before training."));
    EXPECT_TRUE(train.prerequisiteEnabled);
    EXPECT_FALSE(train.configureLine.has_value());

    // The earlier model does not follow the store, so it is computed again. The prerequisite
    // itself still stands; what changes is that its button is disabled during the run.
    store->setExecution(WorkspaceExecution::running(WorkspaceOperation::dataInspection));
    train = stageFrame(*store, WorkspaceSection::train);
    EXPECT_FALSE(train.prerequisiteEnabled);

    // Configure is not blocked by the missing baseline. It has no prerequisite, only a line saying
    // that the recipe can be edited now and that training has to wait.
    const StageFrameModel configure = stageFrame(*store, WorkspaceSection::configure);
    EXPECT_FALSE(configure.prerequisite.has_value());
    EXPECT_EQ(configure.configureLine,
        QStringLiteral("You can edit the recipe now. Complete a baseline before starting training."));
    EXPECT_FALSE(configure.pageEnabled); // busy
    // Being busy disables the configure page but not the train page, so the two must not share one
    // busy check.
    EXPECT_TRUE(stageFrame(*store, WorkspaceSection::train).pageEnabled);
}

TEST(StageFrame, OnlyWarningsAndErrorsShowAndSettingsAppliedOnlyOnTwoPages)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    // A success never opens the banner. This one shows instead as a "Settings applied" mark, on
    // the configure and baseline pages but not on train.
    store->recordNotice(WorkspaceNoticeKind::success, QStringLiteral("Settings applied"), QStringLiteral("x"));
    EXPECT_FALSE(stageFrame(*store, WorkspaceSection::configure).showsNotice);
    EXPECT_TRUE(stageFrame(*store, WorkspaceSection::configure).showsSettingsApplied);
    EXPECT_TRUE(stageFrame(*store, WorkspaceSection::baseline).showsSettingsApplied);
    EXPECT_FALSE(stageFrame(*store, WorkspaceSection::train).showsSettingsApplied);
    // The title is the same as before but the kind is not, which shows that the mark needs a
    // success notice and not just the matching title.
    store->recordNotice(WorkspaceNoticeKind::information, QStringLiteral("Settings applied"), QStringLiteral("x"));
    EXPECT_FALSE(stageFrame(*store, WorkspaceSection::configure).showsSettingsApplied);
    // Each new notice takes the place of the last one. From here on the kind is a warning or an
    // error, and the banner opens on the project page although the text concerns the baseline.
    store->recordNotice(WorkspaceNoticeKind::warning, QStringLiteral("Baseline blocked"), QStringLiteral("x"));
    EXPECT_TRUE(stageFrame(*store, WorkspaceSection::project).showsNotice);
    store->recordNotice(WorkspaceNoticeKind::error, QStringLiteral("E"), QStringLiteral("x"));
    EXPECT_TRUE(stageFrame(*store, WorkspaceSection::project).showsNotice);
}

TEST(StageFrame, ACompletedOperationCollapsesOnlyInItsOwnStage)
{
    StoreFixture fixture;
    PersistedWorkspace state = openProject();
    OperationProgress progress;
    progress.operation = WorkspaceOperation::baseline;
    progress.status = OperationProgressStatus::complete;
    progress.startedAt = fixtureTime();
    // The progress is part of the saved state, so a finished operation is still presented when the
    // store is made from that state, with nothing running.
    state.operationProgress = progress;
    auto store = fixture.make(state);
    const StageFrameModel baseline = stageFrame(*store, WorkspaceSection::baseline);
    EXPECT_EQ(baseline.progress, StageFrameModel::Progress::collapsed);
    EXPECT_EQ(baseline.completedTitle, QStringLiteral("Baseline completed · Details"));
    EXPECT_EQ(stageFrame(*store, WorkspaceSection::train).progress, StageFrameModel::Progress::none);

    // A failure is treated differently from a completion: it shows in full even on the train page,
    // where the completed baseline showed nothing.
    store->mutateStateField([](PersistedWorkspace &s) {
        s.operationProgress->status = OperationProgressStatus::failed;
    });
    EXPECT_EQ(stageFrame(*store, WorkspaceSection::train).progress, StageFrameModel::Progress::full);
}

TEST(StageFrame, InsetChangesAtSevenHundredTwenty)
{
    // The wider inset starts at exactly 720, so 719 is the last width with 24. Above the limit the
    // inset is constant; it does not grow with the width.
    EXPECT_EQ(stageFrameInset(719), 24);
    EXPECT_EQ(stageFrameInset(720), 46);
    EXPECT_EQ(stageFrameInset(2000), 46);
}

} // namespace
} // namespace parvel
