/*
 * Takes a model from choice to use in the project: inspect or resolve it, download it if needed,
 * test it, then accept it. The current choice lives in m_modelCandidate, which gains a folder, an
 * inspection and a test result along the way, and later steps refuse to start without what earlier
 * ones add. Public steps check that the store is idle, copy their inputs and wrap a body coroutine
 * between beginModelAction and endModelAction. The bodies return an error instead of reporting it,
 * so messages, progress and the return to idle are handled in one place.
 */
#include "catalog/ModelCatalogStore.h"
#include "catalog/SavedModel.h"
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "model/FilePaths.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

// The host the "invalid source" sentence names; the engine accepts repository URLs on it.
const QString modelHubHost = u"huggingface.co"_s;

// Used when a reply arrives but lacks the identity, status or path a step needs, or names another
// model than the one asked for.
const QString incompleteModelInformation = u"The engine returned incomplete model information. "
                                           u"Rebuild or reinstall the matching application."_s;
const QString savedModelChanged = u"The saved folder is missing or its model changed. Add its "
                                  u"current location explicitly; existing projects are "
                                  u"unchanged."_s;
const QString incompleteProbeEvidence = u"The model changed or the compatibility test "
                                        u"returned incomplete evidence. Inspect the folder "
                                        u"again."_s;
const QString filesChangedAfterTest
    = u"Model files changed after the test. Inspect and test them again."_s;
const QString unresolvedSelection = u"The saved project selection is unresolved. Reopen a valid "
                                    u"project before applying this model."_s;

// The member as an identity, when present.
std::optional<ModelIdentity> identityMember(const JSONValue &reply, const QString &key)
{
    // Presence does not prove that the value is a usable identity, so callers test isValid or
    // compare it with an identity they already hold.
    if (const JSONValue *value = reply.member(key))
        return ModelIdentity { *value };
    return std::nullopt;
}

bool isInspected(const JSONValue &reply)
{
    // A reply without a status is not equal to the text and so counts as not inspected.
    return reply.stringMember(u"status"_s) == u"inspected"_s;
}

// Asks the engine to inspect a model folder; the reply's result is the folder's inspection.
QCoro::Task<EngineResult<EngineResponse>> inspectModelFolder(
    std::shared_ptr<WorkspaceWorkflowCoordinator> workflow, QString folder)
{
    JSONValue::Object params { { u"directory"_s, JSONValue(std::move(folder)) } };
    co_return co_await workflow->request(u"model.inspect"_s, std::move(params));
}

} // namespace

// ---- Read-only answers ----------------------------------------------------------------------

ModelProbeBudget WorkspaceStore::modelProbeBudget() const
{
    // Built anew on each call from the current candidate. Without a candidate, or without a memory
    // estimate in it, estimateBytes is empty.
    return ModelProbeBudget {
        .estimateBytes = m_modelCandidate ? m_modelCandidate->probeMemoryBytes() : std::nullopt,
        .machineMiB = ModelProbeBudget::machineLimitMiB(m_physicalMemoryBytes),
    };
}

bool WorkspaceStore::canPresentModelChooser() const
{
    // A running model operation does not close the chooser, since the chooser's own steps make the
    // store busy. Other operations do.
    return m_state.projectPath && (m_execution.isIdle() || isModelOperationRunning());
}

// Tells whether applying the candidate would replace the model behind work already done. One
// stored result is enough: a project with nothing but a predictions path needs confirmation, while
// one without results does not.
bool WorkspaceStore::modelChangeRequiresConfirmation() const
{
    if (!m_modelCandidate)
        return false;
    // Applying the same model again is not a change. An invalid selection cannot show that the
    // model is the same, so the stored results decide.
    const ModelIdentity selected = selectedIdentity();
    if (selected.isValid() && m_modelCandidate->identity == selected)
        return false;
    const PersistedWorkspace &state = m_state;
    return state.baselineEvaluationPath || state.predictionsPath || state.activeRunPath
        || state.candidateEvaluationPath || state.candidatePredictionsPath || state.packagePath
        || state.comparisonCompleted == true;
}

