/*
 * Checks how the catalog store chooses between a shipped list, a stored download and a fresh one,
 * and what it tells the user. The fixture supplies a key pair, a defaults store and a fake server;
 * a test prepares the stored value and the server's answer first, then makes the store, which
 * picks its starting list on construction, and may then run a refresh. Parameter tables cover the
 * starting choices, the refresh results and the forms of the key file. Later tests replace the
 * fake parts with a locked defaults file, a TLS server and a bundle folder.
 */
#include "catalog/ModelCatalogStore.h"

#include "CatalogTestServer.h"
#include "CatalogTestSupport.h"
#include "model/JsonCodec.h"
#include "platform/BundleResources.h"
#include "platform/DefaultsStore.h"
#include "support/DefaultsFileLock.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace parvel;
using parvel::testing::CatalogTestServer;
using parvel::testing::kBuild;
using parvel::testing::kVersion;
using parvel::testing::sampleCatalog;
using parvel::testing::ScriptedResponse;
using parvel::testing::SigningKeys;

namespace {

// The key joins a fixed prefix, the version 0.1.0 and the build 1, so it has to change together
// with kVersion and kBuild.
const QString kCacheKey = QStringLiteral("model-catalog-v1-0.1.0-1");

// The download is taken by value because the coroutine may suspend on the timer, and its own copy
// then outlives the caller's. With a delay of 0 it finishes without suspending.
QCoro::Task<ModelCatalogDownload> cannedDownload(ModelCatalogDownload download, int delay)
{
    if (delay > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delay);
        co_await timer;
    }
    co_return download;
}

// A download that answers with fixed bytes or a fixed failure, counting its calls.
struct FakeServer {
    // By default the download succeeds with empty bytes.
    ModelCatalogDownload answer { QByteArray() };
    int delay = 0;
    // The counter is shared, so calls made through copies of the fetch function are still counted
    // in one place.
    std::shared_ptr<int> calls = std::make_shared<int>(0);

    ModelCatalogFetch fetch() const
    {
        // The answer and the delay are copied when fetch() is called, so a test must set them
        // before it makes the store; later changes to this object do not reach that store.
        return [answer = answer, delay = delay, calls = calls](QString, QString) {
            ++*calls;
            return cannedDownload(answer, delay);
        };
    }
};

class StoreTest : public parvel::testing::DefaultsTest {
protected:
    // A seed of nullopt means that no list is shipped. Stores made one after another in a test
    // share the same key and defaults, so a second one acts like the next start of the
    // application.
    std::shared_ptr<ModelCatalogStore> makeStore(std::optional<QByteArray> seed,
        const QString &version = kVersion, const QString &build = kBuild)
    {
        return std::make_shared<ModelCatalogStore>(
            std::move(seed), keys.publicKey, version, build, defaults, server.fetch());
    }

    static void refresh(const std::shared_ptr<ModelCatalogStore> &store)
    {
        // Runs an event loop until the refresh ends, which timers and network replies need to make
        // progress.
        QCoro::waitFor(store->refresh());
    }

    // The fixture is built anew for each test, so each has its own key pair, and nothing signed in
    // one test verifies in another.
    SigningKeys keys = SigningKeys::generate();
    FakeServer server;
};

// A different title gives a list of the same generation with different content, which is how the
// tests make two lists conflict.
ModelCatalog catalogOfGeneration(
    qint64 generation, const QString &title = QStringLiteral("Sample model"))
{
    ModelCatalog catalog = sampleCatalog(generation);
    catalog.models.front().title = title;
    return catalog;
}

