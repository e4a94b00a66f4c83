#pragma once

#include "engine/CoroutineWaiting.h"
#include "engine/EngineSession.h"
#include "model/EvidenceSummaries.h"
#include "model/SupportedModel.h"

#include <QString>
#include <QUrl>
#include <QUuid>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parvel {

struct EvaluationWorkflowResult {
    // The prediction file as the engine reported it.
    QString predictionsPath;
    EvaluationEvidenceSummary evidence;

    friend bool operator==(const EvaluationWorkflowResult &, const EvaluationWorkflowResult &)
        = default;
};

struct TrainingWorkflowResult {
    QString runPath;
    QString runState;
    // The candidate evaluation.
    EvaluationWorkflowResult evaluation;

    friend bool operator==(const TrainingWorkflowResult &, const TrainingWorkflowResult &)
        = default;
};

struct ResumeWorkflowResult {
    QString runState;
    // The candidate evaluation, made only when the resumed run completed.
    std::optional<EvaluationWorkflowResult> evaluation;

    friend bool operator==(const ResumeWorkflowResult &, const ResumeWorkflowResult &) = default;
};

// The per-project owner of the engine connection and of the multi-step engine workflows. It
// connects on first use and keeps that connection for its lifetime; every engine request of a
// workspace goes through it. Main thread only; always held by a shared_ptr (create()).
class WorkspaceWorkflowCoordinator
    : public std::enable_shared_from_this<WorkspaceWorkflowCoordinator> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using Callback = std::function<void()>;
    using TrainingFinishedCallback
        = std::function<void(const QString &runPath, const QString &runState)>;

    static std::shared_ptr<WorkspaceWorkflowCoordinator> create(EngineSession session = {});
    WorkspaceWorkflowCoordinator(Passkey, EngineSession session);

    // The workspace's engine connection, connecting (launch and handshake) on first use.
    // Concurrent callers share one attempt; a failed attempt leaves nothing behind.
    QCoro::Task<EngineResult<EngineConnection>> connectedEngine();
    // What the connected engine called itself; nothing before the first connection.
    const std::optional<EngineIdentity> &engineIdentity() const { return m_engineIdentity; }

    // One request on the connection, passed through unchanged.
    QCoro::Task<EngineResult<EngineResponse>> request(QString operation, JSONValue::Object params,
        std::optional<QString> requestID = std::nullopt, EngineEventHandler onEvent = {});

    // What one evaluation sends and whom it tells: the project, data and model it measures,
    // its token budgets, and the file the predictions go to.
    struct EvaluationRequest {
        QUrl projectURL;
        QString datasetRevision;
        SupportedModel model;
        QString modelCache;
        qint64 generationTokenLimit = 0;
        std::optional<qint64> inputTokenLimit;
        // "baseline" or "candidate": names the predictions file.
        QString label;
        // Makes the predictions file name unique (see newPredictionsPath()).
        QUuid predictionsUUID;
        std::optional<QString> adapterPath;
        EngineEventHandler onEvent;
        Callback onEvaluationStarted;
    };

    // What a training sends and whom it tells; its candidate evaluation uses the same project,
    // data, model and budgets.
    struct TrainingRequest {
        QUrl projectURL;
        QString datasetRevision;
        SupportedModel model;
        QString modelCache;
        double learningRate = 0;
        qint64 iterations = 0;
        qint64 trainingSequenceLength = 0;
        qint64 generationTokenLimit = 0;
        std::optional<qint64> inputTokenLimit;
        // The caller's id, so the run can be stopped.
        QString requestID;
        // For the candidate predictions file.
        QUuid predictionsUUID;
        Callback onTrainingStarted;
        TrainingFinishedCallback onTrainingFinished;
        EngineEventHandler onEvent;
        Callback onEvaluationStarted;
    };

    // Configure, train (with the caller's request id), then the candidate evaluation. The
    // callbacks run on the main thread between the steps; after a failure none is called.
    QCoro::Task<EngineResult<TrainingWorkflowResult>> train(TrainingRequest request);

    // What resuming an interrupted run sends and whom it tells; its candidate evaluation uses
    // the given project, data, model and budgets, as after a training.
    struct ResumeRequest {
        QUrl projectURL;
        QString datasetRevision;
        SupportedModel model;
        QString modelCache;
        QString runPath;
        qint64 generationTokenLimit = 0;
        std::optional<qint64> inputTokenLimit;
        // The caller's id, so the run can be stopped.
        QString requestID;
        // For the candidate predictions file.
        QUuid predictionsUUID;
        TrainingFinishedCallback onTrainingFinished;
        EngineEventHandler onEvent;
        Callback onEvaluationStarted;
    };

    // Resume (with the caller's request id); when the run completes, the candidate evaluation
    // follows exactly as after train(). A run that ends in another state has no evaluation.
    QCoro::Task<EngineResult<ResumeWorkflowResult>> resume(ResumeRequest request);

    // Configure, predict into a new "<label>-<uuid>.jsonl" file, then score the predictions.
    QCoro::Task<EngineResult<EvaluationWorkflowResult>> evaluate(EvaluationRequest request);

    // Asks the engine to cancel the request with that id (connecting first if need be).
    QCoro::Task<EngineResult<void>> cancel(QString requestID);

    // For a workspace that has been closed: the engine stops as soon as no request of this
    // coordinator is in flight (at once when none is), and no request starts an engine again;
    // they fail as processUnavailable.
    void shutDown();
    bool isShutDown() const { return m_shutDown; }

    // The project-relative paths the workflows use.
    static QString manifestPath(const QUrl &projectURL);
    static QString runsPath(const QUrl &projectURL);
    // The file an evaluation writes its predictions to: "<label>-<uuid>.jsonl", one per UUID,
    // so no evaluation reuses another's destination.
    static QString newPredictionsPath(
        const QUrl &projectURL, const QString &label, const QUuid &uuid);
    static QString evaluationsPath(const QUrl &projectURL);
    static QString adapterPath(const QString &runPath);