// Turns an engine failure code into a sentence with a remedy. A code that is not listed keeps the
// engine's own message, so new codes still show something.
QString WorkspaceStore::modelFailureMessage(const ProtocolFailure &failure)
{
    const QString &code = failure.code;
    // Speaks of a test because the compatibility test is the one step here that sends a request
    // id.
    if (code == u"execution.cancelled"_s)
        return u"Test cancelled. You can run it again when ready."_s;
    if (code == u"model.source.unavailable"_s)
        return u"This repository is unavailable without signing in. Check the address, or "
               u"choose a legally obtained local copy."_s;
    if (code == u"model.source.invalid"_s)
        return u"Enter owner/model or a public "_s % modelHubHost
            % u" repository URL without credentials or query parameters."_s;
    if (code == u"model.template.missing"_s || code == u"model.tokenizer.missing"_s)
        return u"Tokenizer or chat template files are missing. Choose a complete MLX text "
               u"model."_s;
    if (code == u"model.architecture.unsupported"_s || code == u"model.modality.unsupported"_s)
        return u"This model is not supported by the installed text training engine. Choose "
               u"another MLX text model."_s;
    if (code == u"model.quantization.unsupported"_s)
        return u"This weight format is unsupported. Choose an MLX-compatible version of the "
               u"model."_s;
    if (code == u"model.remote_code.required"_s)
        return u"This model requires custom executable code. Choose a model supported directly "
               u"by the installed engine."_s;
    if (code == u"model.selection.stale"_s)
        return u"The project changed. Reopen it before applying this selection."_s;
    if (code == u"model.probe.memory"_s)
        return u"The compatibility test could not run within its memory limit. Close "
               u"memory-heavy apps and review Test limits, or choose a smaller model. The "
               u"estimate is not a guarantee of actual memory use."_s;
    return failure.message;
}

// ---- The frame of a step --------------------------------------------------------------------

void WorkspaceStore::beginModelAction(
    WorkspaceOperation operation, std::optional<QString> requestID)
{
    // Clears the message of the previous step, which would otherwise stay visible while this one
    // runs.
    setModelSelectionError(std::nullopt);
    beginOperation(operation);
    // The test's id goes on at once so that a stop request can find it.
    setExecution(WorkspaceExecution::running(operation, std::move(requestID)));
}

// Ends a step that beginModelAction opened: sets the error text on failure, closes the progress
// record and frees the store. Each step must reach it exactly once after beginning, or the store
// stays busy and refuses all further work.
void WorkspaceStore::endModelAction(WorkspaceOperation operation, const EngineResult<void> &outcome)
{
    const QString operationTitle = title(operation);
    if (outcome) {
        finishOperation(OperationProgressStatus::complete, operationTitle % u" complete"_s);
    } else {
        const EngineClientError &error = outcome.error();
        // An error with a protocol failure has a code that can be worded; one without has just its
        // description.
        if (const ProtocolFailure *failure = error.failure()) {
            setModelSelectionError(modelFailureMessage(*failure));
            // A stopped test is recorded as cancelled, not failed, though it still leaves a
            // message in the chooser.
            if (failure->code == u"execution.cancelled"_s)
                finishOperation(
                    OperationProgressStatus::cancelled, u"Compatibility test cancelled"_s);
            else
                finishOperation(OperationProgressStatus::failed, operationTitle % u" failed"_s);
        } else {
            setModelSelectionError(error.description());
            finishOperation(OperationProgressStatus::failed, operationTitle % u" failed"_s);
        }
    }
    // Comes last, so that no new step can open a progress record before this one is closed.
    setExecution(WorkspaceExecution::idle());
}

void WorkspaceStore::setInspectedModelCandidate(ModelSelectionDetails details)
{
    // Must come first, because the budget below is computed from the stored candidate. The other
    // order would suggest a limit for the previous model.
    setModelCandidate(std::move(details));
    // Without a suggestion the limit already chosen stays.
    if (const std::optional<qint64> suggested = modelProbeBudget().suggestedMiB())
        setModelProbeMemoryMiB(*suggested);
}

// ---- Inspecting -----------------------------------------------------------------------------

