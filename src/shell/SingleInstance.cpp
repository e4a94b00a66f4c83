#include "shell/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace parvel {

namespace {
constexpr QByteArrayView activateMessage = "activate\n";
constexpr int handOverAttempts = 10;
} // namespace

SingleInstance::SingleInstance(QString directory, QObject *parent)
    : QObject(parent)
    , m_directory(std::move(directory))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath() const { return m_directory + QStringLiteral("/instance.lock"); }
QString SingleInstance::socketPath() const { return m_directory + QStringLiteral("/instance.socket"); }

SingleInstance::Outcome SingleInstance::claim()
{
    QDir().mkpath(m_directory);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A lock whose process is gone is stale at once; a live holder keeps it however old.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Outcome::primary;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        // The holder may still be starting: give it a moment to open its socket.
        for (int attempt = 0; attempt < handOverAttempts; ++attempt) {
            if (handOver())
                return Outcome::handedOver;
            if (m_lock->tryLock(0)) {
                listen();
                return Outcome::primary;
            }
            QThread::msleep(100);
        }
        return Outcome::unreachable;
    }
    // The folder is unusable (permissions, full disk): run without the guard rather than not at all.
    return Outcome::primary;
}

bool SingleInstance::listen()
{
    // A socket file left by a killed instance would refuse the listen; the lock says it is ours.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(activateMessage.data()))
                    Q_EMIT activationRequested();
                socket->disconnectFromServer();
            });
        }
    });
    return m_server->listen(socketPath());
}

bool SingleInstance::handOver() const
{
    // A short exchange before this process has a window or an event loop; it ends at once.
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(200))
        return false;
    socket.write(activateMessage.data(), activateMessage.size());
    const bool sent = socket.waitForBytesWritten(500);
    socket.disconnectFromServer();
    return sent;
}

} // namespace parvel
