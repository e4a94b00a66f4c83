#pragma once

#include "engine/EngineClientError.h"
#include "engine/EngineServing.h"
#include "engine/ProtocolFrame.h"
#include "model/JSONValue.h"
#include "model/ModelIdentity.h"
#include "model/ModelSelectionDetails.h"
#include "model/OperationProgress.h"
#include "model/PersistedWorkspace.h"
#include "model/SupportedModel.h"
#include "model/WorkspaceEnums.h"
#include "model/WorkspaceNotice.h"
#include "model/WorkspacePersisting.h"
#include "model_selection/ModelProbeBudget.h"
#include "model_selection/WorkspaceSettingsDraft.h"
#include "workspace/ComparisonExample.h"
#include "workspace/DatasetPreview.h"
#include "workspace/OperationRun.h"
#include "workspace/WorkflowReadiness.h"
#include "workspace/WorkspaceCancellationController.h"
#include "workspace/WorkspaceDependencies.h"
#include "workspace/WorkspaceExecution.h"
#include "workspace/WorkspaceFilePicking.h"
#include "workspace/WorkspaceSystemActions.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace parvel {

class ModelCatalogStore;
class WorkspaceWorkflowCoordinator;
struct EvaluationWorkflowResult;
struct SavedModel;

// The observable state of one project workspace (or of the project-less welcome workspace):
// its saved state, which is normalised and saved after every write, and the transient state
// around it: the running operation, the latest notice, the activity log and the side results.
//
// Main thread only. Held by std::shared_ptr: a running operation's task holds its store,
// event handlers hold it weakly. Emits changed() after every real change; everything
// computed here (readiness, gates, budgets, selectedModel) is a plain function of the state.
class WorkspaceStore final : public QObject, public std::enable_shared_from_this<WorkspaceStore> {
    Q_OBJECT

    struct ConstructionToken {
        explicit ConstructionToken() = default;
    };

public:
    using SavedModelLookup = std::function<std::optional<SavedModel>(const ModelIdentity &)>;
    // Takes a successful reply into the state and posts the success notice, or returns why the
    // reply cannot count as success; the runner then fails the operation.
    using ResponseHandler = std::function<EngineResult<void>(const EngineResponse &)>;
    using ProjectCompletion = std::function<void(const QUrl &)>;

    // Loads the saved state (or starts from the default one) and repairs it; never fails. A
    // saved state that cannot be read is left alone: the store works in memory and warns.
    // An empty `savedModelLookup` means the default lookup in the shared personal library;
    // absent `clock` and `uuids` mean the system ones.
    static std::shared_ptr<WorkspaceStore> create(std::shared_ptr<WorkspacePersisting> repository,
        std::optional<QUrl> projectURL, std::shared_ptr<WorkspaceFilePicking> filePicker,
        std::shared_ptr<WorkspaceSystemActions> systemActions,
        std::shared_ptr<WorkspaceWorkflowCoordinator> workflow, quint64 physicalMemoryBytes,
        SavedModelLookup savedModelLookup = {}, std::shared_ptr<WorkspaceClock> clock = {},
        std::shared_ptr<WorkspaceUUIDSource> uuids = {});

    // Use create(); the token keeps stores off the stack, where their operations could not
    // keep them alive.
    WorkspaceStore(ConstructionToken, std::shared_ptr<WorkspacePersisting> repository,
        std::optional<QUrl> projectURL, std::shared_ptr<WorkspaceFilePicking> filePicker,
        std::shared_ptr<WorkspaceSystemActions> systemActions,
        std::shared_ptr<WorkspaceWorkflowCoordinator> workflow, quint64 physicalMemoryBytes,
        SavedModelLookup savedModelLookup, std::shared_ptr<WorkspaceClock> clock,
        std::shared_ptr<WorkspaceUUIDSource> uuids);
    ~WorkspaceStore() override;

    // The first saved model of the shared personal library with that identity.
    static SavedModelLookup defaultSavedModelLookup();