void WorkspaceStore::chooseLocalModel()
{
    if (!m_execution.isIdle())
        return;
    // No folder means the dialog was dismissed; the current candidate is then left alone.
    const std::optional<QUrl> folder = m_filePicker->chooseFolder(FilePickerPurpose::model, u"Choose MLX Model"_s);
    if (!folder)
        return;
    // Runs on its own; the step keeps the store alive until it has ended.
    inspectLocalModel(folderPath(*folder));
}

QCoro::Task<> WorkspaceStore::inspectLocalModel(QString folder)
{
    // Tested again here: the picker may have been open a while.
    if (!m_execution.isIdle())
        co_return;
    const std::shared_ptr<WorkspaceStore> self = shared_from_this();
    // The old candidate goes before the request, so a failed inspection leaves no candidate rather
    // than one that was not asked for.
    setModelCandidate(std::nullopt);
    beginModelAction(WorkspaceOperation::modelSelection, std::nullopt);
    const EngineResult<void> outcome = co_await inspectLocalModelBody(std::move(folder));
    endModelAction(WorkspaceOperation::modelSelection, outcome);
}

QCoro::Task<EngineResult<void>> WorkspaceStore::inspectLocalModelBody(QString folder)
{
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = m_workflow;
    // The folder is copied here because it is moved into the candidate once the reply has been
    // checked.
    const EngineResult<EngineResponse> inspected = co_await inspectModelFolder(workflow, folder);
    if (!inspected)
        co_return std::unexpected(inspected.error());
    const JSONValue &reply = inspected->result;
    const std::optional<ModelIdentity> identity = identityMember(reply, u"local_identity"_s);
    // A folder is known by its local identity, so one that is missing, invalid or not local is
    // refused before the candidate is touched.
    if (!identity || !identity->isValid() || !identity->isLocal() || !isInspected(reply))
        co_return invalidResult(incompleteModelInformation);
    // An inspection is not a test: the probe stays empty, and acceptModelCandidate refuses the
    // candidate until one has succeeded.
    setInspectedModelCandidate(ModelSelectionDetails {
        .identity = *identity,
        .metadata = std::nullopt,
        .inspection = reply,
        .probe = std::nullopt,
        .folder = std::move(folder),
        .checkedAt = std::nullopt,
    });
    co_return EngineResult<void> {};
}

// Inspects a model from the saved list again before offering it, since its folder may have been
// moved or changed since it was saved. The result is a fresh candidate without a test, whatever
// was known about the model earlier.
QCoro::Task<> WorkspaceStore::inspectSavedModel(SavedModel saved)
{
    if (!m_execution.isIdle())
        co_return;
    const std::shared_ptr<WorkspaceStore> self = shared_from_this();
    setModelCandidate(std::nullopt);
    beginModelAction(WorkspaceOperation::modelSelection, std::nullopt);
    const EngineResult<void> outcome = co_await inspectSavedModelBody(std::move(saved));
    endModelAction(WorkspaceOperation::modelSelection, outcome);
}

QCoro::Task<EngineResult<void>> WorkspaceStore::inspectSavedModelBody(SavedModel saved)
{
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = m_workflow;
    const EngineResult<EngineResponse> inspected
        = co_await inspectModelFolder(workflow, saved.folder);
    if (!inspected)
        co_return std::unexpected(inspected.error());
    const JSONValue &reply = inspected->result;
    // A local entry is known by its content, a model-hub entry by what it was downloaded as.
    const QString compared = saved.identity.isLocal() ? u"local_identity"_s : u"source_identity"_s;
    const std::optional<ModelIdentity> found = identityMember(reply, compared);
    // A missing identity, another identity and an uninspected folder all get the same message, as
    // the remedy is the same.
    if (!found || !(*found == saved.identity) || !isInspected(reply))
        co_return invalidResult(savedModelChanged);
    // Keeps the saved identity, which the reply has just confirmed. A model-hub entry thus stays
    // known by its source and does not turn into a local model.
    setInspectedModelCandidate(ModelSelectionDetails {
        .identity = saved.identity,
        .metadata = std::nullopt,
        .inspection = reply,
        .probe = std::nullopt,
        .folder = saved.folder,
        .checkedAt = std::nullopt,
    });
    co_return EngineResult<void> {};
}

