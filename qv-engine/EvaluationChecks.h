#pragma once

// What an evaluation file must hold before it is compared or packaged: a file the user chose
// can claim anything, and a comparison or package certifies what it claims.

#include "EngineCore.h"

namespace qv {

// The description written beside a predictions file.
QString predictionsMetaPath(const QString &predictionsPath);

// Every metric is a number in its range: "records" a whole count of at least 0, every other
// metric a rate from 0 to 1. Refuses with "evaluation.metrics_invalid", naming the file.
Expected<void> checkMetricsInRange(const QJsonObject &evaluation, const QString &evaluationPath);

// The evaluation measured the adapter in `adapterFolder`: it names that adapter, and the
// predictions it scored are still those bytes and were generated with that adapter. An
// evaluation of the base model alone is refused with "package.evaluation_not_candidate", any
// other with "package.evaluation_mismatch".
Expected<void> checkEvaluationOfAdapter(
    const QJsonObject &evaluation, const QString &evaluationPath, const QString &adapterFolder);

} // namespace qv