    // ---- Collaborators, fixed at construction ----------------------------------------------
    const std::shared_ptr<WorkspacePersisting> &repository() const { return m_repository; }
    const std::shared_ptr<WorkspaceFilePicking> &filePicker() const { return m_filePicker; }
    const std::shared_ptr<WorkspaceSystemActions> &systemActions() const { return m_systemActions; }
    const SavedModelLookup &savedModelLookup() const { return m_savedModelLookup; }
    const std::shared_ptr<WorkspaceWorkflowCoordinator> &workflow() const { return m_workflow; }
    quint64 physicalMemoryBytes() const { return m_physicalMemoryBytes; }
    QDateTime now() const { return m_clock->now(); }
    QUuid newUUID() const { return m_uuids->next(); }

    // Number of operations begun; only beginOperation() changes it.
    qint64 operationGeneration() const { return m_operationGeneration; }
    WorkspaceCancellationController &cancellationController() { return m_cancellationController; }

    // ---- Saved state -------------------------------------------------------------------------
    // Every write below runs the state observer once: it normalises the model identity,
    // clears the evidence that the write made stale, saves the state and forgets side results
    // that no longer match. Writing several fields one after another saves once per field.
    const PersistedWorkspace &state() const { return m_state; }
    // A whole value: observers are told only when it differs; the observer runs (and the
    // state is saved) in every case.
    void setState(PersistedWorkspace value);
    // One field, e.g. setStateField(&PersistedWorkspace::learningRate, 0.0002).
    template<class T, class V> void setStateField(T PersistedWorkspace::*field, V &&value)
    {
        mutateStateField([&](PersistedWorkspace &state) { state.*field = std::forward<V>(value); });
    }
    // One field changed in place, for members of nested records
    // (`state.operationProgress->phase = ...`). Counts as one write.
    template<class Change> void mutateStateField(Change &&change)
    {
        const ObservedFields before = ObservedFields::of(m_state);
        std::forward<Change>(change)(m_state);
        didWriteField(before);
    }

    // The selected base model, resolved afresh from the saved state.
    SupportedModel selectedModel() const;
    // The identity of selectedModel(), or the model-hub identity of its id and revision when
    // it has none; possibly invalid.
    ModelIdentity selectedIdentity() const;
    // The selected identity an operation may send to the engine; nothing after a warning.
    std::optional<ModelIdentity> requireModelIdentity();
    // Refuses, with the workspace's "Operation in progress" notice, while an operation runs.
    bool refusedWhileBusy();
    // Clears both evaluations, their predictions and everything derived from them.
    void invalidateEvaluationEvidence();
    // The model key: selection id, "@", then revision or content hash ("unknown" if missing).
    static QString settingsKey(const ModelIdentity &identity);

    // ---- Transient members (observable, never saved) ----------------------------------------
    const std::optional<ModelSelectionDetails> &modelCandidate() const { return m_modelCandidate; }
    void setModelCandidate(std::optional<ModelSelectionDetails> value);
    const std::optional<DatasetPreview> &datasetPreview() const { return m_datasetPreview; }
    void setDatasetPreview(std::optional<DatasetPreview> value);
    const std::optional<QString> &datasetPreviewError() const { return m_datasetPreviewError; }
    void setDatasetPreviewError(std::optional<QString> value);
    const std::optional<QUuid> &datasetPreviewRequest() const { return m_datasetPreviewRequest; }
    void setDatasetPreviewRequest(std::optional<QUuid> value);
    bool isPreviewingDataset() const { return m_isPreviewingDataset; }
    void setPreviewingDataset(bool value);
    const std::optional<ComparisonExample> &comparisonExample() const
    {
        return m_comparisonExample;
    }
    void setComparisonExample(std::optional<ComparisonExample> value);
    const std::optional<QString> &comparisonExampleError() const
    {
        return m_comparisonExampleError;
    }
    void setComparisonExampleError(std::optional<QString> value);
    const std::optional<QUuid> &comparisonExampleRequest() const
    {
        return m_comparisonExampleRequest;
    }
    void setComparisonExampleRequest(std::optional<QUuid> value);
    bool isLoadingComparisonExample() const { return m_isLoadingComparisonExample; }
    void setLoadingComparisonExample(bool value);
    const std::shared_ptr<ModelCatalogStore> &modelLibrary() const { return m_modelLibrary; }
    void setModelLibrary(std::shared_ptr<ModelCatalogStore> value);
    const std::optional<QString> &modelSelectionError() const { return m_modelSelectionError; }
    void setModelSelectionError(std::optional<QString> value);
    const std::optional<QString> &modelReconciliationIssue() const
    {
        return m_modelReconciliationIssue;
    }
    void setModelReconciliationIssue(std::optional<QString> value);
    qint64 modelProbeMemoryMiB() const { return m_modelProbeMemoryMiB; }
    void setModelProbeMemoryMiB(qint64 value);
    qint64 modelProbeTimeout() const { return m_modelProbeTimeout; }
    void setModelProbeTimeout(qint64 value);

