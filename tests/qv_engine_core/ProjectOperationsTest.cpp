/*
 * Drives a running engine process through its project requests and checks both the replies and the
 * files left on disk. One fixture supplies an empty temporary folder and a started engine; a test
 * then creates a project there, sends requests that name its manifest, and reads the manifest
 * back. Two parameterized suites build on that fixture with tables of bad input, one for creating
 * a project and one for configuring it. Where a refusal must leave a manifest alone, its bytes are
 * read before the request and compared afterwards, so the order of those steps matters.
 */
#include "support/BuiltEngineFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace parvel::test;

namespace {

// GoogleTest constructs this fixture anew for each test, so no project, pin or engine state
// carries over from one test to the next.
class ProjectOperationsTest : public ::testing::Test {
protected:
    // Runs after the test body even when a fatal assertion ended it early, so a malformed line
    // from the engine fails a test whose own expectations all held.
    void TearDown() override { EXPECT_TRUE(engine.malformedLines().isEmpty()); }
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // a folder or an engine.
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(engine.start());
    }
    // Builds the path without looking at the disk, so it serves equally for a manifest that is
    // about to be read, damaged or compared.
    QString manifestOf(const QString &project)
    {
        return project + QStringLiteral("/quorvane.yaml");
    }

    // Declared before the engine and therefore destroyed after it: the driver is gone by the time
    // the folder that its engine works in is removed.
    QTemporaryDir temp;
    EngineProcessDriver engine;
};

TEST_F(ProjectOperationsTest, InitCreatesTheManifestAndEngineFoldersInOneStep)
{
    // The outer spaces, the non-ASCII letter and the punctuation must all come back unchanged, so
    // trimming or cleaning the name would fail the test. The name does not decide the folder
    // either, which is "project" in the last check.
    const QString name = QStringLiteral("  Übung 3: fine-tune! ");
    const QString project = createProject(engine, temp.path(), name);
    ASSERT_FALSE(project.isEmpty());
    const QJsonObject manifest = readJson(manifestOf(project));
    EXPECT_EQ(manifest.value(QStringLiteral("name")).toString(), name);
    EXPECT_EQ(manifest.value(QStringLiteral("model_identity")).toObject(), defaultIdentity());
    // A new manifest carries no parameters at all, not even defaults; they appear there after a
    // project.configure request.
    EXPECT_FALSE(manifest.contains(QStringLiteral("training_parameters")));
    for (const char *folder :
        { "runs", "datasets", "predictions", "evaluations", "models", "model-checks", "documents" })
        EXPECT_TRUE(QFileInfo(project + QStringLiteral("/.quorvane/") + QString::fromLatin1(folder))
                        .isDir())
            << folder;
    // Nothing but the project is left in the parent: no temporary sibling.
    EXPECT_EQ(entriesOf(temp.path()), QStringList { QStringLiteral("project") });
}

TEST_F(ProjectOperationsTest, InitRefusesAnExistingFolderAndChangesNothing)
{
    const QString directory = temp.path() + QStringLiteral("/taken");
    // This file makes the folder exist and also serves as the witness: it must be the sole entry
    // once the request has been refused.
    ASSERT_TRUE(writeFile(directory + QStringLiteral("/keep.txt"), "mine"));
    const EngineReply reply = engine.request(QStringLiteral("project.init"),
        { { QStringLiteral("directory"), directory },
            { QStringLiteral("name"), QStringLiteral("Taken") },
            { QStringLiteral("model_identity"), defaultIdentity() } });
    ASSERT_TRUE(reply.isError());
    // The code tells an occupied folder apart from a badly formed request, which gets
    // request.invalid_params in the cases below.
    EXPECT_EQ(reply.errorCode(), QStringLiteral("project.exists"));
    EXPECT_EQ(entriesOf(directory), QStringList { QStringLiteral("keep.txt") });
    // The parent is checked as well, because a creation that began in a temporary sibling and then
    // gave up would leave its trace there and not in the folder itself.
    EXPECT_EQ(entriesOf(temp.path()), QStringList { QStringLiteral("taken") });
}

// One refused project.init request. The name becomes part of the test's name, so it must be unique
// in the table and hold nothing but letters, digits and underscores.
struct BadInit {
    const char *name;
    QJsonObject params;
    // The parameter that the error has to name, in its details and in its message.
    const char *parameter;
};

