#pragma once

#include "model/EvidenceSummaries.h"
#include "model/JSONValue.h"
#include "model/ModelIdentity.h"
#include "model/ModelSelectionDetails.h"
#include "model/ModelTrainingSettings.h"
#include "model/OperationProgress.h"
#include "model/SupportedModel.h"
#include "model/WorkspaceEnums.h"

#include <QString>
#include <expected>
#include <map>
#include <optional>

namespace parvel {

// The complete saved state of one project workspace. A default-made record is the state
// of a workspace without stored state. The JSON form is a stored format: its keys are the
// field names, and only the five fields without std::optional are required.
struct PersistedWorkspace {
    static constexpr qint64 currentEvidenceContractVersion = 3;
    // Cap of the response budget and training sequence length when they are derived.
    static constexpr qint64 derivedTokenBudgetCap = 512;

    std::optional<qint64> evidenceContractVersion = currentEvidenceContractVersion;
    std::optional<QString> projectPath;
    WorkspaceSection selectedSection = WorkspaceSection::project;
    QString selectedModelID = SupportedModel::alpha().id; // the built-in default model
    std::optional<ModelIdentity> selectedModelIdentity;
    std::optional<ModelSelectionDetails> selectedModelDetails;
    // Keyed by model key.
    std::optional<std::map<QString, ModelTrainingSettings>> modelTrainingSettings;
    ConfigurationMode configurationMode = ConfigurationMode::guided;
    std::optional<QString> activeRunPath;
    std::optional<QString> activeRunState;
    std::optional<QString> datasetFolderPath;
    std::optional<QString> predictionsPath;
    std::optional<QString> candidatePredictionsPath;
    std::optional<QString> modelCachePath;
    std::optional<QString> documentModelCachePath;
    std::optional<QString> documentImagePath;
    std::optional<QString> documentResultPath;
    std::optional<QString> baselineEvaluationPath;
    std::optional<QString> candidateEvaluationPath;
    std::optional<QString> packagePath;
    std::optional<QString> datasetRevision;
    std::optional<bool> comparisonCompleted;
    std::optional<DatasetEvidenceSummary> datasetEvidence;
    std::optional<EvaluationEvidenceSummary> baselineEvidence;
    std::optional<EvaluationEvidenceSummary> candidateEvidence;
    std::optional<ComparisonEvidenceSummary> comparisonEvidence;
    std::optional<DocumentEvidenceSummary> documentEvidence;
    std::optional<ExportEvidenceSummary> exportEvidence;
    std::optional<OperationProgress> operationProgress;
    double learningRate = 0.00001;
    qint64 iterations = 100;
    std::optional<qint64> trainingSequenceLength;
    std::optional<qint64> generationTokenLimit;
    std::optional<qint64> inputTokenLimit;
    std::optional<bool> inputBudgetConfigured;

    // The response token budget in force: the explicit one, else derived from the context
    // of the pinned model's details, capped at 512.
    qint64 effectiveGenerationTokenLimit() const;
    // The training sequence length in force, derived the same way.
    qint64 effectiveTrainingSequenceLength() const;

    friend bool operator==(const PersistedWorkspace &, const PersistedWorkspace &) = default;

    // Fails only when a decimal somewhere in the record is not finite.
    std::expected<JSONValue, CodingError> toJson() const;
    // Applies no defaults: what is not in the JSON is absent.
    static std::expected<PersistedWorkspace, CodingError> fromJson(const JSONValue &json);

private:
    // The details' context limit when they describe the pinned identity and the limit is
    // usable (at least 2 tokens).
    std::optional<qint64> pinnedContextLimit() const;
};

} // namespace parvel