QCoro::Task<> WorkspaceStore::inspectRemoteModel(QString source, QString revision)
{
    if (!m_execution.isIdle())
        co_return;
    const std::shared_ptr<WorkspaceStore> self = shared_from_this();
    // An empty source is sent as it is: the engine words that refusal.
    JSONValue::Object params { { u"source"_s, JSONValue(source.trimmed()) } };
    // Surrounding blanks are removed and an empty revision is left out: " main " is sent as
    // "main", while "  " sends no revision member.
    if (const QString pinned = revision.trimmed(); !pinned.isEmpty())
        params.insert_or_assign(u"revision"_s, JSONValue(pinned));
    setModelCandidate(std::nullopt);
    beginModelAction(WorkspaceOperation::modelSelection, std::nullopt);
    const EngineResult<void> outcome = co_await resolveRemoteModelBody(std::move(params));
    endModelAction(WorkspaceOperation::modelSelection, outcome);
}

// Asks what a source refers to without fetching its files. The candidate therefore has no folder,
// and probeCandidate will not run until downloadCandidateBody has added one.
QCoro::Task<EngineResult<void>> WorkspaceStore::resolveRemoteModelBody(JSONValue::Object params)
{
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = m_workflow;
    const EngineResult<EngineResponse> resolved
        = co_await workflow->request(u"model.resolve"_s, std::move(params));
    if (!resolved)
        co_return std::unexpected(resolved.error());
    const JSONValue &reply = resolved->result;
    const std::optional<ModelIdentity> identity = identityMember(reply, u"identity"_s);
    // The opposite of the local check: a resolved source must not come back with a local identity.
    if (!identity || !identity->isValid() || identity->isLocal())
        co_return invalidResult(incompleteModelInformation);
    // Nothing is known of its memory yet, so the test limit stays.
    setModelCandidate(ModelSelectionDetails {
        .identity = *identity,
        .metadata = reply,
        .inspection = std::nullopt,
        .probe = std::nullopt,
        .folder = std::nullopt,
        .checkedAt = std::nullopt,
    });
    co_return EngineResult<void> {};
}

// ---- Download -------------------------------------------------------------------------------

QCoro::Task<> WorkspaceStore::downloadCandidate()
{
    // The candidate and the project path are dereferenced below, so both must exist.
    if (!m_execution.isIdle() || !m_modelCandidate || !m_state.projectPath)
        co_return;
    // The fetch needs both parts, so a candidate whose identity lacks either one cannot be
    // downloaded. No step has begun yet, so returning here leaves no progress record behind.
    const std::optional<QString> repository = m_modelCandidate->identity.repository();
    const std::optional<QString> revision = m_modelCandidate->identity.revision();
    if (!repository || !revision)
        co_return;
    const std::shared_ptr<WorkspaceStore> self = shared_from_this();
    JSONValue::Object params {
        { u"source"_s, JSONValue(*repository) },
        { u"revision"_s, JSONValue(*revision) },
        { u"destination"_s,
            JSONValue(appendingPathComponent(*m_state.projectPath, u".quorvane/models"_s)) },
    };
    // Copied before the wait, so the reply is judged against the model that was asked for, even if
    // the stored candidate changes meanwhile.
    ModelSelectionDetails candidate = *m_modelCandidate;
    beginModelAction(WorkspaceOperation::modelDownload, std::nullopt);
    const EngineResult<void> outcome
        = co_await downloadCandidateBody(std::move(candidate), std::move(params));
    endModelAction(WorkspaceOperation::modelDownload, outcome);
}

