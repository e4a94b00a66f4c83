/*
 * Checks that a workspace state survives being saved to and loaded from a DefaultsStore under one
 * key, and what happens when the stored value or the store itself is unusable. The fixture opens a
 * new store in a temporary folder for each test, and the repositories in a test share it, so one
 * can load what another saved. A value that cannot be decoded loads as nothing, yet load() also
 * copies it to a second key, so the next save does not destroy it. Failed saves are returned as
 * errors with a message.
 */
#include "model/UserDefaultsWorkspaceRepository.h"

#include "model/JsonCodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

const QString key = u"workspace-state-v2.L2hvbWUvbWUvcHJvamVjdA"_s;

class UserDefaultsWorkspaceRepositoryTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so tests do not go on to blame the
    // repository for a store that never opened.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_shared<DefaultsStore>(m_dir.filePath(u"defaults.sqlite3"_s));
        ASSERT_FALSE(m_defaults->openError().has_value());
    }

    // Mixes plain, nested and map fields, and leaves some recipe optionals empty, so an equality
    // check after loading covers more than the top level.
    PersistedWorkspace sampleState() const
    {
        PersistedWorkspace state;
        state.projectPath = u"/home/me/project"_s;
        state.selectedSection = WorkspaceSection::train;
        state.datasetRevision = u"rev-7"_s;
        state.baselineEvidence = EvaluationEvidenceSummary { u"e"_s, u"/e/evaluation.json"_s,
            { { u"accuracy"_s, 0.75 } } };
        state.modelTrainingSettings = std::map<QString, ModelTrainingSettings> {
            { u"owner/name@unknown"_s, ModelTrainingSettings { 0.001, 200, {}, 64, {} } }
        };
        return state;
    }

    // Declared before the store on purpose: members are destroyed in reverse order, so the fixture
    // lets go of the store before the folder is deleted.
    QTemporaryDir m_dir;
    std::shared_ptr<DefaultsStore> m_defaults;
};

TEST_F(UserDefaultsWorkspaceRepositoryTest, NothingStoredGivesNothing)
{
    UserDefaultsWorkspaceRepository repository(m_defaults, key);
    EXPECT_EQ(repository.load(), std::nullopt);
    // With nothing stored there is nothing to preserve, so load() must not create the second key.
    EXPECT_EQ(m_defaults->contains(repository.unreadableKey()), false);
}

TEST_F(UserDefaultsWorkspaceRepositoryTest, SaveThenLoadGivesAnEqualStateInAFreshRepository)
{
    const PersistedWorkspace state = sampleState();
    {
        // The scope ends the first repository, so the state loaded below can only come from the
        // store and not from anything kept in the object.
        UserDefaultsWorkspaceRepository repository(m_defaults, key);
        ASSERT_TRUE(repository.save(state).has_value());
    }
    EXPECT_EQ(m_defaults->typeOf(key), DefaultsStore::ValueType::data);
    UserDefaultsWorkspaceRepository reopened(m_defaults, key);
    EXPECT_EQ(reopened.load(), state);

    // Each project keeps its own key.
    EXPECT_EQ(UserDefaultsWorkspaceRepository(m_defaults, key + u"x"_s).load(), std::nullopt);
}

TEST_F(UserDefaultsWorkspaceRepositoryTest, ASaveReplacesTheStoredState)
{
    UserDefaultsWorkspaceRepository repository(m_defaults, key);
    ASSERT_TRUE(repository.save(sampleState()).has_value());
    PersistedWorkspace later = sampleState();
    // sampleState() leaves the iterations at the default of 100, so getting 1500 back shows that
    // the second save took effect.
    later.iterations = 1500;
    ASSERT_TRUE(repository.save(later).has_value());
    EXPECT_EQ(repository.load(), later);
}

struct UnreadableCase {
    const char *name;
    QByteArray bytes;

    friend void PrintTo(const UnreadableCase &c, std::ostream *os) { *os << c.name; }
};

// Uses WithParamInterface because the fixture already derives from testing::Test. TestWithParam
// would bring in that base a second time and make its members ambiguous.
class UnreadableStoredState : public UserDefaultsWorkspaceRepositoryTest,
                              public ::testing::WithParamInterface<UnreadableCase> { };

