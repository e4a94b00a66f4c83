#include "shell/SingleInstance.h"

#include "platform/DefaultsStore.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace parvel {

namespace {
constexpr QByteArrayView activateMessage = "activate\n";
constexpr QByteArrayView activatedAnswer = "activated\n";
constexpr QByteArrayView closingAnswer = "closing\n";
constexpr int handOverAttempts = 10;
// A holder busy for a moment still answers within this.
constexpr int answerWaitMilliseconds = 3000;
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
    DefaultsStore::makePrivateFolder(m_directory);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Qt's stale time: a lock whose process is gone is stale at once, and one written under
    // another host name (a renamed host, a shared home folder) once it is that old; a live
    // holder keeps its lock through the file lock it holds, however old.
    if (m_lock->tryLock(0)) {
        listen();
        return Outcome::primary;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        // The holder may still be starting: give it a moment to open its socket.
        for (int attempt = 0; attempt < handOverAttempts; ++attempt) {
            switch (handOver()) {
            case Answer::activated: return Outcome::handedOver;
            case Answer::closing:
                // It is on its way out: run once it has let go.
                if (m_lock->tryLock(closingWaitMilliseconds)) {
                    listen();
                    return Outcome::primary;
                }
                return Outcome::unreachable;
            case Answer::silent: return Outcome::unreachable;
            case Answer::unreachable: break;
            }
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
                if (!socket->readAll().contains(activateMessage.data()))
                    return;
                if (m_closing) {
                    socket->write(closingAnswer.data(), closingAnswer.size());
                } else {
                    Q_EMIT activationRequested();
                    socket->write(activatedAnswer.data(), activatedAnswer.size());
                }
                socket->flush();
                socket->disconnectFromServer();
            });
        }
    });
    return m_server->listen(socketPath());
}

SingleInstance::Answer SingleInstance::handOver() const
{
    // A short exchange before this process has a window or an event loop; it ends at once.
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(200))
        return Answer::unreachable;
    socket.write(activateMessage.data(), activateMessage.size());
    if (!socket.waitForBytesWritten(500))
        return Answer::silent;
    // Only the holder's answer counts: bytes written to a holder that hangs bring nothing forward.
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(answerWaitMilliseconds))
        answer += socket.readAll();
    answer += socket.readAll();
    socket.disconnectFromServer();
    if (answer.startsWith(activatedAnswer.data()))
        return Answer::activated;
    if (answer.startsWith(closingAnswer.data()))
        return Answer::closing;
    return Answer::silent;
}

} // namespace parvel
