#include "app/DesktopWorkspaceSystemActions.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

const QString fileManagerService = u"org.freedesktop.FileManager1"_s;
constexpr int fileManagerTimeoutMilliseconds = 10'000;

// Opens the folder itself, never a file: a file would be opened by whatever handles its type.
bool openFolder(const QUrl &folder)
{
    if (!QFileInfo(folder.toLocalFile()).isDir())
        return false;
    return QDesktopServices::openUrl(folder);
}

} // namespace

QUrl DesktopWorkspaceSystemActions::containingFolder(const QUrl &url)
{
    const QString path = QDir::cleanPath(url.toLocalFile());
    return QUrl::fromLocalFile(QFileInfo(path).absolutePath());
}

bool DesktopWorkspaceSystemActions::revealInFinder(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QUrl folder = containingFolder(url);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return openFolder(folder);

    QDBusMessage show = QDBusMessage::createMethodCall(
        fileManagerService, u"/org/freedesktop/FileManager1"_s, fileManagerService, u"ShowItems"_s);
    show.setArguments({ QStringList { url.toString(QUrl::FullyEncoded) }, QString() });
    // Not waited for on the main thread: the bus starts a file manager on demand, which can
    // take a while. Without one (or when it refuses), the folder is opened instead.
    auto *watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(show, fileManagerTimeoutMilliseconds), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [folder](QDBusPendingCallWatcher *finished) {
            if (finished->isError())
                openFolder(folder);
            finished->deleteLater();
        });
    return true;
}

void DesktopWorkspaceSystemActions::copyToPasteboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace parvel