TEST_P(UnreadableStoredState, CountsAsAbsentAndIsCopiedBeforeAnythingOverwritesIt)
{
    // Written straight to the store, as the repository's own save() only writes states it managed
    // to encode.
    ASSERT_TRUE(m_defaults->setData(key, GetParam().bytes).has_value());
    UserDefaultsWorkspaceRepository repository(m_defaults, key);

    EXPECT_EQ(repository.load(), std::nullopt);
    EXPECT_EQ(m_defaults->data(key), GetParam().bytes); // left in place
    // The copy already exists here, before any save: load() makes it as soon as decoding fails.
    EXPECT_EQ(m_defaults->data(repository.unreadableKey()), GetParam().bytes);

    // The store then saves its default state; the unreadable bytes survive it.
    ASSERT_TRUE(repository.save(PersistedWorkspace {}).has_value());
    // This load succeeds, and the check after it shows that a good load leaves the earlier copy
    // alone.
    EXPECT_EQ(repository.load(), PersistedWorkspace {});
    EXPECT_EQ(m_defaults->data(repository.unreadableKey()), GetParam().bytes);
}

// The first value is valid JSON without learningRate, the second names the section by its
// enumerator instead of its stored text, and the third begins with a byte that cannot occur in
// UTF-8. All take the same path, whether parsing or decoding is what fails.
INSTANTIATE_TEST_SUITE_P(Values, UnreadableStoredState,
    ::testing::Values(UnreadableCase { "MissingRequiredKey",
                          R"({"selectedSection": "Project", "selectedModelID": "a/b",
                             "configurationMode": "Guided", "iterations": 100})" },
        UnreadableCase { "UnknownEnumerationText",
            R"({"selectedSection": "dataHealth", "selectedModelID": "a/b",
                             "configurationMode": "Guided", "learningRate": 0.1, "iterations": 100})" },
        UnreadableCase { "NotJson", "\xff{not json" }, UnreadableCase { "Empty", "" }),
    [](const ::testing::TestParamInfo<UnreadableCase> &testCase) {
        return std::string(testCase.param.name);
    });

// A value of the wrong type is treated like undecodable bytes. The original remains a string,
// while the copy is stored as data holding its UTF-8 bytes.
TEST_F(UserDefaultsWorkspaceRepositoryTest, AStringUnderTheKeyGivesNothingAndStays)
{
    const QString text = uR"({"selectedSection": "Project"})"_s;
    ASSERT_TRUE(m_defaults->setString(key, text).has_value());
    UserDefaultsWorkspaceRepository repository(m_defaults, key);

    EXPECT_EQ(repository.load(), std::nullopt);
    EXPECT_EQ(m_defaults->string(key), text);
    EXPECT_EQ(m_defaults->data(repository.unreadableKey()), text.toUtf8());
}

TEST_F(UserDefaultsWorkspaceRepositoryTest, EncodingFailureIsReportedAndKeepsThePreviousState)
{
    UserDefaultsWorkspaceRepository repository(m_defaults, key);
    const PersistedWorkspace good = sampleState();
    ASSERT_TRUE(repository.save(good).has_value());

    PersistedWorkspace broken = good;
    // NaN has no JSON form, so encoding fails and the state saved before must remain untouched.
    // The message has to name the offending field.
    broken.learningRate = std::numeric_limits<double>::quiet_NaN();
    const std::expected<void, WorkspaceSaveError> result = repository.save(broken);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.contains(u"learningRate"_s))
        << result.error().message.toStdString();
    EXPECT_EQ(repository.load(), good);
}

// Does not use the fixture, whose SetUp() insists on a store that opens.
TEST(UserDefaultsWorkspaceRepositoryFailures, UnwritableStoreReportsTheSaveAndLoadsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A regular file where the defaults folder should be: the store can never open.
    const QString blocker = dir.filePath(u"blocker"_s);
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto defaults = std::make_shared<DefaultsStore>(blocker + u"/defaults.sqlite3"_s);

    // Construction gives no sign of the unusable store; the caller learns of it from the result of
    // save().
    UserDefaultsWorkspaceRepository repository(defaults, key);
    const std::expected<void, WorkspaceSaveError> result = repository.save(PersistedWorkspace {});
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().message.isEmpty());
    // Not "nothing stored": nothing is known about what is stored.
    EXPECT_FALSE(repository.load().has_value());
}

} // namespace
} // namespace parvel