TEST_F(StoreTest, WithoutAnyListItSaysSoAndARefreshAdoptsTheDownload)
{
    const QByteArray envelope = keys.envelope(catalogOfGeneration(1).toJsonBytes());
    server.answer = { envelope };
    const auto store = makeStore(std::nullopt);
    EXPECT_FALSE(store->catalog().has_value());
    EXPECT_EQ(store->message(), ModelCatalogStore::unavailableListMessage());

    // The spy is attached after construction, so it counts only the signals of the refresh.
    QSignalSpy changes(store.get(), &ModelCatalogStore::changed);
    refresh(store);
    ASSERT_TRUE(store->catalog().has_value());
    EXPECT_EQ(*store->catalog(), catalogOfGeneration(1));
    EXPECT_EQ(store->message(), ModelCatalogStore::upToDateMessage());
    EXPECT_FALSE(store->refreshing());
    EXPECT_GE(changes.count(), 3); // refreshing on, list and message, refreshing off
    // The bytes are kept exactly as downloaded, under this version's and build's key.
    EXPECT_EQ(defaults->data(kCacheKey), envelope);

    // The stored copy is verified again at the next start and used.
    const auto next = makeStore(std::nullopt);
    // The server is not asked again here, so the list can only come from the copy the refresh
    // stored.
    ASSERT_TRUE(next->catalog().has_value());
    EXPECT_EQ(*next->catalog(), catalogOfGeneration(1));
    // A list taken from storage leaves the message empty; the up-to-date sentence is for a refresh
    // that succeeded.
    EXPECT_FALSE(next->message().has_value());
}

// What the store starts with, from the shipped list and a stored download.
struct StartCase {
    const char *name;
    // The generation of the shipped list, or none when nothing is shipped.
    std::optional<qint64> shippedGeneration;
    // The stored value under this version's key; empty for none.
    std::function<QByteArray(const SigningKeys &)> stored;
    // None means that neither source gives a usable list.
    std::optional<ModelCatalog> expected;
};

class StoreStart : public StoreTest, public ::testing::WithParamInterface<StartCase> { };

TEST_P(StoreStart, AdoptsAStoredDownloadOnlyWhenItVerifiesAndIsNotOlder)
{
    const StartCase &c = GetParam();
    const QByteArray stored = c.stored ? c.stored(keys) : QByteArray();
    if (c.stored) {
        // The value has to be in place before the store is made, because the store reads it while
        // it is constructed.
        ASSERT_TRUE(defaults->setData(kCacheKey, stored).has_value());
    }
    std::optional<QByteArray> seed;
    // The shipped list is plain JSON without a signature, while a stored download is a signed
    // envelope.
    if (c.shippedGeneration)
        seed = catalogOfGeneration(*c.shippedGeneration).toJsonBytes();
    const auto store = makeStore(seed);
    EXPECT_EQ(store->catalog(), c.expected);
    // A message appears exactly when there is no list: a refused stored download goes unmentioned
    // as long as the shipped list can be used.
    EXPECT_EQ(store->message().has_value(), !c.expected.has_value());
    // A refused download is left where it was.
    if (c.stored) {
        EXPECT_EQ(defaults->data(kCacheKey), stored);
    }
}

// With generation 2 shipped, a stored 3 wins and a stored 1 loses. At an equal 2 the shipped list
// stays unless the two are identical. The other rows hold stored values that must be ignored
// whatever their generation.
const StartCase kStartCases[] = {
    { "ShippedOnly", 2, {}, catalogOfGeneration(2) },
    { "NewerStoredWins", 2,
        [](const SigningKeys &k) {
            return k.envelope(catalogOfGeneration(3, QStringLiteral("New")).toJsonBytes());
        },
        catalogOfGeneration(3, QStringLiteral("New")) },
    { "DifferentStoredOfSameGenerationLoses", 2,
        [](const SigningKeys &k) {
            // The signature and the generation are fine; only the title differs from the shipped
            // list, so the tie goes to the shipped one.
            return k.envelope(catalogOfGeneration(2, QStringLiteral("Other")).toJsonBytes());
        },
        catalogOfGeneration(2) },
    { "IdenticalStoredIsUsed", 2,
        [](const SigningKeys &k) { return k.envelope(catalogOfGeneration(2).toJsonBytes()); },
        catalogOfGeneration(2) },
    { "OlderStoredLoses", 2,
        [](const SigningKeys &k) { return k.envelope(catalogOfGeneration(1).toJsonBytes()); },
        catalogOfGeneration(2) },
    { "StoredWithoutShipped", std::nullopt,
        [](const SigningKeys &k) { return k.envelope(catalogOfGeneration(1).toJsonBytes()); },
        catalogOfGeneration(1) },
    { "StoredSignedByAnotherKeyIsIgnored", 2,
        [](const SigningKeys &) {
            // Generation 5 would beat the shipped 2, so the foreign key is the only reason to
            // ignore this value.
            return SigningKeys::generate().envelope(catalogOfGeneration(5).toJsonBytes());
        },
        catalogOfGeneration(2) },
    { "StoredGarbageIsIgnored", std::nullopt, [](const SigningKeys &) { return QByteArray("{"); },
        std::nullopt },
    { "StoredForAnotherBuildIsIgnored", 1,
        [](const SigningKeys &k) {
            // Generation 9 would beat the shipped 1, so only the build number, 2 instead of 1,
            // rules this list out.
            ModelCatalog other = catalogOfGeneration(9);
            other.appBuild = QStringLiteral("2");
            return k.envelope(other.toJsonBytes());
        },
        catalogOfGeneration(1) },
};