    // Forget the side results; a reply still in flight no longer matches and is dropped.
    void clearDatasetPreview();
    void clearComparisonExample();

    // ---- Notices, status line, activity, execution ------------------------------------------
    const QString &statusMessage() const { return m_statusMessage; }
    void setStatusMessage(QString value);
    const WorkspaceNotice &notice() const { return m_notice; }
    void setNotice(WorkspaceNotice value);
    // Why the last save failed; nothing once a save succeeds. While set, a success notice is
    // replaced by the save warning: the outcome is not kept.
    const std::optional<WorkspaceSaveError> &saveFailure() const { return m_saveFailure; }
    // Append-only, oldest first, never trimmed.
    const std::vector<QString> &activity() const { return m_activity; }
    void appendActivity(QString entry);
    // Makes the outcome the notice and the status line, and logs its message. A success while
    // the last save failed posts the save warning instead.
    void recordNotice(WorkspaceNoticeKind kind, QString title, QString message);

    const WorkspaceExecution &execution() const { return m_execution; }
    void setExecution(WorkspaceExecution value);
    // True while choosing, downloading or testing a model.
    bool isModelOperationRunning() const;

    // ---- Operation lifecycle -----------------------------------------------------------------
    // Callers test execution() first; this does not.
    void beginOperation(WorkspaceOperation operation);
    // Applies one engine event to the active progress (saved once per frame).
    void updateOperation(const ProtocolFrame &frame);
    void updateOperationPhase(const QString &phase, bool resetQuantitative);
    // Ends the active progress; changes neither execution() nor any notice.
    void finishOperation(
        OperationProgressStatus status, std::optional<QString> phase = std::nullopt);
    // Ends the active progress for `error` and posts its notice; execution() stays as it is.
    void recordFailure(const EngineClientError &error, const QString &operationTitle);
    // The common runner of a one-request operation: refuses a busy workspace, begins the
    // operation, announces `started`, then sends the request in a task of its own and
    // returns at once. On success `completion` runs before the progress is finished; the
    // runner alone finishes the operation, as failed when the request or `completion` fails.
    void perform(QString operation, JSONValue::Object params, std::optional<QString> requestID,
        WorkspaceOperation workspaceOperation, QString started, ResponseHandler completion);

    // ---- Readiness and gates -----------------------------------------------------------------
    WorkflowReadiness readiness(WorkspaceSection section) const;
    std::optional<WorkspacePrerequisite> prerequisite(WorkspaceSection section) const;
    bool showsProgress(WorkspaceSection section) const;
    bool canInspectData() const;
    bool canRunBaseline() const;
    bool canConfigure() const;
    bool canStartTraining() const;

    // ---- Token budgets -----------------------------------------------------------------------
    std::optional<qint64> modelContextLimit() const;
    qint64 inputTokenLimit() const;
    std::optional<QString> trainingBudgetIssue() const;
    std::optional<QString> predictionBudgetIssue() const;

