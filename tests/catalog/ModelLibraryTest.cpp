/*
 * Exercises how ModelCatalogStore keeps its list of saved models: what remember() accepts, what
 * forget() removes and what a stored library loads as. Tests build selection details or raw
 * library bytes, hand them to a store made by start(), and then look at saved(). Test and store
 * share one DefaultsStore, so persistence is checked by starting a second store on it or by
 * reading the bytes under savedKey(). Bytes that a test wants loaded have to be stored before
 * start() is called.
 */
#include "CatalogTestSupport.h"
#include "catalog/ModelCatalogStore.h"
#include "catalog/SavedModel.h"
#include "model/JsonCodec.h"
#include "model/ModelSelectionDetails.h"
#include "platform/DefaultsStore.h"
#include "support/DefaultsFileLock.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace parvel;
using parvel::testing::kBuild;
using parvel::testing::kVersion;

namespace {

const QString kRevision = QStringLiteral("50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b");
// As long as a SHA-256 digest written in hexadecimal: 64 characters.
const QString kDigest = QString(64, u'a');

ModelIdentity hubIdentity(const QString &repository)
{
    return ModelIdentity::huggingFace(repository, kRevision);
}

JSONValue localIdentityJson(const QString &digest = kDigest)
{
    return JSONValue(JSONValue::Object { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("kind"), "local" }, { QStringLiteral("content_sha256"), digest } });
}

// Details of a model whose compatibility test passed on the inspected folder.
ModelSelectionDetails testedDetails(const QString &repository,
    const QString &folder = QStringLiteral("/models/m"),
    const QString &license = QStringLiteral("MIT"))
{
    ModelSelectionDetails details;
    details.identity = hubIdentity(repository);
    // Inspection and probe both take the default digest, so they describe the same content. A test
    // that changes one of them alone makes the two disagree.
    details.inspection
        = JSONValue(JSONValue::Object { { QStringLiteral("local_identity"), localIdentityJson() },
            { QStringLiteral("license"), license } });
    details.probe = JSONValue(JSONValue::Object { { QStringLiteral("status"), "runtime-tested" },
        { QStringLiteral("runtime_tested"), true },
        { QStringLiteral("local_identity"), localIdentityJson() } });
    details.folder = folder;
    return details;
}

SavedModel savedModel(const QString &repository, const QString &folder = QStringLiteral("/m"))
{
    return SavedModel { hubIdentity(repository), folder, QStringLiteral("MIT") };
}

struct KeyCase {
    // Becomes part of the test's name through the generator lambda, so it must be unique within
    // its suite and hold no spaces or dashes.
    const char *name;
    ModelIdentity identity;
    QString key;
};

class ModelKey : public ::testing::TestWithParam<KeyCase> { };

TEST_P(ModelKey, NamesTheModelAndItsPin)
{
    EXPECT_EQ(modelKey(GetParam().identity), GetParam().key);
    // id() has to give the same text as modelKey(), since later tests compare the two directly.
    // The folder plays no part in the key.
    EXPECT_EQ((SavedModel { GetParam().identity, QStringLiteral("/m"), {} }.id()), GetParam().key);
}

// A hub key is the repository, "@" and the revision. A local model has no separate revision, so
// its digest stands on both sides of the "@": once in the selection id and once as the pin.
INSTANTIATE_TEST_SUITE_P(Cases, ModelKey,
    ::testing::Values(
        KeyCase { "Hub", hubIdentity(QStringLiteral("owner/name")), u"owner/name@" % kRevision },
        KeyCase { "Local", ModelIdentity { localIdentityJson() },
            u"local:sha256:" % kDigest % u'@' % kDigest },
        // An invalid identity has no selection id but still shows its pin.
        KeyCase { "InvalidWithRevision", hubIdentity(QStringLiteral("-bad/name")),
            u"unknown@" % kRevision },
        KeyCase { "Nothing", ModelIdentity { JSONValue() }, QStringLiteral("unknown@unknown") }),
    [](const auto &testCase) { return std::string(testCase.param.name); });

class LibraryTest : public parvel::testing::DefaultsTest {
protected:
    // A store as the application would start it on these defaults.
    std::shared_ptr<ModelCatalogStore> start()
    {
        // Each call builds a new store on the fixture's current defaults. A second store shares no
        // list with the first, so whatever it shows was read back from the defaults.
        return std::make_shared<ModelCatalogStore>(
            std::nullopt, QByteArray(), kVersion, kBuild, defaults, ModelCatalogFetch());
    }

