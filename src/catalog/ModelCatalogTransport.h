#pragma once

#include "catalog/ModelCatalogError.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkReply;

namespace parvel {

// The outcome of one download: the body bytes or the failure. A struct of its own because GCC 12
// cannot instantiate a coroutine task whose value is a std::expected of a QByteArray directly.
struct ModelCatalogDownload {
    std::expected<QByteArray, ModelCatalogFailure> bytes;
};

// Downloads the signed list envelope for exactly one version and build: one HTTPS GET of a
// fixed path, with no cookies, credentials, cache or redirects, fixed time-outs and a hard byte
// limit. The bytes come back unverified. One instance serves one download.
class ModelCatalogTransport : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maximumBytes = 262'144;
    static constexpr int requestTimeoutMilliseconds = 20'000;
    static constexpr int resourceTimeoutMilliseconds = 25'000;

    // `trustedCertificates`, when given, replace the system's certificate authorities for this
    // transport's requests alone.
    // `resourceTimeout` bounds the whole transfer.
    explicit ModelCatalogTransport(std::optional<QUrl> baseAddress,
        QList<QSslCertificate> trustedCertificates = {},
        std::chrono::milliseconds resourceTimeout
        = std::chrono::milliseconds(resourceTimeoutMilliseconds),
        QObject *parent = nullptr);
    ~ModelCatalogTransport() override;

    // The list's address under the server's base address; `incompatible` when the version or
    // build is not plain digits and dots, `unavailable` when no server is configured.
    [[nodiscard]] static std::expected<QUrl, ModelCatalogError> url(
        const std::optional<QUrl> &baseAddress, const QString &version, const QString &build);
    [[nodiscard]] static std::expected<QNetworkRequest, ModelCatalogError> request(
        const std::optional<QUrl> &baseAddress, const QString &version, const QString &build);

    [[nodiscard]] QCoro::Task<ModelCatalogDownload> fetch(QString version, QString build);

    // Ends a running download with the cancellation error.
    void cancel();

Q_SIGNALS:
    void downloadEnded();

private:
    void handleHeaders();
    void handleBody();
    void handleFinished();
    bool responseArrived() const;
    void finish(std::expected<QByteArray, ModelCatalogFailure> result);
    void releaseSession();

    std::optional<QUrl> m_baseAddress;
    QList<QSslCertificate> m_trustedCertificates;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
    QUrl m_requestUrl;
    QTimer m_deadline;
    QByteArray m_body;
    bool m_started = false;
    bool m_headersChecked = false;
    bool m_challengeRefused = false;
    std::optional<std::expected<QByteArray, ModelCatalogFailure>> m_result;
};

} // namespace parvel
