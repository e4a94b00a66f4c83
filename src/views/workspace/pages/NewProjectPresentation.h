#pragma once

#include <QString>

#include <optional>

namespace parvel {

namespace NewProjectPresentation {

// The name every presentation of the sheet starts with.
QString initialName();
// The most bytes a file system takes for one folder name (in UTF-8, as it is written).
inline constexpr qsizetype folderNameByteLimit = 255;
// The sentence the sheet refuses `name` with: its folder name would be longer than the file
// system allows. Nothing for a name that can be used, or that gives no folder name at all.
std::optional<QString> nameRefusal(const QString &name);
// "Choose Location…" needs a name from which a project folder name can be derived, short
// enough for the file system; the store's own rule derives it, so the sheet and the registry
// never disagree.
bool canChooseLocation(const QString &name);

} // namespace NewProjectPresentation

} // namespace parvel