    void storeLibrary(const QByteArray &bytes)
    {
        // A failed ASSERT only returns from this helper, which is why it must return void; the
        // calling test carries on with the failure recorded.
        ASSERT_TRUE(defaults->setData(ModelCatalogStore::savedKey(), bytes).has_value());
    }

    static std::vector<QString> ids(const std::shared_ptr<ModelCatalogStore> &store)
    {
        std::vector<QString> result;
        for (const SavedModel &model : store->saved())
            result.push_back(model.id());
        return result;
    }
};

TEST_F(LibraryTest, RememberedModelsArePersistedNewestFirst)
{
    const auto store = start();
    store->remember(testedDetails(QStringLiteral("a/one"), QStringLiteral("/models/one")));
    store->remember(testedDetails(
        QStringLiteral("b/two"), QStringLiteral("/models/two"), QStringLiteral("Apache-2.0")));
    // The assertion on the size comes first and stops the test, because front() on an empty list
    // is undefined.
    ASSERT_EQ(store->saved().size(), 2u);
    EXPECT_EQ(store->saved().front(),
        (SavedModel { hubIdentity(QStringLiteral("b/two")), QStringLiteral("/models/two"),
            QStringLiteral("Apache-2.0") }));

    const auto restarted = start();
    EXPECT_EQ(restarted->saved(), store->saved());
}

TEST_F(LibraryTest, RememberingAKnownModelMovesItToTheFrontWithItsNewFolderAndLicence)
{
    const auto store = start();
    store->remember(testedDetails(QStringLiteral("a/one"), QStringLiteral("/old")));
    store->remember(testedDetails(QStringLiteral("b/two")));
    // The match is by model key, not by folder. The list goes from [one] to [two, one] to [one,
    // two], with the entry for a/one replaced instead of added a third time.
    store->remember(
        testedDetails(QStringLiteral("a/one"), QStringLiteral("/new"), QStringLiteral("BSD")));
    ASSERT_EQ(store->saved().size(), 2u);
    EXPECT_EQ(store->saved().front().folder, QStringLiteral("/new"));
    EXPECT_EQ(store->saved().front().license, QStringLiteral("BSD"));
    EXPECT_EQ(store->saved().back().id(), modelKey(hubIdentity(QStringLiteral("b/two"))));
}

TEST_F(LibraryTest, TheHundredAndFirstModelDropsTheOldest)
{
    const auto store = start();
    // The bound is inclusive, so this remembers 101 models, model-0 to model-100. With room for
    // 100, model-0 falls off the end and model-1 becomes the last.
    for (int i = 0; i <= 100; ++i)
        store->remember(testedDetails(u"owner/model-" % QString::number(i)));
    ASSERT_EQ(store->saved().size(), 100u);
    EXPECT_EQ(
        store->saved().front().id(), modelKey(hubIdentity(QStringLiteral("owner/model-100"))));
    EXPECT_EQ(store->saved().back().id(), modelKey(hubIdentity(QStringLiteral("owner/model-1"))));
    EXPECT_EQ(start()->saved().size(), 100u);
}

struct IgnoredCase {
    const char *name;
    // Spoils one property of otherwise acceptable details, so that a refusal can be put down to
    // that property alone.
    std::function<void(ModelSelectionDetails &)> change;
};

class RememberIgnores : public LibraryTest, public ::testing::WithParamInterface<IgnoredCase> { };

TEST_P(RememberIgnores, ModelsThatDoNotQualify)
{
    ModelSelectionDetails details = testedDetails(QStringLiteral("a/one"));
    GetParam().change(details);
    const auto store = start();
    store->remember(details);
    EXPECT_TRUE(store->saved().empty());
    // The key must be absent altogether: an ignored model may not even cause an empty list to be
    // written.
    EXPECT_EQ(defaults->contains(ModelCatalogStore::savedKey()), false);
}

