/*
 * Serves one scripted HTTPS answer to whatever request arrives, for tests that need a real TLS
 * connection. start() makes a throwaway key and certificate with the openssl program, loads them
 * into the server and listens; baseAddress() has a usable port only after that. Each accepted
 * socket collects bytes until a request head is complete, records that head and writes the current
 * response. Everything runs on signals, so a client in the same thread gets its answer only while
 * the event loop turns.
 */
#include "CatalogTestServer.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>

namespace parvel::testing {

ScriptedResponse ScriptedResponse::make(int status, const QByteArray &contentType,
    const QByteArray &body, bool declareLength, const QByteArray &extraHeaders)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    // The length counts bytes: a body of "hello" declares 5.
    if (declareLength)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n";
    // Each extra header must bring its own line ending, because the head is joined as it stands
    // and the blank line is added only when the response is sent.
    head += extraHeaders;
    return ScriptedResponse { head, body, false };
}

CatalogTestServer::CatalogTestServer()
{
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this,
        &CatalogTestServer::acceptConnections);
}

bool CatalogTestServer::start(QString *error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString keyPath = m_dir.filePath(QStringLiteral("key.pem"));
    const QString certificatePath = m_dir.filePath(QStringLiteral("certificate.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("/usr/bin/openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath,
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
            QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=IP:127.0.0.1") });
    // The wait also fails when the program cannot be started, in which case the error text may be
    // empty.
    if (!openssl.waitForFinished(30'000) || openssl.exitCode() != 0) {
        *error = QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    QFile keyFile(keyPath);
    QFile certificateFile(certificatePath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the generated certificate");
        return false;
    }
    // The algorithm given here has to match the "ec" key requested above, or the key loads as
    // null.
    m_key = QSslKey(keyFile.readAll(), QSsl::Ec);
    m_certificate = QSslCertificate(certificateFile.readAll());
    if (m_key.isNull() || m_certificate.isNull()) {
        *error = QStringLiteral("the generated certificate does not load");
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_certificate);
    configuration.setPrivateKey(m_key);
    // Clients are not asked for a certificate; this does not affect how they check the server's.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    // Port 0 lets the system pick a free one, so tests running side by side do not collide.
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        *error = m_server.errorString();
        return false;
    }
    return true;
}

QUrl CatalogTestServer::baseAddress() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    return url;
}

void CatalogTestServer::acceptConnections()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    while (m_server.hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection());
        if (!socket)
            continue;
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // The buffer belongs to one connection and is shared with its handler, which keeps it
        // alive after this function returns.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // A request may arrive in pieces, so nothing is answered before the blank line. For
            // "GET / HTTP/1.1\r\nHost: a\r\n\r\n" the end is 23, and the recorded head stops after
            // "Host: a".
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            m_requests.append(buffer->left(end));
            buffer->clear();
            // The head already ends with a line break, so this one makes the blank line before the
            // body.
            socket->write(m_response.head + "\r\n" + m_response.body);
            // Disconnecting waits for pending writes, so the body still goes out whole.
            if (!m_response.stall)
                socket->disconnectFromHost();
        });
    }
}

} // namespace parvel::testing
