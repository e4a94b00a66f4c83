/*
 * Owns the workspace state, keeps it consistent and has it saved. A state write leads to an
 * observer pass, which compares the new state with a snapshot taken before, clears evidence that
 * no longer matches, saves, and drops previews that went stale. Previews, notices and the
 * execution are set through assign() and stay outside that pass. Construction loads the saved
 * state and repairs it with the same writes. A failed save is remembered, and until one succeeds
 * its warning takes the place of success notices.
 */
#include "workspace/WorkspaceStore.h"

#include "catalog/SavedModel.h"
#include "engine/WorkspaceWorkflowCoordinator.h"

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

const QString welcomeMessage = u"Create or open a project to begin."_s;

// The identity of the built-in default model, when it is a valid one.
std::optional<ModelIdentity> defaultModelIdentity()
{
    ModelIdentity identity = SupportedModel::alpha().effectiveIdentity();
    if (!identity.isValid())
        return std::nullopt;
    return identity;
}

// The identity a bare selection id stands for: the built-in model's for its id, none for any
// other.
std::optional<ModelIdentity> identityForSelectionID(const QString &selectionID)
{
    if (selectionID == SupportedModel::alpha().id)
        return defaultModelIdentity();
    return std::nullopt;
}

// Reports whether there was a value, so that the observer knows if it changed anything and has to
// signal again.
template<class T> bool clearField(std::optional<T> &field)
{
    if (!field)
        return false;
    field.reset();
    return true;
}

// The evidence of the trained candidate and everything built on it. True when anything
// was there to clear.
bool clearCandidateSet(PersistedWorkspace &state)
{
    // Combined with |= and not ||, which would skip the remaining calls after the first true and
    // leave their fields set.
    bool cleared = clearField(state.candidatePredictionsPath);
    cleared |= clearField(state.candidateEvaluationPath);
    cleared |= clearField(state.candidateEvidence);
    // A present false, not absent.
    if (state.comparisonCompleted != false) {
        // Absent and true both arrive here, since an empty optional is unequal to false. A second
        // call finds false and reports nothing cleared.
        state.comparisonCompleted = false;
        cleared = true;
    }
    cleared |= clearField(state.comparisonEvidence);
    cleared |= clearField(state.packagePath);
    cleared |= clearField(state.exportEvidence);
    return cleared;
}

// The candidate set and the baseline evaluation.
bool clearFullSet(PersistedWorkspace &state)
{
    // Writes the fields directly, so it can be used inside the observer without starting another
    // pass. invalidateEvaluationEvidence() clears the same fields through observed writes; a field
    // added to one belongs in the other.
    bool cleared = clearCandidateSet(state);
    cleared |= clearField(state.predictionsPath);
    cleared |= clearField(state.baselineEvaluationPath);
    cleared |= clearField(state.baselineEvidence);
    return cleared;
}

} // namespace

// The store has to be owned by a shared_ptr: starting a training calls shared_from_this(), and the
// engine callbacks hold weak pointers to it.
std::shared_ptr<WorkspaceStore> WorkspaceStore::create(
    std::shared_ptr<WorkspacePersisting> repository, std::optional<QUrl> projectURL,
    std::shared_ptr<WorkspaceFilePicking> filePicker,
    std::shared_ptr<WorkspaceSystemActions> systemActions,
    std::shared_ptr<WorkspaceWorkflowCoordinator> workflow, quint64 physicalMemoryBytes,
    SavedModelLookup savedModelLookup, std::shared_ptr<WorkspaceClock> clock,
    std::shared_ptr<WorkspaceUUIDSource> uuids)
{
    return std::make_shared<WorkspaceStore>(ConstructionToken(), std::move(repository),
        std::move(projectURL), std::move(filePicker), std::move(systemActions), std::move(workflow),
        physicalMemoryBytes, std::move(savedModelLookup), std::move(clock), std::move(uuids));
}

