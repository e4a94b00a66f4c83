#pragma once

#include "model/OperationProgress.h"

#include <QString>
#include <optional>

namespace parvel {

// The chooser's block for a running model download.
struct ModelDownloadProgressContent {
    QString phase;
    // Completed and total known, total at least 1.
    bool measurable = false;
    // Whole percent, 0 to 100; only when measurable.
    std::optional<int> percent;
    QString percentText;
    QString barAccessibilityLabel;
    QString barAccessibilityValue;
    QString barIdentifier;
    std::optional<QString> byteLine;

    friend bool operator==(const ModelDownloadProgressContent &,
        const ModelDownloadProgressContent &) = default;
};

ModelDownloadProgressContent modelDownloadProgressContent(
    const std::optional<OperationProgress> &progress);

} // namespace parvel