private:
    struct ConnectAttempt {
        std::optional<EngineResult<EngineConnection>> outcome;
        WaitQueue waiters;
    };

    static QCoro::Task<EngineResult<EngineConnection>> connect(
        std::shared_ptr<WorkspaceWorkflowCoordinator> self);
    static QCoro::Task<EngineResult<EngineResponse>> send(
        std::shared_ptr<WorkspaceWorkflowCoordinator> self, QString operation,
        JSONValue::Object params, std::optional<QString> requestID, EngineEventHandler onEvent);
    static QCoro::Task<EngineResult<TrainingWorkflowResult>> runTraining(
        std::shared_ptr<WorkspaceWorkflowCoordinator> self, TrainingRequest request);
    static QCoro::Task<EngineResult<ResumeWorkflowResult>> runResume(
        std::shared_ptr<WorkspaceWorkflowCoordinator> self, ResumeRequest request);
    static QCoro::Task<EngineResult<EvaluationWorkflowResult>> runEvaluation(
        std::shared_ptr<WorkspaceWorkflowCoordinator> self, EvaluationRequest request);
    static QCoro::Task<EngineResult<void>> runCancel(
        std::shared_ptr<WorkspaceWorkflowCoordinator> self, QString requestID);

    // Counts a request from its start to its return, and stops the engine of a shut-down
    // coordinator when the last one returns.
    class InFlight {
    public:
        explicit InFlight(std::shared_ptr<WorkspaceWorkflowCoordinator> owner);
        ~InFlight();
        InFlight(const InFlight &) = delete;
        InFlight &operator=(const InFlight &) = delete;

    private:
        std::shared_ptr<WorkspaceWorkflowCoordinator> m_owner;
    };

    void stopEngineIfUnused();

    const EngineSession m_session;
    std::optional<EngineConnection> m_engine;
    std::optional<EngineIdentity> m_engineIdentity;
    std::shared_ptr<ConnectAttempt> m_connecting;
    int m_inFlight = 0;
    bool m_shutDown = false;
};

} // namespace parvel