// An empty lookup, clock or UUID source is replaced by the standard one; the other collaborators
// get no substitute, and the repository is used at once. Code reached from here must not call
// shared_from_this(), since no shared_ptr owns the store yet.
WorkspaceStore::WorkspaceStore(ConstructionToken, std::shared_ptr<WorkspacePersisting> repository,
    std::optional<QUrl> projectURL, std::shared_ptr<WorkspaceFilePicking> filePicker,
    std::shared_ptr<WorkspaceSystemActions> systemActions,
    std::shared_ptr<WorkspaceWorkflowCoordinator> workflow, quint64 physicalMemoryBytes,
    SavedModelLookup savedModelLookup, std::shared_ptr<WorkspaceClock> clock,
    std::shared_ptr<WorkspaceUUIDSource> uuids)
    : m_repository(std::move(repository))
    , m_filePicker(std::move(filePicker))
    , m_systemActions(std::move(systemActions))
    , m_savedModelLookup(savedModelLookup ? std::move(savedModelLookup) : defaultSavedModelLookup())
    , m_workflow(std::move(workflow))
    , m_physicalMemoryBytes(physicalMemoryBytes)
    , m_clock(clock ? std::move(clock) : systemWorkspaceClock())
    , m_uuids(uuids ? std::move(uuids) : systemWorkspaceUUIDSource())
    , m_statusMessage(welcomeMessage)
    , m_notice { WorkspaceNoticeKind::information, u"Welcome"_s, welcomeMessage }
{
    // Without saved state the default one stands; the repair sets the project path either way.
    WorkspaceLoad loaded = m_repository->load();
    // Two levels: the outer one is false when loading failed, the inner one when there is no saved
    // state. Only a state that was really read replaces the default.
    if (loaded && *loaded)
        m_state = std::move(**loaded);
    repairLoadedState(projectURL);
    // The repository refuses to save over a state it could not read. That warning is the one
    // the project opens with, also when the repair had nothing to save.
    if (!loaded) {
        // A save attempted during the repair may already have left an error, which is kept. One of
        // the two must be set here, because announceSaveFailure() dereferences it.
        if (!m_saveFailure)
            m_saveFailure = WorkspaceSaveError { loaded.error().message };
        announceSaveFailure();
    }
}

WorkspaceStore::~WorkspaceStore() = default;

// Strips trailing slashes so that one folder has one spelling: "/data/demo//" becomes
// "/data/demo". The size check keeps the root "/" from becoming empty.
QString WorkspaceStore::folderPath(const QUrl &url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Brings a loaded state into a form the rest of the store can work with. The order matters:
// document operations are dropped before active ones are marked interrupted, and the identity is
// filled in before its validity is checked. The writes are observed, so repairs are saved as they
// are made.
void WorkspaceStore::repairLoadedState(const std::optional<QUrl> &projectURL)
{
    if (projectURL)
        setStateField(&PersistedWorkspace::projectPath, folderPath(*projectURL));

    if (m_state.selectedSection == WorkspaceSection::documents)
        setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::project);

    // Progress of document operations is not carried over a restart, so it is neither reported as
    // interrupted below nor offered for a retry.
    if (m_state.operationProgress
        && (m_state.operationProgress->operation == WorkspaceOperation::documentModelDownload
            || m_state.operationProgress->operation == WorkspaceOperation::documentExtraction))
        setStateField(&PersistedWorkspace::operationProgress, std::nullopt);

    if (m_state.operationProgress
        && m_state.operationProgress->status == OperationProgressStatus::active) {
        // The application ended while the operation ran.
        mutateStateField([](PersistedWorkspace &state) {
            // No longer active, the operation can be offered for a retry, which requires failed,
            // interrupted or cancelled.
            state.operationProgress->status = OperationProgressStatus::interrupted;
        });
        mutateStateField([](PersistedWorkspace &state) {
            state.operationProgress->phase = u"Interrupted when the app closed"_s;
        });
        const QDateTime endedAt = now();
        mutateStateField(
            [&](PersistedWorkspace &state) { state.operationProgress->endedAt = endedAt; });
        const QString message = u"Review the saved state. Training runs can be recovered; other "
                                u"operations can be retried safely."_s;
        // Sets notice and status directly instead of through recordNotice(), so nothing is added
        // to the activity list.
        setNotice(
            WorkspaceNotice { WorkspaceNoticeKind::warning, u"Operation interrupted"_s, message });
        setStatusMessage(message);
    }

    if (!m_state.selectedModelIdentity)
        setStateField(&PersistedWorkspace::selectedModelIdentity,
            identityForSelectionID(m_state.selectedModelID));

    // A state without a version counts as outdated too, because an empty optional is unequal to
    // the current number. The version is written after the evidence is cleared: if the application
    // ends in between, the next load clears again instead of accepting old evidence.
    if (m_state.evidenceContractVersion != PersistedWorkspace::currentEvidenceContractVersion) {
        invalidateEvaluationEvidence();
        setStateField(&PersistedWorkspace::evidenceContractVersion,
            std::optional<qint64>(PersistedWorkspace::currentEvidenceContractVersion));
        setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::dataHealth);
    }

    // Only the evaluations are dropped; the unresolved selection and the recorded run stay. This
    // notice replaces the one about an interrupted operation if both apply.
    if (!selectedIdentity().isValid()) {
        invalidateEvaluationEvidence();
        recordNotice(WorkspaceNoticeKind::warning, u"Model selection needs attention"_s,
            u"The saved model cannot be resolved. Choose a model explicitly; historical "
            u"runs are preserved."_s);
    }
}

