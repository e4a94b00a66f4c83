/*
 * Loads one page of examples that compares baseline and candidate predictions. The inputs are
 * gathered into one array that serves both to decide whether a page may be requested and to
 * recognise a reply that has gone stale. A request stores a token and a snapshot before it waits,
 * and the reply is shown only if both still hold afterwards. The store can change during that
 * wait, so nothing tested before it may be relied on after it.
 */
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "model/FilePaths.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

const QString exampleFailure
    = u"Could not verify these example files. Keep the matching prediction and evaluation files "
      u"together, or rerun baseline and candidate evaluation. Preview supports files up to 64 MiB "
      u"each."_s;

} // namespace

// The order is part of the contract: canReviewExamples exempts index 3, the revision, by position.
// Inserting an entry before it would exempt the wrong input.
std::array<std::optional<QString>, 8> WorkspaceStore::comparisonExampleInputs() const
{
    // Both stay empty without a selected identity; index 2 is then missing and reviewing is
    // refused.
    std::optional<QString> selectionID;
    std::optional<QString> revision;
    if (m_state.selectedModelIdentity) {
        selectionID = m_state.selectedModelIdentity->selectionID();
        revision = m_state.selectedModelIdentity->revision();
    }
    return {
        m_state.projectPath,
        m_state.datasetRevision,
        selectionID,
        revision,
        m_state.baselineEvaluationPath,
        m_state.candidateEvaluationPath,
        m_state.predictionsPath,
        m_state.candidatePredictionsPath,
    };
}

bool WorkspaceStore::canReviewExamples() const
{
    if (m_state.comparisonCompleted != true)
        return false;
    const std::array<std::optional<QString>, 8> inputs = comparisonExampleInputs();
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        // A local model has no revision; everything else must be there.
        if (index != 3 && !inputs[index])
            return false;
    }
    return true;
}

QCoro::Task<> WorkspaceStore::reviewComparisonExample(qint64 offset)
{
    // The loading flag keeps a second page from being requested while one is pending.
    if (!canReviewExamples() || !m_execution.isIdle() || m_isLoadingComparisonExample)
        co_return;
    const ModelIdentity identity = selectedIdentity();
    if (!identity.isValid())
        co_return;
    const PersistedWorkspace &state = m_state;
    if (!state.projectPath || !state.baselineEvaluationPath || !state.candidateEvaluationPath
        || !state.predictionsPath || !state.candidatePredictionsPath || !state.datasetRevision)
        co_return;

    // Holds the store across the wait below, since a coroutine does not keep its own object alive.
    const std::shared_ptr<WorkspaceStore> self = shared_from_this();
    const std::array<std::optional<QString>, 8> snapshot = comparisonExampleInputs();
    const QUuid token = newUUID();
    // A different token stored during the wait marks this request as superseded.
    setComparisonExampleRequest(token);
    setLoadingComparisonExample(true);
    setComparisonExampleError(std::nullopt);
    // The old page goes before the request, so a failure does not leave it standing beside the
    // error.
    setComparisonExample(std::nullopt);

    JSONValue::Object params {
        { u"manifest"_s,
            JSONValue(projectManifestPath(*state.projectPath)) },
        { u"baseline"_s, JSONValue(*state.baselineEvaluationPath) },
        { u"candidate"_s, JSONValue(*state.candidateEvaluationPath) },
        { u"baseline_predictions"_s, JSONValue(*state.predictionsPath) },
        { u"candidate_predictions"_s, JSONValue(*state.candidatePredictionsPath) },
        { u"model_identity"_s, identity.toJson() },
        { u"dataset_revision"_s, JSONValue(*state.datasetRevision) },
        { u"offset"_s, JSONValue(offset) },
    };
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = m_workflow;
    const EngineResult<EngineResponse> response
        = co_await workflow->request(u"compare.examples"_s, std::move(params));

    // Decided by the token and the inputs the page was asked for, never by timing.
    const bool matches
        = m_comparisonExampleRequest == token && comparisonExampleInputs() == snapshot;
    if (response) {
        // Matching inputs already passed the presence test, so the second check catches a
        // comparison that stopped being complete during the wait.
        if (matches && canReviewExamples()) {
            const EngineResult<ComparisonExample> page
                = ComparisonExample::fromResult(response->result);
            if (page)
                setComparisonExample(*page);
            else
                setComparisonExampleError(exampleFailure);
        }
    } else if (matches) {
        setComparisonExampleError(exampleFailure);
    }
    // Depends on the token alone: if just the inputs changed, the page is dropped but loading
    // still ends. A newer request keeps its own loading flag.
    if (m_comparisonExampleRequest == token)
        setLoadingComparisonExample(false);
}

} // namespace parvel
