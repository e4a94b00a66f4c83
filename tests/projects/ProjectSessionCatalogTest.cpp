/*
 * Checks the stored form of the project catalog and the keys under which each project's state is
 * kept. The catalog tests share one defaults store: some save and load through the repository,
 * others plant raw values under its key and look only at load(). That result has two layers, and
 * unusable content must fill the outer one while leaving the inner one empty. The key tests need
 * no fixture, as stateKey depends only on the folder.
 */
#include "ProjectsTestSupport.h"
#include "model/JsonCodec.h"
#include "projects/ProjectSessionCatalog.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace parvel::projects_test {
namespace {

class CatalogRepositoryTest : public ::testing::Test {
protected:
    RegistryHarness harness;
    // Built from harness.defaults, so it has to be declared after harness.
    UserDefaultsProjectSessionCatalogRepository repository { harness.defaults };
};

TEST_F(CatalogRepositoryTest, SavesCompactJsonUnderItsKeyAndOmitsAnAbsentSelection)
{
    EXPECT_EQ(repository.key(), QStringLiteral("project-session-catalog-v1"));
    // An empty recent list is written as [], whereas an absent selection leaves its member out
    // altogether.
    repository.save(ProjectSessionCatalog { paths({ QStringLiteral("/a"), QStringLiteral("/b") }),
        std::nullopt, paths({}) });
    // value_or folds a failed read into a missing value, so both stop at the assertion below.
    const std::optional<QByteArray> stored
        = harness.defaults->data(repository.key()).value_or(std::nullopt);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, QByteArray(R"({"openProjectPaths":["/a","/b"],"recentProjectPaths":[]})"));

    // /c is recent but not open, and the recent order differs from the open order; both must
    // survive the round trip.
    const ProjectSessionCatalog full { paths({ QStringLiteral("/a") }), QStringLiteral("/a"),
        paths({ QStringLiteral("/c"), QStringLiteral("/a") }) };
    repository.save(full);
    EXPECT_EQ(repository.load(), full);
}

struct StoredValue {
    std::string name;
    QByteArray json;
    // False means that load() succeeds but holds no catalog, not that load() fails.
    bool usable;
};

class CatalogDecodingTest : public CatalogRepositoryTest,
                            public ::testing::WithParamInterface<StoredValue> { };

TEST_P(CatalogDecodingTest, AnythingButTheDocumentedShapeCountsAsNoCatalog)
{
    // Writes the raw bytes past save(), which could not produce most of these shapes.
    ASSERT_TRUE(harness.defaults->setData(repository.key(), GetParam().json));
    ASSERT_TRUE(repository.load());
    EXPECT_EQ(repository.load()->has_value(), GetParam().usable);
}

// Only openProjectPaths is required. Null counts as absent for the other two members, but a wrong
// type in either one rejects the whole value.
INSTANTIATE_TEST_SUITE_P(Values, CatalogDecodingTest,
    ::testing::Values(StoredValue { "Minimal", R"({"openProjectPaths":[]})", true },
        StoredValue { "EscapedSlashesAndUnknownMembers",
            R"({"recentProjectPaths":["\/x"],"extra":1,"openProjectPaths":["\/x"]})", true },
        StoredValue { "NullOptionals",
            R"({"openProjectPaths":[],"selectedProjectPath":null,"recentProjectPaths":null})",
            true },
        StoredValue { "MissingOpenList", R"({"recentProjectPaths":[]})", false },
        StoredValue { "OpenListNotTexts", R"({"openProjectPaths":[1]})", false },
        StoredValue { "SelectionNotText", R"({"openProjectPaths":[],"selectedProjectPath":3})",
            false },
        StoredValue { "RecentNotList", R"({"openProjectPaths":[],"recentProjectPaths":"/a"})",
            false },
        StoredValue { "NotAnObject", R"(["/a"])", false },
        StoredValue { "NotJson", "{open", false }),
    CaseName());

TEST_F(CatalogRepositoryTest, AValueOfAnotherTypeIsNoCatalog)
{
    // The text would be a usable catalog if stored as data, so only the type of the stored value
    // can cause the rejection.
    ASSERT_TRUE(harness.defaults->setString(repository.key(), QStringLiteral(R"({"openProjectPaths":[]})")));
    ASSERT_TRUE(repository.load());
    EXPECT_FALSE(repository.load()->has_value());
}

struct KeyCase {
    std::string name;
    QString path;
    QString key;
};

class StateKeyTest : public ::testing::TestWithParam<KeyCase> { };

TEST_P(StateKeyTest, IsUrlSafeBase64OfTheNormalisedPathWithoutPadding)
{
    EXPECT_EQ(ProjectSessionRegistry::stateKey(QUrl::fromLocalFile(GetParam().path)),
        GetParam().key);
}

// The first path has 25 bytes, one more than a multiple of three, so plain Base64 would end in two
// padding characters. The second has 18 bytes and needs none, but its plain form contains + and /,
// which must become - and _.
INSTANTIATE_TEST_SUITE_P(Examples, StateKeyTest,
    ::testing::Values(
        KeyCase { "TwoPaddingCharacters", QStringLiteral("/Volumes/Work/support-bot"),
            QStringLiteral("workspace-state-v2.L1ZvbHVtZXMvV29yay9zdXBwb3J0LWJvdA") },
        KeyCase { "PlusAndSlashInTheBase64", QStringLiteral("/Volumes/Work/~ab?"),
            QStringLiteral("workspace-state-v2.L1ZvbHVtZXMvV29yay9-YWI_") },
        KeyCase { "SpellingIsNormalisedFirst", QStringLiteral("/Volumes/Work/./x/../support-bot/"),
            QStringLiteral("workspace-state-v2.L1ZvbHVtZXMvV29yay9zdXBwb3J0LWJvdA") }),
    CaseName());

TEST(StateKeyCharacters, OnlyLettersDigitsHyphenUnderscoreAndThePrefixDot)
{
    const QRegularExpression allowed(QStringLiteral("^workspace-state-v2\\.[A-Za-z0-9_-]+$"));
    // Every remainder of three bytes and non-ASCII text, so each Base64 character turns up.
    for (const QString &name : { QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc"),
             QStringLiteral("~~~\u003f\u003f\u003f>>>"), QStringLiteral("ünïcødé 项目"), QStringLiteral("\u003f>\u003f~") }) {
        // /projects/ is 10 bytes long, so a, ab and abc make 11, 12 and 13 bytes, leaving
        // remainders of 2, 0 and 1.
        const QString key = ProjectSessionRegistry::stateKey(
            QUrl::fromLocalFile(QStringLiteral("/projects/") + name));
        EXPECT_TRUE(allowed.match(key).hasMatch()) << key.toStdString();
        EXPECT_FALSE(key.contains(u'='));
    }
}

} // namespace
} // namespace parvel::projects_test
