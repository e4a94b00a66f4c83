/*
 * Supplies the journey tests with model identities, saved project states, engine replies and a
 * store whose library the test controls. The project states build on each other, from ready for
 * the baseline through ready for training to compared, so a change to an early one reaches the
 * later ones. The engine replies use the same metric name and dataset revision as those states,
 * which lets a test mix both. The small helpers at the top forward to the shared store test
 * support.
 */
#include "JourneyTestSupport.h"

using namespace Qt::StringLiterals;

namespace parvel::journey {

ProtocolFrame event(const QString &name, std::optional<JSONValue> data)
{
    return test::eventFrame(name, std::move(data));
}

JSONValue object(JSONValue::Object members)
{
    return JSONValue(std::move(members));
}

EngineClientError engineFailure(const QString &code, const QString &message)
{
    return test::protocolFailure(code, message);
}

EngineClientError cancelledBeforeStarting()
{
    return EngineClientError::cancelledBeforeStarting();
}

bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    return test::waitUntil(condition, milliseconds);
}

// The task is moved on because a coroutine task has a single owner; the caller's object must not
// be used afterwards.
bool finish(QCoro::Task<> task, int milliseconds)
{
    return test::finishTask(std::move(task), milliseconds);
}

ModelIdentity builtInIdentity()
{
    return SupportedModel::alpha().effectiveIdentity();
}

ModelIdentity hubIdentity()
{
    return test::otherModelIdentity();
}

// Written out as JSON because a local model is identified by the hash of its content, not by a
// repository. ModelApplyTest also uses it as the content of a downloaded hub model, next to the
// hub identity as its source.
ModelIdentity localIdentity()
{
    return ModelIdentity { object({
        { u"schema_version"_s, JSONValue(1) },
        { u"kind"_s, JSONValue(u"local"_s) },
        { u"content_sha256"_s,
            JSONValue(u"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"_s) },
    }) };
}

PersistedWorkspace readyForBaseline(const QString &project)
{
    PersistedWorkspace state;
    state.projectPath = project;
    state.selectedSection = WorkspaceSection::baseline;
    state.selectedModelIdentity = builtInIdentity();
    state.modelCachePath = project % u"/.quorvane/models/alpha"_s;
    state.datasetFolderPath = u"/data/support"_s;
    state.datasetRevision = u"rev-1"_s;
    // The evidence names the same revision as `datasetRevision`. Change both together, along with
    // the "rev-1" in `compared` and `comparisonResult`, or the results no longer belong to the
    // inspected dataset.
    state.datasetEvidence = DatasetEvidenceSummary { u"rev-1"_s, std::nullopt, {}, 0 };
    return state;
}

PersistedWorkspace readyForTraining(const QString &project)
{
    PersistedWorkspace state = readyForBaseline(project);
    state.selectedSection = WorkspaceSection::train;
    state.predictionsPath = project % u"/.quorvane/predictions/baseline-1.jsonl"_s;
    state.baselineEvaluationPath = project % u"/.quorvane/evaluations/eval-b/evaluation.json"_s;
    // Dereferences the path set on the line above, so that assignment has to come first. The
    // evidence and the state then point to the same evaluation.
    state.baselineEvidence = EvaluationEvidenceSummary { u"eval-b"_s, *state.baselineEvaluationPath,
        { MetricSummary { u"exact_match"_s, 0.25 } } };
    return state;
}

// Adds a finished run, the candidate's results and the comparison on top of the training state.
// Both evaluations keep their own paths, so a test can tell which of them was cleared.
PersistedWorkspace compared(const QString &project)
{
    PersistedWorkspace state = readyForTraining(project);
    state.selectedSection = WorkspaceSection::compare;
    state.activeRunPath = project % u"/.quorvane/runs/run-1"_s;
    state.activeRunState = u"completed"_s;
    state.candidatePredictionsPath = project % u"/.quorvane/predictions/candidate-1.jsonl"_s;
    state.candidateEvaluationPath = project % u"/.quorvane/evaluations/eval-c/evaluation.json"_s;
    state.candidateEvidence = EvaluationEvidenceSummary { u"eval-c"_s,
        *state.candidateEvaluationPath, { MetricSummary { u"exact_match"_s, 0.75 } } };
    state.comparisonCompleted = true;
    state.comparisonEvidence = ComparisonEvidenceSummary {
        { MetricComparisonSummary { u"exact_match"_s, 0.25, 0.75, 0.5 } },
        ComparisonOutcome::improved,
        builtInIdentity(),
        u"rev-1"_s,
    };
    return state;
}

JSONValue evaluationResult(const QString &folder, double exactMatch)
{
    return object({
        { u"path"_s, JSONValue(folder) },
        { u"evaluation_id"_s, JSONValue(u"eval-x"_s) },
        { u"metrics"_s, object({ { u"exact_match"_s, JSONValue(exactMatch) } }) },
    });
}

// Carries the two sets of metrics but neither a difference nor an outcome. The model and revision
// match those of the project states above.
JSONValue comparisonResult(double baseline, double candidate)
{
    return object({
        { u"baseline"_s, object({ { u"exact_match"_s, JSONValue(baseline) } }) },
        { u"candidate"_s, object({ { u"exact_match"_s, JSONValue(candidate) } }) },
        { u"model_identity"_s, builtInIdentity().toJson() },
        { u"dataset_revision"_s, JSONValue(u"rev-1"_s) },
    });
}

// The page holds one record whatever `offset` and `total` say. With an offset of 0 and a total of
// 40, the reply announces 40 examples and delivers one, which is enough to imitate paging.
JSONValue examplePage(qint64 offset, qint64 total)
{
    auto answer = [](const QString &text) { return object({ { u"text"_s, JSONValue(text) } }); };
    // The match flags agree with the texts: the baseline's "5" differs from the expected "4", and
    // the candidate's "4" equals it.
    JSONValue record = object({
        { u"reference"_s, answer(u"What is 2+2?"_s) },
        { u"expected"_s, answer(u"4"_s) },
        { u"baseline"_s, answer(u"5"_s) },
        { u"candidate"_s, answer(u"4"_s) },
        { u"baseline_match"_s, JSONValue(false) },
        { u"candidate_match"_s, JSONValue(true) },
    });
    return object({
        { u"records"_s, JSONValue(JSONValue::Array { record }) },
        { u"offset"_s, JSONValue(offset) },
        { u"total"_s, JSONValue(total) },
    });
}

std::shared_ptr<WorkspaceStore> JourneyFixture::make(std::optional<PersistedWorkspace> stored)
{
    // The lookup keeps a pointer to the fixture's list, not a copy. Models added after the store
    // was made are therefore found too, but the fixture must stay in place for as long as the
    // store may call the lookup.
    const std::vector<SavedModel> *library = &savedModels;
    WorkspaceStore::SavedModelLookup lookup
        = [library](const ModelIdentity &identity) -> std::optional<SavedModel> {
        // The first entry with an equal identity wins, so a later duplicate is never returned.
        for (const SavedModel &saved : *library) {
            if (saved.identity == identity)
                return saved;
        }
        return std::nullopt;
    };
    return StoreFixture::make(std::move(stored), std::nullopt, std::move(lookup));
}

} // namespace parvel::journey