// The row's name becomes part of the test's name, so it must be unique in its table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StoreStart, ::testing::ValuesIn(kStartCases),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(StoreTest, AShippedListThatFailsValidationIsNotUsed)
{
    ModelCatalog broken = catalogOfGeneration(1);
    broken.models.front().revision = QStringLiteral("nope");
    // The first seed parses but breaks a rule for entries; the second is not JSON at all. Both
    // must end like a missing list.
    for (const QByteArray &seed : { broken.toJsonBytes(), QByteArray("not json") }) {
        const auto store = makeStore(seed);
        EXPECT_FALSE(store->catalog().has_value());
        EXPECT_EQ(store->message(), ModelCatalogStore::unavailableListMessage());
    }
}

TEST_F(StoreTest, ADownloadStoredByAnotherReleaseIsNeverRead)
{
    // After an update the version differs, so the previous release's download lies under
    // another key and the shipped list is used.
    ModelCatalog old = catalogOfGeneration(7);
    // The old list is validly signed and its generation 7 is above the shipped 1, so reading the
    // wrong key would have something tempting to find.
    ASSERT_TRUE(defaults->setData(kCacheKey, keys.envelope(old.toJsonBytes())).has_value());
    ModelCatalog shipped = catalogOfGeneration(1);
    shipped.appVersion = QStringLiteral("0.2.0");
    const auto store = makeStore(shipped.toJsonBytes(), QStringLiteral("0.2.0"), kBuild);
    // Only the version part differs from kCacheKey; the build is still 1.
    EXPECT_EQ(store->cacheKey(), QStringLiteral("model-catalog-v1-0.2.0-1"));
    EXPECT_EQ(store->catalog(), shipped);
}

// A refresh against a current list of generation 2.
struct RefreshCase {
    const char *name;
    std::function<ModelCatalogDownload(const SigningKeys &)> answer;
    // The error whose description the store must show as its message.
    std::optional<ModelCatalogError> sentenceOf; // none: adopted
    // Used only in rows without an error: the list in use after the refresh.
    std::optional<ModelCatalog> adopted = std::nullopt;
};

class StoreRefresh : public StoreTest, public ::testing::WithParamInterface<RefreshCase> { };

