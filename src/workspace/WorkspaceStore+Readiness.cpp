/*
 * Works out, from the saved workspace state and the running operation, how far each section has
 * come and which actions may start. The store methods here are const and recompute their answer on
 * each call, so nothing has to be refreshed after a state change. readiness is the base:
 * prerequisite turns a blocked result into the step to visit first, while canRunBaseline and
 * canStartTraining demand its ready status. Those two also consult the token budget checks, which
 * pass the state and the model's context limit on to TokenBudgets.
 */
#include "model_selection/TokenBudgets.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

// Ties an operation to the section that displays it, which readiness uses to mark a section active
// and showsProgress uses to place a finished result. Several operations may share a section:
// training, recovery and resume all land on train.
WorkspaceSection workspaceSection(WorkspaceOperation operation)
{
    switch (operation) {
    case WorkspaceOperation::projectCreation:
        return WorkspaceSection::project;
    case WorkspaceOperation::dataInspection:
        return WorkspaceSection::dataHealth;
    case WorkspaceOperation::modelDownload:
    case WorkspaceOperation::modelSelection:
    case WorkspaceOperation::modelProbe:
    case WorkspaceOperation::baseline:
        return WorkspaceSection::baseline;
    case WorkspaceOperation::documentModelDownload:
    case WorkspaceOperation::documentExtraction:
        return WorkspaceSection::documents;
    case WorkspaceOperation::training:
    case WorkspaceOperation::recovery:
    case WorkspaceOperation::resume:
        return WorkspaceSection::train;
    case WorkspaceOperation::comparison:
        return WorkspaceSection::compare;
    case WorkspaceOperation::export_:
        return WorkspaceSection::export_;
    }
    // Reached only by a value outside the enumerators above, because each case returns. Leaving
    // out a default label lets the compiler warn when a new operation has no section.
    return WorkspaceSection::project;
}

namespace {

WorkflowReadiness blocked(QString message)
{
    return WorkflowReadiness { WorkflowStageStatus::blocked, std::move(message) };
}

WorkflowReadiness ready(QString message)
{
    return WorkflowReadiness { WorkflowStageStatus::ready, std::move(message) };
}

WorkflowReadiness complete(QString message)
{
    return WorkflowReadiness { WorkflowStageStatus::complete, std::move(message) };
}

// The stages that need a resolved, verified model.
bool needsModel(WorkspaceSection section)
{
    return section == WorkspaceSection::baseline || section == WorkspaceSection::configure
        || section == WorkspaceSection::train || section == WorkspaceSection::compare
        || section == WorkspaceSection::export_;
}

} // namespace

