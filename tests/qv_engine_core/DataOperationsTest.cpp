/*
 * Drives a running engine through its dataset operations and checks both the replies and what is
 * left on disk. The fixture gives each test a fresh temporary folder, engine and project.
 * Inspection reads the train, valid and test files of a folder; on success it stores them with a
 * report in a folder named by a content-derived revision id and records that id in the project,
 * and on failure it stores no revision. Preview needs no project and is more lenient: a bad line
 * or a missing split becomes a warning, and only an unreadable folder is an error.
 */
#include "support/BuiltEngineFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <utility>
#include <vector>

using namespace parvel::test;

namespace {

// PARVEL_SOURCE_DIR has to be a quoted string literal, as it is joined to the rest of the path at
// compile time. The sample lies in the source tree, so tests should only read it.
const QString kSample = QStringLiteral(PARVEL_SOURCE_DIR "/examples/quick-facts");

// Puts a line feed after each record, the last one included. An empty string therefore yields a
// blank line, which is a way to shift the line numbers of what follows.
QByteArray lines(std::initializer_list<const char *> records)
{
    QByteArray bytes;
    for (const char *record : records)
        bytes += QByteArray(record) + '\n';
    return bytes;
}

class DataOperationsTest : public ::testing::Test {
protected:
    // Adds a check to each test of the fixture: the driver must not have collected any malformed
    // lines from the engine. It runs even when the test body has failed.
    void TearDown() override { EXPECT_TRUE(engine.malformedLines().isEmpty()); }
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can use the engine
    // and the project without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(engine.start());
        project = createProject(engine, temp.path());
        ASSERT_FALSE(project.isEmpty());
    }

    void writeSplits(const QString &folder, const QByteArray &train, const QByteArray &valid,
        const QByteArray &test)
    {
        writeFile(folder + QStringLiteral("/train.jsonl"), train);
        writeFile(folder + QStringLiteral("/valid.jsonl"), valid);
        writeFile(folder + QStringLiteral("/test.jsonl"), test);
    }

    EngineReply inspect(const QString &folder) { return inspectDataset(engine, project, folder); }

    QString datasets() const { return project + QStringLiteral("/.quorvane/datasets"); }

    // Declared before the engine on purpose or not, the order matters: members are destroyed in
    // reverse, so the driver goes away before the folder its project lives in is removed.
    QTemporaryDir temp;
    EngineProcessDriver engine;
    QString project;
};

// Walks nested objects by key. A missing key or a value that is not an object turns into an empty
// object, so the walk ends without a number and gives -1. That keeps a missing count from passing
// as an expected 0.
qint64 integerAt(const QJsonObject &object, std::initializer_list<const char *> path)
{
    QJsonValue value = object;
    for (const char *key : path)
        value = value.toObject().value(QString::fromLatin1(key));
    return value.isDouble() ? qint64(value.toDouble()) : -1;
}

