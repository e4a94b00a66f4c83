/*
 * Asks for one folder or one existing file through a modal Qt dialog and returns a local URL or
 * nothing. Both choosers configure a dialog on the stack, run it through one shared helper, then
 * check the answer against the disk. Nothing is remembered between calls.
 */
#include "app/AppKitWorkspaceFilePicker.h"

#include <QFileDialog>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

// Cancelling and accepting with no selection give the same empty result, so callers have one case
// to handle.
std::optional<QUrl> firstSelection(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QList<QUrl> urls = dialog.selectedUrls();
    if (urls.isEmpty())
        return std::nullopt;
    return urls.first();
}

} // namespace

std::optional<QUrl> AppKitWorkspaceFilePicker::chooseFolder(const QString &prompt)
{
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    std::optional<QUrl> chosen = firstSelection(dialog);
    // Only a folder is an answer, whatever the dialog let through.
    if (!chosen || !chosen->isLocalFile() || !QFileInfo(chosen->toLocalFile()).isDir())
        return std::nullopt;
    return chosen;
}

std::optional<QUrl> AppKitWorkspaceFilePicker::chooseFile(
    const QString &prompt, const QStringList &extensions)
{
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    const QStringList filters = nameFilters(extensions);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    std::optional<QUrl> chosen = firstSelection(dialog);
    // Must precede the path checks, because toLocalFile gives an empty string for a URL that is
    // not a local file.
    if (!chosen || !chosen->isLocalFile())
        return std::nullopt;
    const QString path = chosen->toLocalFile();
    // A typed name can get past the filter; a folder is never a file answer.
    if (!QFileInfo(path).isFile() || !hasAllowedExtension(path, extensions))
        return std::nullopt;
    return chosen;
}

// Extensions come without a dot and share one filter: json and txt give "Files (*.json *.txt)".
QStringList AppKitWorkspaceFilePicker::nameFilters(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions) {
        if (!extension.isEmpty())
            patterns.append(u"*."_s % extension);
    }
    if (patterns.isEmpty())
        return {};
    return { u"Files ("_s % patterns.join(u' ') % u')' };
}

// Only the part after the last dot is compared, so "a.tar.gz" matches gz but not tar.gz.
bool AppKitWorkspaceFilePicker::hasAllowedExtension(const QString &path, const QStringList &extensions)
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
    // A list that is empty or holds only blank entries accepts any name, in step with nameFilters,
    // which then sets no filter.
    return !anyUsable;
}

} // namespace parvel