// Checks run from the general to the specific, and the first that applies decides: a running
// operation, a missing project, an unresolved model, then the section's own evidence. Moving the
// later checks up would change the message shown, for example asking for a dataset when no project
// is open.
WorkflowReadiness WorkspaceStore::readiness(WorkspaceSection section) const
{
    // An operation marks only its own section active. While training runs, the train section is
    // active but baseline is still judged by its saved evidence, which is why the can… methods
    // test isIdle separately.
    if (const std::optional<WorkspaceOperation> running = m_execution.operation();
        running && workspaceSection(*running) == section)
        return WorkflowReadiness { WorkflowStageStatus::active, title(*running) };

    const PersistedWorkspace &state = m_state;
    if (!state.projectPath) {
        if (section == WorkspaceSection::project)
            return ready(u"Create or open a project."_s);
        return blocked(u"Create or open a project first."_s);
    }
    if (needsModel(section)) {
        // A failed reconciliation blocks the model stages even when the saved identity is valid,
        // and even when their evidence already exists.
        if (m_modelReconciliationIssue)
            return blocked(*m_modelReconciliationIssue);
        if (!selectedIdentity().isValid())
            return blocked(u"Choose a model explicitly; the saved selection is unresolved."_s);
    }

    // Only an explicit true counts as compared.
    const bool compared = state.comparisonCompleted == true;
    switch (section) {
    case WorkspaceSection::project:
        return complete(u"Project is open."_s);
    case WorkspaceSection::documents:
        return blocked(u"This retired research operation is unavailable in Parvel."_s);
    case WorkspaceSection::dataHealth:
        if (state.datasetRevision)
            return complete(u"Immutable dataset revision recorded."_s);
        if (!state.datasetFolderPath)
            return ready(u"Choose train, valid, and test JSONL files."_s);
        return ready(u"Ready to inspect the dataset."_s);
    case WorkspaceSection::baseline:
        // Existing evidence is tested before the inputs, so a recorded baseline stays complete
        // even if the dataset revision or model folder is no longer set. The train, compare and
        // export stages follow the same order.
        if (state.baselineEvaluationPath)
            return complete(u"Frozen baseline evidence is available."_s);
        if (!state.datasetRevision)
            return blocked(u"Complete Data Health first."_s);
        if (!state.modelCachePath)
            return blocked(u"Choose or download the pinned model."_s);
        return ready(u"Ready to run the baseline."_s);
    case WorkspaceSection::configure:
        // Both outcomes are ready; a missing baseline changes only the message, since the recipe
        // may be edited before training is possible.
        if (!state.baselineEvaluationPath)
            return ready(
                u"You can edit the recipe now. Complete a baseline before starting training."_s);
        return ready(u"Review Guided or Expert settings before training."_s);
    case WorkspaceSection::train:
        if (state.candidateEvaluationPath)
            return complete(u"Training and candidate evaluation completed."_s);
        if (!state.baselineEvaluationPath)
            return blocked(u"Complete the baseline before training."_s);
        if (!state.modelCachePath)
            return blocked(u"Choose the pinned model before training."_s);
        return ready(u"Ready to start training."_s);
    case WorkspaceSection::compare:
        if (compared)
            return complete(u"Baseline and candidate evidence were compared."_s);
        if (state.baselineEvaluationPath && state.candidateEvaluationPath)
            return ready(u"Ready to compare evidence."_s);
        return blocked(u"Complete baseline and candidate evaluations first."_s);
    case WorkspaceSection::export_:
        if (state.packagePath)
            return complete(u"A portable package is available."_s);
        if (!compared)
            return blocked(u"Compare baseline and candidate before export."_s);
        if (state.activeRunPath && state.datasetRevision)
            return ready(u"Ready to export the package."_s);
        return blocked(u"A completed run and dataset revision are required."_s);
    }
    return blocked(QString());
}

// Names the step that would unblock a section, or nothing if it isn't blocked. The tests follow
// the order of the workflow, so the earliest gap is returned: export with no comparison leads to
// compare, and once compared but lacking a dataset revision it leads to dataHealth.
std::optional<WorkspacePrerequisite> WorkspaceStore::prerequisite(WorkspaceSection section) const
{
    if (readiness(section).status != WorkflowStageStatus::blocked)
        return std::nullopt;
    const PersistedWorkspace &state = m_state;
    if (!state.projectPath)
        return WorkspacePrerequisite::section(WorkspaceSection::project);
    if (!selectedIdentity().isValid())
        return WorkspacePrerequisite::model();
    switch (section) {
    case WorkspaceSection::baseline:
        if (!state.datasetRevision)
            return WorkspacePrerequisite::section(WorkspaceSection::dataHealth);
        // The dataset exists, so what still blocks the baseline is the model: either its folder is
        // unset or its reconciliation failed.
        return WorkspacePrerequisite::model();
    case WorkspaceSection::train:
        if (!state.baselineEvaluationPath)
            return WorkspacePrerequisite::section(WorkspaceSection::baseline);
        return WorkspacePrerequisite::model();
    case WorkspaceSection::compare:
        if (!state.baselineEvaluationPath)
            return WorkspacePrerequisite::section(WorkspaceSection::baseline);
        return WorkspacePrerequisite::section(WorkspaceSection::train);
    case WorkspaceSection::export_:
        if (state.comparisonCompleted != true)
            return WorkspacePrerequisite::section(WorkspaceSection::compare);
        if (!state.datasetRevision)
            return WorkspacePrerequisite::section(WorkspaceSection::dataHealth);
        return WorkspacePrerequisite::section(WorkspaceSection::train);
    // With a project open, project and dataHealth are never blocked, and documents is blocked with
    // no earlier step that could open it.
    case WorkspaceSection::project:
    case WorkspaceSection::documents:
    case WorkspaceSection::dataHealth:
    case WorkspaceSection::configure:
        break;
    }
    return std::nullopt;
}

