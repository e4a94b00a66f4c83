/*
 * Checks small mappings of the shell: progress counts to a percentage, the title bar setting to an
 * action, the identity file to the about and support texts, bundled documents to links, and JSON
 * to addresses. Tests that read files fill a temporary bundle folder first, or read the source
 * tree to check what is shipped. Bad input shows as a fallback text, a shorter list or an empty
 * optional, not as an error.
 */
#include "platform/BundleResources.h"
#include "shell/LegalLinks.h"
#include "shell/ParvelReleaseIdentity.h"
#include "shell/ProgressPercent.h"
#include "shell/TitleBarAction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace parvel;

namespace {

TEST(ProgressPercentTest, WholePercentInIntegers)
{
    // 2^62 fits a qint64, but 100 times that does not, so multiplying before dividing in 64 bits
    // would overflow in the large cases.
    constexpr qint64 big = qint64(1) << 62;
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    struct Case {
        std::optional<qint64> completed, total;
        std::optional<int> percent;
    };
    // Percentages are cut, not rounded: 3 of 7 is 42.86 and gives 42. Counts outside the range are
    // held to 0 and 100. `big - 1` of `big` must stay at 99, as 100 would claim the work done; a
    // double cannot tell the two numbers apart. A total of zero or less, or a missing count, gives
    // no percentage.
    const Case cases[] = {
        { 29, 100, 29 }, // 0.29 × 100 is 28.999… in doubles
        { 57, 100, 57 }, // 56.999…
        { 3, 7, 42 },
        { 0, 7, 0 },
        { -1, 7, 0 },
        { 9, 7, 100 },
        { 7, 7, 100 },
        { big - 1, big, 99 },
        { big / 2, big, 50 },
        { 29 * (qint64(1) << 55), 100 * (qint64(1) << 55), 29 },
        { max - 1, max, 99 },
        { 1, max, 0 },
        { 5, 0, std::nullopt },
        { 5, -3, std::nullopt },
        { std::nullopt, 7, std::nullopt },
        { 3, std::nullopt, std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(progressPercent(c.completed, c.total), c.percent)
            << (c.completed ? *c.completed : -999) << " of " << (c.total ? *c.total : -999);
}

TEST(DoubleClickActionTest, ReadsTheTitleBarSetting)
{
    // Case is ignored but blanks are not trimmed, so "NoNe" means none while " none" is an unknown
    // word. Unknown, empty and absent values all fall to zoom.
    const std::pair<std::optional<QString>, DoubleClickAction> cases[] = {
        { std::nullopt, DoubleClickAction::zoom },
        { QStringLiteral("Minimize"), DoubleClickAction::minimize },
        { QStringLiteral("MINIMIZE"), DoubleClickAction::minimize },
        { QStringLiteral("none"), DoubleClickAction::none },
        { QStringLiteral("NoNe"), DoubleClickAction::none },
        { QStringLiteral("Maximize"), DoubleClickAction::zoom },
        { QString(), DoubleClickAction::zoom },
        { QStringLiteral(" none"), DoubleClickAction::zoom },
    };
    for (const auto &[stored, action] : cases)
        EXPECT_EQ(doubleClickAction(stored), action) << stored.value_or(QStringLiteral("<absent>")).toStdString();
}

// A bundle folder that starts without files. Keep it alive while a BundleResources from bundle()
// is in use, since the folder is deleted with `dir`.
class BundleFolder {
public:
    BundleFolder() { QDir(dir.path()).mkpath(QStringLiteral("resources")); }
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.path() + QStringLiteral("/resources/") + name);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    BundleResources bundle() const { return BundleResources(dir.path()); }
    QTemporaryDir dir;
};

TEST(ReleaseIdentityTest, AboutPanelAndSupportTextFallBackWithoutACompleteIdentity)
{
    const QByteArray complete = R"({"product":"Quorvane Parvel","version":"1.4.0","stage":"beta",
        "displayName":"Quorvane Parvel 1.4.0 Beta","series":"1.4"})";
    struct Case {
        const char *name;
        std::optional<QByteArray> file;
        QString applicationName, applicationVersion, firstLine;
    };
    const QString fallbackName = QStringLiteral("Quorvane Parvel");
    const QString fallbackVersion = QStringLiteral("Version unavailable");
    const QString fallbackLine = QStringLiteral("Quorvane Parvel \u2014 Version unavailable");
    // One field missing or of the wrong type discards the whole identity: "noSeries" has a
    // version, yet nothing of it is shown. From a complete one the about panel joins version and
    // stage to "1.4.0 beta", while the support text takes `displayName` as it is.
    const Case cases[] = {
        { "complete", complete, fallbackName, QStringLiteral("1.4.0 beta"), QStringLiteral("Quorvane Parvel 1.4.0 Beta") },
        { "missing", std::nullopt, fallbackName, fallbackVersion, fallbackLine },
        { "noSeries", R"({"product":"P","version":"1","stage":"s","displayName":"D"})", fallbackName, fallbackVersion, fallbackLine },
        { "numberVersion", R"({"product":"P","version":1,"stage":"s","displayName":"D","series":"1"})", fallbackName, fallbackVersion, fallbackLine },
        { "notJson", "product: P", fallbackName, fallbackVersion, fallbackLine },
    };
    for (const Case &c : cases) {
        // A fresh folder for each case; in a shared one, "missing" would find the file that
        // "complete" wrote.
        BundleFolder folder;
        if (c.file)
            folder.write(QStringLiteral("release-identity.json"), *c.file);
        const auto options = ParvelReleaseIdentity::aboutPanelOptions(folder.bundle());
        EXPECT_EQ(options.applicationName, c.applicationName) << c.name;
        EXPECT_EQ(options.applicationVersion, c.applicationVersion) << c.name;
        EXPECT_EQ(options.version, QString()) << c.name;
        EXPECT_FALSE(options.applicationIconPath.has_value()) << c.name;
        const auto identity = ParvelReleaseIdentity::load(folder.bundle());
        // The build line does not depend on the identity, so it follows the fallback line too.
        EXPECT_EQ(ParvelReleaseIdentity::supportVersionInformation(identity, QVariant(QStringLiteral("57"))),
                  c.firstLine + QStringLiteral("\nBuild 57")) << c.name;
    }
}

