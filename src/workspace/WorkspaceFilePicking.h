#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace parvel {

// What a folder or file is being chosen for. The chooser titles its window by it and opens
// where the user last chose something for the same purpose.
enum class FilePickerPurpose { openProject, projectLocation, dataset, model, candidateEvaluation };

// The folder and file choosers of a workspace. Both are modal and run on the main thread;
// they return once the user has answered, with nothing when the user cancelled.
class WorkspaceFilePicking {
public:
    virtual ~WorkspaceFilePicking() = default;

    // One folder; `prompt` is the title of the confirming button.
    virtual std::optional<QUrl> chooseFolder(FilePickerPurpose purpose, const QString &prompt) = 0;
    // One file whose name ends in one of `extensions` (without dot); any file when empty.
    virtual std::optional<QUrl> chooseFile(
        FilePickerPurpose purpose, const QString &prompt, const QStringList &extensions)
        = 0;
};

} // namespace parvel
