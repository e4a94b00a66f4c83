/*
 * Brings the saved workspace back in line with what the engine reports for the open project and
 * its active run. Both coroutines start only on an idle, open store, remember the path and
 * operation generation, and await the engine. They drop a reply if the workspace has moved on
 * meanwhile. Model reconciliation adopts the identity pinned in the project manifest and then, if
 * no model folder is set, tries to restore a saved one. Its outcome also sets or clears the issue
 * that blocks the model stages in readiness.
 */
#include "catalog/SavedModel.h"
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "model/FilePaths.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

// Stored as the reconciliation issue, so readiness shows this text in each section that needs a
// model.
const QString modelIssue = u"The project model could not be verified. Reopen the project to "
                           u"retry; your saved selection and files are preserved."_s;
const QString folderMismatch = u"The remembered model folder no longer matches this project. "
                               u"Choose its location explicitly."_s;

// A member taken as a whole number: integral and within the signed 64-bit range.
std::optional<qint64> integerIn(const JSONValue *object, const QString &key)
{
    return object ? object->integerMember(key) : std::nullopt;
}

} // namespace

// Works in two stages: project.validate supplies the identity, then model.inspect confirms a
// remembered folder. The first stage is saved before the second begins, so a folder that fails
// inspection leaves the adopted identity in place but raises the issue again.
QCoro::Task<> WorkspaceStore::reconcileProjectModel()
{
    if (m_closed || !m_execution.isIdle() || !m_state.projectPath)
        co_return;
    // Keeps the store alive across the awaits, since the lambdas below use a plain this.
    const std::shared_ptr<WorkspaceStore> self = shared_from_this();
    const QUrl projectURL = QUrl::fromLocalFile(*m_state.projectPath);
    // Comparing the generation after a wait catches a change that isIdle alone would miss, such as
    // an operation that both began and ended in between.
    const qint64 generation = m_operationGeneration;
    // The reply is the project's only while nothing else has happened in the workspace.
    auto stillCurrent = [this, &projectURL, generation] {
        return !m_closed && m_execution.isIdle() && m_state.projectPath
            && QUrl::fromLocalFile(*m_state.projectPath) == projectURL
            && m_operationGeneration == generation;
    };
    // Tests stillCurrent itself, so callers may report an error before making their own check; a
    // stale failure leaves no trace.
    auto fail = [this, &stillCurrent](const EngineClientError &error) {
        if (!stillCurrent())
            return;
        setModelReconciliationIssue(modelIssue);
        recordFailure(error, u"Model restoration"_s);
    };
    // Replaces only a notice about a model problem, so an unrelated message to the user is not
    // overwritten.
    auto restorationNotice = [this] {
        const bool loadWarning = m_notice.kind == WorkspaceNoticeKind::warning
            && m_notice.title == u"Model selection needs attention"_s;
        if (loadWarning || m_notice.title == u"Model restoration failed"_s)
            recordNotice(WorkspaceNoticeKind::information, u"Project model restored"_s,
                u"The saved model identity was verified from the project manifest."_s);
    };

    // A local copy of the pointer keeps the coordinator alive during the awaits even if the member
    // is replaced.
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = m_workflow;
    JSONValue::Object validateParams {
        { u"manifest"_s,
            JSONValue(projectManifestPath(*m_state.projectPath)) },
    };
    const EngineResult<EngineResponse> validated
        = co_await workflow->request(u"project.validate"_s, std::move(validateParams));
    if (!validated) {
        fail(validated.error());
        co_return;
    }
    if (!stillCurrent())
        co_return;
    const JSONValue *pinned = validated->result.member(u"model_identity"_s);
    if (!pinned) {
        fail(EngineClientError::invalidFrame(u"engine omitted the project model identity"_s));
        co_return;
    }
    const ModelIdentity identity { *pinned };
    const std::optional<QString> selectionID = identity.selectionID();
    if (!identity.isValid() || !selectionID) {
        fail(EngineClientError::invalidFrame(u"project model identity is unsupported"_s));
        co_return;
    }

    const JSONValue *parameters = validated->result.member(u"training_parameters"_s);
    // Edits go to a copy, so the identity and the budgets reach the state in one update.
    PersistedWorkspace adopted = m_state;
    adopted.selectedModelIdentity = identity;
    adopted.selectedModelID = *selectionID;
    // Manifest values fill only gaps: a saved length of 512 stays when the manifest says 2048,
    // while an unset one becomes 2048.
    if (!adopted.trainingSequenceLength)
        adopted.trainingSequenceLength = integerIn(parameters, u"max_sequence_length"_s);
    if (!adopted.generationTokenLimit)
        adopted.generationTokenLimit = integerIn(parameters, u"generation_max_tokens"_s);
    // An empty input limit can be a deliberate choice, which the flag records. A first pass may
    // take 1024 from the manifest and sets the flag; if the limit is later emptied, the next pass
    // leaves it empty.
    if (!adopted.inputTokenLimit && adopted.inputBudgetConfigured != true)
        adopted.inputTokenLimit = integerIn(parameters, u"input_max_tokens"_s);
    adopted.inputBudgetConfigured = true;
    setState(std::move(adopted));
    setModelReconciliationIssue(std::nullopt);

    // An already chosen folder is kept and no lookup is made. If none is found, the identity still
    // counts as restored.
    const std::optional<SavedModel> saved
        = m_state.modelCachePath ? std::nullopt : m_savedModelLookup(identity);
    if (!saved) {
        restorationNotice();
        co_return;
    }
    JSONValue::Object inspectParams { { u"directory"_s, JSONValue(saved->folder) } };
    const EngineResult<EngineResponse> inspected
        = co_await workflow->request(u"model.inspect"_s, std::move(inspectParams));
    if (!inspected) {
        fail(inspected.error());
        co_return;
    }
    if (!stillCurrent())
        co_return;
    // stillCurrent looks at neither the selection nor the folder, so both are compared here to
    // avoid overwriting a choice made during the wait.
    if (!(m_state.selectedModelIdentity == identity) || m_state.modelCachePath)
        co_return;
    const JSONValue *folderIdentity
        = inspected->result.member(identity.isLocal() ? u"local_identity"_s : u"source_identity"_s);
    // The folder is accepted only if its reported identity equals the manifest's whole raw value;
    // a missing identity counts as a mismatch.
    if (inspected->result.stringMember(u"status"_s) != u"inspected"_s || !folderIdentity
        || !(*folderIdentity == identity.raw)) {
        fail(EngineClientError::invalidFrame(folderMismatch));
        co_return;
    }
    // Starts from the present state again, because other fields may have changed during the second
    // wait.
    PersistedWorkspace restored = m_state;
    restored.selectedModelDetails = ModelSelectionDetails {
        .identity = identity,
        .metadata = std::nullopt,
        .inspection = inspected->result,
        .probe = std::nullopt,
        .folder = saved->folder,
        .checkedAt = std::nullopt,
    };
    restored.modelCachePath = saved->folder;
    setState(std::move(restored));
    restorationNotice();
}