// An int of 57 is not converted to text: it reads as unavailable, just like an empty QVariant,
// while the identity's own line is kept.
TEST(ReleaseIdentityTest, BuildNumberMustBeText)
{
    const auto identity = ParvelReleaseIdentity::decode(R"({"product":"P","version":"1","stage":"s","displayName":"D","series":"1"})");
    ASSERT_TRUE(identity);
    EXPECT_EQ(ParvelReleaseIdentity::supportVersionInformation(identity, QVariant(57)), QStringLiteral("D\nBuild unavailable"));
    EXPECT_EQ(ParvelReleaseIdentity::supportVersionInformation(identity, QVariant()), QStringLiteral("D\nBuild unavailable"));
}

TEST(ReleaseIdentityTest, TheShippedIdentityNamesThisBuildsVersion)
{
    // The identity file in the source tree has to change together with the version that
    // shortVersion() reports, or this test fails.
    const BundleResources shipped(QStringLiteral(PARVEL_SOURCE_DIR));
    const auto identity = ParvelReleaseIdentity::load(shipped);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->version, BundleResources::shortVersion());
    EXPECT_TRUE(ParvelReleaseIdentity::aboutPanelOptions(shipped).applicationIconPath.has_value());
}

TEST(ReleaseDisclosureLinksTest, ListsThePagesAndTheShippedDocumentsByContext)
{
    BundleFolder folder;
    // One letter is enough, since the links depend on the files being there and not on their text.
    folder.write(QStringLiteral("PARVEL-LICENSE.txt"), "l");
    folder.write(QStringLiteral("PARVEL-PRIVACY.txt"), "p");
    folder.write(QStringLiteral("THIRD-PARTY-NOTICES.txt"), "t");
    const auto base = QUrl(QStringLiteral("https://maker.example"));
    const auto titles = [](const std::vector<ReleaseDisclosureLinks::Link> &links) {
        QStringList out;
        for (const auto &link : links)
            out << link.title;
        return out;
    };
    const QStringList six { QStringLiteral("Support & Compatibility"), QStringLiteral("Privacy"),
                            QStringLiteral("Parvel License"), QStringLiteral("Third-Party Notices"),
                            QStringLiteral("Bundled License"), QStringLiteral("Bundled Privacy Notice") };
    const LegalLinks all = LegalLinks::make(base, folder.bundle());
    EXPECT_EQ(titles(ReleaseDisclosureLinks::links(ReleaseDisclosureLinks::Context::firstRun, all)), six);
    EXPECT_EQ(titles(ReleaseDisclosureLinks::links(ReleaseDisclosureLinks::Context::modelDownload, all)), six);
    // The settings context adds one link at the end. The indexes below follow the order of `six`:
    // 2 is the licence page on the site, 3 the notices, which open from the bundle folder.
    const auto settings = ReleaseDisclosureLinks::links(ReleaseDisclosureLinks::Context::settings, all);
    EXPECT_EQ(titles(settings), QStringList(six) << QStringLiteral("Website Terms"));
    EXPECT_EQ(settings.front().address, QUrl(QStringLiteral("https://maker.example/docs/support/")));
    EXPECT_EQ(settings.back().address, QUrl(QStringLiteral("https://maker.example/terms/")));
    EXPECT_EQ(settings[2].address, QUrl(QStringLiteral("https://maker.example/parvel-eula/")));
    EXPECT_TRUE(settings[3].address.isLocalFile());

    // The links are made again once the file is gone: its entry drops out, and the other five keep
    // their order.
    QFile::remove(folder.dir.path() + QStringLiteral("/resources/THIRD-PARTY-NOTICES.txt"));
    const auto fewer = ReleaseDisclosureLinks::links(ReleaseDisclosureLinks::Context::firstRun,
                                                     LegalLinks::make(base, folder.bundle()));
    EXPECT_EQ(titles(fewer), (QStringList { QStringLiteral("Support & Compatibility"), QStringLiteral("Privacy"),
                                            QStringLiteral("Parvel License"), QStringLiteral("Bundled License"),
                                            QStringLiteral("Bundled Privacy Notice") }));
}

TEST(ShellConfigurationTest, AcceptsOnlyHttpsAddresses)
{
    const auto good = ShellConfiguration::fromJson(R"({"websiteBaseURL":"https://maker.example","updateFeedURL":"https://maker.example/parvel/feed.json"})");
    EXPECT_EQ(good.websiteBase, QUrl(QStringLiteral("https://maker.example")));
    EXPECT_EQ(good.updateFeed, QUrl(QStringLiteral("https://maker.example/parvel/feed.json")));
    // A refused scheme leaves the field empty, the same result as the absent address in "{}"
    // below; fromJson still returns a configuration.
    const auto bad = ShellConfiguration::fromJson(R"({"websiteBaseURL":"http://maker.example","updateFeedURL":"file:///etc/passwd"})");
    EXPECT_FALSE(bad.websiteBase);
    EXPECT_FALSE(bad.updateFeed);
    EXPECT_FALSE(ShellConfiguration::fromJson("{}").updateFeed);
}

} // namespace
