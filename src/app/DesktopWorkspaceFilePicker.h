#pragma once

#include "workspace/WorkspaceFilePicking.h"

#include <functional>
#include <map>
#include <memory>

class QWidget;

namespace parvel {

class DefaultsStore;

// One chooser dialog as the picker asks for it.
struct FileDialogRequest {
    QWidget *parent = nullptr;
    QString title;
    QString acceptLabel;
    QString startFolder;
    bool folder = true;
    QStringList nameFilters;
};

// The application's folder and file choosers: Qt file dialogs, window-modal over the window
// the user is working in, titled by their purpose and opened where the user last chose
// something for that purpose (remembered in the defaults), else in the home folder. Qt shows
// the desktop's own dialog where its platform theme provides one.
class DesktopWorkspaceFilePicker final : public WorkspaceFilePicking {
public:
    using DialogRunner = std::function<std::optional<QUrl>(const FileDialogRequest &)>;

    // `fallbackParent` is the window to use when no window of the application is active.
    DesktopWorkspaceFilePicker(std::shared_ptr<DefaultsStore> defaults,
        std::function<QWidget *()> fallbackParent, DialogRunner runner = runDialog);

    std::optional<QUrl> chooseFolder(FilePickerPurpose purpose, const QString &prompt) override;
    std::optional<QUrl> chooseFile(
        FilePickerPurpose purpose, const QString &prompt, const QStringList &extensions) override;

    static QString title(FilePickerPurpose purpose);
    // The defaults key that remembers the last folder used for `purpose`.
    static QString lastFolderKey(FilePickerPurpose purpose);
    // The dialog's name filter for `extensions` ("Files (*.json)"); empty for any file.
    static QStringList nameFilters(const QStringList &extensions);
    // Whether `path` ends in one of `extensions`, case-insensitively; any name when empty.
    static bool hasAllowedExtension(const QString &path, const QStringList &extensions);
    // Shows the QFileDialog the request describes and waits for the answer.
    static std::optional<QUrl> runDialog(const FileDialogRequest &request);

private:
    FileDialogRequest request(FilePickerPurpose purpose, const QString &prompt, bool folder) const;
    QString startFolder(FilePickerPurpose purpose) const;
    void remember(FilePickerPurpose purpose, const QString &folder);

    std::shared_ptr<DefaultsStore> m_defaults;
    std::function<QWidget *()> m_fallbackParent;
    DialogRunner m_runner;
    // Used when the defaults cannot keep the folder.
    std::map<FilePickerPurpose, QString> m_lastFolders;
};

} // namespace parvel
