/*
 * Turns a store and a section into the words, tones and flags that a stage view draws, without
 * creating a widget. sectionHero() and stageFrame() are the entry points that gather everything
 * for one section; they draw on small wording functions that switch over an enum value. Nothing is
 * cached here, so a result describes the store as it was at the call and has to be asked for again
 * after a change. Optional fields in the workspace state act as the record of finished work: their
 * presence selects between the "still to do" and the "done" wording.
 */
#include "views/workspace/StagePresentation.h"

#include "workspace/WorkspaceStore.h"

#include <algorithm>

namespace parvel {

// The switch has no default, so a compiler with switch warnings can point out a section that was
// added without a word. The final return covers a value outside the enumerators.
QString stageWord(WorkspaceSection section)
{
    switch (section) {
    case WorkspaceSection::project:
    case WorkspaceSection::documents: return QStringLiteral("Project");
    case WorkspaceSection::dataHealth: return QStringLiteral("Data");
    case WorkspaceSection::baseline: return QStringLiteral("Baseline");
    case WorkspaceSection::configure: return QStringLiteral("Recipe");
    case WorkspaceSection::train: return QStringLiteral("Train");
    case WorkspaceSection::compare: return QStringLiteral("Compare");
    case WorkspaceSection::export_: return QStringLiteral("Export");
    }
    return QStringLiteral("Project");
}

// A journey position of 0 is raised to 1, so a section without a number of its own reads as "01".
// The arguments 2, 10 and '0' mean width two, base ten and zero padding: position 3 gives "03".
QString stageNumber(WorkspaceSection section)
{
    return QStringLiteral("%1").arg(std::max(1, journeyPosition(section)), 2, 10, QLatin1Char('0'));
}

// readinessBadge() puts this word after "Stage status: ", so a change here also changes what the
// badge announces. The fallback matches the badge's own fallback, "Blocked".
QString statusWord(WorkflowStageStatus status)
{
    switch (status) {
    case WorkflowStageStatus::blocked: return QStringLiteral("blocked");
    case WorkflowStageStatus::ready: return QStringLiteral("ready");
    case WorkflowStageStatus::active: return QStringLiteral("active");
    case WorkflowStageStatus::complete: return QStringLiteral("complete");
    }
    return QStringLiteral("blocked");
}

// Both halves are needed: a selected identity alone does not count until a model path is recorded.
// The second test asks only whether a path is recorded, not whether the folder still exists.
bool hasPreparedModel(const WorkspaceStore &store)
{
    return store.selectedIdentity().isValid() && store.state().modelCachePath.has_value();
}

// The visible and the spoken wording differ on purpose of use: a complete stage shows "Recorded"
// but is announced as "Stage status: complete", and an active one shows "In progress" but is
// announced as "Stage status: active". Keep both in mind when renaming a status.
ReadinessBadgeModel readinessBadge(WorkflowStageStatus status)
{
    const QString spoken = QStringLiteral("Stage status: ") + statusWord(status);
    switch (status) {
    case WorkflowStageStatus::blocked: return { QStringLiteral("Blocked"), Tone::muted, spoken };
    case WorkflowStageStatus::ready: return { QStringLiteral("Ready"), Tone::accent, spoken };
    case WorkflowStageStatus::active:
        return { QStringLiteral("In progress"), Tone::experimental, spoken };
    case WorkflowStageStatus::complete: return { QStringLiteral("Recorded"), Tone::success, spoken };
    }
    return { QStringLiteral("Blocked"), Tone::muted, spoken };
}

namespace {

// Supplies the tail of the label built by journeyLabel(). A value outside the enumerators gives an
// empty string, which leaves the label ending in its slash.
QString stageTheme(WorkspaceSection section)
{
    switch (section) {
    case WorkspaceSection::project:
    case WorkspaceSection::documents: return QStringLiteral("Project frame");
    case WorkspaceSection::dataHealth: return QStringLiteral("Dataset decision");
    case WorkspaceSection::baseline: return QStringLiteral("Reference evidence");
    case WorkspaceSection::configure: return QStringLiteral("Training recipe");
    case WorkspaceSection::train: return QStringLiteral("Local execution");
    case WorkspaceSection::compare: return QStringLiteral("Experiment decision");
    case WorkspaceSection::export_: return QStringLiteral("Artifact decision");
    }
    return {};
}

QString journeyLabel(WorkspaceSection section)
{
    // Position 0 marks a section outside the numbered steps. It gets a label without the "of"
    // count, since "0 of n" would make no sense.
    const int position = journeyPosition(section);
    if (position == 0)
        return QStringLiteral("Core journey / Project frame");
    // The first arg() fills %1 and the second %2, so their order matters. The total comes from the
    // journey list itself and follows it when steps are added. The theme is appended after the
    // substitution, so its text is not searched for place markers.
    return QStringLiteral("Core journey · %1 of %2 / ").arg(position).arg(supportedJourney.size())
        + stageTheme(section);
}

// Picks the headline from what the state has recorded: an empty optional gives the invitation to
// do the step, a filled one the statement that it is done. Configure is the exception, with one
// headline in both situations.
QString decisionTitle(const WorkspaceStore &store, WorkspaceSection section)
{
    const PersistedWorkspace &state = store.state();
    const QString packaged = QStringLiteral("The evidence package is ready.");
    const QString coherent = QStringLiteral("Keep the experiment coherent.");
    switch (section) {
    case WorkspaceSection::project:
        // The missing model is tested first and wins over a recorded package: with a package path
        // but no prepared model, Project still says "Start with your model."
        if (!hasPreparedModel(store))
            return QStringLiteral("Start with your model.");
        return state.packagePath ? packaged : coherent;
    case WorkspaceSection::documents: return state.packagePath ? packaged : coherent;
    case WorkspaceSection::dataHealth:
        return state.datasetRevision ? QStringLiteral("Dataset revision recorded.")
                                     : QStringLiteral("Make the data trustworthy.");
    case WorkspaceSection::baseline:
        return state.baselineEvaluationPath ? QStringLiteral("Baseline evidence frozen.")
                                            : QStringLiteral("Measure before changing anything.");
    case WorkspaceSection::configure: return QStringLiteral("Choose how the model should learn.");
    case WorkspaceSection::train:
        return state.candidateEvaluationPath ? QStringLiteral("Candidate evidence recorded.")
                                             : QStringLiteral("Run the local experiment.");
    case WorkspaceSection::compare:
        // This test has to come before the switch below, which dereferences the optional to read
        // its outcome.
        if (!state.comparisonEvidence)
            return QStringLiteral("Decide what actually changed.");
        switch (state.comparisonEvidence->outcome) {
        case ComparisonOutcome::improved: return QStringLiteral("Candidate improved the observed result.");
        case ComparisonOutcome::unchanged: return QStringLiteral("Candidate matched the baseline.");
        case ComparisonOutcome::regression: return QStringLiteral("Candidate held for review.");
        }
        return {};
    case WorkspaceSection::export_:
        return state.packagePath ? QStringLiteral("Portable package created.")
                                 : QStringLiteral("Package the result and its proof.");
    }
    return {};
}

// Only Project looks at the store here; the other sections have a fixed line. Project shares its
// "proved" text with Documents once a model is prepared.
QString subtitle(const WorkspaceStore &store, WorkspaceSection section)
{
    const QString proved = QStringLiteral("See what the experiment proved and what to do next.");
    switch (section) {
    case WorkspaceSection::project:
        return hasPreparedModel(store) ? proved
                                       : QStringLiteral("Choose the base model for this experiment. "
                                                        "You can also prepare your data first.");
    case WorkspaceSection::documents: return proved;
    case WorkspaceSection::dataHealth:
        return QStringLiteral("Check that the examples are valid and safely separated.");
    case WorkspaceSection::baseline: return QStringLiteral("Measure the model before training.");
    case WorkspaceSection::configure:
        return QStringLiteral("Use reviewed defaults or adjust bounded controls.");
    case WorkspaceSection::train:
        return QStringLiteral("Train locally with progress and recovery visible.");
    case WorkspaceSection::compare:
        return QStringLiteral("Compare the candidate against the same frozen evaluation.");
    case WorkspaceSection::export_:
        return QStringLiteral("Package the adapter with the evidence behind it.");
    }
    return {};
}

} // namespace

// The braces fill SectionHeroModel by position: journey label, decision title, subtitle,
// accessible name, badge. The first four are all strings, so reordering the fields in the struct
// would still compile and quietly swap the texts.
SectionHeroModel sectionHero(const WorkspaceStore &store, WorkspaceSection section)
{
    return { journeyLabel(section), decisionTitle(store, section), subtitle(store, section),
        stageWord(section), readinessBadge(store.readiness(section).status) };
}

// The title and message are joined for screen readers: "Saved" and "All done" become "Saved. All
// done". All four kinds get a look here, although showsNoticeBanner() lets only warnings and
// errors through to the banner.
NoticeModel noticeBanner(const WorkspaceNotice &notice)
{
    const QString spoken = notice.title + QStringLiteral(". ") + notice.message;
    switch (notice.kind) {
    case WorkspaceNoticeKind::information:
        return { QStringLiteral("info.circle.fill"), Tone::blue, spoken };
    case WorkspaceNoticeKind::success:
        return { QStringLiteral("checkmark.circle.fill"), Tone::success, spoken };
    case WorkspaceNoticeKind::warning:
        return { QStringLiteral("exclamationmark.triangle.fill"), Tone::experimental, spoken };
    case WorkspaceNoticeKind::error:
        return { QStringLiteral("xmark.octagon.fill"), Tone::red, spoken };
    }
    return { QStringLiteral("info.circle.fill"), Tone::blue, spoken };
}

// The model case is settled first, so sectionValue() is read only for a prerequisite that names a
// section. Documents, Configure and Export have no wording of their own and take the default.
QString prerequisiteTitle(const WorkspacePrerequisite &prerequisite)
{
    if (prerequisite.isModel())
        return QStringLiteral("Choose Model…");
    switch (prerequisite.sectionValue()) {
    case WorkspaceSection::project: return QStringLiteral("Go to Project");
    case WorkspaceSection::dataHealth: return QStringLiteral("Prepare Data");
    case WorkspaceSection::baseline: return QStringLiteral("Go to Baseline");
    case WorkspaceSection::train: return QStringLiteral("Go to Train");
    case WorkspaceSection::compare: return QStringLiteral("Compare Results");
    default: return QStringLiteral("Review Prerequisite");
    }
}

// Fills only the fields that apply and leaves the rest at the defaults of StageFrameModel. A
// prerequisite and the Configure line exclude each other, because both would show the same
// readiness message.
StageFrameModel stageFrame(const WorkspaceStore &store, WorkspaceSection section)
{
    StageFrameModel model;
    const WorkspaceNotice &notice = store.notice();
    model.showsNotice = showsNoticeBanner(notice);
    model.prerequisite = store.prerequisite(section);
    if (model.prerequisite) {
        model.prerequisiteMessage = store.readiness(section).message;
        model.prerequisiteTitle = prerequisiteTitle(*model.prerequisite);
        // The button stays visible while an operation runs but can be pressed only when the
        // store's execution is idle.
        model.prerequisiteEnabled = store.execution().isIdle();
    } else if (section == WorkspaceSection::configure) {
        model.configureLine = store.readiness(section).message;
    }
    const std::optional<OperationProgress> &progress = store.state().operationProgress;
    // Progress needs both a recorded operation and the store's agreement that this section shows
    // it. A complete one collapses to a titled group; any other status gets the full display.
    if (progress && store.showsProgress(section)) {
        if (progress->status == OperationProgressStatus::complete) {
            model.progress = StageFrameModel::Progress::collapsed;
            model.completedTitle = title(progress->operation) + QStringLiteral(" completed · Details");
        } else {
            model.progress = StageFrameModel::Progress::full;
        }
    }
    // The match is on the exact title text, so rewording that notice where it is created would
    // silently turn this flag off. Success notices do not reach the banner, which makes this flag
    // their way into the Configure and Baseline frames.
    model.showsSettingsApplied = notice.kind == WorkspaceNoticeKind::success
        && notice.title == QLatin1String("Settings applied")
        && (section == WorkspaceSection::configure || section == WorkspaceSection::baseline);
    // Sections other than Configure are enabled without asking canConfigure().
    model.pageEnabled = section != WorkspaceSection::configure || store.canConfigure();
    return model;
}

bool showsNoticeBanner(const WorkspaceNotice &notice)
{
    return notice.kind == WorkspaceNoticeKind::warning || notice.kind == WorkspaceNoticeKind::error;
}

// The step lies at 720: a width of 719 gets 24 a side and leaves 671 for the column, while 720
// gets 46 a side and leaves 628.
int stageFrameInset(int contentWidth) { return contentWidth < 720 ? 24 : 46; }

} // namespace parvel
