/*
 * Checks the release record of the legal texts, and how its acceptance is remembered. The first
 * half builds a temporary bundle folder whose record and texts agree, applies a case's change, and
 * expects `LegalRelease::load` to give a release or nothing. The second half reads no bundle: it
 * hands hand-made releases to `LegalAcceptanceStore`, over a defaults store in a temporary folder
 * and a fixed clock. Both halves turn on the licence digest, which load() compares with the text
 * and which becomes part of the acceptance key.
 */
#include "platform/DefaultsStore.h"
#include "shell/LegalAcceptanceStore.h"
#include "shell/LegalRelease.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace parvel;

namespace {

// The byte-changed cases keep the length of these texts: "The terms.\n" and "The terms!\n" are
// both 11 bytes, so a check of the size alone would miss the change.
const QByteArray licenseText = "The terms.\n";
const QByteArray privacyText = "What stays here.\n";
const QByteArray noticesText = "Libraries.\n";

// A bundle folder with a valid release and its three texts; each case then changes one thing.
class LegalBundle {
public:
    LegalBundle()
    {
        QDir(dir.path()).mkpath(QStringLiteral("resources"));
        write(QStringLiteral("PARVEL-LICENSE.txt"), licenseText);
        write(QStringLiteral("PARVEL-PRIVACY.txt"), privacyText);
        write(QStringLiteral("THIRD-PARTY-NOTICES.txt"), noticesText);
        record = QJsonObject {
            { QStringLiteral("status"), QStringLiteral("approved") },
            { QStringLiteral("version"), QStringLiteral("1.2") },
            { QStringLiteral("effective_date"), QStringLiteral("2026-01-05") },
            { QStringLiteral("hashes"),
              QJsonObject {
                  { QStringLiteral("license"), LegalRelease::sha256Hex(licenseText) },
                  { QStringLiteral("privacy"), LegalRelease::sha256Hex(privacyText) },
                  { QStringLiteral("third_party_notices"), LegalRelease::sha256Hex(noticesText) },
              } },
        };
    }

    // ASSERT_TRUE needs a function that returns void, so the check sits here and not in the
    // constructor or load().
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.path() + QStringLiteral("/resources/") + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void remove(const QString &name) { QFile::remove(dir.path() + QStringLiteral("/resources/") + name); }

    // Writes `record` as it stands at the call, so a case's changes to it count. With false the
    // folder is read as it is, which lets a test supply a broken record, or none.
    std::optional<LegalRelease> load(bool writeRecord = true)
    {
        if (writeRecord)
            write(QStringLiteral("LEGAL-RELEASE.json"), QJsonDocument(record).toJson());
        return LegalRelease::load(BundleResources(dir.path()));
    }

    void setHash(const QString &key, const QJsonValue &value)
    {
        // toObject() returns a copy, so the edited object has to be stored back below or the
        // change is lost.
        QJsonObject hashes = record.value(QStringLiteral("hashes")).toObject();
        if (value.isUndefined())
            hashes.remove(key);
        else
            hashes[key] = value;
        record[QStringLiteral("hashes")] = hashes;
    }