// ---- Saved state ----------------------------------------------------------------------------

WorkspaceStore::ObservedFields WorkspaceStore::ObservedFields::of(const PersistedWorkspace &state)
{
    // Two of the budgets are taken as effective values: setting one explicitly to the value
    // already in force is not a change and costs no evidence. A field the observer should react to
    // must be added here and compared there.
    return ObservedFields {
        .selectedModelID = state.selectedModelID,
        .selectedModelIdentity = state.selectedModelIdentity,
        .effectiveGenerationTokenLimit = state.effectiveGenerationTokenLimit(),
        .inputTokenLimit = state.inputTokenLimit,
        .effectiveTrainingSequenceLength = state.effectiveTrainingSequenceLength(),
        .learningRate = state.learningRate,
        .iterations = state.iterations,
        .projectPath = state.projectPath,
        .datasetFolderPath = state.datasetFolderPath,
        .selectedSection = state.selectedSection,
        .datasetRevision = state.datasetRevision,
        .baselineEvaluationPath = state.baselineEvaluationPath,
        .candidateEvaluationPath = state.candidateEvaluationPath,
        .predictionsPath = state.predictionsPath,
        .candidatePredictionsPath = state.candidatePredictionsPath,
        .comparisonCompleted = state.comparisonCompleted,
    };
}

// The snapshot and the comparison are taken before the move, which overwrites the old state and
// empties the value. An equal state sends no signal, but still passes through the observer and is
// saved again.
void WorkspaceStore::setState(PersistedWorkspace value)
{
    const ObservedFields before = ObservedFields::of(m_state);
    const bool differs = !(value == m_state);
    m_state = std::move(value);
    if (differs)
        Q_EMIT changed();
    runStateObserver(before);
}

void WorkspaceStore::didWriteField(const ObservedFields &before)
{
    // A single-field write is always reported, changed or not.
    Q_EMIT changed();
    runStateObserver(before);
}