class ProjectInitParamsTest : public ProjectOperationsTest,
                              public ::testing::WithParamInterface<BadInit> { };

TEST_P(ProjectInitParamsTest, NamesTheBadParameter)
{
    const EngineReply reply = engine.request(QStringLiteral("project.init"), GetParam().params);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("request.invalid_params"));
    // The details carry the name for programs and the message carries it for people, so the two
    // are checked separately.
    EXPECT_EQ(reply.errorDetails().toObject().value(QStringLiteral("parameter")).toString(),
        QString::fromLatin1(GetParam().parameter));
    EXPECT_TRUE(reply.errorMessage().contains(QString::fromLatin1(GetParam().parameter)));
}

// Valid except for one unknown member, which shows that an identity is refused for what it has too
// much of and not just for what it lacks.
QJsonObject withExtraMember()
{
    QJsonObject identity = defaultIdentity();
    identity.insert(QStringLiteral("note"), QStringLiteral("extra"));
    return identity;
}

// insert() replaces the value already stored under the key, so the identity differs from the
// default one in its revision alone.
QJsonObject withRevision(const char *revision)
{
    QJsonObject identity = defaultIdentity();
    identity.insert(QStringLiteral("revision"), QString::fromLatin1(revision));
    return identity;
}

// The table is built before any fixture exists, so it cannot use the temporary folder. Cases that
// need an absolute directory name a fixed path instead, and they count on the refusal coming
// before anything is created.
INSTANTIATE_TEST_SUITE_P(Params, ProjectInitParamsTest,
    ::testing::Values(BadInit { "missing_directory",
                          { { QStringLiteral("name"), QStringLiteral("x") },
                              { QStringLiteral("model_identity"), defaultIdentity() } },
                          "directory" },
        BadInit { "relative_directory",
            { { QStringLiteral("directory"), QStringLiteral("relative/p") },
                { QStringLiteral("name"), QStringLiteral("x") },
                { QStringLiteral("model_identity"), defaultIdentity() } },
            "directory" },
        BadInit { "name_not_string",
            { { QStringLiteral("directory"), QStringLiteral("/tmp/never-made") },
                { QStringLiteral("name"), 5 },
                { QStringLiteral("model_identity"), defaultIdentity() } },
            "name" },
        BadInit { "identity_with_extra_member",
            { { QStringLiteral("directory"), QStringLiteral("/tmp/never-made") },
                { QStringLiteral("name"), QStringLiteral("x") },
                { QStringLiteral("model_identity"), withExtraMember() } },
            "model_identity" },
        BadInit { "identity_with_short_revision",
            { { QStringLiteral("directory"), QStringLiteral("/tmp/never-made") },
                { QStringLiteral("name"), QStringLiteral("x") },
                { QStringLiteral("model_identity"), withRevision("main") } },
            "model_identity" },
        // With several bad parameters the first one read is named.
        BadInit { "several_bad",
            { { QStringLiteral("directory"), QStringLiteral("relative/p") },
                { QStringLiteral("name"), 5 },
                { QStringLiteral("model_identity"), withRevision("main") } },
            "directory" }),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

// Follows one manifest through three configurations, so each step depends on what the step before
// it stored.
TEST_F(ProjectOperationsTest, ValidateReturnsThePinAndOnlyStoredParameters)
{
    const QString project = createProject(engine, temp.path());
    ASSERT_FALSE(project.isEmpty());
    EngineReply reply = engine.request(QStringLiteral("project.validate"),
        { { QStringLiteral("manifest"), manifestOf(project) } });
    ASSERT_TRUE(reply.isResult());
    EXPECT_EQ(reply.result().value(QStringLiteral("model_identity")).toObject(), defaultIdentity());
    // A missing member reads as an empty object here, so the check holds whether the reply leaves
    // the parameters out or sends them empty.
    EXPECT_TRUE(reply.result().value(QStringLiteral("training_parameters")).toObject().isEmpty());

    // The training form, then the evaluation form: each keeps what the other stored.
    ASSERT_TRUE(engine
                    .request(QStringLiteral("project.configure"),
                        { { QStringLiteral("manifest"), manifestOf(project) },
                            { QStringLiteral("learning_rate"), 1e-05 },
                            { QStringLiteral("max_iterations"), 100.0 },
                            { QStringLiteral("max_sequence_length"), 512 },
                            { QStringLiteral("generation_max_tokens"), 256 } })
                    .isResult());
    ASSERT_TRUE(engine
                    .request(QStringLiteral("project.configure"),
                        { { QStringLiteral("manifest"), manifestOf(project) },
                            { QStringLiteral("generation_max_tokens"), 128 },
                            { QStringLiteral("input_max_tokens"), 300 } })
                    .isResult());
    reply = engine.request(QStringLiteral("project.validate"),
        { { QStringLiteral("manifest"), manifestOf(project) } });
    ASSERT_TRUE(reply.isResult());
    const QJsonObject stored
        = reply.result().value(QStringLiteral("training_parameters")).toObject();
    // Compared exactly and not within a tolerance: the number has to survive being written to the
    // manifest and read back without losing a digit.
    EXPECT_EQ(stored.value(QStringLiteral("learning_rate")).toDouble(), 1e-05);
    EXPECT_EQ(stored.value(QStringLiteral("max_iterations")).toDouble(), 100);
    EXPECT_EQ(stored.value(QStringLiteral("max_sequence_length")).toDouble(), 512);
    // Both requests set this key, and the later 128 replaces the earlier 256. The three values
    // above came from the first request alone, the input budget below from the second alone.
    EXPECT_EQ(stored.value(QStringLiteral("generation_max_tokens")).toDouble(), 128);
    EXPECT_EQ(stored.value(QStringLiteral("input_max_tokens")).toDouble(), 300);

    // A null input budget clears it.
    ASSERT_TRUE(engine
                    .request(QStringLiteral("project.configure"),
                        { { QStringLiteral("manifest"), manifestOf(project) },
                            { QStringLiteral("generation_max_tokens"), 128 },
                            { QStringLiteral("input_max_tokens"), QJsonValue::Null } })
                    .isResult());
    reply = engine.request(QStringLiteral("project.validate"),
        { { QStringLiteral("manifest"), manifestOf(project) } });
    // The key itself must be gone. A stored null would still count as contained and would fail
    // here.
    EXPECT_FALSE(reply.result()
                     .value(QStringLiteral("training_parameters"))
                     .toObject()
                     .contains(QStringLiteral("input_max_tokens")));
}

TEST_F(ProjectOperationsTest, ValidateReportsAMissingOrDamagedManifest)
{
    // The folder "none" is never made, so the manifest and its parent are both absent.
    EngineReply reply = engine.request(QStringLiteral("project.validate"),
        { { QStringLiteral("manifest"), temp.filePath(QStringLiteral("none/quorvane.yaml")) } });
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("project.manifest_missing"));

    const QString project = createProject(engine, temp.path());
    QJsonObject manifest = readJson(manifestOf(project));
    // The file stays well-formed JSON; the damage is an identity that has a kind and nothing else.
    // That is why the code expected below is manifest_invalid and not manifest_missing.
    manifest.insert(QStringLiteral("model_identity"),
        QJsonObject { { QStringLiteral("kind"), QStringLiteral("local") } });
    writeJson(manifestOf(project), manifest);
    reply = engine.request(QStringLiteral("project.validate"),
        { { QStringLiteral("manifest"), manifestOf(project) } });
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("project.manifest_invalid"));
}

