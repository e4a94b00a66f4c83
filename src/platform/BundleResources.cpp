/*
 * Builds paths inside one share folder and hands out a resource or the engine only if the file is
 * there at the time of the call. Nothing is cached, so a file added or removed later is noticed by
 * the next lookup. The version values come from build constants and need no file.
 */
#include "platform/BundleResources.h"

#include "ParvelVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace parvel {

namespace {

// Accepts a single path component, so joining it to a folder cannot lead out of that folder. Dots
// inside a name are fine: "a..b" passes, ".." does not.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/')
        && !name.contains(u'\\') && !name.contains(QChar(0));
}

} // namespace

BundleResources BundleResources::forApplication()
{
    // Starts from the executable's folder, not the working directory, and needs the application
    // object to exist. The constructor folds the "bin/.." part away.
    return BundleResources(QCoreApplication::applicationDirPath()
                           + QStringLiteral("/../share/quorvane-parvel"));
}

BundleResources::BundleResources(QString shareDirectory)
    : m_share(QDir::cleanPath(std::move(shareDirectory)))
{
}

QString BundleResources::resourcesDirectory() const
{
    return m_share + QStringLiteral("/resources");
}

std::optional<QString> BundleResources::resourcePath(const QString &name, const QString &extension,
                                                     const QString &subdirectory) const
{
    // An empty extension is allowed and adds no dot, whereas an empty name is refused.
    if (!isPlainName(name) || (!extension.isEmpty() && !isPlainName(extension)))
        return std::nullopt;
    QString folder = resourcesDirectory();
    if (!subdirectory.isEmpty()) {
        if (!isPlainName(subdirectory))
            return std::nullopt;
        folder += u'/' + subdirectory;
    }
    const QString path = folder % u'/' % name % (extension.isEmpty() ? QString() : u'.' + extension);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

QString BundleResources::enginePath() const
{
    return m_share + QStringLiteral("/Engine/qv-engine");
}

std::optional<QString> BundleResources::engineExecutable() const
{
    const QFileInfo engine(enginePath());
    // A folder can carry the execute permission as well, so isExecutable() alone would not be
    // enough.
    if (!engine.isFile() || !engine.isExecutable())
        return std::nullopt;
    return engine.absoluteFilePath();
}

std::optional<QString> BundleResources::infoValue(const QString &key)
{
    if (key == u"CFBundleShortVersionString")
        return shortVersion();
    if (key == u"CFBundleVersion")
        return buildVersion();
    return std::nullopt;
}

QString BundleResources::shortVersion()
{
    return QString::fromUtf8(version::shortVersion);
}

QString BundleResources::buildVersion()
{
    return QString::fromUtf8(version::build);
}

} // namespace parvel
