/*
 * Runs one download of the model list as a coroutine fed by Qt network signals. The fetch method
 * builds the request, opens a private session and then suspends until downloadEnded. Reply
 * signals, the deadline timer and cancel all lead to finish, which keeps the first result and
 * wakes the coroutine. An engaged m_result therefore means the download is over, and the handlers
 * test it before acting. The coroutine finally releases the session and hands the result out.
 */
#include "catalog/ModelCatalogTransport.h"

#include "catalog/ModelCatalog.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <qcoro/qcorosignal.h>

namespace parvel {

namespace {

// A jar that never hands out or keeps a cookie.
class RefusingCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    bool insertCookie(const QNetworkCookie &) override { return false; }
    bool updateCookie(const QNetworkCookie &) override { return false; }
};

// Takes either a ModelCatalogError or a ModelCatalogTransportError through conversion to the
// common failure type, so callers can pass both in the same way.
std::unexpected<ModelCatalogFailure> failure(ModelCatalogFailure value)
{
    return std::unexpected(std::move(value));
}

} // namespace

ModelCatalogTransport::ModelCatalogTransport(std::optional<QUrl> baseAddress,
    QList<QSslCertificate> trustedCertificates, std::chrono::milliseconds resourceTimeout,
    QObject *parent)
    : QObject(parent)
    , m_baseAddress(std::move(baseAddress))
    , m_trustedCertificates(std::move(trustedCertificates))
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(resourceTimeout);
    // This timer runs from the start of the request and is not restarted by progress, unlike the
    // transfer timeout set on the request.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        finish(failure(ModelCatalogTransportError {
            QNetworkReply::TimeoutError, QStringLiteral("The model list download timed out.") }));
    });
}

ModelCatalogTransport::~ModelCatalogTransport()
{
    releaseSession();
}

std::expected<QUrl, ModelCatalogError> ModelCatalogTransport::url(
    const std::optional<QUrl> &baseAddress, const QString &version, const QString &build)
{
    // Checked before the server address, so a version such as "1.4" reports incompatible even when
    // no server is configured.
    if (!ModelCatalog::matches(version, QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+$"))
        || !ModelCatalog::matches(build, QStringLiteral("^[0-9]+$")))
        return std::unexpected(ModelCatalogError::incompatible);
    if (!baseAddress)
        return std::unexpected(ModelCatalogError::unavailable);
    QUrl address = *baseAddress;
    // Replaces whatever path the base address had and keeps its scheme, host and port. Version
    // 1.4.2 with build 87 gives /parvel/1.4.2/87/catalog.json.
    address.setPath(u"/parvel/" % version % u'/' % build % u"/catalog.json");
    return address;
}

std::expected<QNetworkRequest, ModelCatalogError> ModelCatalogTransport::request(
    const std::optional<QUrl> &baseAddress, const QString &version, const QString &build)
{
    auto address = url(baseAddress, version, build);
    if (!address)
        return std::unexpected(address.error());
    QNetworkRequest request(*address);
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // A redirect is not followed but arrives as an ordinary reply, whose 3xx status handleHeaders
    // then refuses.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt aborts only after this long without any bytes moving, so a slow trickle can outlast it;
    // m_deadline bounds the total.
    request.setTransferTimeout(requestTimeoutMilliseconds);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", "QuorvaneCatalog/1");
    return request;
}

QCoro::Task<ModelCatalogDownload> ModelCatalogTransport::fetch(QString version, QString build)
{
    // The flag is never reset, so a second call gets unavailable even if the first one ended
    // before sending anything.
    if (m_started)
        co_return ModelCatalogDownload { failure(ModelCatalogError::unavailable) };
    m_started = true;

    auto prepared = request(m_baseAddress, version, build);
    if (!prepared)
        co_return ModelCatalogDownload { failure(prepared.error()) };
    QNetworkRequest networkRequest = *prepared;
    if (!m_trustedCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(m_trustedCertificates);
        networkRequest.setSslConfiguration(tls);
    }
    // Kept so that handleHeaders can check that the reply still belongs to this exact address.
    m_requestUrl = networkRequest.url();

    // A session of its own for every download: nothing is shared with or left for another.
    m_manager = std::make_unique<QNetworkAccessManager>();
    m_manager->setCookieJar(new RefusingCookieJar(m_manager.get()));
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Challenges are answered with no credential, which fails the request; TLS errors are never
    // ignored, so certificate evaluation stays the platform's.
    connect(m_manager.get(), &QNetworkAccessManager::authenticationRequired, this,
        [this](QNetworkReply *, QAuthenticator *) { m_challengeRefused = true; });
    connect(m_manager.get(), &QNetworkAccessManager::proxyAuthenticationRequired, this,
        [this](const QNetworkProxy &, QAuthenticator *) { m_challengeRefused = true; });

    m_reply = m_manager->get(networkRequest);
    // Bounds what Qt buffers for us; the body limit is enforced as bytes are taken.
    m_reply->setReadBufferSize(64 * 1024);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &ModelCatalogTransport::handleHeaders);
    connect(m_reply, &QNetworkReply::readyRead, this, &ModelCatalogTransport::handleBody);
    connect(m_reply, &QNetworkReply::finished, this, &ModelCatalogTransport::handleFinished);
    m_deadline.start();

    // The signal fires once, so waiting for it after finish has already run would suspend forever.
    if (!m_result)
        co_await qCoro(this, &ModelCatalogTransport::downloadEnded);
    releaseSession();
    // Moving the value out leaves m_result engaged, so a later cancel still returns early.
    co_return ModelCatalogDownload { std::move(*m_result) };
}