TEST_P(StoreRefresh, AdoptsOrReportsTheFailureAndKeepsTheList)
{
    const RefreshCase &c = GetParam();
    // The stored download holds the same list as the shipped one, so the start is generation 2
    // either way, and the exact bytes are known for checking whether a refresh touched them.
    const QByteArray previous = keys.envelope(catalogOfGeneration(2).toJsonBytes());
    ASSERT_TRUE(defaults->setData(kCacheKey, previous).has_value());
    // Set before makeStore, which copies the answer into the store's fetch function.
    server.answer = c.answer(keys);
    const auto store = makeStore(catalogOfGeneration(2).toJsonBytes());
    ASSERT_EQ(store->catalog(), catalogOfGeneration(2));

    refresh(store);
    EXPECT_FALSE(store->refreshing());
    // A failed refresh changes the message alone: the list in use and the stored bytes both stay
    // as they were.
    if (c.sentenceOf) {
        EXPECT_EQ(store->message(), errorDescription(*c.sentenceOf));
        EXPECT_EQ(store->catalog(), catalogOfGeneration(2));
        EXPECT_EQ(defaults->data(kCacheKey), previous);
    } else {
        EXPECT_EQ(store->message(), ModelCatalogStore::upToDateMessage());
        EXPECT_EQ(store->catalog(), c.adopted);
        // Only rows that download bytes reach this line, so the answer holds a value here and can
        // be dereferenced.
        EXPECT_EQ(defaults->data(kCacheKey), *server.answer.bytes);
    }
}

ModelCatalogDownload signedList(const SigningKeys &k, const ModelCatalog &catalog)
{
    return { k.envelope(catalog.toJsonBytes()) };
}

// Each row refreshes against generation 2: 3 is adopted, 1 is a rollback, and 2 is accepted only
// with equal content. The remaining rows fail at one step each, from transport through size,
// parsing and signature to the content of the list, and name the error the user should read about.
const RefreshCase kRefreshCases[] = {
    { "NewerGeneration",
        [](const SigningKeys &k) {
            return signedList(k, catalogOfGeneration(3, QStringLiteral("New")));
        },
        std::nullopt, catalogOfGeneration(3, QStringLiteral("New")) },
    { "SameListAgain",
        [](const SigningKeys &k) {
            // Same list, other bytes: still the list in use, and the new bytes are stored.
            return ModelCatalogDownload { k.envelope(catalogOfGeneration(2).toJsonBytes() + ' ') };
        },
        std::nullopt, catalogOfGeneration(2) },
    { "OlderGeneration", [](const SigningKeys &k) { return signedList(k, catalogOfGeneration(1)); },
        ModelCatalogError::rollback },
    { "ConflictingSameGeneration",
        [](const SigningKeys &k) {
            // An equal generation with another title counts as a rollback, so one generation
            // number cannot stand for two different lists.
            return signedList(k, catalogOfGeneration(2, QStringLiteral("Other")));
        },
        ModelCatalogError::rollback },
    { "EnvelopeNotJson",
        [](const SigningKeys &) { return ModelCatalogDownload { QByteArray("<html>") }; },
        ModelCatalogError::unavailable },
    { "SignedPayloadNotAList",
        [](const SigningKeys &k) { return ModelCatalogDownload { k.envelope("[1,2]") }; },
        ModelCatalogError::unavailable },
    { "ForeignSignature",
        [](const SigningKeys &) {
            // The list is newer than the current one and valid in itself, so the signature is what
            // fails.
            return signedList(SigningKeys::generate(), catalogOfGeneration(3));
        },
        ModelCatalogError::signature },
    { "OtherBuild",
        [](const SigningKeys &k) {
            ModelCatalog other = catalogOfGeneration(3);
            // The signature matches and the generation is newer; the build alone makes the list
            // incompatible.
            other.appBuild = QStringLiteral("2");
            return signedList(k, other);
        },
        ModelCatalogError::incompatible },
    { "BadEntry",
        [](const SigningKeys &k) {
            ModelCatalog other = catalogOfGeneration(3);
            // The fault is in the last entry, so a check that stopped after the first one would
            // miss it.
            other.models.back().evidence = QStringLiteral("metadata");
            return signedList(k, other);
        },
        ModelCatalogError::invalid },
    { "TooLargeDownload",
        [](const SigningKeys &) {
            // Here the fetch function itself reports the excess, and the store passes the same
            // error on.
            return ModelCatalogDownload { std::unexpected(ModelCatalogError::tooLarge) };
        },
        ModelCatalogError::tooLarge },
    { "TooLargeEnvelope",
        [](const SigningKeys &) {
            // One byte over the limit. Spaces are not JSON either, yet the expected error is
            // tooLarge and not the unavailable of the row with broken JSON, so the size has to be
            // checked before parsing.
            return ModelCatalogDownload { QByteArray(
                SignedModelCatalog::maximumEnvelopeBytes + 1, ' ') };
        },
        ModelCatalogError::tooLarge },
    { "NetworkFailure",
        [](const SigningKeys &) {
            // The user gets the general sentence for an unavailable list; the transport's own
            // text, "no host", is not shown.
            return ModelCatalogDownload { std::unexpected(ModelCatalogTransportError {
                QNetworkReply::HostNotFoundError, QStringLiteral("no host") }) };
        },
        ModelCatalogError::unavailable },
    { "Cancelled",
        [](const SigningKeys &) {
            // A cancelled transfer is reported like any other transport failure, not passed over
            // in silence.
            return ModelCatalogDownload { std::unexpected(ModelCatalogTransportError {
                QNetworkReply::OperationCanceledError, QStringLiteral("cancelled") }) };
        },
        ModelCatalogError::unavailable },
};

