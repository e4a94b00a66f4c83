#pragma once

#include <QCoroTask>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace parvel {

class DefaultsStore;

// What an update check found.
struct UpdateCheckOutcome {
    enum class Kind { upToDate, updateAvailable, failed };
    Kind kind = Kind::failed;
    QString latestVersion; // the feed's version, when it named one
    std::optional<QUrl> page; // where the user can read about and get the update
    QString message; // why a check failed, for the user

    friend bool operator==(const UpdateCheckOutcome &, const UpdateCheckOutcome &) = default;
};

// The application's update check. It asks one configured feed (an https address; none is
// configured by default, which leaves checks off) for the latest version and tells the user
// what it found; it never downloads or runs anything. The automatic-check setting lives in
// the user defaults and is saved whether or not a feed exists. Main thread only.
class Updater final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maximumFeedBytes = 64 * 1024;
    static constexpr int requestTimeoutMilliseconds = 30'000;

    Updater(std::shared_ptr<DefaultsStore> defaults, std::optional<QUrl> feed,
            QString currentVersion, QObject *parent = nullptr);

    // Starts the updater once: with automatic checks on and a feed, one check runs now.
    void start();
    bool isStarted() const { return m_started; }

    // A check can be made: started, a feed configured and no check running.
    bool canCheckForUpdates() const;
    bool isChecking() const { return m_checking; }
    const std::optional<QUrl> &feed() const { return m_feed; }

    // Absent reads as on.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool value);

    // Asks the feed now; the result arrives through checkFinished().
    QCoro::Task<> checkForUpdates(bool userInitiated = true);

    // The feed's reply: {"version": "<dotted numbers>", "page": "<https address>"} ("page"
    // optional). Newer than `currentVersion` is an update; anything malformed is a failure.
    static UpdateCheckOutcome evaluateFeed(const QByteArray &json, const QString &currentVersion);
    // Compares dotted version numbers part by part (missing parts count as 0); a part that is
    // no number sorts below any number.
    static int compareVersions(const QString &a, const QString &b);
    // The request sent: no cookies, no cache, no redirects followed, and only the headers
    // "Accept: application/json" and "User-Agent: QuorvaneParvel/<version>".
    static QNetworkRequest feedRequest(const QUrl &feed, const QString &currentVersion);

    static const QString automaticCheckKey;

Q_SIGNALS:
    void changed();
    void checkFinished(const parvel::UpdateCheckOutcome &outcome, bool userInitiated);

private:
    void setChecking(bool checking);

    std::shared_ptr<DefaultsStore> m_defaults;
    std::optional<QUrl> m_feed;
    QString m_currentVersion;
    bool m_started = false;
    bool m_checking = false;
};

} // namespace parvel