void ModelCatalogTransport::cancel()
{
    // Before fetch has started this does nothing, and it does not stop a later fetch; after the
    // end it leaves the result alone.
    if (!m_started || m_result)
        return;
    finish(failure(ModelCatalogTransportError {
        QNetworkReply::OperationCanceledError, QStringLiteral("The download was cancelled.") }));
}

bool ModelCatalogTransport::responseArrived() const
{
    // The status attribute is absent when no HTTP response came, as after a failed lookup or TLS
    // handshake.
    return m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

void ModelCatalogTransport::handleHeaders()
{
    // Can be reached several times, from metaDataChanged and again through handleBody;
    // m_headersChecked makes the checks run once.
    if (m_result || m_headersChecked || !responseArrived())
        return;
    m_headersChecked = true;
    if (m_challengeRefused)
        return; // the refused challenge decides the outcome when the reply ends
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200 || m_reply->url() != m_requestUrl) {
        finish(failure(ModelCatalogError::unavailable));
        return;
    }
    // Parameters are cut off, so "Application/JSON; charset=utf-8" passes. A missing header still
    // splits into one empty element, which is refused.
    const QByteArray mediaType
        = m_reply->rawHeader("Content-Type").split(';').constFirst().trimmed().toLower();
    if (mediaType != "application/json") {
        finish(failure(ModelCatalogError::unavailable));
        return;
    }
    // An early refusal only: a declared 262,145 ends the download before its body is taken, while
    // an absent length is left to the count in handleBody.
    const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toLongLong() > maximumBytes)
        finish(failure(ModelCatalogError::tooLarge));
}

void ModelCatalogTransport::handleBody()
{
    // Ensures that no body byte is taken before the headers have been accepted, whichever signal
    // comes first.
    handleHeaders();
    if (m_result || !m_headersChecked || m_challengeRefused)
        return;
    while (m_reply && m_reply->bytesAvailable() > 0) {
        // With 262,000 bytes held the room is 144, so up to 145 are read and a full 145 means too
        // large. At exactly the limit the room is 0 and one further byte is enough to fail.
        const qint64 room = maximumBytes - m_body.size();
        // One byte past the room is enough to know the limit is broken.
        const QByteArray chunk = m_reply->read(room + 1);
        if (chunk.isEmpty())
            break;
        if (chunk.size() > room) {
            finish(failure(ModelCatalogError::tooLarge));
            return;
        }
        m_body.append(chunk);
    }
}

void ModelCatalogTransport::handleFinished()
{
    if (m_result || !m_reply)
        return;
    // Comes before the response checks because a refused challenge can also carry an HTTP status,
    // and the credential message should win.
    if (m_challengeRefused) {
        finish(failure(ModelCatalogTransportError { QNetworkReply::AuthenticationRequiredError,
            QStringLiteral("The server asked for credentials; none are given.") }));
        return;
    }
    if (!responseArrived()) {
        if (m_reply->error() != QNetworkReply::NoError)
            finish(
                failure(ModelCatalogTransportError { m_reply->error(), m_reply->errorString() }));
        else
            finish(failure(ModelCatalogError::unavailable));
        return;
    }
    // Takes the bytes still buffered since the last readyRead. This can itself end the download,
    // hence the second test of m_result.
    handleBody();
    if (m_result)
        return;
    // A connection lost midway through a 200 response ends here, and the partial body is not
    // delivered.
    if (m_reply->error() != QNetworkReply::NoError) {
        finish(failure(ModelCatalogTransportError { m_reply->error(), m_reply->errorString() }));
        return;
    }
    finish(std::move(m_body));
}

void ModelCatalogTransport::finish(std::expected<QByteArray, ModelCatalogFailure> result)
{
    if (m_result)
        return;
    // Set before the abort, which can make the reply emit finished at once; disconnecting first
    // also keeps that signal from the handlers. downloadEnded comes last so the resumed coroutine
    // finds the result in place.
    m_result = std::move(result);
    m_deadline.stop();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    Q_EMIT downloadEnded();
}

// Called by fetch at its end and again by the destructor, so it must tolerate repetition. Deletion
// is deferred because the call may come from inside one of the reply's own signals, where deleting
// the sender directly would be unsafe.
void ModelCatalogTransport::releaseSession()
{
    m_deadline.stop();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    if (m_manager) {
        m_manager->disconnect(this);
        m_manager.release()->deleteLater();
    }
}

} // namespace parvel