    QTemporaryDir dir;
    QJsonObject record;
};

struct MutationCase {
    // Becomes part of the test's name, so it must be unique in the list and made of letters,
    // digits or underscores.
    const char *name;
    std::function<void(LegalBundle &)> mutate;
    bool loads;
};

class LegalReleaseMutation : public ::testing::TestWithParam<MutationCase> { };

TEST_P(LegalReleaseMutation, LoadsOnlyAnExactlyMatchingApprovedRelease)
{
    LegalBundle bundle;
    GetParam().mutate(bundle);
    EXPECT_EQ(bundle.load().has_value(), GetParam().loads);
}

// Builds a mutation that overwrites one top-level member. It keeps the key's pointer, not its
// text, so pass a string literal, which lives as long as the program.
const auto set = [](const char *key, QJsonValue value) {
    return [key, value](LegalBundle &b) { b.record[QString::fromLatin1(key)] = value; };
};

// Case matters throughout: "Approved" is no approval, the right digest in capitals is refused, and
// "1.2-draft" fails while "1.2-Draft" loads. Unknown members and hash keys are accepted, but a
// hash of 5 under the unknown key "extra" is refused, so the type is checked even where no text
// belongs to the key.
INSTANTIATE_TEST_SUITE_P(Cases, LegalReleaseMutation, ::testing::Values(
    MutationCase { "unchanged", [](LegalBundle &) {}, true },
    MutationCase { "statusCapitalised", set("status", QStringLiteral("Approved")), false },
    MutationCase { "statusDraft", set("status", QStringLiteral("draft")), false },
    MutationCase { "statusNotAString", set("status", true), false },
    MutationCase { "effectiveDateNull", set("effective_date", QJsonValue::Null), false },
    MutationCase { "effectiveDateMissing", [](LegalBundle &b) { b.record.remove(QStringLiteral("effective_date")); }, false },
    MutationCase { "effectiveDateNotAString", set("effective_date", 20260105), false },
    MutationCase { "versionEmpty", set("version", QString()), false },
    MutationCase { "versionDraft", set("version", QStringLiteral("1.2-draft")), false },
    MutationCase { "versionCapitalDraft", set("version", QStringLiteral("1.2-Draft")), true },
    MutationCase { "versionMissing", [](LegalBundle &b) { b.record.remove(QStringLiteral("version")); }, false },
    MutationCase { "hashUpperCase", [](LegalBundle &b) { b.setHash(QStringLiteral("license"), LegalRelease::sha256Hex(licenseText).toUpper()); }, false },
    MutationCase { "privacyHashMissing", [](LegalBundle &b) { b.setHash(QStringLiteral("privacy"), QJsonValue::Undefined); }, false },
    MutationCase { "noticesHashMissing", [](LegalBundle &b) { b.setHash(QStringLiteral("third_party_notices"), QJsonValue::Undefined); }, false },
    MutationCase { "hashNotAString", [](LegalBundle &b) { b.setHash(QStringLiteral("extra"), 5); }, false },
    MutationCase { "extraHashAndMember", [](LegalBundle &b) {
        b.setHash(QStringLiteral("extra"), QStringLiteral("00"));
        b.record[QStringLiteral("notes")] = 1; }, true },
    MutationCase { "licenseByteChanged", [](LegalBundle &b) { b.write(QStringLiteral("PARVEL-LICENSE.txt"), "The terms!\n"); }, false },
    MutationCase { "privacyByteChanged", [](LegalBundle &b) { b.write(QStringLiteral("PARVEL-PRIVACY.txt"), "What stays here?\n"); }, false },
    MutationCase { "noticesByteChanged", [](LegalBundle &b) { b.write(QStringLiteral("THIRD-PARTY-NOTICES.txt"), "Libraries!\n"); }, false },
    MutationCase { "noticesMissing", [](LegalBundle &b) { b.remove(QStringLiteral("THIRD-PARTY-NOTICES.txt")); }, false }),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST(LegalReleaseTest, MissingOrMalformedRecordGivesNoRelease)
{
    LegalBundle bundle;
    // No record has been written yet, so this is the missing file. The next two find text that
    // does not parse, then valid JSON that is an array and not an object.
    EXPECT_FALSE(bundle.load(false).has_value());
    bundle.write(QStringLiteral("LEGAL-RELEASE.json"), "{not json");
    EXPECT_FALSE(bundle.load(false).has_value());
    bundle.write(QStringLiteral("LEGAL-RELEASE.json"), "[]");
    EXPECT_FALSE(bundle.load(false).has_value());
}

TEST(LegalReleaseTest, TheShippedRecordMatchesTheShippedTexts)
{
    // Editing a legal text without its digest in LEGAL-RELEASE.json fails here.
    const auto release = LegalRelease::load(BundleResources(QStringLiteral(PARVEL_SOURCE_DIR)));
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->status, QStringLiteral("approved"));
    EXPECT_TRUE(release->effective_date.has_value());
}

class LegalAcceptanceTest : public ::testing::Test {
protected:
    // Declared before `defaults`, whose initialiser needs the path; members are destroyed in
    // reverse, so the fixture lets go of the store before the folder is deleted.
    QTemporaryDir dir;
    std::shared_ptr<DefaultsStore> defaults = DefaultsStore::openErased(
        dir.path() + QStringLiteral("/defaults.sqlite3"));
    QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    LegalAcceptanceStore::Clock clock = [this] { return now; };

