/*
 * Derives token budgets for a workspace and converts its whole saved state to and from JSON. An
 * explicit budget wins; otherwise both budgets come from one shared rule for when a model's
 * context limit may be used, and fall back to a fixed cap. The conversions carry the stored values
 * only, not the derived ones. Each conversion lists the fields by hand, so a new field needs a
 * line in both.
 */
#include "model/PersistedWorkspace.h"

#include "model/JsonCodec.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

// Gives a limit only when three things hold: details and a pinned identity are both present, the
// two identities are equal, and the limit is large enough. Both budget methods rely on this, so
// neither checks the details itself.
std::optional<qint64> PersistedWorkspace::pinnedContextLimit() const
{
    // Details may describe another model than the pinned one. Without the comparison, the limit of
    // that other model would shape the budgets.
    if (!selectedModelDetails || !selectedModelIdentity
        || !(*selectedModelIdentity == selectedModelDetails->identity))
        return std::nullopt;
    const std::optional<qint64> limit = selectedModelDetails->contextLimit();
    // With a limit of 2 the response budget becomes 2 - 1 = 1, the smallest useful one. A limit of
    // 1 would give 0, so it counts as unknown and the cap applies.
    if (!limit || *limit < 2)
        return std::nullopt;
    return limit;
}

qint64 PersistedWorkspace::effectiveGenerationTokenLimit() const
{
    // An explicit value is returned as it stands. It is not compared with the cap or with the
    // context limit, so 2000 stays 2000.
    if (generationTokenLimit)
        return *generationTokenLimit;
    // One token less than the context, which leaves room for at least one token of input. A limit
    // of 300 gives min(299, 512) = 299, and a limit of 4096 gives min(4095, 512) = 512.
    if (const std::optional<qint64> limit = pinnedContextLimit())
        return std::min(*limit - 1, derivedTokenBudgetCap);
    // Without a usable limit the cap itself is the budget.
    return derivedTokenBudgetCap;
}

qint64 PersistedWorkspace::effectiveTrainingSequenceLength() const
{
    if (trainingSequenceLength)
        return *trainingSequenceLength;
    // Here the whole context may be used, with no token held back, so the two budgets differ for
    // short contexts: a limit of 300 gives 300 here and 299 for the response. From a limit of 513
    // upwards both are 512.
    if (const std::optional<qint64> limit = pinnedContextLimit())
        return std::min(*limit, derivedTokenBudgetCap);
    return derivedTokenBudgetCap;
}

std::expected<JSONValue, CodingError> PersistedWorkspace::toJson() const
{
    codec::ObjectWriter w;
    // The version the record holds is written, not the current one. A record loaded without a
    // version is therefore not raised to the current version by being saved.
    w.write(u"evidenceContractVersion"_s, evidenceContractVersion);
    w.write(u"projectPath"_s, projectPath);
    w.write(u"selectedSection"_s, selectedSection);
    w.write(u"selectedModelID"_s, selectedModelID);
    w.write(u"selectedModelIdentity"_s, selectedModelIdentity);
    w.write(u"selectedModelDetails"_s, selectedModelDetails);
    w.write(u"modelTrainingSettings"_s, modelTrainingSettings);
    w.write(u"configurationMode"_s, configurationMode);
    w.write(u"activeRunPath"_s, activeRunPath);
    w.write(u"activeRunState"_s, activeRunState);
    w.write(u"datasetFolderPath"_s, datasetFolderPath);
    w.write(u"predictionsPath"_s, predictionsPath);
    w.write(u"candidatePredictionsPath"_s, candidatePredictionsPath);
    w.write(u"modelCachePath"_s, modelCachePath);
    w.write(u"documentModelCachePath"_s, documentModelCachePath);
    w.write(u"documentImagePath"_s, documentImagePath);
    w.write(u"documentResultPath"_s, documentResultPath);
    w.write(u"baselineEvaluationPath"_s, baselineEvaluationPath);
    w.write(u"candidateEvaluationPath"_s, candidateEvaluationPath);
    w.write(u"packagePath"_s, packagePath);
    w.write(u"datasetRevision"_s, datasetRevision);
    w.write(u"comparisonCompleted"_s, comparisonCompleted);
    w.write(u"datasetEvidence"_s, datasetEvidence);
    w.write(u"baselineEvidence"_s, baselineEvidence);
    w.write(u"candidateEvidence"_s, candidateEvidence);
    w.write(u"comparisonEvidence"_s, comparisonEvidence);
    w.write(u"documentEvidence"_s, documentEvidence);
    w.write(u"exportEvidence"_s, exportEvidence);
    w.write(u"operationProgress"_s, operationProgress);
    // These recipe values stand beside the per-model ones in modelTrainingSettings. Nothing here
    // keeps the two in step.
    w.write(u"learningRate"_s, learningRate);
    w.write(u"iterations"_s, iterations);
    w.write(u"trainingSequenceLength"_s, trainingSequenceLength);
    // The stored limits are written, not the effective ones. An unset limit stays unset and is
    // derived again after loading, from the model pinned at that time; writing the effective value
    // would freeze it as an explicit choice.
    w.write(u"generationTokenLimit"_s, generationTokenLimit);
    w.write(u"inputTokenLimit"_s, inputTokenLimit);
    w.write(u"inputBudgetConfigured"_s, inputBudgetConfigured);
    return std::move(w).finish();
}

