/*
 * Decides whether a typed project name can be used, going by the folder name the store derives
 * from it. Both checks share that derivation and one byte limit, so a refused name never enables
 * the location button.
 */
#include "views/workspace/pages/NewProjectPresentation.h"

#include "workspace/WorkspaceStore.h"

#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace parvel::NewProjectPresentation {

QString initialName() { return u"My Model"_s; }

namespace {

// The folder name does not depend on the parent; "/" only stands in for it.
std::optional<QString> folderName(const QString &name)
{
    const std::optional<QUrl> directory
        = WorkspaceStore::projectDirectory(QUrl::fromLocalFile(u"/"_s), name);
    if (!directory)
        return std::nullopt;
    return QFileInfo(directory->toLocalFile()).fileName();
}

// Counts UTF-8 bytes, not characters: 127 letters "é" take 254 bytes and fit, 128 take 256 and do
// not.
bool fits(const QString &folder) { return folder.toUtf8().size() <= folderNameByteLimit; }

} // namespace

std::optional<QString> nameRefusal(const QString &name)
{
    const std::optional<QString> folder = folderName(name);
    // A name without a folder name gets no sentence, though canChooseLocation() is false for it.
    if (!folder || fits(*folder))
        return std::nullopt;
    return u"This name is too long: its folder name would take more than 255 bytes, the most "
           u"a file system allows. Use a shorter name."_s;
}

bool canChooseLocation(const QString &name)
{
    const std::optional<QString> folder = folderName(name);
    return folder && fits(*folder);
}

} // namespace parvel::NewProjectPresentation