// Refreshes the recorded state of the active run and tells the user about it. It does not recover
// the run itself, only says when recovery is needed.
QCoro::Task<> WorkspaceStore::reconcileRunState()
{
    if (m_closed || !m_execution.isIdle() || !m_state.activeRunPath)
        co_return;
    const std::shared_ptr<WorkspaceStore> self = shared_from_this();
    const QString runPath = *m_state.activeRunPath;
    const qint64 generation = m_operationGeneration;
    auto stillCurrent = [this, &runPath, generation] {
        return !m_closed && m_execution.isIdle() && m_state.activeRunPath == runPath
            && m_operationGeneration == generation;
    };

    JSONValue::Object params { { u"run_path"_s, JSONValue(runPath) } };
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = m_workflow;
    const EngineResult<EngineResponse> status
        = co_await workflow->request(u"run.status"_s, std::move(params));
    // Comes before the error test, so a failure for a run that is no longer current is not
    // reported.
    if (!stillCurrent())
        co_return;
    if (!status) {
        recordFailure(status.error(), u"Run restoration"_s);
        co_return;
    }
    const std::optional<QString> state = status->result.stringMember(u"state"_s);
    // Stored even when the reply has no state, which clears an outdated value.
    setStateField(&PersistedWorkspace::activeRunState, state);
    if (!state)
        co_return;
    if (isUnsettledRunState(*state)) {
        recordNotice(WorkspaceNoticeKind::warning, u"Run needs recovery"_s,
            u"The saved run is still marked "_s % *state
                % u". Recover it to an interrupted state before resuming."_s);
    } else {
        recordNotice(WorkspaceNoticeKind::information, u"Workspace update"_s,
            u"Restored run state: "_s % *state % u"."_s);
    }
}

} // namespace parvel