TEST_F(DataOperationsTest, InspectingTheSampleStoresAnImmutableRevision)
{
    const EngineReply reply = inspect(kSample);
    ASSERT_TRUE(reply.isResult()) << reply.errorMessage().toStdString();
    const QJsonObject result = reply.result();
    const QString revision = result.value(QStringLiteral("revision_id")).toString();
    ASSERT_EQ(revision.size(), 64);
    // The revision id doubles as the folder name, so the path can be worked out from the id.
    EXPECT_EQ(
        result.value(QStringLiteral("path")).toString(), datasets() + QLatin1Char('/') + revision);
    const QJsonObject manifest = result.value(QStringLiteral("manifest")).toObject();
    EXPECT_EQ(integerAt(manifest, { "files", "train", "records" }), 210);
    EXPECT_EQ(integerAt(manifest, { "files", "valid", "records" }), 40);
    EXPECT_EQ(integerAt(manifest, { "files", "test", "records" }), 80);
    for (const char *split : { "train", "valid", "test" })
        EXPECT_EQ(integerAt(manifest, { "health", "duplicate_records", split }), 0) << split;
    EXPECT_TRUE(manifest.value(QStringLiteral("health"))
                    .toObject()
                    .value(QStringLiteral("contamination"))
                    .toArray()
                    .isEmpty());

    // The snapshot holds byte-for-byte copies and the report; nothing temporary is left.
    const QString folder = result.value(QStringLiteral("path")).toString();
    for (const char *name : { "train.jsonl", "valid.jsonl", "test.jsonl" })
        EXPECT_EQ(readFile(folder + QLatin1Char('/') + QString::fromLatin1(name)),
            readFile(kSample + QLatin1Char('/') + QString::fromLatin1(name)));
    EXPECT_EQ(readJson(folder + QStringLiteral("/report.json"))
                  .value(QStringLiteral("revision_id"))
                  .toString(),
        revision);
    EXPECT_EQ(entriesOf(datasets()), QStringList { revision });
    // The project file has to list the new revision as well; a stored folder alone is not enough.
    const QJsonArray recorded = readJson(project + QStringLiteral("/quorvane.yaml"))
                                    .value(QStringLiteral("datasets"))
                                    .toArray();
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded.at(0).toObject().value(QStringLiteral("revision_id")).toString(), revision);
}

TEST_F(DataOperationsTest, TheRevisionIdFollowsTheContentOnly)
{
    const QString first = temp.filePath(QStringLiteral("first"));
    const QString second = temp.filePath(QStringLiteral("second"));
    const QByteArray train = lines({ R"({"prompt":"a","answer":"1"})", R"({"text":"free text"})" });
    const QByteArray test = lines({ R"({"prompt":"c","answer":"3"})" });
    // The two folders differ in name only, so equal ids show that the source path has no part in
    // the id.
    writeSplits(first, train, lines({ R"({"prompt":"b","answer":"2"})" }), test);
    writeSplits(second, train, lines({ R"({"prompt":"b","answer":"2"})" }), test);
    const QString a = inspect(first).result().value(QStringLiteral("revision_id")).toString();
    const QString b = inspect(second).result().value(QStringLiteral("revision_id")).toString();
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a, b);
    // The second inspection found the revision already stored and added no folder.
    EXPECT_EQ(entriesOf(datasets()).size(), 1);
    // Moving a record from one split to the next changes the revision.
    writeSplits(second, lines({ R"({"prompt":"a","answer":"1"})" }),
        lines({ R"({"text":"free text"})", R"({"prompt":"b","answer":"2"})" }), test);
    // Read one after another, the three files still give the same sequence of records as before;
    // only the border between train and valid has moved. The id therefore has to depend on which
    // split holds a record, not just on the joined content.
    const QString c = inspect(second).result().value(QStringLiteral("revision_id")).toString();
    EXPECT_NE(c, a);
    EXPECT_EQ(entriesOf(datasets()).size(), 2);
}

struct RevisionDamage {
    const char *name;
    const char *file; // in the revision folder
    // A plain function pointer, so the lambdas in the table below cannot capture anything and get
    // the path as their argument.
    void (*damage)(const QString &path);
};

// The fixture already derives from testing::Test, so the parameter is added through
// WithParamInterface. TestWithParam would bring in a second Test base.
class DamagedRevisionTest : public DataOperationsTest,
                            public ::testing::WithParamInterface<RevisionDamage> { };

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it, a failure would show the struct as raw bytes.
void PrintTo(const RevisionDamage &c, std::ostream *os)
{
    *os << c.name;
}