// Clears what the write made stale, then saves, then drops previews. Its corrections go straight
// into m_state, so they start no further pass and are covered by the same save. The snapshot must
// have been taken before the write.
void WorkspaceStore::runStateObserver(const ObservedFields &old)
{
    PersistedWorkspace &state = m_state;
    bool normalised = false;

    // A new selection id with an untouched identity: the identity follows the id, unless it
    // already is the new id's (an id that only catches up with its identity, as when a
    // reconciliation confirms it). Then nothing about the model changed.
    const bool idChanged = state.selectedModelID != old.selectedModelID;
    // An identity without a selection ID of its own compares unequal and confirms nothing.
    const bool identityConfirmsID = state.selectedModelIdentity
        && state.selectedModelIdentity->selectionID() == state.selectedModelID;
    if (idChanged && state.selectedModelIdentity == old.selectedModelIdentity
        && !identityConfirmsID) {
        // If only the ID moves from the built-in model to another, the result is empty and the old
        // identity is removed, which leaves the selection unresolved. If it moves back to the
        // built-in ID, that model's identity is filled in.
        std::optional<ModelIdentity> identity = identityForSelectionID(state.selectedModelID);
        if (state.selectedModelIdentity != identity) {
            state.selectedModelIdentity = std::move(identity);
            normalised = true;
        }
    }

    // Everything measured with another model is stale.
    if (state.selectedModelIdentity != old.selectedModelIdentity
        || (idChanged && !identityConfirmsID)) {
        if (state.modelCachePath) {
            state.modelCachePath.reset();
            normalised = true;
        }
        // Details written together with the new identity describe it and survive; those of the
        // earlier model go.
        if (state.selectedModelDetails
            && (!state.selectedModelIdentity
                || !(state.selectedModelDetails->identity == *state.selectedModelIdentity))) {
            state.selectedModelDetails.reset();
            normalised = true;
        }
        normalised |= clearFullSet(state);
    }

    // Evaluations depend on the evaluation budgets, the candidate also on the recipe.
    if (state.effectiveGenerationTokenLimit() != old.effectiveGenerationTokenLimit
        || state.inputTokenLimit != old.inputTokenLimit) {
        // One branch is enough, since the full set includes the candidate set. Raising only the
        // iterations, say from 100 to 200, takes the second branch and keeps the baseline;
        // changing the input limit in the same write takes the first and clears both.
        normalised |= clearFullSet(state);
    } else if (state.effectiveTrainingSequenceLength() != old.effectiveTrainingSequenceLength
        || state.learningRate != old.learningRate || state.iterations != old.iterations) {
        normalised |= clearCandidateSet(state);
    }

    // A write made by an observer from here runs its own pass of this observer.
    if (normalised)
        Q_EMIT changed();

    // Comes after the clearing, so a settings change is not saved alongside evidence it has made
    // stale. A failed save only touches notices and other unsaved members, so it does not lead
    // back here.
    saveState();

    if (state.datasetFolderPath != old.datasetFolderPath || state.projectPath != old.projectPath)
        clearDatasetPreview();
    // Compares the state as it is after the clearing above, so a path removed there drops the
    // example as well.
    if (state.projectPath != old.projectPath || state.selectedSection != old.selectedSection
        || state.datasetRevision != old.datasetRevision
        || state.selectedModelIdentity != old.selectedModelIdentity
        || state.baselineEvaluationPath != old.baselineEvaluationPath
        || state.candidateEvaluationPath != old.candidateEvaluationPath
        || state.predictionsPath != old.predictionsPath
        || state.candidatePredictionsPath != old.candidatePredictionsPath
        || state.comparisonCompleted != old.comparisonCompleted)
        clearComparisonExample();
}

// Later changes stay in memory and are no longer saved. The flag is set before the workflow shuts
// down, so that state written during the shutdown is not saved either; a second call does nothing.
void WorkspaceStore::markClosed()
{
    if (m_closed)
        return;
    m_closed = true;
    m_workflow->shutDown();
}

void WorkspaceStore::saveState()
{
    if (m_closed)
        return;
    // A success ends a series of failures, and the next failure is announced anew: if two saves
    // fail, the third succeeds and the fourth fails, the first and the fourth are announced.
    std::expected<void, WorkspaceSaveError> saved = m_repository->save(m_state);
    if (saved) {
        if (m_saveFailure) {
            m_saveFailure.reset();
            Q_EMIT changed();
        }
        return;
    }
    // Failing silently would let the user believe the evidence is kept. Announced when the
    // failures begin; every success notice meanwhile repeats it.
    const bool announced = m_saveFailure.has_value();
    // Stored before the announcement, which reads the message from it. Later failures of the same
    // series still update the message.
    assign(m_saveFailure, std::optional(std::move(saved.error())));
    if (!announced)
        announceSaveFailure();
}

// Needs m_saveFailure to be set. The notice has to be a warning: a success would be turned back
// into this call by recordNotice() without end.
void WorkspaceStore::announceSaveFailure()
{
    recordNotice(WorkspaceNoticeKind::warning, u"Workspace not saved"_s,
        u"The project state could not be saved: "_s % m_saveFailure->message);
}