// Makes two requests in turn: fetch the files, then inspect the folder they went to. All changes
// are made to the copy, which is stored after both replies have passed, so a failure in either
// leaves the stored candidate as it was.
QCoro::Task<EngineResult<void>> WorkspaceStore::downloadCandidateBody(
    ModelSelectionDetails candidate, JSONValue::Object params)
{
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = m_workflow;
    // Progress events reach the store through a weak reference, in the order they came.
    const EngineResult<EngineResponse> fetched = co_await workflow->request(
        u"model.fetch"_s, std::move(params), std::nullopt, progressEventHandler());
    if (!fetched)
        co_return std::unexpected(fetched.error());
    const std::optional<QString> cachePath = fetched->result.stringMember(u"cache_path"_s);
    if (!cachePath)
        co_return invalidResult(incompleteModelInformation);

    const EngineResult<EngineResponse> inspected
        = co_await inspectModelFolder(workflow, *cachePath);
    if (!inspected)
        co_return std::unexpected(inspected.error());
    const JSONValue &reply = inspected->result;
    const std::optional<ModelIdentity> source = identityMember(reply, u"source_identity"_s);
    // Compares the source identity because the candidate was chosen by repository and revision.
    // This ties the downloaded files to that choice and not just to a readable folder.
    if (!source || !(*source == candidate.identity) || !isInspected(reply))
        co_return invalidResult(incompleteModelInformation);
    candidate.folder = *cachePath;
    candidate.inspection = reply;
    // An earlier test result would belong to other files than the ones just fetched.
    candidate.probe.reset();
    // Goes through the helper because the inspection may now give a memory estimate, from which a
    // test limit can be suggested.
    setInspectedModelCandidate(std::move(candidate));
    co_return EngineResult<void> {};
}

// ---- Compatibility test ---------------------------------------------------------------------

void WorkspaceStore::useSuggestedModelProbeBudget()
{
    // The limit must not change under a running test.
    if (!m_execution.isIdle())
        return;
    const std::optional<qint64> suggested = modelProbeBudget().suggestedMiB();
    if (!suggested)
        return;
    setModelProbeMemoryMiB(*suggested);
    // A message about the old limit no longer applies once the limit has been replaced.
    setModelSelectionError(std::nullopt);
}

// Runs the compatibility test on the candidate's folder within a memory and a time limit. Every
// refusal comes before beginModelAction, so it leaves the candidate and any earlier result
// untouched; past that point the old result is gone.
QCoro::Task<> WorkspaceStore::probeCandidate()
{
    // A candidate that was resolved but not downloaded has no folder and is turned away here.
    if (!m_execution.isIdle() || !m_modelCandidate || !m_modelCandidate->folder
        || !m_modelCandidate->localIdentity() || !m_state.projectPath)
        co_return;
    // The limits are taken once, here: the ones checked are the ones sent.
    const qint64 memoryMiB = m_modelProbeMemoryMiB;
    const qint64 timeoutSeconds = m_modelProbeTimeout;
    // A reason means that the chosen memory limit cannot be used; no reason lets the test go on.
    if (std::optional<QString> reason = modelProbeBudget().blockingReason(memoryMiB)) {
        setModelSelectionError(std::move(reason));
        co_return;
    }
    // Both bounds are allowed values; one second outside either of them is refused.
    if (timeoutSeconds < ModelProbeBudget::shortestTimeoutSeconds
        || timeoutSeconds > ModelProbeBudget::longestTimeoutSeconds) {
        setModelSelectionError(u"Choose a test time limit between "_s
            % QString::number(ModelProbeBudget::shortestTimeoutSeconds) % u" and "_s
            % QString::number(ModelProbeBudget::longestTimeoutSeconds) % u" seconds."_s);
        co_return;
    }
    const std::shared_ptr<WorkspaceStore> self = shared_from_this();
    // The same id goes to the execution and to the engine request, so a stop request names the
    // request that is running.
    const QString requestID = newUUID().toString(QUuid::WithoutBraces).toUpper();
    JSONValue::Object params {
        { u"directory"_s, JSONValue(*m_modelCandidate->folder) },
        { u"destination"_s,
            JSONValue(appendingPathComponent(*m_state.projectPath, u".quorvane/model-checks"_s)) },
        { u"memory_limit_mib"_s, JSONValue(memoryMiB) },
        { u"timeout_seconds"_s, JSONValue(timeoutSeconds) },
    };
    // A new test first forgets the old result, so a failed one leaves an untested candidate.
    ModelSelectionDetails candidate = *m_modelCandidate;
    candidate.probe.reset();
    candidate.checkedAt.reset();
    // Stores the cleared candidate before the test starts, while the local copy goes on to the
    // body to receive the new result.
    setModelCandidate(candidate);
    beginModelAction(WorkspaceOperation::modelProbe, requestID);
    const EngineResult<void> outcome
        = co_await probeCandidateBody(std::move(candidate), std::move(params), requestID);
    endModelAction(WorkspaceOperation::modelProbe, outcome);
}

