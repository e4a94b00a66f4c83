/*
 * Turns the store's current state into plain models for the sidebar and the model controls. Both
 * functions only read the store and return a new model by value, so a caller has to ask again
 * after the store changes. sidebar() fills one row for each journey stage and then the footer,
 * while modelCacheControls() picks the button and the line about the last check.
 */
#include "views/workspace/SidebarPresentation.h"

#include "views/workspace/EvidenceFormatting.h"
#include "views/workspace/StagePresentation.h"
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "workspace/WorkspaceStore.h"


namespace parvel {

SidebarModel sidebar(const WorkspaceStore &store)
{
    SidebarModel model;
    const WorkspaceSection selected = store.state().selectedSection;
    for (std::size_t i = 0; i < supportedJourney.size(); ++i) {
        const WorkspaceSection section = supportedJourney[i];
        const WorkflowReadiness readiness = store.readiness(section);
        // Rows share the index of supportedJourney, so it must not have more entries than the rows
        // array.
        SidebarRowModel &row = model.rows[i];
        row.section = section;
        row.number = stageNumber(section);
        row.word = stageWord(section);
        row.selected = section == selected;
        // Only active and complete stages get a mark; the other statuses are told apart by the
        // status word in accessibleValue.
        row.mark = readiness.status == WorkflowStageStatus::active ? SidebarRowModel::Mark::spinner
            : readiness.status == WorkflowStageStatus::complete   ? SidebarRowModel::Mark::checkmark
                                                                  : SidebarRowModel::Mark::none;
        row.accessibleValue = statusWord(readiness.status) + QStringLiteral(": ") + readiness.message;
    }
    model.offersProjects = !store.state().projectPath.has_value();
    // A missing workflow and an engine that has not yet identified itself both end as nullopt and
    // give the plain "Local".
    const std::optional<EngineIdentity> engine
        = store.workflow() ? store.workflow()->engineIdentity() : std::nullopt;
    model.localLine = engine ? QStringLiteral("Local \u00b7 ") + engine->displayName()
                             : QStringLiteral("Local");
    return model;
}

ModelCacheControlsModel modelCacheControls(const WorkspaceStore &store, const QLocale &locale)
{
    ModelCacheControlsModel model;
    // A running operation takes precedence over a waiting candidate. The title does not decide
    // whether the button is enabled; the store answers that separately.
    if (store.isModelOperationRunning())
        model.buttonTitle = QStringLiteral("View Model Progress…");
    else if (store.modelCandidate())
        model.buttonTitle = QStringLiteral("Review Model…");
    else
        model.buttonTitle = QStringLiteral("Choose Model…");
    model.buttonEnabled = store.canPresentModelChooser();
    const std::optional<ModelSelectionDetails> &details = store.state().selectedModelDetails;
    if (details && details->checkedAt)
        model.checkedLine = QStringLiteral("Compatibility checked ")
            + EvidenceFormatting::abbreviatedDateTime(*details->checkedAt, locale) + QStringLiteral(" · ")
            + details->architecture();
    return model;
}

} // namespace parvel
