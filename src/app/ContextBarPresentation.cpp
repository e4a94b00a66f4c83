/*
 * Turns workspace and session state into the texts, symbols and enabled flags of the context bar
 * and its project menu. The functions build plain values and keep no state, so equal inputs give
 * equal results and a caller can compare an old presentation with a new one. Only the model inputs
 * are read from the store; the rest works on what is passed in.
 */
#include "app/ContextBarPresentation.h"

#include "views/workspace/EvidenceFormatting.h"
#include "views/workspace/StagePresentation.h"
#include "workspace/WorkspaceStore.h"

#include <QUrl>

namespace parvel {

// Copies the few facts the model row needs, so modelContext can run without a store. The result is
// a snapshot and has to be taken again after the store changes.
ModelContextInputs ModelContextInputs::of(const WorkspaceStore &store)
{
    return {
        .modelOperationRunning = store.isModelOperationRunning(),
        .candidatePresent = store.modelCandidate().has_value(),
        .modelResolved = hasPreparedModel(store),
        .canPresentModelChooser = store.canPresentModelChooser(),
        .modelTitle = store.selectedModel().title,
    };
}

// The name depends only on whether a model is resolved, while the button follows the first state
// that holds: running operation, candidate, resolved, none. With a resolved model and a new
// candidate, the row still shows the current title but the button offers the review.
ModelContextPresentation modelContext(const ModelContextInputs &in)
{
    ModelContextPresentation out;
    out.name = in.modelResolved ? in.modelTitle : QStringLiteral("Setup needed");
    out.nameToolTip = in.modelResolved ? in.modelTitle : QStringLiteral("Choose and check a model for this project.");
    // Independent of the branches below, so even the progress button is disabled when the chooser
    // cannot be presented.
    out.buttonEnabled = in.canPresentModelChooser;
    const QString choose = QStringLiteral("Choose a model for this project");
    if (in.modelOperationRunning) {
        out.buttonTitle = QStringLiteral("View Model Progress\u2026");
        out.buttonToolTip = QStringLiteral("View this project's model operation without interrupting it.");
        out.buttonAccessibleName = QStringLiteral("View Model Progress");
    } else if (in.candidatePresent) {
        out.buttonTitle = QStringLiteral("Review Model\u2026");
        out.buttonToolTip = choose;
        out.buttonAccessibleName = QStringLiteral("Review Model");
    } else if (in.modelResolved) {
        out.buttonTitle = QStringLiteral("Change\u2026");
        out.buttonToolTip = choose;
        out.buttonAccessibleName = QStringLiteral("Change base model");
    } else {
        out.buttonTitle = QStringLiteral("Choose Model\u2026");
        out.buttonToolTip = choose;
        out.buttonAccessibleName = QStringLiteral("Choose base model");
    }
    return out;
}

EvidenceTogglePresentation evidenceToggle(bool railVisible, bool projectShown)
{
    return {
        .title = railVisible ? QStringLiteral("Hide Evidence") : QStringLiteral("Show Evidence"),
        .toolTip = railVisible ? QStringLiteral("Hide the evidence inspector") : QStringLiteral("Show the evidence inspector"),
        .enabled = projectShown,
    };
}

// Zero and negative counts give no value rather than "0 active", so the caller can hide the
// indicator.
std::optional<WorkingProjectsPresentation> workingProjects(int count)
{
    if (count < 1)
        return std::nullopt;
    return WorkingProjectsPresentation { QString::number(count) + QStringLiteral(" active"),
                                         QString::number(count) + QStringLiteral(" project operations active") };
}

// Entries are in display order. With no sessions and no selection there are just the three project
// commands; one open, selected session gives nine entries, counting the header and two separators.
std::vector<ProjectActionItem> projectActionsMenu(const std::vector<ProjectActionSession> &sessions,
                                                  const std::optional<QString> &selectedSessionID,
                                                  bool selectedWorking)
{
    using Kind = ProjectActionItem::Kind;
    std::vector<ProjectActionItem> items;
    if (!sessions.empty()) {
        items.push_back({ Kind::sectionHeader, QStringLiteral("Open Projects"), {}, false, {} });
        for (const ProjectActionSession &session : sessions) {
            // An empty selection equals no id, so no session is then checked.
            const bool selected = selectedSessionID == session.id;
            // The checkmark wins over the progress symbol, so a selected session that is working
            // does not show its activity here.
            const QString symbol = selected ? QStringLiteral("checkmark")
                : session.working           ? QStringLiteral("progress.indicator")
                                            : QStringLiteral("folder");
            items.push_back({ Kind::session, session.name, symbol, true, session.id });
        }
        items.push_back({ Kind::separator, {}, {}, true, {} });
    }
    items.push_back({ Kind::newProject, QStringLiteral("New Project\u2026"), QStringLiteral("plus"), true, {} });
    items.push_back({ Kind::openProject, QStringLiteral("Open Project\u2026"), QStringLiteral("folder"), true, {} });
    items.push_back({ Kind::recentProjects, QStringLiteral("Recent Projects\u2026"), QStringLiteral("clock.arrow.circlepath"), true, {} });
    if (selectedSessionID) {
        items.push_back({ Kind::separator, {}, {}, true, {} });
        items.push_back({ Kind::trainingHistory, QStringLiteral("Training History\u2026"), QStringLiteral("clock"), true, {} });
        // The entry stays in the menu but is disabled while the selected project is working.
        items.push_back({ Kind::closeCurrent, QStringLiteral("Close Current Project"), QStringLiteral("xmark"), !selectedWorking, {} });
    }
    return items;
}

// A URL that is not a local file has an empty toLocalFile, so its path is used instead.
QString projectFolderName(const QUrl &projectURL)
{
    return EvidenceFormatting::lastPathComponent(projectURL.isLocalFile() ? projectURL.toLocalFile()
                                                                          : projectURL.path());
}

QString menuText(const QString &text)
{
    // Works on a copy because replace changes the string in place: "R&D" becomes "R&&D". Applying
    // this twice would show an extra ampersand.
    QString doubled = text;
    return doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace parvel