// One value that project.configure must refuse. The value is a double so that the same table can
// hold fractions and whole numbers.
struct OutOfRange {
    const char *key;
    double value;
    const char *code;
};

class ConfigureRangeTest : public ProjectOperationsTest,
                           public ::testing::WithParamInterface<OutOfRange> { };

// Sends a valid token limit beside the bad value, so a request that is partly right must not be
// partly stored.
TEST_P(ConfigureRangeTest, RefusesTheValueAndLeavesTheManifestAlone)
{
    const QString manifest = manifestOf(createProject(engine, temp.path()));
    const QByteArray before = readFile(manifest);
    // When the key under test is generation_max_tokens itself, the list names it twice.
    // QJsonObject inserts the pairs in order, so the later one wins and the engine sees 0, not 64.
    const EngineReply reply = engine.request(QStringLiteral("project.configure"),
        { { QStringLiteral("manifest"), manifest }, { QStringLiteral("generation_max_tokens"), 64 },
            { QString::fromLatin1(GetParam().key), GetParam().value } });
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QString::fromLatin1(GetParam().code));
    // The whole file is compared byte for byte, so even rewriting the same content in another
    // layout would fail.
    EXPECT_EQ(readFile(manifest), before);
}

// The values lie at or just past the limits: 2001 iterations is refused here while 2000 is
// accepted in the next test. 100.5 is inside the range but not a whole number, hence the other
// code. Without a name generator the cases are numbered, so keys may repeat.
INSTANTIATE_TEST_SUITE_P(Values, ConfigureRangeTest,
    ::testing::Values(OutOfRange { "learning_rate", 0.0, "config.invalid" },
        OutOfRange { "learning_rate", 0.0100001, "config.invalid" },
        OutOfRange { "learning_rate", -1e-5, "config.invalid" },
        OutOfRange { "max_iterations", 9, "config.invalid" },
        OutOfRange { "max_iterations", 2001, "config.invalid" },
        OutOfRange { "max_iterations", 100.5, "request.invalid_params" },
        OutOfRange { "max_sequence_length", 1, "config.invalid" },
        OutOfRange { "generation_max_tokens", 0, "config.invalid" },
        OutOfRange { "input_max_tokens", -3, "config.invalid" }));

