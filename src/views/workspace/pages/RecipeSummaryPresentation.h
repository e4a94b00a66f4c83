#pragma once

#include <QString>
#include <optional>

namespace parvel {

class WorkspaceStore;

// The read-only training recipe of the Configure stage.
struct RecipeSummaryPresentation {
    QString modelTitle;
    QString modelMemory;
    // "512 tokens"
    QString sequenceBudget;
    std::optional<QString> budgetIssue;
    QString iterations;
    QString learningRate;

    static RecipeSummaryPresentation of(const WorkspaceStore &store);
};

} // namespace parvel