// Always gives a model to show, with placeholder texts where nothing is known. An unresolved
// selection therefore has to be recognised by its identity, as requireModelIdentity() does, and
// not by a missing result.
SupportedModel WorkspaceStore::selectedModel() const
{
    const SupportedModel &alpha = SupportedModel::alpha();
    if (!m_state.selectedModelIdentity) {
        if (m_state.selectedModelID == alpha.id)
            return alpha;
        return SupportedModel {
            .id = m_state.selectedModelID,
            .title = u"Unresolved model"_s,
            .memory = u"Choose the model explicitly to continue."_s,
            .revision = QString(),
            .license = u"Unknown"_s,
            .identity = std::nullopt,
        };
    }
    const ModelIdentity &identity = *m_state.selectedModelIdentity;
    if (const std::optional<ModelIdentity> builtIn = defaultModelIdentity();
        builtIn && identity == *builtIn)
        return alpha;

    const bool valid = identity.isValid();
    QString title;
    if (!valid)
        title = u"Unresolved model"_s;
    else if (std::optional<QString> repository = identity.repository())
        title = *repository;
    else
        title = u"Local model"_s;
    QString revision;
    // The pinned revision is preferred; without one the content digest stands in, marked with the
    // prefix "sha256:".
    if (std::optional<QString> pinned = identity.revision())
        revision = *pinned;
    else if (std::optional<QString> digest = identity.contentSHA256())
        revision = u"sha256:"_s % *digest;
    else
        revision = u"Unknown"_s;
    QString license = u"Unknown"_s;
    // Details may still belong to another selection, whose licence must not be shown for this one.
    if (m_state.selectedModelDetails && m_state.selectedModelDetails->identity == identity)
        license = m_state.selectedModelDetails->license();
    return SupportedModel {
        .id = identity.selectionID().value_or(m_state.selectedModelID),
        .title = std::move(title),
        .memory = u"Memory requirements have not been measured for this selection."_s,
        .revision = std::move(revision),
        .license = std::move(license),
        .identity = identity,
    };
}

ModelIdentity WorkspaceStore::selectedIdentity() const
{
    return selectedModel().effectiveIdentity();
}

// Records the reason itself, so callers just return when the result is empty. An open
// reconciliation issue blocks even a valid identity and is therefore checked first.
std::optional<ModelIdentity> WorkspaceStore::requireModelIdentity()
{
    if (m_modelReconciliationIssue) {
        recordNotice(WorkspaceNoticeKind::warning, u"Model verification required"_s,
            *m_modelReconciliationIssue);
        return std::nullopt;
    }
    ModelIdentity identity = selectedIdentity();
    if (identity.isValid())
        return identity;
    recordNotice(WorkspaceNoticeKind::warning, u"Model selection required"_s,
        u"The saved model is unresolved. Choose a model explicitly to continue."_s);
    return std::nullopt;
}

// Uses observed single writes, each followed by a save. Use it outside the observer;
// clearFullSet() does the same work within it.
void WorkspaceStore::invalidateEvaluationEvidence()
{
    setStateField(&PersistedWorkspace::predictionsPath, std::nullopt);
    setStateField(&PersistedWorkspace::baselineEvaluationPath, std::nullopt);
    setStateField(&PersistedWorkspace::baselineEvidence, std::nullopt);
    setStateField(&PersistedWorkspace::candidatePredictionsPath, std::nullopt);
    setStateField(&PersistedWorkspace::candidateEvaluationPath, std::nullopt);
    setStateField(&PersistedWorkspace::candidateEvidence, std::nullopt);
    invalidateComparison();
}

// The package and export evidence follow from a comparison and go with it. The flag becomes false
// rather than absent, as in clearCandidateSet().
void WorkspaceStore::invalidateComparison()
{
    setStateField(&PersistedWorkspace::comparisonCompleted, std::optional<bool>(false));
    setStateField(&PersistedWorkspace::comparisonEvidence, std::nullopt);
    setStateField(&PersistedWorkspace::packagePath, std::nullopt);
    setStateField(&PersistedWorkspace::exportEvidence, std::nullopt);
}

QString WorkspaceStore::settingsKey(const ModelIdentity &identity)
{
    return modelKey(identity);
}

// ---- Transient members ----------------------------------------------------------------------