    // ---- Model selection (WorkspaceStore+ModelSelection*.cpp) -------------------------------
    // Each step does nothing on a busy workspace: no error text, no notice, no progress. Its
    // outcome is modelCandidate(), modelSelectionError() and the saved progress record.
    // The test memory budget of the current candidate on this machine.
    ModelProbeBudget modelProbeBudget() const;
    // A project is open and the workspace is idle or running one of the chooser's own steps.
    bool canPresentModelChooser() const;
    // Applying the candidate would clear results recorded with the current model.
    bool modelChangeRequiresConfirmation() const;
    // The sentence for an engine failure of a model step.
    static QString modelFailureMessage(const ProtocolFailure &failure);
    // Asks for a model folder, then inspects it in a task of its own; returns at once.
    void chooseLocalModel();
    QCoro::Task<> inspectLocalModel(QString folder);
    QCoro::Task<> inspectSavedModel(SavedModel saved);
    QCoro::Task<> inspectRemoteModel(QString source, QString revision);
    // Downloads a resolved model-hub candidate into the project, then inspects the download.
    QCoro::Task<> downloadCandidate();
    // Runs the cancellable compatibility test of the candidate (stopped by cancelTraining()).
    QCoro::Task<> probeCandidate();
    void useSuggestedModelProbeBudget();
    // Re-inspects the tested folder, pins the model in the project and switches the recipe.
    QCoro::Task<> acceptModelCandidate();

    // ---- Settings (WorkspaceStore+Settings.cpp) ----------------------------------------------
    // An editable copy of the recipe and budgets as they are now. Main thread.
    WorkspaceSettingsDraft settingsDraft() const;
    // Writes the fields of `scope` from `draft`; nothing when applied, else why not (and then
    // nothing changed). `original` is the draft taken when the editor opened.
    std::optional<QString> applySettings(const WorkspaceSettingsDraft &draft,
        const WorkspaceSettingsDraft &original, SettingsScope scope);

    // ---- Project -----------------------------------------------------------------------------
    // The folder of a new project named `name` inside `parent`; nothing when the name has no
    // letter or number. Touches nothing.
    static std::optional<QUrl> projectDirectory(const QUrl &parent, const QString &name);
    void createProject(QUrl parent, QString name, ProjectCompletion completion = {});
    // Shows a file or folder of the project (or its parent folder when it is gone).
    void revealInFinder(const QString &path);

    // ---- Journey operations (defined in WorkspaceStore+<Area>.cpp) ---------------------------
    // Dataset
    void chooseDatasetFolder();
    void inspectData();
    QCoro::Task<> previewDataset();
    // Baseline
    void runBaseline();
    // Training, cancellation, recovery, resume
    void startTraining();
    std::optional<QCoro::Task<>> cancelTraining();
    // A stop of the running operation was asked for (being sent, or taken by the engine): the
    // stop controls stay off until the operation ends. A send that failed can be tried again.
    bool isStopRequested() const;
    bool canRecoverRun() const;
    void recoverRun();
    bool canResumeRun() const;
    void resumeRun();
    // Comparison and export
    void chooseCandidateEvaluation();
    void compareResults();
    void exportPackage();
    // Comparison example review
    std::array<std::optional<QString>, 8> comparisonExampleInputs() const;
    bool canReviewExamples() const;
    QCoro::Task<> reviewComparisonExample(qint64 offset);
    // Retired document stage
    void downloadDocumentModel();
    void extractDocument();
    // Retry
    bool canRetryLastOperation() const;
    void retryLastOperation();
    // Reconciliation of an opened project
    QCoro::Task<> reconcileProjectModel();
    QCoro::Task<> reconcileRunState();