INSTANTIATE_TEST_SUITE_P(Cases, RememberIgnores,
    ::testing::Values(IgnoredCase { "Untested", [](ModelSelectionDetails &d) { d.probe.reset(); } },
        IgnoredCase { "FlagNotBoolean",
            [](ModelSelectionDetails &d) {
                // The integer 1 replaces the boolean true. Only a real boolean counts as a passed
                // test, so a number that merely converts to true is refused.
                d.probe->insert(QStringLiteral("runtime_tested"), 1);
            } },
        IgnoredCase { "InvalidIdentity",
            [](ModelSelectionDetails &d) { d.identity = hubIdentity(QStringLiteral("a//b")); } },
        IgnoredCase { "NoFolder", [](ModelSelectionDetails &d) { d.folder.reset(); } }),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(LibraryTest, ARelativeFolderLastsOnlyForTheRunningProcess)
{
    const auto store = start();
    store->remember(testedDetails(QStringLiteral("a/one"), QStringLiteral("models/one")));
    store->remember(testedDetails(QStringLiteral("b/two"), QStringLiteral("/models/two")));
    // The running store accepts the relative folder, so both models are listed until the restart,
    // after which only the absolute one is left.
    EXPECT_EQ(store->saved().size(), 2u);
    const auto restarted = start();
    ASSERT_EQ(restarted->saved().size(), 1u);
    EXPECT_EQ(restarted->saved().front().folder, QStringLiteral("/models/two"));
}

TEST_F(LibraryTest, ForgetRemovesEveryEntryWithTheKeyAndAlwaysWrites)
{
    const auto store = start();
    store->remember(testedDetails(QStringLiteral("a/one")));
    store->remember(testedDetails(QStringLiteral("b/two")));
    // Another folder, the same model key.
    store->forget(savedModel(QStringLiteral("a/one"), QStringLiteral("/elsewhere")));
    // Both entries were remembered under /models/m, so a/one can only have gone because its key
    // matched.
    EXPECT_EQ(ids(store), std::vector<QString> { modelKey(hubIdentity(QStringLiteral("b/two"))) });
    EXPECT_EQ(ids(start()), ids(store));

    // The stored value is removed first, so that its return shows that forget() wrote. Nothing
    // matches not/there, yet the one model still in memory is written out again.
    ASSERT_TRUE(defaults->remove(ModelCatalogStore::savedKey()).has_value());
    store->forget(savedModel(QStringLiteral("not/there")));
    EXPECT_EQ(defaults->contains(ModelCatalogStore::savedKey()), true);
    EXPECT_EQ(store->saved().size(), 1u);
}

// Encodes the list without going through a store, so tests can put entries into storage that
// remember() would refuse, such as one with an invalid name.
QByteArray libraryJson(const std::vector<SavedModel> &models)
{
    return *codec::encodeBytes(models);
}

std::vector<SavedModel> manyModels(int count)
{
    // Names run from owner/model-0 to owner/model-(count - 1), so an entry's position can be told
    // from its name.
    std::vector<SavedModel> models;
    for (int i = 0; i < count; ++i)
        models.push_back(savedModel(u"owner/model-" % QString::number(i)));
    return models;
}

TEST_F(LibraryTest, LoadingKeepsValidDistinctEntriesInStoredOrder)
{
    SavedModel nullIdentity = savedModel(QStringLiteral("x/y"));
    nullIdentity.identity = ModelIdentity { JSONValue() };
    // Of these six entries two survive. The invalid name, the relative folder, the repeated key
    // and the null identity are each dropped without harming their neighbours. For the repeated
    // a/one the earlier entry wins, which keeps the newer one in a list ordered newest first.
    const std::vector<SavedModel> stored {
        savedModel(QStringLiteral("a/one"), QStringLiteral("/first")),
        savedModel(QStringLiteral("bad//name")),
        savedModel(QStringLiteral("b/two"), QStringLiteral("relative")),
        savedModel(QStringLiteral("a/one"), QStringLiteral("/second")),
        nullIdentity,
        savedModel(QStringLiteral("c/three")),
    };
    storeLibrary(libraryJson(stored));
    const auto store = start();
    ASSERT_EQ(store->saved().size(), 2u);
    EXPECT_EQ(store->saved().front().folder, QStringLiteral("/first"));
    EXPECT_EQ(store->saved().back().id(), modelKey(hubIdentity(QStringLiteral("c/three"))));
}

TEST_F(LibraryTest, LoadingKeepsTheFirstHundred)
{
    // Entries 0 to 99 are kept and 100 to 149 are cut off. As the list is stored newest first,
    // cutting at the end loses the oldest models.
    storeLibrary(libraryJson(manyModels(150)));
    const auto store = start();
    ASSERT_EQ(store->saved().size(), 100u);
    EXPECT_EQ(store->saved().back().id(), modelKey(hubIdentity(QStringLiteral("owner/model-99"))));
}

// Stored values that load as an empty library and are left untouched.
struct UnusableCase {
    const char *name;
    // A function and not a ready value, so the bytes are built when the test body runs and not
    // while the cases are being registered.
    std::function<QByteArray()> bytes;
};

class UnusableLibrary : public LibraryTest, public ::testing::WithParamInterface<UnusableCase> { };

TEST_P(UnusableLibrary, LoadsEmptyAndStaysStored)
{
    const QByteArray bytes = GetParam().bytes();
    storeLibrary(bytes);
    EXPECT_TRUE(start()->saved().empty());
    // Byte-for-byte equality shows that starting on an unusable library does not replace it with
    // an empty one.
    EXPECT_EQ(defaults->data(ModelCatalogStore::savedKey()), bytes);
}

QByteArray paddedLibrary(qsizetype size)
{
    QByteArray bytes = libraryJson(manyModels(3));
    // White space after the array is legal JSON, so padding changes the length and nothing else.
    // The size must be at least that of the three-model library; a smaller one adds no padding and
    // returns the library at its own length.
    bytes.append(QByteArray(size - bytes.size(), ' '));
    return bytes;
}

// The oversized case is a well-formed library of three models, so its length alone makes it
// unusable.
INSTANTIATE_TEST_SUITE_P(Cases, UnusableLibrary,
    ::testing::Values(
        UnusableCase { "OverSizeLimit",
            [] { return paddedLibrary(ModelCatalogStore::maximumSavedLibraryBytes + 1); } },
        UnusableCase { "NotJson", [] { return QByteArray("[{"); } },
        UnusableCase { "NotAnArray", [] { return QByteArray("{}"); } },
        // Unlike a null identity, which only drops its entry, a missing one fails the whole
        // library, the good entry after it included.
        UnusableCase { "EntryWithoutIdentity",
            [] {
                // mid(1) cuts the opening bracket off the encoded one-model array, turning
                // "[{good}]" into "{good}]". Joined to the text before it, this gives a
                // well-formed array of a bad entry followed by a good one.
                return QByteArray(
                    "[{\"folder\":\"/m\",\"license\":\"x\"}," + libraryJson(manyModels(1)).mid(1));
            } },
        UnusableCase { "EntryWithoutLicense",
            [] { return QByteArray("[{\"identity\":null,\"folder\":\"/m\"}]"); } },
        UnusableCase { "FolderNotText",
            [] { return QByteArray("[{\"identity\":{},\"folder\":1,\"license\":\"x\"}]"); } }),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(LibraryTest, ALibraryAtTheSizeLimitLoads)
{
    storeLibrary(paddedLibrary(ModelCatalogStore::maximumSavedLibraryBytes));
    // The limit is inclusive: exactly maximumSavedLibraryBytes still loads, one byte more does
    // not.
    EXPECT_EQ(start()->saved().size(), 3u);
}

TEST_F(LibraryTest, AValueOfAnotherTypeReadsAsNoLibrary)
{
    // The text is a valid library of two models, so it is the stored type, a string where bytes
    // are expected, that makes it read as empty.
    ASSERT_TRUE(defaults
                    ->setString(ModelCatalogStore::savedKey(),
                        QString::fromUtf8(libraryJson(manyModels(2))))
                    .has_value());
    EXPECT_TRUE(start()->saved().empty());
}

// The defaults file is locked by another process past the busy time-out while the store starts.
TEST_F(LibraryTest, ALibraryThatCouldNotBeReadIsNeverWrittenOver)
{
    const QByteArray stored = libraryJson(manyModels(2));
    storeLibrary(stored);
    // The path has to be copied before the fixture's store is let go, since both the lock and the
    // replacement store need it.
    const QString path = defaults->filePath();
    defaults.reset();
    std::optional<parvel::test::DefaultsFileLock> lock(path);
    ASSERT_TRUE(lock->isHeld());
    // The short time-out keeps the test quick: the read gives up after about 50 milliseconds of
    // waiting for the lock.
    defaults = std::make_shared<DefaultsStore>(path, std::chrono::milliseconds(50));

    const auto store = start();
    EXPECT_TRUE(store->saved().empty());
    ASSERT_TRUE(store->message().has_value());
    EXPECT_TRUE(store->message()->startsWith(u"Your model library could not be read"))
        << store->message()->toStdString();

    // Readable again, but the library in memory was never read from it: it stays in memory.
    ASSERT_TRUE(lock->release());
    store->remember(testedDetails(QStringLiteral("owner/new")));
    EXPECT_EQ(store->saved().size(), 1u);
    // The old bytes must survive even though the file is writable again. Writing the one-model
    // list from memory here would destroy the two stored models, which the next start still finds.
    EXPECT_EQ(defaults->data(ModelCatalogStore::savedKey()), stored);
    EXPECT_EQ(start()->saved().size(), 2u);
}

} // namespace
