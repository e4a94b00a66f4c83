/*
 * Checks one feed for a newer version and reports the outcome through signals. start() opens the
 * gate that canCheckForUpdates() tests, and may launch the first check itself. checkForUpdates()
 * is a coroutine: it sends the request from feedRequest(), waits for the reply, passes the body to
 * evaluateFeed() and emits the result. m_checking keeps checks from overlapping, and changed() is
 * emitted when it flips so that listeners can refresh what they show.
 */
#include "shell/Updater.h"

#include "catalog/ModelCatalogConfiguration.h"
#include "platform/DefaultsStore.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>

namespace parvel {

namespace {
// Leaves `kind` at its default, which is `failed`; changing that default would turn these outcomes
// into something else.
UpdateCheckOutcome failure(const QString &message)
{
    UpdateCheckOutcome outcome;
    outcome.message = message;
    return outcome;
}
} // namespace

const QString Updater::automaticCheckKey = QStringLiteral("parvel.updates.automatic-check");

Updater::Updater(std::shared_ptr<DefaultsStore> defaults, std::optional<QUrl> feed,
                 QString currentVersion, QObject *parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_feed(std::move(feed))
    , m_currentVersion(std::move(currentVersion))
{
}

void Updater::start()
{
    if (m_started)
        return;
    // Set before the signal and the check, because canCheckForUpdates() is false until the updater
    // has started.
    m_started = true;
    Q_EMIT changed();
    if (m_feed && automaticallyChecksForUpdates())
        checkForUpdates(false);
}

bool Updater::canCheckForUpdates() const { return m_started && m_feed && !m_checking; }

bool Updater::automaticallyChecksForUpdates() const
{
    // A failed read is first turned into an absent value, and an absent value into true. Without a
    // store the answer is also true.
    return !m_defaults || m_defaults->boolean(automaticCheckKey).value_or(std::nullopt).value_or(true);
}

void Updater::setAutomaticallyChecksForUpdates(bool value)
{
    // Compares with the stored value, not with the effective one: switching on while nothing is
    // stored still writes true, although the setting already read as on.
    if (m_defaults && m_defaults->boolean(automaticCheckKey) == value)
        return;
    if (m_defaults)
        (void)m_defaults->setBoolean(automaticCheckKey, value);
    Q_EMIT changed();
}

// Emits only on a real flip, since canCheckForUpdates() changes its answer with this flag.
void Updater::setChecking(bool checking)
{
    if (m_checking == checking)
        return;
    m_checking = checking;
    Q_EMIT changed();
}

QNetworkRequest Updater::feedRequest(const QUrl &feed, const QString &currentVersion)
{
    QNetworkRequest request(feed);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // A redirect therefore comes back as its own 3xx status, which checkForUpdates() treats as a
    // failure because it accepts 200 alone.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt aborts the reply when no bytes move for this long, which ends the wait in
    // checkForUpdates() with an error.
    request.setTransferTimeout(requestTimeoutMilliseconds);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", "QuorvaneParvel/" + currentVersion.toUtf8());
    return request;
}

QCoro::Task<> Updater::checkForUpdates(bool userInitiated)
{
    if (!canCheckForUpdates())
        co_return;
    setChecking(true);
    // The updater may be destroyed while the coroutine is suspended. After the wait, members may
    // be touched only once this pointer has been tested, which is why the version is copied into a
    // local below.
    QPointer<Updater> self(this);
    const QNetworkRequest request = feedRequest(*m_feed, m_currentVersion);
    const QString currentVersion = m_currentVersion;

    // A session of its own for each check; nothing is kept between checks.
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setCookieJar(nullptr);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = manager->get(request);
    // Stops an oversized download while it is still arriving. The abort sets an error on the
    // reply, so the check ends in the "could not be reached" failure.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maximumFeedBytes)
            reply->abort();
    });
    // Waiting for a signal that has already been emitted would never resume, so a finished reply
    // skips the wait.
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);

    UpdateCheckOutcome outcome;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        outcome = failure(QStringLiteral("The update server could not be reached. Try again later."));
    } else {
        // Reads one byte past the limit to tell a full body from one that is too long: 65536 bytes
        // are accepted, 65537 are refused.
        const QByteArray body = reply->read(maximumFeedBytes + 1);
        outcome = body.size() > maximumFeedBytes
            ? failure(QStringLiteral("The update server sent an unreadable reply."))
            : evaluateFeed(body, currentVersion);
    }
    reply->deleteLater();
    if (!self)
        co_return;
    // Cleared before the result is sent, so a slot on checkFinished() already finds
    // canCheckForUpdates() true again.
    setChecking(false);
    Q_EMIT checkFinished(outcome, userInitiated);
}

// Returns 1, 0 or -1, decided by the first part that differs. "1.10" beats "1.9" because 10 > 9 as
// numbers, and "1.2" equals "1.2.0". Two parts that are both no number read as 0 and tie, so the
// comparison moves on.
int Updater::compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        bool leftOk = true;
        bool rightOk = true;
        const qlonglong l = i < left.size() ? left[i].toLongLong(&leftOk) : 0;
        const qlonglong r = i < right.size() ? right[i].toLongLong(&rightOk) : 0;
        if (leftOk != rightOk)
            return leftOk ? 1 : -1;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

UpdateCheckOutcome Updater::evaluateFeed(const QByteArray &json, const QString &currentVersion)
{
    // Broken JSON, or a top level that is not an object, gives an empty object here, so the
    // version test below catches it without a separate parse check.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    if (!version.isString() || !dotted.match(version.toString()).hasMatch())
        return failure(QStringLiteral("The update server sent an unreadable reply."));
    UpdateCheckOutcome outcome;
    outcome.latestVersion = version.toString();
    // A missing page, or one that is not a string, leaves `page` empty without failing the check.
    if (const QJsonValue page = object.value(QStringLiteral("page")); page.isString())
        outcome.page = ModelCatalogConfiguration::acceptedPageAddress(page.toString());
    // An equal or older feed version counts as up to date; `latestVersion` is filled in either
    // way.
    outcome.kind = compareVersions(outcome.latestVersion, currentVersion) > 0
        ? UpdateCheckOutcome::Kind::updateAvailable
        : UpdateCheckOutcome::Kind::upToDate;
    return outcome;
}

} // namespace parvel