    // The fields are filled by position, so this must follow their order in LegalRelease. The
    // default digest is 64 times "a", the length of a SHA-256 in hex.
    static LegalRelease release(QString version = QStringLiteral("1.2"), QString license = QString(64, QLatin1Char('a')))
    {
        return { QStringLiteral("approved"), version, QStringLiteral("2026-01-05"),
                 { { QStringLiteral("license"), license } } };
    }
};

TEST_F(LegalAcceptanceTest, AcceptanceIsRememberedForExactlyThatVersionAndLicence)
{
    // Spelled out as well as taken from acceptanceKey(), so that a change of the format, which
    // would orphan acceptances already stored, fails here.
    const QString key = QStringLiteral("parvel.legal.acceptance.1.2.") + QString(64, QLatin1Char('a'));
    EXPECT_EQ(release().acceptanceKey(), key);
    {
        LegalAcceptanceStore store(release(), defaults, clock);
        EXPECT_FALSE(store.accepted());
        EXPECT_FALSE(store.isGateOpen());
        QSignalSpy changed(&store, &LegalAcceptanceStore::changed);
        store.accept();
        EXPECT_TRUE(store.accepted());
        EXPECT_TRUE(store.isGateOpen());
        EXPECT_EQ(changed.count(), 1);
        store.accept(); // writes again, tells nobody
        EXPECT_EQ(changed.count(), 1);
    }
    EXPECT_EQ(defaults->boolean(key), true);
    // The date sits beside the flag under its own key, in seconds since 1970 as the fixture's
    // clock gives them.
    EXPECT_EQ(defaults->number(key + QStringLiteral(".date")), 1'800'000'000.0);

    // The fault this guards against: a new launch asking again for terms already accepted.
    EXPECT_TRUE(LegalAcceptanceStore(release(), defaults, clock).accepted());
    // A new version or another digest gives another key, under which nothing is stored; the old
    // acceptance stays but does not count.
    EXPECT_FALSE(LegalAcceptanceStore(release(QStringLiteral("1.3")), defaults, clock).accepted());
    EXPECT_FALSE(LegalAcceptanceStore(release(QStringLiteral("1.2"), QString(64, QLatin1Char('b'))), defaults, clock).accepted());
}

TEST_F(LegalAcceptanceTest, OnlyABooleanTrueCountsAsAccepted)
{
    const QString key = release().acceptanceKey();
    // Each setter replaces the value under the same key. The ASSERTs matter because an absent
    // value also reads as not accepted: after a failed write the check would pass without testing
    // the type.
    ASSERT_TRUE(defaults->setString(key, QStringLiteral("true")));
    EXPECT_FALSE(LegalAcceptanceStore(release(), defaults, clock).accepted());
    ASSERT_TRUE(defaults->setInteger(key, 1));
    EXPECT_FALSE(LegalAcceptanceStore(release(), defaults, clock).accepted());
    ASSERT_TRUE(defaults->setBoolean(key, false));
    EXPECT_FALSE(LegalAcceptanceStore(release(), defaults, clock).accepted());
}

TEST_F(LegalAcceptanceTest, WithoutAnApprovedReleaseNothingIsRecorded)
{
    LegalAcceptanceStore none(std::nullopt, defaults, clock);
    none.accept();
    EXPECT_FALSE(none.accepted());
    LegalRelease unapproved = release();
    // Differs from "approved" in its capital alone: the store checks the status itself and does
    // not rely on load() having refused it.
    unapproved.status = QStringLiteral("Approved");
    LegalAcceptanceStore store(unapproved, defaults, clock);
    store.accept();
    EXPECT_FALSE(store.accepted());
    EXPECT_EQ(defaults->keys(), QStringList());
}

} // namespace