    // ---- Closing -----------------------------------------------------------------------------
    // The project's session has ended: nothing is saved any more (a later session on the same
    // folder owns its key), a reconciliation still waiting changes nothing when its reply comes,
    // and the engine stops once its last request has returned. There is no way back.
    void markClosed();
    bool isClosed() const { return m_closed; }

Q_SIGNALS:
    void changed();

private:
    // What the state observer compares before and after a write. Taken instead of a copy of
    // the whole state, which can be large.
    struct ObservedFields {
        QString selectedModelID;
        std::optional<ModelIdentity> selectedModelIdentity;
        qint64 effectiveGenerationTokenLimit = 0;
        std::optional<qint64> inputTokenLimit;
        qint64 effectiveTrainingSequenceLength = 0;
        double learningRate = 0;
        qint64 iterations = 0;
        std::optional<QString> projectPath;
        std::optional<QString> datasetFolderPath;
        WorkspaceSection selectedSection = WorkspaceSection::project;
        std::optional<QString> datasetRevision;
        std::optional<QString> baselineEvaluationPath;
        std::optional<QString> candidateEvaluationPath;
        std::optional<QString> predictionsPath;
        std::optional<QString> candidatePredictionsPath;
        std::optional<bool> comparisonCompleted;

        static ObservedFields of(const PersistedWorkspace &state);
    };

    template<class T> void assign(T &member, T value)
    {
        if (member == value)
            return;
        member = std::move(value);
        Q_EMIT changed();
    }

    void repairLoadedState(const std::optional<QUrl> &projectURL);
    void didWriteField(const ObservedFields &before);
    void runStateObserver(const ObservedFields &old);
    void saveState();
    void announceSaveFailure();
    // Clears the comparison and everything derived from it.
    void invalidateComparison();
    // The one place an operation begun on this store ends: awaits `body`, which takes the
    // engine's outcome into the state, then finishes the progress as complete under
    // `completedPhase` or as recordFailure() decides, and returns the workspace to idle.
    static QCoro::Task<> runOperation(std::shared_ptr<WorkspaceStore> self,
        WorkspaceOperation operation, QString completedPhase, QCoro::Task<EngineResult<void>> body);
    // The body of a one-request operation: the request, then `completion` on its reply.
    static QCoro::Task<EngineResult<void>> requestBody(std::shared_ptr<WorkspaceStore> self,
        QString operation, JSONValue::Object params, std::optional<QString> requestID,
        ResponseHandler completion);
    // The event handler of a request: progress and activity, through a weak reference.
    EngineEventHandler progressEventHandler();

    std::shared_ptr<WorkspacePersisting> m_repository;
    std::shared_ptr<WorkspaceFilePicking> m_filePicker;
    std::shared_ptr<WorkspaceSystemActions> m_systemActions;
    SavedModelLookup m_savedModelLookup;
    std::shared_ptr<WorkspaceWorkflowCoordinator> m_workflow;
    quint64 m_physicalMemoryBytes = 0;
    std::shared_ptr<WorkspaceClock> m_clock;
    std::shared_ptr<WorkspaceUUIDSource> m_uuids;
    qint64 m_operationGeneration = 0;
    WorkspaceCancellationController m_cancellationController;
    std::optional<WorkspaceSaveError> m_saveFailure;
    bool m_closed = false;
    PersistedWorkspace m_state;
    std::optional<ModelSelectionDetails> m_modelCandidate;
    std::optional<DatasetPreview> m_datasetPreview;
    std::optional<ComparisonExample> m_comparisonExample;
    std::optional<QString> m_comparisonExampleError;
    std::optional<QUuid> m_comparisonExampleRequest;
    bool m_isLoadingComparisonExample = false;
    std::optional<QString> m_datasetPreviewError;
    std::optional<QUuid> m_datasetPreviewRequest;
    bool m_isPreviewingDataset = false;
    std::shared_ptr<ModelCatalogStore> m_modelLibrary;
    std::optional<QString> m_modelSelectionError;
    std::optional<QString> m_modelReconciliationIssue;
    qint64 m_modelProbeMemoryMiB = 8192;
    qint64 m_modelProbeTimeout = 120;
    QString m_statusMessage;
    WorkspaceNotice m_notice;
    WorkspaceExecution m_execution = WorkspaceExecution::idle();
    std::vector<QString> m_activity;

