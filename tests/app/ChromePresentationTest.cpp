/*
 * Pins the texts, colours and enabled states that the window chrome derives from plain values,
 * with no widget involved. Most tests feed a table of inputs or a small state to one function and
 * compare the result, so a change in wording or in the order of rules shows up here. Two helpers
 * build the inputs: one makes operation progress records, the other makes evidence rail inputs
 * from a default workspace that a callback may edit.
 */
#include "app/ContextBarPresentation.h"
#include "app/EvidenceRailPresentation.h"
#include "app/MenuPresentation.h"
#include "app/ProjectTabPresentation.h"
#include "design/ParvelDesign.h"

#include <gtest/gtest.h>

namespace parvel {
namespace {

using Status = OperationProgressStatus;
using Op = WorkspaceOperation;

// Counts left out stay `nullopt`, which differs from zero: the table below has cases for a missing
// total and for a total of 0.
OperationProgress progress(Op operation, Status status, QString phase, std::optional<qint64> completed = {},
                           std::optional<qint64> total = {})
{
    OperationProgress p;
    p.operation = operation;
    p.status = status;
    p.phase = std::move(phase);
    p.completed = completed;
    p.total = total;
    return p;
}

TEST(ProjectTabPresentationTest, StatusTextAndColourFollowExecutionAndSavedProgress)
{
    const QString training = title(Op::training);
    // `running` is the operation under way and `saved` the recorded progress. Either may be
    // absent, and the cases cover them together and apart.
    struct Case {
        const char *name;
        std::optional<Op> running;
        std::optional<OperationProgress> saved;
        QString text;
        QColor color;
    };
    // Percentages are cut, not rounded: 3 of 7 is 42.86 and shows 42%. The 29 of 100 case guards
    // against floating point, where 0.29 * 100 falls just under 29 and would be cut to 28. Counts
    // outside the range are clamped, so -1 of 7 shows 0% and 9 of 7 shows 100%. With a total of 0
    // or none there is nothing to divide by, and the phase is shown instead.
    const Case cases[] = {
        { "idleNoProgress", {}, {}, QStringLiteral("Idle"), ParvelDesign::shellMuted() },
        { "running3of7", Op::training, progress(Op::training, Status::active, QStringLiteral("Step"), 3, 7), training + QStringLiteral(" 42%"), ParvelDesign::shellAccent() },
        { "running29of100", Op::training, progress(Op::training, Status::active, QStringLiteral("Step"), 29, 100), training + QStringLiteral(" 29%"), ParvelDesign::shellAccent() },
        { "runningZero", Op::training, progress(Op::training, Status::active, QStringLiteral("Step"), 0, 7), training + QStringLiteral(" 0%"), ParvelDesign::shellAccent() },
        { "runningNegative", Op::training, progress(Op::training, Status::active, QStringLiteral("Step"), -1, 7), training + QStringLiteral(" 0%"), ParvelDesign::shellAccent() },
        { "runningOver", Op::training, progress(Op::training, Status::active, QStringLiteral("Step"), 9, 7), training + QStringLiteral(" 100%"), ParvelDesign::shellAccent() },
        { "runningZeroTotalShowsPhase", Op::training, progress(Op::training, Status::active, QStringLiteral("Preparing"), 3, 0), QStringLiteral("Preparing"), ParvelDesign::shellAccent() },
        { "runningNoTotalShowsPhase", Op::training, progress(Op::training, Status::active, QStringLiteral("Preparing"), 3), QStringLiteral("Preparing"), ParvelDesign::shellAccent() },
        { "runningNoProgressShowsTitle", Op::baseline, {}, title(Op::baseline), ParvelDesign::shellMuted() },
        // The title is the running operation's, not the saved record's.
        { "runningTitleWins", Op::baseline, progress(Op::training, Status::active, QStringLiteral("x"), 1, 2), title(Op::baseline) + QStringLiteral(" 50%"), ParvelDesign::shellAccent() },
        { "idleActiveRecord", {}, progress(Op::comparison, Status::active, QStringLiteral("x")), title(Op::comparison), ParvelDesign::shellAccent() },
        { "idleComplete", {}, progress(Op::comparison, Status::complete, QStringLiteral("x")), QStringLiteral("Idle"), ParvelDesign::shellMuted() },
        { "idleFailed", {}, progress(Op::comparison, Status::failed, QStringLiteral("x")), QStringLiteral("Needs attention"), ParvelDesign::signal() },
        { "idleCancelled", {}, progress(Op::comparison, Status::cancelled, QStringLiteral("x")), QStringLiteral("Cancelled"), ParvelDesign::shellMuted() },
        { "idleInterrupted", {}, progress(Op::comparison, Status::interrupted, QStringLiteral("x")), QStringLiteral("Interrupted"), ParvelDesign::signal() },
        // Colour follows only the saved record, running or not.
        { "runningFailedRecord", Op::training, progress(Op::training, Status::failed, QStringLiteral("Oops")), QStringLiteral("Oops"), ParvelDesign::signal() },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(projectTabStatusText(c.running, c.saved), c.text) << c.name;
        // The colour function is not given the running operation, which is why
        // `runningNoProgressShowsTitle` expects the muted colour while a baseline runs.
        EXPECT_EQ(projectTabStatusColor(c.saved), c.color) << c.name;
    }
}

TEST(ProjectTabPresentationTest, TooltipAccessibilityAndCloseFollowSelectionAndWork)
{
    // The ampersand stays as it is in the presentation; escaping it is left to whoever puts the
    // text in a widget.
    const auto idle = projectTab(QStringLiteral("R&D"), true, std::nullopt, std::nullopt);
    EXPECT_EQ(idle.toolTip, QStringLiteral("R&D \u2014 Idle"));
    EXPECT_EQ(idle.accessibleValue, QStringLiteral("Selected, Idle"));
    EXPECT_FALSE(idle.spinner);
    EXPECT_TRUE(idle.closeEnabled);
    // Without a saved record the text falls back to the operation's title, and an unselected tab
    // has no "Selected, " prefix. The running operation alone turns the spinner on and closing
    // off.
    const auto busy = projectTab(QStringLiteral("p"), false, Op::training, std::nullopt);
    EXPECT_EQ(busy.accessibleValue, title(Op::training));
    EXPECT_TRUE(busy.spinner);
    EXPECT_FALSE(busy.closeEnabled);
}

TEST(ContextBarPresentationTest, ModelButtonTakesTheFirstMatchingRow)
{
    // `in` is filled by position: four flags, then the model's name. Reordering the fields of
    // `ModelContextInputs` would change what these rows mean without a compile error.
    struct Case {
        ModelContextInputs in;
        QString title, toolTip, accessible;
    };
    const QString choose = QStringLiteral("Choose a model for this project");
    // Each row clears one more leading flag and leaves the later ones set, which proves the
    // priority: in the first row three flags could each choose a title, and the first wins. Once
    // the first three are clear, the "Choose Model" text is what remains.
    const Case cases[] = {
        { { true, true, true, true, QStringLiteral("M") }, QStringLiteral("View Model Progress\u2026"),
          QStringLiteral("View this project's model operation without interrupting it."), QStringLiteral("View Model Progress") },
        { { false, true, true, true, QStringLiteral("M") }, QStringLiteral("Review Model\u2026"), choose, QStringLiteral("Review Model") },
        { { false, false, true, true, QStringLiteral("M") }, QStringLiteral("Change\u2026"), choose, QStringLiteral("Change base model") },
        { { false, false, false, true, QStringLiteral("M") }, QStringLiteral("Choose Model\u2026"), choose, QStringLiteral("Choose base model") },
    };
    for (const Case &c : cases) {
        const auto out = modelContext(c.in);
        EXPECT_EQ(out.buttonTitle, c.title);
        EXPECT_EQ(out.buttonToolTip, c.toolTip);
        EXPECT_EQ(out.buttonAccessibleName, c.accessible);
    }
    // With all flags clear the name passed in is not shown: "Some Model" gives way to "Setup
    // needed", and the tooltip says what to do instead of repeating the name.
    const auto unresolved = modelContext({ false, false, false, false, QStringLiteral("Some Model") });
    EXPECT_EQ(unresolved.name, QStringLiteral("Setup needed"));
    EXPECT_EQ(unresolved.nameToolTip, QStringLiteral("Choose and check a model for this project."));
    EXPECT_FALSE(unresolved.buttonEnabled); // e.g. a training runs: title kept, button disabled
    // With the last two flags set the real name appears, in the label and the tooltip alike.
    const auto resolved = modelContext({ false, false, true, true, QStringLiteral("Some Model") });
    EXPECT_EQ(resolved.name, QStringLiteral("Some Model"));
    EXPECT_EQ(resolved.nameToolTip, QStringLiteral("Some Model"));
}

TEST(ContextBarPresentationTest, WorkingCountEvidenceToggleAndTexts)
{
    // Zero gives no value at all rather than a "0 active" text, so callers must test the result
    // before reading it.
    EXPECT_FALSE(workingProjects(0).has_value());
    EXPECT_EQ(workingProjects(1)->text, QStringLiteral("1 active"));
    EXPECT_EQ(workingProjects(2)->accessibleName, QStringLiteral("2 project operations active"));
    // The texts name what a press will do, not the present state, so the first call yields "Hide
    // Evidence".
    EXPECT_EQ(evidenceToggle(true, true), (EvidenceTogglePresentation { QStringLiteral("Hide Evidence"), QStringLiteral("Hide the evidence inspector"), true }));
    EXPECT_EQ(evidenceToggle(false, false), (EvidenceTogglePresentation { QStringLiteral("Show Evidence"), QStringLiteral("Show the evidence inspector"), false }));
    // Qt menus take a single `&` as the mark of a shortcut letter, so each one is doubled to be
    // shown literally.
    EXPECT_EQ(menuText(QStringLiteral("R&D & co")), QStringLiteral("R&&D && co"));
    // The trailing slash is ignored, and the name comes back raw: `<b>` is not stripped and
    // `&amp;` is not decoded.
    EXPECT_EQ(projectFolderName(QUrl::fromLocalFile(QStringLiteral("/home/a/R&D <b>x&amp;/"))), QStringLiteral("R&D <b>x&amp;"));
}

TEST(ContextBarPresentationTest, ProjectActionsMenuListsSessionsWithTheirMarks)
{
    using Kind = ProjectActionItem::Kind;
    // Reduces a menu to the kinds of its items, so that order and grouping can be compared apart
    // from titles and symbols.
    const auto kinds = [](const std::vector<ProjectActionItem> &items) {
        std::vector<Kind> out;
        for (const auto &item : items)
            out.push_back(item.kind);
        return out;
    };
    // With no session open the header, the separators and the items about a current project all
    // drop out, leaving three entries.
    const auto none = projectActionsMenu({}, std::nullopt, false);
    EXPECT_EQ(kinds(none), (std::vector<Kind> { Kind::newProject, Kind::openProject, Kind::recentProjects }));

    // The last field marks a session as working: A and B are, C is not.
    const std::vector<ProjectActionSession> sessions { { QStringLiteral("a"), QStringLiteral("A"), true },
                                                       { QStringLiteral("b"), QStringLiteral("B"), true },
                                                       { QStringLiteral("c"), QStringLiteral("C"), false } };
    const auto three = projectActionsMenu(sessions, QStringLiteral("a"), true);
    // The separators stand between groups: sessions, then ways to get a project, then items for
    // the current one. `closeCurrent` comes last, which the `back()` checks below rely on.
    EXPECT_EQ(kinds(three), (std::vector<Kind> { Kind::sectionHeader, Kind::session, Kind::session, Kind::session, Kind::separator,
                                                 Kind::newProject, Kind::openProject, Kind::recentProjects, Kind::separator,
                                                 Kind::trainingHistory, Kind::closeCurrent }));
    EXPECT_EQ(three[1].symbol, QStringLiteral("checkmark")); // selected, even while working
    // The section header takes index 0, so session B is at index 2. It works but is not selected,
    // so it gets the progress symbol; C is neither and gets the folder.
    EXPECT_EQ(three[2].symbol, QStringLiteral("progress.indicator"));
    EXPECT_EQ(three[3].symbol, QStringLiteral("folder"));
    EXPECT_FALSE(three.back().enabled);
    // Closing is off above, where A is selected and the last argument is true, and on here for C
    // with the argument false.
    EXPECT_TRUE(projectActionsMenu(sessions, QStringLiteral("c"), false).back().enabled);
}

TEST(MenuPresentationTest, GatingFollowsTheLegalGateSelectionAndWork)
{
    // Both structs are filled by position. The row names show that the first four inputs are the
    // gate, the number of projects, whether one is selected and whether it is working.
    struct Case {
        const char *name;
        MenuInputs in;
        MenuState out;
    };
    // The rows vary these inputs to separate the rules. The first output needs at least two
    // projects and a selection: it is on for the closed gate with 2 projects, but off with 1
    // project, and off with 2 when none is selected. The sixth needs only the two projects, so
    // `noSelection` keeps it. In `selectedWorking` the eighth output alone is off, so running work
    // blocks that one action and no other.
    const Case cases[] = {
        { "gateClosedStillSwitchesProjects", { false, 2, true, false, true, true },
          { true, false, false, false, false, true, true, true, false } },
        { "oneProjectNoAdjacentGroup", { true, 1, true, false, true, false },
          { false, true, true, true, true, false, true, true, true } },
        { "noSelection", { true, 2, false, false, false, false },
          { false, true, true, true, false, true, false, false, false } },
        { "selectedWorking", { true, 3, true, true, true, true },
          { true, true, true, true, true, true, true, false, true } },
        { "welcomeWithoutProject", { true, 0, false, false, false, false },
          { false, true, true, true, false, false, false, false, false } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(menuState(c.in), c.out) << c.name;
    EXPECT_EQ(workflowItemTitle(WorkspaceSection::configure), QStringLiteral("Open Recipe"));
    EXPECT_EQ(workflowItemTitle(WorkspaceSection::dataHealth), QStringLiteral("Open Data"));
    // The array counts from 0, so index 3 is the fourth entry; moving entries would move the
    // shortcut too.
    EXPECT_EQ(supportedJourney[3], WorkspaceSection::configure); // Ctrl+4
}

// Starts from a default `PersistedWorkspace` and lets `change` record just the evidence a test
// needs. The callback is tested first because calling an empty `std::function` throws.
// `engineName` is left unset, which matters for the "Method" row.
EvidenceRailInputs rail(bool ready, std::function<void(PersistedWorkspace &)> change = {})
{
    EvidenceRailInputs in;
    in.modelReady = ready;
    in.modelTitle = QStringLiteral("Qwen Test");
    if (change)
        change(in.state);
    return in;
}

TEST(EvidenceRailPresentationTest, RowsAndPackageStatusFollowTheRecordedEvidence)
{
    // The helper sets a model title here too, yet the row says "Setup needed": the title counts
    // only once the model is ready.
    const auto nothing = evidenceRail(rail(false));
    // The row count is asserted before any indexing, so a missing row stops the test instead of
    // reading past the end.
    ASSERT_EQ(nothing.rows.size(), 1u);
    EXPECT_EQ(nothing.rows[0], (EvidenceRailRow { QStringLiteral("Base model"), QStringLiteral("Setup needed") }));
    EXPECT_EQ(nothing.packageHeading, QStringLiteral("Getting started"));
    EXPECT_EQ(nothing.packageStatus, (RailPackageStatus { QStringLiteral("Choose a model"),
                                                          QStringLiteral("Verified results will appear here as each step completes."),
                                                          ParvelDesign::shellMuted() }));

    const auto ready = evidenceRail(rail(true, [](PersistedWorkspace &s) { s.configurationMode = ConfigurationMode::expert; }));
    ASSERT_EQ(ready.rows.size(), 2u);
    EXPECT_EQ(ready.rows[0].value, QStringLiteral("Qwen Test"));
    // The method names the engine once it has named itself in its handshake.
    EXPECT_EQ(ready.rows[1], (EvidenceRailRow { QStringLiteral("Method"), QStringLiteral("Expert \u00b7 LoRA") }));
    // This state leaves the configuration mode at its default, which reads as "Guided". The
    // engine's name is added as a third part; in the case above, without one, the text ends after
    // "LoRA".
    EvidenceRailInputs named = rail(true);
    named.engineName = QStringLiteral("qv-engine");
    EXPECT_EQ(evidenceRail(named).rows[1].value, QStringLiteral("Guided \u00b7 LoRA \u00b7 qv-engine"));
    EXPECT_EQ(ready.packageStatus.title, QStringLiteral("Prepare your data"));

    // A recorded dataset is enough to move the heading on from "Getting started", but the status
    // still asks for a model first.
    const auto dataNoModel = evidenceRail(rail(false, [](PersistedWorkspace &s) { s.datasetRevision = QStringLiteral("abc"); }));
    EXPECT_EQ(dataNoModel.packageHeading, QStringLiteral("Package status"));
    EXPECT_EQ(dataNoModel.packageStatus.title, QStringLiteral("Choose a model"));
    EXPECT_EQ(dataNoModel.packageStatus.detail, QStringLiteral("Measure a baseline, train, then compare before exporting."));
    ASSERT_EQ(dataNoModel.rows.size(), 2u); // no "Method" row without a ready model
    EXPECT_EQ(dataNoModel.rows[1].title, QStringLiteral("Dataset"));

    // The rows follow the order of the work: base model, method, dataset, baseline, candidate.
    // Both evaluations are recorded but no comparison has been completed, so the status still asks
    // for more evidence.
    const auto all = evidenceRail(rail(true, [](PersistedWorkspace &s) {
        s.datasetRevision = QStringLiteral("abc");
        s.baselineEvaluationPath = QStringLiteral("/b");
        s.candidateEvaluationPath = QStringLiteral("/c");
    }));
    ASSERT_EQ(all.rows.size(), 5u);
    EXPECT_EQ(all.rows[3], (EvidenceRailRow { QStringLiteral("Baseline"), QStringLiteral("Frozen") }));
    EXPECT_EQ(all.rows[4], (EvidenceRailRow { QStringLiteral("Candidate"), QStringLiteral("Recorded") }));
    EXPECT_EQ(all.packageStatus.title, QStringLiteral("Build your evidence"));
}

TEST(EvidenceRailPresentationTest, PackageStatusTakesTheFirstRuleThatHolds)
{
    // Sets the summary and the completed flag together, as a finished comparison with a
    // regression.
    const auto regression = [](PersistedWorkspace &s) {
        ComparisonEvidenceSummary summary;
        summary.outcome = ComparisonOutcome::regression;
        s.comparisonEvidence = summary;
        s.comparisonCompleted = true;
    };
    EXPECT_EQ(railPackageStatus(rail(true, regression)).title, QStringLiteral("Review required"));
    EXPECT_EQ(railPackageStatus(rail(true, regression)).color, ParvelDesign::alert());
    // The same regression with a package path reads "Exported", so the package rule must be tested
    // before the regression rule.
    EXPECT_EQ(railPackageStatus(rail(true, [&](PersistedWorkspace &s) { regression(s); s.packagePath = QStringLiteral("/p"); })).title,
              QStringLiteral("Exported"));
    // An improved outcome without a package path falls through to "Not exported", in the signal
    // colour rather than the alert colour of a regression.
    const auto improved = railPackageStatus(rail(true, [](PersistedWorkspace &s) {
        ComparisonEvidenceSummary summary;
        summary.outcome = ComparisonOutcome::improved;
        s.comparisonEvidence = summary;
        s.comparisonCompleted = true;
    }));
    EXPECT_EQ(improved.title, QStringLiteral("Not exported"));
    EXPECT_EQ(improved.color, ParvelDesign::signal());
}

TEST(EvidenceRailPresentationTest, RevisionShortening)
{
    // The limit is 16 characters: this revision has exactly 16 and stays whole, while the next has
    // 17 and is cut to its first 10 behind the word "Revision".
    EXPECT_EQ(shortenedRevision(QStringLiteral("0123456789abcdef")), QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(shortenedRevision(QStringLiteral("0123456789abcdefg")), QStringLiteral("Revision 0123456789"));
}

} // namespace
} // namespace parvel