// Adds the result to its own copy of the candidate and stores that copy only if it counts as
// tested. On any error the stored candidate remains the untested one that probeCandidate left.
QCoro::Task<EngineResult<void>> WorkspaceStore::probeCandidateBody(
    ModelSelectionDetails candidate, JSONValue::Object params, QString requestID)
{
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = m_workflow;
    const EngineResult<EngineResponse> probed
        = co_await workflow->request(u"model.probe"_s, std::move(params), std::move(requestID));
    if (!probed)
        co_return std::unexpected(probed.error());
    // Has to be set before the next check, which judges the candidate with its new result.
    candidate.probe = probed->result;
    if (!candidate.runtimeTested())
        co_return invalidResult(incompleteProbeEvidence);
    // Set after the check, so a time is recorded only for a test that was accepted.
    candidate.checkedAt = now();
    setModelCandidate(std::move(candidate));
    co_return EngineResult<void> {};
}

// ---- Applying -------------------------------------------------------------------------------

QCoro::Task<> WorkspaceStore::acceptModelCandidate()
{
    // An inspected or downloaded model is not enough: the candidate must have passed the test and
    // have a folder.
    if (!m_execution.isIdle() || !m_modelCandidate || !m_modelCandidate->runtimeTested()
        || !m_modelCandidate->folder || !m_state.projectPath)
        co_return;
    // The model the project is believed to pin now; the engine refuses a stale one.
    ModelIdentity expected = selectedIdentity();
    // The expected identity is sent along with the selection and later names the slot for the
    // current training settings, so an invalid one stops the step here.
    if (!expected.isValid()) {
        setModelSelectionError(unresolvedSelection);
        co_return;
    }
    const std::shared_ptr<WorkspaceStore> self = shared_from_this();
    // Candidate, folder and project path are copied before the wait, so all later requests speak
    // of the same model and project.
    ModelSelectionDetails candidate = *m_modelCandidate;
    QString folder = *candidate.folder;
    QString projectPath = *m_state.projectPath;
    beginModelAction(WorkspaceOperation::modelSelection, std::nullopt);
    const EngineResult<void> outcome = co_await acceptModelCandidateBody(
        std::move(candidate), std::move(folder), std::move(projectPath), std::move(expected));
    endModelAction(WorkspaceOperation::modelSelection, outcome);
}