    // Journey operations: private state
    // The run the running training or resume owns; its state before a stop request is put
    // back when the stop turns out never to have reached the engine.
    OperationRun m_operationRun = OperationRun::ofRecordedRun();

    // Model selection: the frame every step runs in, and the steps' engine conversations.
    // begin clears the error text and starts the operation; end finishes its progress from
    // the outcome, sets the error text and returns to idle.
    void beginModelAction(WorkspaceOperation operation, std::optional<QString> requestID);
    void endModelAction(WorkspaceOperation operation, const EngineResult<void> &outcome);
    // Stores an inspected candidate and takes over the suggested test memory limit.
    void setInspectedModelCandidate(ModelSelectionDetails details);
    QCoro::Task<EngineResult<void>> inspectLocalModelBody(QString folder);
    QCoro::Task<EngineResult<void>> inspectSavedModelBody(SavedModel saved);
    QCoro::Task<EngineResult<void>> resolveRemoteModelBody(JSONValue::Object params);
    QCoro::Task<EngineResult<void>> downloadCandidateBody(
        ModelSelectionDetails candidate, JSONValue::Object params);
    QCoro::Task<EngineResult<void>> probeCandidateBody(
        ModelSelectionDetails candidate, JSONValue::Object params, QString requestID);
    QCoro::Task<EngineResult<void>> acceptModelCandidateBody(ModelSelectionDetails candidate,
        QString folder, QString projectPath, ModelIdentity expected);

    std::optional<WorkspaceCancellationContext> cancellationContext() const;
    bool operationOwnsActiveRun() const;
    bool hasInterruptibleRun() const;
    // The states of a run still under way; on a run no engine drives, they need recovery.
    static bool isUnsettledRunState(const QString &runState);
    // Records the stopped run as cancelled when the stop reached it; false when no run of this
    // operation was touched.
    bool settleCancelledRun(const EngineClientError &error);
    // The failure of a reply that the engine sent whole but that lacks what success needs.
    static EngineResult<void> invalidResult(QString detail);
    void handleTrainingEvent(const ProtocolFrame &frame);
    // The path of a folder URL as the state keeps it: no trailing separator.
    static QString folderPath(const QUrl &url);
    // The body of a baseline: the baseline evaluation, then its evidence into the state and
    // the success notice.
    static QCoro::Task<EngineResult<void>> baselineBody(std::shared_ptr<WorkspaceStore> self);
    static QCoro::Task<EngineResult<EvaluationEvidenceSummary>> generateBaselineEvaluation(
        std::shared_ptr<WorkspaceStore> self);
    // The body of a training: the training workflow, then its run and candidate evidence
    // into the state and the success notice.
    static QCoro::Task<EngineResult<void>> trainingBody(std::shared_ptr<WorkspaceStore> self,
        QUrl projectURL, QString datasetRevision, QString modelCache);
    // The body of a resume: the resumed run, then, when it completed, its candidate evidence
    // as after a training.
    static QCoro::Task<EngineResult<void>> resumeBody(std::shared_ptr<WorkspaceStore> self,
        QUrl projectURL, QString datasetRevision, QString modelCache, QString runPath,
        QString requestID);
    // Clears the candidate evidence and everything compared with it: a new or resumed run
    // makes its own.
    void invalidateCandidate();
    // The steps a training and a resume share once their run has completed: the candidate
    // evaluation begins (it cannot be stopped), its scoring begins, and its evidence is
    // recorded with the move to Compare. The coordinator's callbacks for the first two, through
    // a weak reference:
    static std::function<void(const QString &runPath, const QString &runState)>
    candidateEvaluationStarter(std::weak_ptr<WorkspaceStore> weak, WorkspaceOperation operation);
    static std::function<void()> candidateScoringStarter(std::weak_ptr<WorkspaceStore> weak);
    void beginCandidateEvaluation(
        WorkspaceOperation operation, const QString &runPath, const QString &runState);
    void beginCandidateScoring();
    void recordCandidateEvidence(const QString &runPath, const QString &runState,
        const EvaluationWorkflowResult &evaluation);
};

} // namespace parvel