// Inspects the sample, damages one file of the stored revision, and inspects again. The source is
// unchanged, so the id has to be the same, and the engine must notice that the stored copy no
// longer matches and restore it.
TEST_P(DamagedRevisionTest, IsStoredAgainByTheNextInspection)
{
    const EngineReply first = inspect(kSample);
    ASSERT_TRUE(first.isResult());
    const QString revision = first.result().value(QStringLiteral("revision_id")).toString();
    const QString folder = first.result().value(QStringLiteral("path")).toString();
    GetParam().damage(folder + QLatin1Char('/') + QString::fromLatin1(GetParam().file));

    const EngineReply again = inspect(kSample);
    ASSERT_TRUE(again.isResult()) << again.errorMessage().toStdString();
    EXPECT_EQ(again.result().value(QStringLiteral("revision_id")).toString(), revision);
    for (const char *name : { "train.jsonl", "valid.jsonl", "test.jsonl" })
        EXPECT_EQ(readFile(folder + QLatin1Char('/') + QString::fromLatin1(name)),
            readFile(kSample + QLatin1Char('/') + QString::fromLatin1(name)))
            << name;
    EXPECT_EQ(readJson(folder + QStringLiteral("/report.json"))
                  .value(QStringLiteral("revision_id"))
                  .toString(),
        revision);
    // The repair takes place under the same name: no second folder and no leftover remain.
    EXPECT_EQ(entriesOf(datasets()), QStringList { revision });
    // Storing the revision again must not add a second entry to the project file.
    EXPECT_EQ(readJson(project + QStringLiteral("/quorvane.yaml"))
                  .value(QStringLiteral("datasets"))
                  .toArray()
                  .size(),
        1);
}

// The cases range from easy to hard to notice: a missing file, a shorter one, and one with a
// single changed byte. The last has the right name and size, so only looking at the content can
// reveal it. A lost report counts as damage too, even with all splits intact.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedRevisionTest,
    ::testing::Values(RevisionDamage { "MissingSplit", "valid.jsonl",
                          [](const QString &p) { QFile::remove(p); } },
        RevisionDamage { "TruncatedSplit", "train.jsonl",
            [](const QString &p) { writeFile(p, readFile(p).left(100)); } },
        RevisionDamage { "ChangedBytesOfTheSameSize", "test.jsonl",
            [](const QString &p) {
                QByteArray bytes = readFile(p);
                // Swapping to 'y' when the byte is already 'x' makes sure that it really changes.
                bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == 'x' ? 'y' : 'x';
                writeFile(p, bytes);
            } },
        RevisionDamage { "LostReport", "report.json", [](const QString &p) { QFile::remove(p); } }),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

TEST_F(DataOperationsTest, CountsDuplicatesAndPromptsSharedWithEarlierSplits)
{
    const QString folder = temp.filePath(QStringLiteral("data"));
    writeSplits(folder,
        lines({ R"({"prompt":"What is 2+2?","answer":"4"})",
            R"({"answer":"4","prompt":"What is 2+2?"})", // same record, other key order
            R"({"prompt":"Capital of Peru?","answer":"Lima"})",
            R"({"messages":[{"role":"user","content":"Say hi"},{"role":"assistant","content":"hi"}]})",
            R"({"prompt":"What is 2+2?","answer":"four"})" }),
        lines({ R"({"prompt":"  Capital   of Peru? ","answer":"Lima"})",
            R"({"prompt":"Fresh question","answer":"x"})" }),
        lines(
            { R"({"prompt":"Say hi","answer":"hi"})", R"({"prompt":"Fresh question","answer":"x"})",
                R"({"prompt":"Unseen","answer":"y"})", R"({"prompt":"Unseen","answer":"y"})" }));
    const EngineReply reply = inspect(folder);
    ASSERT_TRUE(reply.isResult()) << reply.errorMessage().toStdString();
    const QJsonObject manifest = reply.result().value(QStringLiteral("manifest")).toObject();
    EXPECT_EQ(integerAt(manifest, { "health", "duplicate_records", "train" }), 1);
    // Duplicates are counted within a split, so valid stays at 0 although its records reappear in
    // other splits.
    EXPECT_EQ(integerAt(manifest, { "health", "duplicate_records", "valid" }), 0);
    EXPECT_EQ(integerAt(manifest, { "health", "duplicate_records", "test" }), 1);
    const QJsonArray contamination = manifest.value(QStringLiteral("health"))
                                         .toObject()
                                         .value(QStringLiteral("contamination"))
                                         .toArray();
    // One entry for each prompt shared between splits: train 3 with valid 1, train 4 with test 1,
    // and valid 2 with test 2. Prompts repeated inside a single split, such as "Unseen" in test,
    // add none.
    ASSERT_EQ(contamination.size(), 3);
    EXPECT_EQ(contamination.at(0).toObject(),
        (QJsonObject { { QStringLiteral("splits"),
                           QJsonArray { QStringLiteral("train"), QStringLiteral("valid") } },
            { QStringLiteral("lines"), QJsonArray { 3, 1 } } }));
    // A conversation's question counts as its prompt.
    EXPECT_EQ(contamination.at(1).toObject().value(QStringLiteral("lines")).toArray(),
        (QJsonArray { 4, 1 }));
    EXPECT_EQ(contamination.at(2).toObject().value(QStringLiteral("splits")).toArray(),
        (QJsonArray { QStringLiteral("valid"), QStringLiteral("test") }));
}