// Applies a tested model in three stages: inspect the folder again, let the engine pin the model
// in the project manifest, then change the store. The order matters: the store must not show a
// selection that the engine has not confirmed, and the engine must not be asked to pin files that
// changed after their test.
QCoro::Task<EngineResult<void>> WorkspaceStore::acceptModelCandidateBody(
    ModelSelectionDetails candidate, QString folder, QString projectPath, ModelIdentity expected)
{
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = m_workflow;
    const EngineResult<EngineResponse> inspected = co_await inspectModelFolder(workflow, folder);
    if (!inspected)
        co_return std::unexpected(inspected.error());
    const JSONValue &reply = inspected->result;
    const std::optional<ModelIdentity> local = identityMember(reply, u"local_identity"_s);
    const std::optional<ModelIdentity> testedLocal = candidate.localIdentity();
    bool unchanged = local == testedLocal;
    // A model-hub candidate has to match twice: the local identity shows that the files are those
    // tested, the source identity that they still belong to the chosen repository and revision. A
    // local candidate has just the first.
    if (unchanged && !candidate.identity.isLocal()) {
        const std::optional<ModelIdentity> source = identityMember(reply, u"source_identity"_s);
        unchanged = source && *source == candidate.identity;
    }
    if (!unchanged) {
        // The test no longer speaks for these files.
        if (m_modelCandidate) {
            // Starts from the candidate stored now, not from the copy, and drops just its test
            // result. The user can test the same folder again without choosing it anew.
            ModelSelectionDetails untested = *m_modelCandidate;
            untested.probe.reset();
            setModelCandidate(std::move(untested));
        }
        co_return invalidResult(filesChangedAfterTest);
    }

    // Carries both the new identity and the one expected to be pinned now, so the engine can tell
    // whether the project changed in the meantime.
    JSONValue::Object selectParams {
        { u"manifest"_s, JSONValue(projectManifestPath(projectPath)) },
        { u"model_identity"_s, candidate.identity.toJson() },
        { u"expected_identity"_s, expected.toJson() },
    };
    const EngineResult<EngineResponse> selected
        = co_await workflow->request(u"project.select-model"_s, std::move(selectParams));
    if (!selected)
        co_return std::unexpected(selected.error());
    const std::optional<ModelIdentity> pinned
        = identityMember(selected->result, u"model_identity"_s);
    // The engine must name the very model that was requested. Until this check passes, the store's
    // selection and settings are unchanged.
    if (!pinned || !(*pinned == candidate.identity))
        co_return invalidResult(incompleteModelInformation);

    // From here on nothing waits: the selection, recipe, folder and candidate change together.
    PersistedWorkspace next = m_state;
    // A workspace that has filed no settings yet starts with an empty map.
    std::map<QString, ModelTrainingSettings> recipes = next.modelTrainingSettings.value_or(
        std::map<QString, ModelTrainingSettings> {});
    const ModelTrainingSettings current {
        .learningRate = next.learningRate,
        .iterations = next.iterations,
        .trainingSequenceLength = next.trainingSequenceLength,
        .generationTokenLimit = next.generationTokenLimit,
        .inputTokenLimit = next.inputTokenLimit,
    };
    // Files the settings in use under the outgoing model before they are replaced. Invalid ones
    // are skipped, so they do not overwrite a valid recipe filed earlier.
    if (current.isValid())
        recipes.insert_or_assign(settingsKey(expected), current);
    // The start values for a model without a valid filed recipe: 100 iterations, and no length or
    // token limits.
    ModelTrainingSettings recipe {
        .learningRate = 0.00001,
        .iterations = 100,
        .trainingSequenceLength = std::nullopt,
        .generationTokenLimit = std::nullopt,
        .inputTokenLimit = std::nullopt,
    };
    // Looked up after the filing above. Leaving one model at 250 iterations files 250; a new model
    // starts at 100, and returning to the first finds 250 again. Applying the same model once more
    // finds the settings just filed, so valid settings stay as they are.
    if (const auto filed = recipes.find(settingsKey(candidate.identity));
        filed != recipes.end() && filed->second.isValid())
        recipe = filed->second;
    // The recipe is a copy by now, so the map can be moved away.
    next.modelTrainingSettings = std::move(recipes);
    next.learningRate = recipe.learningRate;
    next.iterations = recipe.iterations;
    next.trainingSequenceLength = recipe.trainingSequenceLength;
    next.generationTokenLimit = recipe.generationTokenLimit;
    next.inputTokenLimit = recipe.inputTokenLimit;
    next.inputBudgetConfigured = true;
    // The active run belongs to the outgoing model. Applying the same model again keeps it.
    if (!(candidate.identity == expected)) {
        next.activeRunPath.reset();
        next.activeRunState.reset();
    }
    next.selectedModelIdentity = candidate.identity;
    // The fallback text fills the field when the identity offers no selection id.
    next.selectedModelID = candidate.identity.selectionID().value_or(u"Unresolved model"_s);
    next.selectedModelDetails = candidate;
    // Writes everything at once, so observers do not see the new model with the old model's
    // settings.
    setState(std::move(next));
    // A second write: the first one's observer clears the folder of a changed model.
    setStateField(&PersistedWorkspace::modelCachePath, std::optional<QString>(folder));
    setModelReconciliationIssue(std::nullopt);
    // The library is optional; without one the model is applied but not remembered.
    if (m_modelLibrary)
        m_modelLibrary->remember(candidate);
    // The candidate has become the selection, so the next choice starts from an empty one. The
    // early returns above skip this, so after a failure there is still a candidate to try again.
    setModelCandidate(std::nullopt);
    co_return EngineResult<void> {};
}

} // namespace parvel
