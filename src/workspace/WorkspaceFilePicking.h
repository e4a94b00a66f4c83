#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace parvel {

// The folder and file choosers of a workspace. Both are modal and run on the main thread;
// they return once the user has answered, with nothing when the user cancelled.
class WorkspaceFilePicking {
public:
    virtual ~WorkspaceFilePicking() = default;

    // One folder; `prompt` is the title of the confirming button.
    virtual std::optional<QUrl> chooseFolder(const QString &prompt) = 0;
    // One file whose name ends in one of `extensions` (without dot); any file when empty.
    virtual std::optional<QUrl> chooseFile(const QString &prompt, const QStringList &extensions)
        = 0;
};

} // namespace parvel
