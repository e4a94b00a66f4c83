/*
 * Derives everything the Train page shows from the store, without touching a widget. The store's
 * answers are first gathered into a plain struct, and the choice of controls depends on that
 * struct alone, so it can be tried without a store.
 */
#include "views/workspace/pages/TrainingPresentation.h"

#include "workspace/OperationProgressMapper.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

TrainingControlInputs TrainingControlInputs::of(const WorkspaceStore &store)
{
    const WorkspaceExecution &execution = store.execution();
    // A request ID counts only while an operation runs, because isRunning() is tested before
    // requestID() is read.
    return TrainingControlInputs {
        .trainStatus = store.readiness(WorkspaceSection::train).status,
        .idle = execution.isIdle(),
        .hasRequestID = execution.isRunning() && execution.requestID().has_value(),
        .stopRequested = store.isStopRequested(),
        .canStartTraining = store.canStartTraining(),
        .canRecoverRun = store.canRecoverRun(),
        .canResumeRun = store.canResumeRun(),
    };
}

std::vector<TrainingControl> trainingControls(const TrainingControlInputs &inputs)
{
    if (inputs.trainStatus == WorkflowStageStatus::complete)
        return { TrainingControl::continueToCompare };
    // Start Training is listed even when it cannot be used; startEnabled covers that. With a
    // request running and idle false, the list is Start Training and Cancel, since Recover and
    // Resume both need an idle store.
    std::vector<TrainingControl> controls { TrainingControl::startTraining };
    if (inputs.hasRequestID)
        controls.push_back(TrainingControl::cancel);
    if (inputs.canRecoverRun && inputs.idle)
        controls.push_back(TrainingControl::recover);
    if (inputs.canResumeRun && inputs.idle)
        controls.push_back(TrainingControl::resume);
    return controls;
}

QString trainingRunStateText(const std::optional<QString> &activeRunState)
{
    if (!activeRunState)
        return u"No active run"_s;
    return capitalizedWords(*activeRunState);
}

TrainingPresentation TrainingPresentation::of(const WorkspaceStore &store)
{
    const TrainingControlInputs inputs = TrainingControlInputs::of(store);
    // cancelEnabled looks only at the stop request; whether Cancel appears at all is decided by
    // the control list.
    return TrainingPresentation {
        .runStateText = trainingRunStateText(store.state().activeRunState),
        .runPath = store.state().activeRunPath,
        .controls = trainingControls(inputs),
        .startEnabled = inputs.canStartTraining,
        .cancelEnabled = !inputs.stopRequested,
        .startHint = store.readiness(WorkspaceSection::train).message,
    };
}

} // namespace parvel
