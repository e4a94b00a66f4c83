#pragma once

#include "model/EvidenceSummaries.h"

#include <QString>
#include <optional>

namespace parvel {

class WorkspaceStore;

struct BaselinePresentation {
    QString modelTitle;
    std::optional<QString> modelCachePath;
    // "512 tokens"
    QString responseBudget;
    // "Automatic" while no input budget is stored.
    QString inputBudget;
    bool editEnabled = false;
    // The declared-context note, when the model declares a context.
    std::optional<QString> contextNote;
    // The orange budget sentence.
    std::optional<QString> budgetIssue;
    std::optional<QString> predictionsPath;
    // "Run Baseline" until the stage is complete, then "Baseline frozen".
    bool showsRunButton = true;
    bool runEnabled = false;
    // The Baseline readiness message: tooltip and hint of "Run Baseline".
    QString runHint;
    // The "Frozen baseline" card; the empty message stands without it.
    std::optional<EvaluationEvidenceSummary> evidence;

    static BaselinePresentation of(const WorkspaceStore &store);
};

} // namespace parvel
