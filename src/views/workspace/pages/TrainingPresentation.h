#pragma once

#include "workspace/WorkflowReadiness.h"

#include <QString>
#include <optional>
#include <vector>

namespace parvel {

class WorkspaceStore;

// The buttons of the training run's action row, in the order they stand.
enum class TrainingControl { continueToCompare, startTraining, cancel, recover, resume };

// What the action row depends on, read from the store once per refresh.
struct TrainingControlInputs {
    WorkflowStageStatus trainStatus = WorkflowStageStatus::blocked;
    bool idle = true;
    // A running operation carries a cancellable engine request.
    bool hasRequestID = false;
    // A stop was asked for already: Cancel stays off until the run settles.
    bool stopRequested = false;
    bool canStartTraining = false;
    bool canRecoverRun = false;
    bool canResumeRun = false;

    static TrainingControlInputs of(const WorkspaceStore &store);
};

// The shown controls: only "Continue to Compare" once training is complete; otherwise
// "Start Training" and, each by its own test, Cancel, Recover and Resume.
std::vector<TrainingControl> trainingControls(const TrainingControlInputs &inputs);

// The whole Train page, as the widget shows it.
struct TrainingPresentation {
    // "No active run", or the run's state word capitalised.
    QString runStateText;
    std::optional<QString> runPath;
    std::vector<TrainingControl> controls;
    bool startEnabled = false;
    bool cancelEnabled = false;
    // The Train readiness message: tooltip and hint of "Start Training".
    QString startHint;

    static TrainingPresentation of(const WorkspaceStore &store);
};

// The card's subtitle for a recorded run state.
QString trainingRunStateText(const std::optional<QString> &activeRunState);

} // namespace parvel
