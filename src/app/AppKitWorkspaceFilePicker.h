#pragma once

#include "workspace/WorkspaceFilePicking.h"

namespace parvel {

// The application's folder and file choosers: modal Qt file dialogs.
class AppKitWorkspaceFilePicker final : public WorkspaceFilePicking {
public:
    std::optional<QUrl> chooseFolder(const QString &prompt) override;
    std::optional<QUrl> chooseFile(const QString &prompt, const QStringList &extensions) override;

    // The dialog's name filter for `extensions` ("Files (*.json)"); empty for any file.
    static QStringList nameFilters(const QStringList &extensions);
    // Whether `path` ends in one of `extensions`, case-insensitively; any name when empty.
    static bool hasAllowedExtension(const QString &path, const QStringList &extensions);
};

} // namespace parvel