// The counterpart of the table above: 0.01 passes where 0.0100001 fails, a sequence length of 2
// where 1 fails, and one generated token where 0 fails.
TEST_F(ProjectOperationsTest, ConfigureAcceptsTheRangeLimits)
{
    const QString project = createProject(engine, temp.path());
    const EngineReply reply = engine.request(QStringLiteral("project.configure"),
        { { QStringLiteral("manifest"), manifestOf(project) },
            { QStringLiteral("learning_rate"), 0.01 }, { QStringLiteral("max_iterations"), 2000 },
            { QStringLiteral("max_sequence_length"), 2 },
            { QStringLiteral("generation_max_tokens"), 1 } });
    EXPECT_TRUE(reply.isResult()) << reply.errorMessage().toStdString();
}

// The request works as a compare-and-set: the new pin is stored if the manifest still holds the
// expected one, and otherwise nothing changes.
TEST_F(ProjectOperationsTest, SelectModelPinsTheModelOnlyWhenTheExpectedPinHolds)
{
    const QString project = createProject(engine, temp.path());
    // The digest is 64 repeated letters and belongs to no folder. That is enough, because the
    // request names no model folder.
    const QJsonObject local { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("kind"), QStringLiteral("local") },
        { QStringLiteral("content_sha256"), QString(64, QLatin1Char('a')) } };
    // The expected pin compares as a JSON value: 1.0 equals 1 and member order is free.
    QJsonObject expected = defaultIdentity();
    expected.insert(QStringLiteral("schema_version"), 1.0);
    EngineReply reply = engine.request(QStringLiteral("project.select-model"),
        { { QStringLiteral("manifest"), manifestOf(project) },
            { QStringLiteral("model_identity"), local },
            { QStringLiteral("expected_identity"), expected } });
    ASSERT_TRUE(reply.isResult()) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.result().value(QStringLiteral("model_identity")).toObject(), local);
    // The file is read back as well, since the reply alone would not show that the new pin was
    // stored.
    EXPECT_EQ(
        readJson(manifestOf(project)).value(QStringLiteral("model_identity")).toObject(), local);

    // The pin moved on, so a second request naming the old pin is stale.
    const QByteArray before = readFile(manifestOf(project));
    // Asks for the first pin again and also expects it, while the manifest now holds the local
    // one. Wanting a known model does not help; the expectation decides.
    reply = engine.request(QStringLiteral("project.select-model"),
        { { QStringLiteral("manifest"), manifestOf(project) },
            { QStringLiteral("model_identity"), defaultIdentity() },
            { QStringLiteral("expected_identity"), defaultIdentity() } });
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("model.selection.stale"));
    EXPECT_EQ(readFile(manifestOf(project)), before);
}

} // namespace
