/*
 * Turns folder paths and URLs into one spelling, so that a project's path can serve as its
 * identity. normalizedProjectPath() consults the disk, normalizedProjectURL() wraps it for URLs
 * through urlPath(), and standardizedPath() stays purely lexical.
 */
#include "projects/ProjectPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace parvel {

QString standardizedPath(const QString &path)
{
    if (!path.startsWith(u'/'))
        return {};
    return QDir::cleanPath(path);
}

QString normalizedProjectPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString standardized = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // canonicalFilePath() is empty for a path that does not exist, so resolve the longest
    // prefix that does and keep the missing tail as written.
    QString prefix = standardized;
    QStringList missing;
    QString resolved;
    for (;;) {
        resolved = QFileInfo(prefix).canonicalFilePath();
        if (!resolved.isEmpty() || prefix == u"/")
            break;
        const qsizetype slash = prefix.lastIndexOf(u'/');
        missing.prepend(prefix.mid(slash + 1));
        // For "/new" the slash is at 0 and left(0) would be empty, so the root is named outright.
        prefix = slash <= 0 ? QStringLiteral("/") : prefix.left(slash);
    }
    if (resolved.isEmpty())
        resolved = QStringLiteral("/");
    if (missing.isEmpty())
        return resolved;
    // If /link leads to /data, which holds no "new", /link/new/app becomes /data/new/app. A root
    // prefix is emptied so the result does not begin with two slashes.
    return (resolved == u"/" ? QString() : resolved) + u'/' + missing.join(u'/');
}

QUrl normalizedProjectURL(const QUrl &url)
{
    return QUrl::fromLocalFile(normalizedProjectPath(urlPath(url)));
}

QString urlPath(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

QString folderName(const QUrl &url)
{
    const QString path = urlPath(url);
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace parvel
