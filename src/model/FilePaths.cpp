/*
 * Joins folders and names into paths as plain text, without looking at the file system.
 */
#include "model/FilePaths.h"

namespace parvel {

QString appendingPathComponent(QString folder, const QString &name)
{
    // "/a//" becomes "/a"; the size check keeps a lone "/".
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    if (folder.isEmpty())
        return name;
    if (folder == u"/")
        return folder + name;
    return folder + u'/' + name;
}

QString projectManifestPath(const QString &projectFolder)
{
    return appendingPathComponent(projectFolder, QStringLiteral("quorvane.yaml"));
}

} // namespace parvel
