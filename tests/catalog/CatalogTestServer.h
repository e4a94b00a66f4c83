#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QUrl>

namespace parvel::testing {

// What the server answers to every request.
struct ScriptedResponse {
    QByteArray head; // status line and headers, without the blank line
    QByteArray body;
    // Keep the connection open after the body instead of closing it.
    bool stall = false;

    // A response with the given status, media type and body; the length is declared unless
    // `declareLength` is false (then the end of the body is the end of the connection).
    static ScriptedResponse make(int status, const QByteArray &contentType, const QByteArray &body,
        bool declareLength = true, const QByteArray &extraHeaders = {});
};

// An HTTPS server on the loopback address with a certificate made for this test alone.
class CatalogTestServer : public QObject {
public:
    CatalogTestServer();

    // Makes the certificate and starts listening on a free port; false with a reason on failure.
    [[nodiscard]] bool start(QString *error);

    [[nodiscard]] QUrl baseAddress() const;
    [[nodiscard]] QList<QSslCertificate> trustedCertificates() const { return { m_certificate }; }

    void setResponse(ScriptedResponse response) { m_response = std::move(response); }
    // The head of every request received, in order.
    [[nodiscard]] const QList<QByteArray> &requests() const { return m_requests; }

private:
    void acceptConnections();

    QTemporaryDir m_dir;
    QSslServer m_server;
    QSslCertificate m_certificate;
    QSslKey m_key;
    ScriptedResponse m_response;
    QList<QByteArray> m_requests;
};

} // namespace parvel::testing