void WorkspaceStore::setModelCandidate(std::optional<ModelSelectionDetails> value)
{
    assign(m_modelCandidate, std::move(value));
}

void WorkspaceStore::setDatasetPreview(std::optional<DatasetPreview> value)
{
    assign(m_datasetPreview, std::move(value));
}

void WorkspaceStore::setDatasetPreviewError(std::optional<QString> value)
{
    assign(m_datasetPreviewError, std::move(value));
}

void WorkspaceStore::setDatasetPreviewRequest(std::optional<QUuid> value)
{
    assign(m_datasetPreviewRequest, std::move(value));
}

void WorkspaceStore::setPreviewingDataset(bool value)
{
    assign(m_isPreviewingDataset, value);
}

void WorkspaceStore::setComparisonExample(std::optional<ComparisonExample> value)
{
    assign(m_comparisonExample, std::move(value));
}

void WorkspaceStore::setComparisonExampleError(std::optional<QString> value)
{
    assign(m_comparisonExampleError, std::move(value));
}

void WorkspaceStore::setComparisonExampleRequest(std::optional<QUuid> value)
{
    assign(m_comparisonExampleRequest, std::move(value));
}

void WorkspaceStore::setLoadingComparisonExample(bool value)
{
    assign(m_isLoadingComparisonExample, value);
}

void WorkspaceStore::setModelLibrary(std::shared_ptr<ModelCatalogStore> value)
{
    assign(m_modelLibrary, std::move(value));
}

void WorkspaceStore::setModelSelectionError(std::optional<QString> value)
{
    assign(m_modelSelectionError, std::move(value));
}

void WorkspaceStore::setModelReconciliationIssue(std::optional<QString> value)
{
    assign(m_modelReconciliationIssue, std::move(value));
}

void WorkspaceStore::setModelProbeMemoryMiB(qint64 value)
{
    assign(m_modelProbeMemoryMiB, value);
}

void WorkspaceStore::setModelProbeTimeout(qint64 value)
{
    assign(m_modelProbeTimeout, value);
}

// The request ID goes together with the result, so no earlier request is recorded as current once
// the preview is cleared.
void WorkspaceStore::clearDatasetPreview()
{
    setDatasetPreviewRequest(std::nullopt);
    setPreviewingDataset(false);
    setDatasetPreview(std::nullopt);
    setDatasetPreviewError(std::nullopt);
}

// The observer calls this when an evaluation path or any other input of the example changes, not
// only when another project is opened.
void WorkspaceStore::clearComparisonExample()
{
    setComparisonExampleRequest(std::nullopt);
    setLoadingComparisonExample(false);
    setComparisonExample(std::nullopt);
    setComparisonExampleError(std::nullopt);
}

// ---- Notices, activity, execution -----------------------------------------------------------

void WorkspaceStore::setStatusMessage(QString value)
{
    assign(m_statusMessage, std::move(value));
}

void WorkspaceStore::setNotice(WorkspaceNotice value)
{
    assign(m_notice, std::move(value));
}

void WorkspaceStore::appendActivity(QString entry)
{
    m_activity.push_back(std::move(entry));
    Q_EMIT changed();
}

// One call feeds the status line, the notice and the activity list. While saving fails, a success
// is replaced by the save warning, and its own message appears in none of the three.
void WorkspaceStore::recordNotice(WorkspaceNoticeKind kind, QString title, QString message)
{
    if (kind == WorkspaceNoticeKind::success && m_saveFailure) {
        announceSaveFailure();
        return;
    }
    setStatusMessage(message);
    setNotice(WorkspaceNotice { kind, std::move(title), message });
    // Moved only here, because the two calls before it still need their copies.
    appendActivity(std::move(message));
}

void WorkspaceStore::setExecution(WorkspaceExecution value)
{
    assign(m_execution, std::move(value));
}

// Covers the selection, download and probe of the training model; the download of the document
// model is not counted.
bool WorkspaceStore::isModelOperationRunning() const
{
    return m_execution.isRunning(WorkspaceOperation::modelSelection)
        || m_execution.isRunning(WorkspaceOperation::modelDownload)
        || m_execution.isRunning(WorkspaceOperation::modelProbe);
}

} // namespace parvel
