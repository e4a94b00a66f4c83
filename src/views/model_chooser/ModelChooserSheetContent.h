#pragma once

#include "model/ModelSelectionDetails.h"
#include "model/WorkspaceEnums.h"

#include <QString>
#include <optional>

namespace parvel {

class WorkspaceStore;
struct ModelCatalogEntry;

// The chooser sheet's own presentation state. Every presentation starts from these values;
// the store keeps the candidate, the error sentence and the running operation.
struct ModelChooserViewState {
    QString source;
    QString revision;
    bool showAddModel = false;
    bool isPresented = false;

    friend bool operator==(const ModelChooserViewState &, const ModelChooserViewState &)
        = default;
};

// What the sheet reads of its store.
struct ModelChooserInputs {
    std::optional<WorkspaceOperation> runningOperation;
    // The running (or last) operation's phase, when there is a progress record.
    std::optional<QString> progressPhase;
    std::optional<ModelSelectionDetails> candidate;
    std::optional<QString> error;
    // A stop of the running operation was asked for already.
    bool stopRequested = false;

    static ModelChooserInputs of(const WorkspaceStore &store);
};

enum class ModelChooserMiddle { library, candidateArea };
enum class ModelChooserOperationLine { none, downloadProgress, spinner };

struct ModelChooserSheetContent {
    QString dismissTitle;
    QString subtitle;
    ModelSelectionStage stage = ModelSelectionStage::choose;
    bool stageStripVisible = false;
    QString stageStripAccessibilityLabel;
    std::optional<QString> errorLine;
    ModelChooserOperationLine operationLine = ModelChooserOperationLine::none;
    // The spinner row's text.
    QString operationPhase;
    bool cancelTestVisible = false;
    // Off once a stop was asked for, until the test ends.
    bool cancelTestEnabled = false;
    ModelChooserMiddle middle = ModelChooserMiddle::library;
    bool formVisible = false;
    bool detailsVisible = false;
    bool actionRowVisible = false;
    // Library actions, the form, "Choose Another Model" and the action row need an idle store.
    bool controlsEnabled = true;

    friend bool operator==(const ModelChooserSheetContent &, const ModelChooserSheetContent &)
        = default;
};

ModelChooserSheetContent modelChooserSheetContent(
    const ModelChooserInputs &inputs, const ModelChooserViewState &view);

// The subtitle under the sheet's title at `stage`.
QString modelChooserSubtitle(ModelSelectionStage stage);
// The title of `stage` in the stage strip.
QString modelChooserStageTitle(ModelSelectionStage stage);

// "Inspect Repository" needs an idle store and a source that is not blank.
bool canInspectRepository(const QString &source, bool idle);

// The source entry's steps on the view state and the store.
namespace ModelChooserSteps {
// A suggested model fills the form; nothing is sent to the engine.
void chooseLibraryEntry(
    ModelChooserViewState &view, WorkspaceStore &store, const ModelCatalogEntry &entry);
// "Choose Another Model": back to the library with nothing typed and nothing chosen.
void reset(ModelChooserViewState &view, WorkspaceStore &store);
// An edit of the source or revision while the form is shown drops a stale candidate and its
// error, unless an operation runs.
void typedTextChanged(WorkspaceStore &store);
} // namespace ModelChooserSteps

} // namespace parvel
