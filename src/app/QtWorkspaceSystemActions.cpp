/*
 * Shows a file in the desktop's file manager and puts text on the clipboard. Revealing first tries
 * the file manager's D-Bus interface, which takes the item itself, and falls back to opening the
 * folder that contains it.
 */
#include "app/QtWorkspaceSystemActions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

const QString fileManagerService = u"org.freedesktop.FileManager1"_s;

// A running service answers the first test; the second call is made only when none is registered.
// It blocks for up to 2000 ms, and an error or a timeout counts as no file manager.
bool fileManagerAvailable(const QDBusConnection &bus)
{
    QDBusConnectionInterface *daemon = bus.interface();
    if (!daemon)
        return false;
    if (daemon->isServiceRegistered(fileManagerService))
        return true;
    // A file manager that the bus starts on demand counts too.
    const QDBusMessage activatable = bus.call(
        QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                       u"org.freedesktop.DBus"_s, u"ListActivatableNames"_s),
        QDBus::Block, 2000);
    if (activatable.type() != QDBusMessage::ReplyMessage || activatable.arguments().isEmpty())
        return false;
    return activatable.arguments().constFirst().toStringList().contains(fileManagerService);
}

} // namespace

QUrl QtWorkspaceSystemActions::containingFolder(const QUrl &url)
{
    // cleanPath drops a trailing slash, which would otherwise make a folder its own parent:
    // "/a/b/" becomes "/a/b", whose containing folder is "/a".
    const QString path = QDir::cleanPath(url.toLocalFile());
    return QUrl::fromLocalFile(QFileInfo(path).absolutePath());
}

bool QtWorkspaceSystemActions::revealInFinder(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && fileManagerAvailable(bus)) {
        QDBusMessage show = QDBusMessage::createMethodCall(
            fileManagerService, u"/org/freedesktop/FileManager1"_s, fileManagerService,
            u"ShowItems"_s);
        // The interface takes a list of URIs, not paths, so the address is sent percent-encoded.
        show.setArguments({ QStringList { url.toString(QUrl::FullyEncoded) }, QString() });
        // Not waited for: the file manager may take its time to come up.
        if (bus.send(show))
            return true;
    }
    const QUrl folder = containingFolder(url);
    // The item itself may be gone, but its folder must still exist; otherwise nothing is opened
    // and the caller gets false.
    if (!QFileInfo(folder.toLocalFile()).isDir())
        return false;
    return QDesktopServices::openUrl(folder);
}

void QtWorkspaceSystemActions::copyToPasteboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace parvel