// Unfinished progress appears in every section, so it stays visible while the user moves around.
// Once complete it appears only in the section of its operation: a finished baseline shows under
// baseline and not under train. A finished project creation shows nowhere.
bool WorkspaceStore::showsProgress(WorkspaceSection section) const
{
    const std::optional<OperationProgress> &progress = m_state.operationProgress;
    if (!progress)
        return false;
    if (progress->status != OperationProgressStatus::complete)
        return true;
    if (progress->operation == WorkspaceOperation::projectCreation)
        return false;
    return workspaceSection(progress->operation) == section;
}

// Needs no model and ignores an existing dataset revision, so the data can be inspected again.
bool WorkspaceStore::canInspectData() const
{
    return m_execution.isIdle() && m_state.projectPath && m_state.datasetFolderPath;
}

// Requires ready and not merely unblocked, so a recorded baseline, which makes the stage complete,
// also turns this false.
bool WorkspaceStore::canRunBaseline() const
{
    return m_execution.isIdle()
        && readiness(WorkspaceSection::baseline).status == WorkflowStageStatus::ready
        && !predictionBudgetIssue();
}

bool WorkspaceStore::canConfigure() const
{
    return m_execution.isIdle() && m_state.projectPath && selectedIdentity().isValid();
}

// Combines three gates: an idle store with the train stage ready, a valid recipe, and no budget
// issue for either training or prediction. A recorded candidate evaluation makes the stage
// complete and so returns false.
bool WorkspaceStore::canStartTraining() const
{
    if (!m_execution.isIdle()
        || readiness(WorkspaceSection::train).status != WorkflowStageStatus::ready)
        return false;
    // The rate and iterations must make a valid recipe; the budgets are checked below.
    ModelTrainingSettings recipe;
    // Only these two values come from the workspace; the other settings keep their defaults, so
    // isValid can reject the recipe here only on account of the rate or the iterations.
    recipe.learningRate = m_state.learningRate;
    recipe.iterations = m_state.iterations;
    if (!recipe.isValid())
        return false;
    return !trainingBudgetIssue() && !predictionBudgetIssue();
}

// ---- Token budgets --------------------------------------------------------------------------

std::optional<qint64> WorkspaceStore::modelContextLimit() const
{
    return TokenBudgets::modelContextLimit(m_state, selectedIdentity());
}

// The context limit is looked up afresh for the selected model and may be absent; TokenBudgets
// receives that absence as it is.
qint64 WorkspaceStore::inputTokenLimit() const
{
    return TokenBudgets::inputTokenLimit(m_state, modelContextLimit());
}

// An empty result means no issue, which is how canStartTraining reads it; otherwise the string
// describes the problem.
std::optional<QString> WorkspaceStore::trainingBudgetIssue() const
{
    return TokenBudgets::trainingBudgetIssue(m_state, modelContextLimit());
}

// Checked before the baseline as well as before training, so a prediction budget problem holds
// back both.
std::optional<QString> WorkspaceStore::predictionBudgetIssue() const
{
    return TokenBudgets::predictionBudgetIssue(m_state, modelContextLimit());
}

} // namespace parvel