TEST_F(DataOperationsTest, CountsEachRecordUnderItsOwnShapeWhateverItsTextSays)
{
    const QString folder = temp.filePath(QStringLiteral("shapes"));
    // The texts contain the names of other shapes, even with quotes around them, so searching the
    // raw line for "messages" would miscount. Only the keys of the record decide: train has two
    // prompt/answer records, two conversations and one text. The last conversation lacks an
    // answer, which is allowed in train but refused in test.
    writeSplits(folder,
        lines({ R"({"prompt":"messages","answer":"x"})",
            R"({"prompt":"a","answer":"\"messages\""})", R"({"text":"messages"})",
            R"({"messages":[{"role":"user","content":"text"},{"role":"assistant","content":"y"}]})",
            R"({"messages":[{"role":"user","content":"no answer yet"}]})" }),
        lines({ R"({"text":"plain"})" }), lines({ R"({"prompt":"t","answer":"a"})" }));
    const EngineReply reply = inspect(folder);
    ASSERT_TRUE(reply.isResult()) << reply.errorMessage().toStdString();
    const QJsonObject manifest = reply.result().value(QStringLiteral("manifest")).toObject();
    EXPECT_EQ(integerAt(manifest, { "files", "train", "shapes", "prompt_answer" }), 2);
    EXPECT_EQ(integerAt(manifest, { "files", "train", "shapes", "messages" }), 2);
    EXPECT_EQ(integerAt(manifest, { "files", "train", "shapes", "text" }), 1);
    EXPECT_EQ(integerAt(manifest, { "files", "valid", "shapes", "text" }), 1);
    EXPECT_EQ(integerAt(manifest, { "files", "test", "shapes", "prompt_answer" }), 1);
}

TEST_F(DataOperationsTest, RefusesMoreSharedPromptsThanOneFrameCanCarry)
{
    const QString folder = temp.filePath(QStringLiteral("overlap"));
    QByteArray train;
    QByteArray valid;
    // The bound is inclusive, so this makes 100,001 records. Train and valid get the same ones,
    // which gives 100,001 shared prompts.
    for (int i = 0; i <= 100000; ++i) {
        // The line feed is a separate literal because a raw string would keep the backslash and
        // the n as two characters.
        const QByteArray record = R"({"prompt":"question )" + QByteArray::number(i)
            + R"(","answer":"a"})"
              "\n";
        train += record;
        valid += record;
    }
    writeSplits(folder, train, valid, lines({ R"({"prompt":"t","answer":"a"})" }));
    const EngineReply reply = inspect(folder);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("dataset.contamination_excessive"));
    // The limit has to be applied before anything is stored, or a refused dataset would leave a
    // revision behind.
    EXPECT_TRUE(entriesOf(datasets()).isEmpty());
}