std::expected<PersistedWorkspace, CodingError> PersistedWorkspace::fromJson(const JSONValue &json)
{
    using TrainingSettingsMap = std::map<QString, ModelTrainingSettings>;
    // The initializers below name the fields in declaration order, which C++ requires. Naming each
    // one also overrides the struct's defaults: a missing evidenceContractVersion becomes empty
    // rather than 3, so older state stays distinguishable from new.
    codec::ObjectReader r(json);
    PersistedWorkspace record {
        .evidenceContractVersion = r.optional<qint64>(u"evidenceContractVersion"_s),
        .projectPath = r.optional<QString>(u"projectPath"_s),
        .selectedSection = r.required<WorkspaceSection>(u"selectedSection"_s),
        .selectedModelID = r.required<QString>(u"selectedModelID"_s),
        .selectedModelIdentity = r.optional<ModelIdentity>(u"selectedModelIdentity"_s),
        .selectedModelDetails = r.optional<ModelSelectionDetails>(u"selectedModelDetails"_s),
        .modelTrainingSettings = r.optional<TrainingSettingsMap>(u"modelTrainingSettings"_s),
        .configurationMode = r.required<ConfigurationMode>(u"configurationMode"_s),
        .activeRunPath = r.optional<QString>(u"activeRunPath"_s),
        .activeRunState = r.optional<QString>(u"activeRunState"_s),
        .datasetFolderPath = r.optional<QString>(u"datasetFolderPath"_s),
        .predictionsPath = r.optional<QString>(u"predictionsPath"_s),
        .candidatePredictionsPath = r.optional<QString>(u"candidatePredictionsPath"_s),
        .modelCachePath = r.optional<QString>(u"modelCachePath"_s),
        .documentModelCachePath = r.optional<QString>(u"documentModelCachePath"_s),
        .documentImagePath = r.optional<QString>(u"documentImagePath"_s),
        .documentResultPath = r.optional<QString>(u"documentResultPath"_s),
        .baselineEvaluationPath = r.optional<QString>(u"baselineEvaluationPath"_s),
        .candidateEvaluationPath = r.optional<QString>(u"candidateEvaluationPath"_s),
        .packagePath = r.optional<QString>(u"packagePath"_s),
        .datasetRevision = r.optional<QString>(u"datasetRevision"_s),
        .comparisonCompleted = r.optional<bool>(u"comparisonCompleted"_s),
        .datasetEvidence = r.optional<DatasetEvidenceSummary>(u"datasetEvidence"_s),
        .baselineEvidence = r.optional<EvaluationEvidenceSummary>(u"baselineEvidence"_s),
        .candidateEvidence = r.optional<EvaluationEvidenceSummary>(u"candidateEvidence"_s),
        .comparisonEvidence = r.optional<ComparisonEvidenceSummary>(u"comparisonEvidence"_s),
        .documentEvidence = r.optional<DocumentEvidenceSummary>(u"documentEvidence"_s),
        .exportEvidence = r.optional<ExportEvidenceSummary>(u"exportEvidence"_s),
        .operationProgress = r.optional<OperationProgress>(u"operationProgress"_s),
        .learningRate = r.required<double>(u"learningRate"_s),
        .iterations = r.required<qint64>(u"iterations"_s),
        .trainingSequenceLength = r.optional<qint64>(u"trainingSequenceLength"_s),
        .generationTokenLimit = r.optional<qint64>(u"generationTokenLimit"_s),
        .inputTokenLimit = r.optional<qint64>(u"inputTokenLimit"_s),
        .inputBudgetConfigured = r.optional<bool>(u"inputBudgetConfigured"_s),
    };
    // No range check or cross-check between fields happens before this. A decoded record may hold
    // details for a model other than the pinned one, which pinnedContextLimit() allows for.
    return r.finish(std::move(record));
}

} // namespace parvel
