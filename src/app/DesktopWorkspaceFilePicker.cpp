/*
 * Chooses a folder or file for a stated purpose and remembers, per purpose, where the user last
 * found one. Each call builds a request, hands it to the runner, checks the answer against the
 * disk and only then records the folder. The runner is the one step that shows a dialog, so a
 * substitute can answer without any window. Remembered folders live both in memory and, when a
 * defaults store is given, under a key for that purpose.
 */
#include "app/DesktopWorkspaceFilePicker.h"

#include "platform/DefaultsStore.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace parvel {

// The defaults and the fallback parent may be empty and are tested before use; the runner is
// called untested and must hold a callable.
DesktopWorkspaceFilePicker::DesktopWorkspaceFilePicker(std::shared_ptr<DefaultsStore> defaults,
    std::function<QWidget *()> fallbackParent, DialogRunner runner)
    : m_defaults(std::move(defaults))
    , m_fallbackParent(std::move(fallbackParent))
    , m_runner(std::move(runner))
{
}

std::optional<QUrl> DesktopWorkspaceFilePicker::chooseFolder(
    FilePickerPurpose purpose, const QString &prompt)
{
    std::optional<QUrl> chosen = m_runner(request(purpose, prompt, true));
    // Only a folder is an answer, whatever the dialog let through.
    if (!chosen || !chosen->isLocalFile() || !QFileInfo(chosen->toLocalFile()).isDir())
        return std::nullopt;
    // Recorded only after the checks, so a cancelled or rejected choice leaves the previous start
    // folder in place. The chosen folder itself is stored, not its parent.
    remember(purpose, chosen->toLocalFile());
    return chosen;
}

std::optional<QUrl> DesktopWorkspaceFilePicker::chooseFile(
    FilePickerPurpose purpose, const QString &prompt, const QStringList &extensions)
{
    FileDialogRequest dialog = request(purpose, prompt, false);
    dialog.nameFilters = nameFilters(extensions);
    std::optional<QUrl> chosen = m_runner(dialog);
    if (!chosen || !chosen->isLocalFile())
        return std::nullopt;
    const QString path = chosen->toLocalFile();
    // A typed name can get past the filter; a folder is never a file answer.
    if (!QFileInfo(path).isFile() || !hasAllowedExtension(path, extensions))
        return std::nullopt;
    // For a file the containing folder is kept: choosing /data/run/a.json makes the next dialog
    // start in /data/run.
    remember(purpose, QFileInfo(path).absolutePath());
    return chosen;
}

FileDialogRequest DesktopWorkspaceFilePicker::request(
    FilePickerPurpose purpose, const QString &prompt, bool folder) const
{
    // Over the window the user is working in: a sheet when one is open, else the window.
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    // Asked at each request rather than once, so the answer can change as windows come and go; the
    // parent may still end up null.
    if (!parent && m_fallbackParent)
        parent = m_fallbackParent();
    return { .parent = parent,
        .title = title(purpose),
        .acceptLabel = prompt,
        .startFolder = startFolder(purpose),
        .folder = folder,
        .nameFilters = {} };
}

// A folder chosen during this run wins over the stored one. If that folder has been deleted, the
// home folder is used without trying the defaults.
QString DesktopWorkspaceFilePicker::startFolder(FilePickerPurpose purpose) const
{
    QString last;
    if (const auto found = m_lastFolders.find(purpose); found != m_lastFolders.end())
        last = found->second;
    else if (m_defaults) {
        // Both the read and the value inside it must be present before the double dereference.
        if (const DefaultsRead<QString> stored = m_defaults->string(lastFolderKey(purpose));
            stored && *stored)
            last = **stored;
    }
    // A remembered folder that has gone since is no place to start.
    if (!last.isEmpty() && QFileInfo(last).isAbsolute() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

void DesktopWorkspaceFilePicker::remember(FilePickerPurpose purpose, const QString &folder)
{
    m_lastFolders[purpose] = folder;
    // The result is dropped on purpose: if the write fails, the map entry set above still serves
    // until the picker is destroyed.
    if (m_defaults)
        (void)m_defaults->setString(lastFolderKey(purpose), folder);
}

namespace {

struct PurposeNames {
    FilePickerPurpose purpose;
    const char16_t *title;
    // The last part of the defaults key that remembers the folder.
    const char16_t *key;
};

// Each purpose needs its own row, since namesOf gives an unlisted one the title and key of the
// first. Changing a key makes folders stored under the old one unreachable.
constexpr PurposeNames purposeNames[] = {
    { FilePickerPurpose::openProject, u"Open Project", u"openProject" },
    { FilePickerPurpose::projectLocation, u"Choose Project Location", u"projectLocation" },
    { FilePickerPurpose::dataset, u"Choose Dataset Folder", u"dataset" },
    { FilePickerPurpose::model, u"Choose Model Folder", u"model" },
    { FilePickerPurpose::candidateEvaluation, u"Choose Candidate Evaluation",
        u"candidateEvaluation" },
};

const PurposeNames &namesOf(FilePickerPurpose purpose)
{
    for (const PurposeNames &names : purposeNames) {
        if (names.purpose == purpose)
            return names;
    }
    return purposeNames[0];
}

} // namespace

QString DesktopWorkspaceFilePicker::title(FilePickerPurpose purpose)
{
    return QString::fromUtf16(namesOf(purpose).title);
}

QString DesktopWorkspaceFilePicker::lastFolderKey(FilePickerPurpose purpose)
{
    return u"filePicker.lastFolder."_s % QString::fromUtf16(namesOf(purpose).key);
}

std::optional<QUrl> DesktopWorkspaceFilePicker::runDialog(const FileDialogRequest &request)
{
    // On the heap and watched: closing the parent while the dialog runs deletes it with it.
    QPointer<QFileDialog> dialog = new QFileDialog(request.parent, request.title, request.startFolder);
    // With a parent only that window and its ancestors are blocked; without one there is no window
    // to attach to, so the whole application is.
    dialog->setWindowModality(request.parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    if (request.folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (!request.nameFilters.isEmpty())
            dialog->setNameFilters(request.nameFilters);
    }
    const int result = dialog->exec();
    // exec runs a nested event loop in which the parent can be destroyed, taking the dialog along.
    // The QPointer is then null, and this counts as no choice.
    if (!dialog)
        return std::nullopt;
    const QList<QUrl> urls = dialog->selectedUrls();
    // The URLs are copied out first because the dialog is gone after this. Deleting before the
    // result is tested frees it on the cancelled path too.
    delete dialog.data();
    if (result != QDialog::Accepted || urls.isEmpty())
        return std::nullopt;
    return urls.first();
}

QStringList DesktopWorkspaceFilePicker::nameFilters(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions) {
        // A blank extension would yield the pattern "*.", so it is skipped.
        if (!extension.isEmpty())
            patterns.append(u"*."_s % extension);
    }
    if (patterns.isEmpty())
        return {};
    return { u"Files ("_s % patterns.join(u' ') % u')' };
}

// Blank entries are ignored, not treated as a match: a blank plus json accepts "a.JSON" but
// refuses "a.txt".
bool DesktopWorkspaceFilePicker::hasAllowedExtension(const QString &path, const QStringList &extensions)
{
    bool anyUsable = false;
    const QString suffix = QFileInfo(path).suffix();
    for (const QString &extension : extensions) {
        if (extension.isEmpty())
            continue;
        anyUsable = true;
        if (suffix.compare(extension, Qt::CaseInsensitive) == 0)
            return true;
    }
    // Reached without a match, so true only when no usable extension was given and any file will
    // do.
    return !anyUsable;
}

} // namespace parvel