INSTANTIATE_TEST_SUITE_P(Cases, StoreRefresh, ::testing::ValuesIn(kRefreshCases),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(StoreTest, ARefreshWhoseCopyCannotBeStoredSaysSo)
{
    server.answer = { keys.envelope(catalogOfGeneration(1).toJsonBytes()) };
    const QString path = defaults->filePath();
    // Lets go of the fixture's defaults store before the lock is taken on the same file.
    defaults.reset();
    parvel::test::DefaultsFileLock lock(path);
    ASSERT_TRUE(lock.isHeld());
    // The new defaults object is made while the lock is held, and the lock stays until after the
    // refresh, so the attempt to save the download runs into it.
    defaults = std::make_shared<DefaultsStore>(path, std::chrono::milliseconds(50));
    const auto store = makeStore(std::nullopt);

    refresh(store);
    // The verified list is in use, but the message does not claim it is kept.
    EXPECT_EQ(store->catalog(), catalogOfGeneration(1));
    ASSERT_TRUE(store->message().has_value());
    EXPECT_NE(store->message(), ModelCatalogStore::upToDateMessage());
    // Only the start of the sentence is compared, which leaves the rest free to give a reason.
    EXPECT_TRUE(store->message()->startsWith(u"The new model list is in use but could not be saved"))
        << store->message()->toStdString();

    // The lock has to go before the file can be read; finding no value then shows that the failed
    // save left nothing behind.
    ASSERT_TRUE(lock.release());
    EXPECT_EQ(defaults->data(kCacheKey), std::nullopt);
}

TEST_F(StoreTest, ARefreshStartedWhileOneRunsReturnsAtOnce)
{
    server.answer = signedList(keys, catalogOfGeneration(1));
    // The delay keeps the first refresh suspended in the fake download while the second one is
    // started.
    server.delay = 200;
    const auto store = makeStore(std::nullopt);

    // The task starts running at once and comes back here when it reaches the delayed download, so
    // the refreshing state is already on without any event loop.
    QCoro::Task<> first = store->refresh();
    EXPECT_TRUE(store->refreshing());
    // Starting a refresh clears the sentence about the missing list that the store began with.
    EXPECT_FALSE(store->message().has_value());
    QCoro::Task<> second = store->refresh();
    // The second task is finished without having waited for anything, and the call count below
    // shows that it did not ask the server.
    EXPECT_TRUE(second.isReady());
    EXPECT_TRUE(store->refreshing());
    EXPECT_EQ(*server.calls, 1);

    // Waits for the first refresh, which must end normally although a second was started in
    // between.
    QCoro::waitFor(first);
    EXPECT_FALSE(store->refreshing());
    EXPECT_EQ(store->message(), ModelCatalogStore::upToDateMessage());
    EXPECT_EQ(*server.calls, 1);
}

TEST_F(StoreTest, RefreshDownloadsFromTheConfiguredServerOverTls)
{
    CatalogTestServer tls;
    QString error;
    ASSERT_TRUE(tls.start(&error)) << error.toStdString();
    // The server hands out this one answer for any path, so the request line is checked separately
    // at the end.
    tls.setResponse(ScriptedResponse::make(
        200, "application/json", keys.envelope(catalogOfGeneration(4).toJsonBytes())));
    const QUrl base = tls.baseAddress();
    const QList<QSslCertificate> trusted = tls.trustedCertificates();
    // Uses the real download function in place of the fake one, pointed at the local server and
    // trusting its self-signed certificate.
    const auto store
        = std::make_shared<ModelCatalogStore>(catalogOfGeneration(1).toJsonBytes(), keys.publicKey,
            kVersion, kBuild, defaults, [base, trusted](QString version, QString build) {
                return fetchModelCatalog(base, trusted, std::move(version), std::move(build));
            });
    refresh(store);
    EXPECT_EQ(store->message(), ModelCatalogStore::upToDateMessage());
    // Generation 4 replaces the shipped 1, so the list in use did come over the connection.
    EXPECT_EQ(store->catalog(), catalogOfGeneration(4));
    ASSERT_EQ(tls.requests().size(), 1);
    // The version and the build are parts of the path. The space at the end closes the request
    // target, so an added query would fail the comparison.
    EXPECT_TRUE(tls.requests().front().startsWith("GET /parvel/0.1.0/1/catalog.json "));
}

// A bundle folder of the installed layout, with the resources a test gives it.
class BundleStoreTest : public StoreTest {
protected:
    // May be called again with the same name: an existing folder is fine for mkpath, and opening
    // for writing cuts the old content, so the last call wins.
    QString writeResource(const QString &name, const QByteArray &bytes)
    {
        QDir(bundle.path()).mkpath(QStringLiteral("resources"));
        const QString path = bundle.filePath(u"resources/" % name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir bundle;
};

TEST_F(BundleStoreTest, ReadsListKeyAndReleaseFromTheBundle)
{
    writeResource(QStringLiteral("model-catalog.json"), catalogOfGeneration(1).toJsonBytes());
    // The key is surrounded by white space on purpose; the store has to trim it before decoding.
    writeResource(QStringLiteral("model-catalog-public-key.txt"),
        "\n  " + keys.publicKey.toBase64() + " \r\n");
    // A download signed with the bundle's key is accepted at start.
    ASSERT_TRUE(defaults->setData(kCacheKey, keys.envelope(catalogOfGeneration(2).toJsonBytes()))
                    .has_value());

    // This constructor gets no key, version or build from the test. They have to agree with the
    // constants, or the download stored under kCacheKey would not be found.
    const auto store
        = std::make_shared<ModelCatalogStore>(BundleResources(bundle.path()), defaults);
    EXPECT_EQ(store->version(), kVersion);
    EXPECT_EQ(store->build(), kBuild);
    // Generation 2 comes from the stored download; the shipped 1 would mean that the key was not
    // read or did not match.
    EXPECT_EQ(store->catalog(), catalogOfGeneration(2));
}

TEST_F(BundleStoreTest, AMissingOrBrokenKeyRefusesEveryDownload)
{
    writeResource(QStringLiteral("model-catalog.json"), catalogOfGeneration(1).toJsonBytes());
    ASSERT_TRUE(defaults->setData(kCacheKey, keys.envelope(catalogOfGeneration(2).toJsonBytes()))
                    .has_value());
    // The order matters: the first round needs the key file to be absent, and the second one
    // writes it.
    for (const std::optional<QByteArray> &key :
        { std::optional<QByteArray>(), std::optional<QByteArray>("not base64!") }) {
        if (key)
            writeResource(QStringLiteral("model-catalog-public-key.txt"), *key);
        const auto store
            = std::make_shared<ModelCatalogStore>(BundleResources(bundle.path()), defaults);
        // Without a usable key the signed generation 2 cannot be verified, so the shipped list,
        // which needs no signature, stays in use.
        EXPECT_EQ(store->catalog(), catalogOfGeneration(1));
    }
}

// The key file as a text editor may leave it, and whether a download signed with the key is
// then accepted.
struct KeyFileCase {
    const char *name;
    // Makes the content of the key file from the Base64 text of the test's public key.
    std::function<QByteArray(const QByteArray &base64Key)> text;
    bool accepted;
};

class BundleKeyFile : public BundleStoreTest, public ::testing::WithParamInterface<KeyFileCase> { };

TEST_P(BundleKeyFile, IsTrimmedOfWhiteSpaceAndOtherwiseStrictBase64)
{
    writeResource(QStringLiteral("model-catalog.json"), catalogOfGeneration(1).toJsonBytes());
    // The key pair differs from test to test, so the row gives a function to apply to it and not a
    // finished text.
    writeResource(
        QStringLiteral("model-catalog-public-key.txt"), GetParam().text(keys.publicKey.toBase64()));
    ASSERT_TRUE(defaults->setData(kCacheKey, keys.envelope(catalogOfGeneration(2).toJsonBytes()))
                    .has_value());
    const auto store
        = std::make_shared<ModelCatalogStore>(BundleResources(bundle.path()), defaults);
    // The generation tells whether the key was accepted: 2 is the stored download, which needs the
    // key, and 1 is the shipped list.
    EXPECT_EQ(store->catalog(), catalogOfGeneration(GetParam().accepted ? 2 : 1));
}

// White space is dropped at the ends only; a line break after the eighth character makes the key
// invalid. A zero-width space is not white space in Unicode, so it is not trimmed. The short key
// is well-formed Base64 but decodes to 31 bytes, one fewer than a public key has, so the length is
// checked as well as the encoding.
const KeyFileCase kKeyFileCases[] = {
    { "Bare", [](const QByteArray &k) { return k; }, true },
    { "AsciiWhiteSpaceAround",
        [](const QByteArray &k) { return QByteArray("\t \n" + k + "\r\n\n"); }, true },
    // No-break, ideographic and line-separator spaces are white space too.
    { "UnicodeWhiteSpaceAround",
        [](const QByteArray &k) { return QByteArray("\xC2\xA0\xE3\x80\x80" + k + "\xE2\x80\xA8"); },
        true },
    { "LineBreakInside",
        [](const QByteArray &k) { return QByteArray(k.left(8) + '\n' + k.mid(8)); }, false },
    { "ByteThatIsNoUtf8", [](const QByteArray &k) { return QByteArray(k + '\xFF'); }, false },
    { "ZeroWidthSpaceAround", [](const QByteArray &k) { return QByteArray(k + "\xE2\x80\x8B"); },
        false },
    { "ShortKey", [](const QByteArray &k) { return QByteArray::fromBase64(k).left(31).toBase64(); },
        false },
};

INSTANTIATE_TEST_SUITE_P(Cases, BundleKeyFile, ::testing::ValuesIn(kKeyFileCases),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(ShippedBundle, TheApplicationsOwnListIsInUse)
{
    // The new folder holds no earlier download, so the list below must come from the bundle
    // itself.
    QTemporaryDir dir;
    auto defaults = DefaultsStore::open(dir.filePath(QStringLiteral("d.sqlite3")));
    ASSERT_TRUE(defaults.has_value());
    // Reads the application's real resources, so a shipped list that breaks a rule, or whose
    // version or build does not fit, fails here.
    const auto store = std::make_shared<ModelCatalogStore>(
        BundleResources(QStringLiteral(PARVEL_BUNDLE_SHARE)), *defaults);
    ASSERT_TRUE(store->catalog().has_value());
    // Ties the test to the first entry of the shipped list; putting another model first means
    // changing this name too.
    EXPECT_EQ(store->catalog()->models.front().repository,
        QStringLiteral("mlx-community/Qwen3-4B-Instruct-2507-4bit"));
    EXPECT_FALSE(store->message().has_value());
}

} // namespace
