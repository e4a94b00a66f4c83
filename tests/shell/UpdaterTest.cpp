/*
 * Checks when the updater allows a check, what its feed request carries and how a feed's bytes
 * become a verdict, without fetching a feed. The request and the verdict come from static
 * functions, so those tests need no Updater; the others make one and look at its state before or
 * after start().
 */
#include "platform/DefaultsStore.h"
#include "shell/Updater.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace parvel;

namespace {

TEST(UpdaterTest, WithoutAFeedNoCheckCanBeMadeButTheSettingIsKept)
{
    QTemporaryDir dir;
    auto defaults = DefaultsStore::openErased(dir.path() + QStringLiteral("/d.sqlite3"));
    Updater updater(defaults, std::nullopt, QStringLiteral("0.1.0"));
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.start();
    EXPECT_FALSE(updater.canCheckForUpdates());
    // Nothing has been stored in the erased defaults yet, so this is the value used when the
    // setting is absent.
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    // Attached after start(), so the two signals counted below belong to the two setter calls.
    QSignalSpy changed(&updater, &Updater::changed);
    updater.setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(defaults->boolean(Updater::automaticCheckKey), false);
    updater.setAutomaticallyChecksForUpdates(true);
    EXPECT_EQ(defaults->boolean(Updater::automaticCheckKey), true);
    EXPECT_EQ(changed.count(), 2);
}

TEST(UpdaterTest, ACheckNeedsTheUpdaterStarted)
{
    Updater updater(nullptr, QUrl(QStringLiteral("https://maker.example/feed.json")), QStringLiteral("0.1.0"));
    EXPECT_FALSE(updater.canCheckForUpdates());
}

TEST(UpdaterTest, FeedRequestSendsOnlyTheNamedHeaders)
{
    const QNetworkRequest request = Updater::feedRequest(QUrl(QStringLiteral("https://maker.example/feed.json")), QStringLiteral("0.1.0"));
    QList<QByteArray> headers = request.rawHeaderList();
    // Sorted so that the order of setting does not matter, while an extra header still fails the
    // comparison.
    std::sort(headers.begin(), headers.end());
    EXPECT_EQ(headers, (QList<QByteArray> { "Accept", "User-Agent" }));
    EXPECT_EQ(request.rawHeader("User-Agent"), QByteArray("QuorvaneParvel/0.1.0"));
    EXPECT_EQ(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(), int(QNetworkRequest::ManualRedirectPolicy));
}

TEST(UpdaterTest, FeedVerdicts)
{
    using Kind = UpdateCheckOutcome::Kind;
    // Versions are compared number by number: 0.10.0 is above 0.9.9 because 10 is above 9, though
    // text order says otherwise, and 0.1 equals 0.1.0. A suffix such as "-beta", or a version not
    // given as text, makes the check fail.
    const std::tuple<const char *, const char *, Kind> cases[] = {
        { R"({"version":"0.2.0","page":"https://maker.example/parvel/"})", "0.1.0", Kind::updateAvailable },
        { R"({"version":"0.1.0"})", "0.1.0", Kind::upToDate },
        { R"({"version":"0.1"})", "0.1.0", Kind::upToDate },
        { R"({"version":"0.10.0"})", "0.9.9", Kind::updateAvailable },
        { R"({"version":"0.0.9"})", "0.1.0", Kind::upToDate },
        { R"({"version":"1.0-beta"})", "0.1.0", Kind::failed },
        { R"({"version":2})", "0.1.0", Kind::failed },
        { "<html>", "0.1.0", Kind::failed },
    };
    for (const auto &[feed, current, kind] : cases)
        EXPECT_EQ(Updater::evaluateFeed(feed, QString::fromLatin1(current)).kind, kind) << feed;
    const auto outcome = Updater::evaluateFeed(R"({"version":"0.2.0","page":"http://maker.example/"})", QStringLiteral("0.1.0"));
    EXPECT_FALSE(outcome.page.has_value()); // only https pages are offered to the user
}

} // namespace
