#pragma once

#include <QString>
#include <QUrl>

namespace parvel {

// A path with "." and ".." components and repeated separators removed lexically; symbolic
// links are left as they are. Empty for a relative path, which names no place on its own.
[[nodiscard]] QString standardizedPath(const QString &path);

// A project folder's identity: the path standardised, then the symbolic links of its longest
// existing prefix resolved and the rest (folders that do not exist yet) appended as written.
// Two spellings of one folder give one path, also before the folder is created.
[[nodiscard]] QString normalizedProjectPath(const QString &path);
// The same for a folder URL; the result is a file URL.
[[nodiscard]] QUrl normalizedProjectURL(const QUrl &url);

// The path a folder URL names: the local file path, else the URL's path as written.
[[nodiscard]] QString urlPath(const QUrl &url);

// The last path component, as the registry's notices name a folder.
[[nodiscard]] QString folderName(const QUrl &url);

} // namespace parvel