struct BadDataset {
    const char *name;
    const char *split; // the file that gets the bad content
    QByteArray content;
    const char *code;
    // Only a part of the message, so its wording may change around the file name, line number and
    // problem.
    const char *messagePart;
};

class BadDatasetTest : public DataOperationsTest,
                       public ::testing::WithParamInterface<BadDataset> { };

TEST_P(BadDatasetTest, FailsNamingFileLineAndProblemAndStoresNothing)
{
    const QString folder = temp.filePath(QStringLiteral("data"));
    const QByteArray good
        = lines({ R"({"prompt":"q1","answer":"a1"})", R"({"prompt":"q2","answer":"a2"})" });
    for (const char *split : { "train", "valid", "test" }) {
        const QString path
            = folder + QLatin1Char('/') + QString::fromLatin1(split) + QStringLiteral(".jsonl");
        // Compares the characters, as equal literals need not share an address. The split under
        // test gets the bad content, or no file at all when the expected code is
        // dataset.file_missing.
        if (qstrcmp(split, GetParam().split) != 0)
            writeFile(path, good);
        else if (GetParam().code != QByteArray("dataset.file_missing"))
            writeFile(path, GetParam().content);
    }
    const EngineReply reply = inspect(folder);
    ASSERT_TRUE(reply.isError()) << GetParam().name;
    EXPECT_EQ(reply.errorCode(), QString::fromLatin1(GetParam().code));
    EXPECT_TRUE(reply.errorMessage().contains(QString::fromUtf8(GetParam().messagePart)))
        << reply.errorMessage().toStdString();
    EXPECT_TRUE(entriesOf(datasets()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, BadDatasetTest,
    ::testing::Values(BadDataset { "invalid_json", "train",
                          lines({ R"({"prompt":"q","answer":"a"})", R"({"prompt":"q",)" }),
                          "dataset.invalid_json", "train.jsonl line 2 is not valid JSON" },
        BadDataset { "not_an_object", "valid", lines({ "", R"(["prompt","answer"])" }),
            "dataset.invalid_json", "valid.jsonl line 2 is not a JSON object" },
        BadDataset { "answer_not_string", "train", lines({ R"({"prompt":"q","answer":4})" }),
            "dataset.invalid_record", "train.jsonl line 1 needs \"answer\" as a string" },
        BadDataset { "unknown_shape", "train", lines({ R"({"question":"q"})" }),
            "dataset.invalid_record", "train.jsonl line 1 has none of" },
        BadDataset { "mixed_shapes", "valid",
            lines({ R"({"prompt":"q","answer":"a","text":"t"})" }), "dataset.invalid_record",
            "valid.jsonl line 1 mixes" },
        BadDataset { "unknown_role", "train",
            lines(
                { R"({"messages":[{"role":"narrator","content":"x"},{"role":"assistant","content":"y"}]})" }),
            "dataset.invalid_record", "unknown role" },
        BadDataset { "text_in_test", "test",
            lines({ R"({"prompt":"q","answer":"a"})", R"({"text":"raw"})" }), "dataset.test_shape",
            "test.jsonl line 2" },
        BadDataset { "test_conversation_without_answer", "test",
            lines({ R"({"messages":[{"role":"user","content":"q"}]})" }), "dataset.test_shape",
            "test.jsonl line 1" },
        BadDataset { "invalid_utf8", "train",
            QByteArray("{\"prompt\":\"q\xff\",\"answer\":\"a\"}\n"), "dataset.invalid_json",
            "train.jsonl line 1 is not valid UTF-8" },
        BadDataset {
            "empty_split", "valid", QByteArray("\n  \n"), "dataset.split_empty", "valid.jsonl" },
        BadDataset { "missing_file", "test", QByteArray(), "dataset.file_missing", "test.jsonl" }),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

TEST_F(DataOperationsTest, CrlfLinesAndAByteOrderMarkAreAccepted)
{
    const QString folder = temp.filePath(QStringLiteral("crlf"));
    writeSplits(folder,
        QByteArray("\xEF\xBB\xBF{\"prompt\":\"q\",\"answer\":\"a\"}\r\n{\"text\":\"t\"}\r\n"),
        QByteArray("{\"prompt\":\"v\",\"answer\":\"a\"}"), // no final line feed
        QByteArray("{\"prompt\":\"w\",\"answer\":\"a\"}\r\n"));
    const EngineReply reply = inspect(folder);
    ASSERT_TRUE(reply.isResult()) << reply.errorMessage().toStdString();
    EXPECT_EQ(integerAt(reply.result().value(QStringLiteral("manifest")).toObject(),
                  { "files", "train", "records" }),
        2);
}

TEST_F(DataOperationsTest, PreviewShowsTheFirstThreeRecordsOfEachSplit)
{
    const EngineReply reply
        = engine.request(QStringLiteral("data.preview"), { { QStringLiteral("folder"), kSample } });
    ASSERT_TRUE(reply.isResult());
    const QJsonArray records = reply.result().value(QStringLiteral("records")).toArray();
    // Three records from each of the three splits, so indexes 0 to 2 belong to train and 8 is the
    // last one of test.
    ASSERT_EQ(records.size(), 9);
    const QList<QByteArray> train = readFile(kSample + QStringLiteral("/train.jsonl")).split('\n');
    for (int i = 0; i < 3; ++i) {
        const QJsonObject record = records.at(i).toObject();
        EXPECT_EQ(record.value(QStringLiteral("split")).toString(), QStringLiteral("train"));
        // Lines are counted from 1, while the array index starts at 0.
        EXPECT_EQ(record.value(QStringLiteral("line")).toInt(), i + 1);
        // The text is the line as it stands in the file, not JSON written out again.
        EXPECT_EQ(record.value(QStringLiteral("text")).toString(), QString::fromUtf8(train[i]));
        EXPECT_FALSE(record.value(QStringLiteral("truncated")).toBool());
    }
    EXPECT_EQ(
        records.at(8).toObject().value(QStringLiteral("split")).toString(), QStringLiteral("test"));
    EXPECT_TRUE(reply.result().value(QStringLiteral("warnings")).toArray().isEmpty());
}

TEST_F(DataOperationsTest, PreviewCutsLongLinesAndWarnsWithoutFailing)
{
    const QString folder = temp.filePath(QStringLiteral("preview"));
    // 1,300 characters outside the basic plane: each is two UTF-16 units and four bytes.
    QString longPrompt;
    for (int i = 0; i < 1300; ++i)
        longPrompt += QString::fromUcs4(U"\U0001F600", 1);
    writeFile(folder + QStringLiteral("/train.jsonl"),
        "\n\n" + QByteArray(R"({"prompt":")") + longPrompt.toUtf8() + R"(","answer":"a"})"
            + "\nnot json\n");
    writeFile(folder + QStringLiteral("/valid.jsonl"), lines({ R"({"text":"ok"})" }));
    const EngineReply reply
        = engine.request(QStringLiteral("data.preview"), { { QStringLiteral("folder"), folder } });
    ASSERT_TRUE(reply.isResult());
    const QJsonArray records = reply.result().value(QStringLiteral("records")).toArray();
    // The line that is not JSON is still shown, next to its warning: two records come from train
    // and one from valid. The missing test split adds none.
    ASSERT_EQ(records.size(), 3);
    const QJsonObject first = records.at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("line")).toInt(), 3);
    EXPECT_TRUE(first.value(QStringLiteral("truncated")).toBool());
    // The limit of 1,200 counts whole characters, which is why the text is converted to UCS-4
    // first. Cutting at 1,200 UTF-16 units would keep only about half as many here and could split
    // a surrogate pair.
    EXPECT_EQ(first.value(QStringLiteral("text")).toString().toUcs4().size(), 1200);
    const QJsonArray warnings = reply.result().value(QStringLiteral("warnings")).toArray();
    EXPECT_TRUE(warnings.contains(QStringLiteral("test.jsonl: missing")));
    bool lineFour = false;
    // Only the start is compared, so the test does not depend on how the JSON error is worded.
    for (const QJsonValue &warning : warnings)
        lineFour = lineFour || warning.toString().startsWith(QStringLiteral("train.jsonl line 4:"));
    EXPECT_TRUE(lineFour);
}

// train.jsonl as a link that leads nowhere; the other splits are good.
struct UnfollowableLink {
    const char *name;
    // Link name → target, relative to the data folder.
    std::vector<std::pair<const char *, const char *>> links;
};

void PrintTo(const UnfollowableLink &c, std::ostream *out)
{
    *out << c.name;
}

class UnfollowableLinkTest : public DataOperationsTest,
                             public ::testing::WithParamInterface<UnfollowableLink> { };

TEST_P(UnfollowableLinkTest, IsReportedAsALinkNotAsAMissingFile)
{
    const QString folder = temp.filePath(QStringLiteral("linked"));
    const QByteArray good = lines({ R"({"prompt":"q1","answer":"a1"})" });
    // The regular files are written first because the folder has to exist before links can be made
    // in it.
    writeFile(folder + QStringLiteral("/valid.jsonl"), good);
    writeFile(
        folder + QStringLiteral("/test.jsonl"), lines({ R"({"prompt":"q2","answer":"a2"})" }));
    // QFile::link takes the target first and the link's own name second. A relative target is
    // resolved from the folder of the link, not from the working directory.
    for (const auto &[name, target] : GetParam().links)
        ASSERT_TRUE(
            QFile::link(QLatin1String(target), folder + QLatin1Char('/') + QLatin1String(name)));

    const EngineReply inspected = inspect(folder);
    ASSERT_TRUE(inspected.isError());
    // Compares the full message, as telling a broken link apart from a missing file is the point
    // of the test.
    EXPECT_EQ(inspected.errorMessage(),
        QStringLiteral("The file train.jsonl is a link that cannot be followed."));
    EXPECT_TRUE(entriesOf(datasets()).isEmpty());

    const EngineReply previewed
        = engine.request(QStringLiteral("data.preview"), { { QStringLiteral("folder"), folder } });
    // The same link that makes an inspection fail is only a warning in a preview.
    ASSERT_TRUE(previewed.isResult());
    const QJsonArray warnings = previewed.result().value(QStringLiteral("warnings")).toArray();
    EXPECT_TRUE(warnings.contains(QStringLiteral("train.jsonl: a link that cannot be followed")));
    // Exactly one of the two explanations may be given. An existence check that follows links
    // finds nothing here and would lead to the wrong one.
    EXPECT_FALSE(warnings.contains(QStringLiteral("train.jsonl: missing")));
}

// The first two cases are loops that never reach a file. In ToNothing the link itself is sound,
// but its target does not exist.
INSTANTIATE_TEST_SUITE_P(Links, UnfollowableLinkTest,
    ::testing::Values(UnfollowableLink { "ToItself", { { "train.jsonl", "train.jsonl" } } },
        UnfollowableLink { "InALoopOfTwo",
            { { "train.jsonl", "other.jsonl" }, { "other.jsonl", "train.jsonl" } } },
        UnfollowableLink { "ToNothing", { { "train.jsonl", "absent.jsonl" } } }),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

// A missing split is a warning, but without the folder there is nothing to preview, so the request
// itself fails.
TEST_F(DataOperationsTest, PreviewOfAnUnreadableFolderIsAnError)
{
    const EngineReply reply = engine.request(QStringLiteral("data.preview"),
        { { QStringLiteral("folder"), temp.filePath(QStringLiteral("absent")) } });
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("dataset.folder_unreadable"));
}

} // namespace
