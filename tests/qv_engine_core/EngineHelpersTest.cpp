#include "../../qv-engine/EngineCore.h"
#include "../../qv-engine/EngineSession.h"
#include "../../qv-engine/ProjectFiles.h"
#include "../../qv-engine/RunStore.h"
#include "support/BuiltEngineFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace parvel::test;

namespace {

struct Split {
    QList<QByteArray> lines;
    QList<int> numbers;
    QList<bool> overlong;
};

Split splitInChunks(const QByteArray &bytes, qsizetype chunk, qsizetype cap)
{
    Split out;
    qv::LineSplitter splitter(cap, [&](const QByteArray &line, int number, bool overlong) {
        out.lines.append(line);
        out.numbers.append(number);
        out.overlong.append(overlong);
        return true;
    });
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        splitter.feed(bytes.constData() + at, qMin(chunk, bytes.size() - at));
    splitter.finish();
    return out;
}

TEST(LineSplitterTest, GivesTheSameLinesWhateverTheChunkSize)
{
    const QByteArray bytes("\xEF\xBB\xBF"
                           "first\r\n\nthird is long\nlast");
    for (qsizetype chunk : { qsizetype(1), qsizetype(2), qsizetype(7), qsizetype(1000) }) {
        const Split split = splitInChunks(bytes, chunk, 8);
        ASSERT_EQ(split.lines.size(), 4) << chunk;
        EXPECT_EQ(split.lines[0], QByteArray("first")) << chunk;
        EXPECT_EQ(split.lines[1], QByteArray()) << chunk;
        EXPECT_EQ(split.lines[2], QByteArray("third is")) << chunk;
        EXPECT_TRUE(split.overlong[2]) << chunk;
        EXPECT_FALSE(split.overlong[0]) << chunk;
        EXPECT_EQ(split.lines[3], QByteArray("last")) << chunk;
        EXPECT_EQ(split.numbers, (QList<int> { 1, 2, 3, 4 })) << chunk;
    }
}

TEST(ReplaceFolderTest, PublishesOrSwapsAndLeavesNothingBehind)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString target = temp.filePath(QStringLiteral("adapter"));
    const auto build = [&](const QByteArray &content) {
        const QString staging = temp.filePath(QStringLiteral(".staging-") + qv::newUuid());
        EXPECT_TRUE(writeFile(staging + QStringLiteral("/adapter.json"), content));
        return staging;
    };
    ASSERT_TRUE(qv::replaceFolder(build("first"), target));
    EXPECT_EQ(readFile(target + QStringLiteral("/adapter.json")), QByteArray("first"));
    ASSERT_TRUE(qv::replaceFolder(build("second"), target));
    EXPECT_EQ(readFile(target + QStringLiteral("/adapter.json")), QByteArray("second"));
    EXPECT_EQ(entriesOf(temp.path()), QStringList { QStringLiteral("adapter") });
    EXPECT_FALSE(qv::replaceFolder(temp.filePath(QStringLiteral("missing")), target));
    EXPECT_EQ(readFile(target + QStringLiteral("/adapter.json")), QByteArray("second"));
}

TEST(ReplaceFolderTest, TheTargetIsNeverMissingWhileItIsReplaced)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString target = temp.filePath(QStringLiteral("checkpoint"));
    ASSERT_TRUE(QDir().mkpath(target));
    std::atomic<bool> done { false };
    std::atomic<int> missing { 0 };
    // Whoever looks (a reader, or the state a kill leaves) finds the old or the new folder.
    std::thread watcher([&] {
        const QByteArray path = QFile::encodeName(target);
        struct stat info { };
        while (!done.load()) {
            if (::lstat(path.constData(), &info) != 0)
                ++missing;
        }
    });
    for (int i = 0; i < 400; ++i) {
        const QString staging = temp.filePath(QStringLiteral(".staging"));
        ASSERT_TRUE(QDir().mkpath(staging));
        ASSERT_TRUE(qv::replaceFolder(staging, target));
    }
    done.store(true);
    watcher.join();
    EXPECT_EQ(missing.load(), 0);
}

TEST(AtomicWriteTest, ALinkAtTheNameIsReplacedAndWhatItPointsToIsNeverWritten)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString target = temp.filePath(QStringLiteral("other/quorvane.yaml"));
    ASSERT_TRUE(writeFile(target, "theirs"));
    const QString name = temp.filePath(QStringLiteral("received/quorvane.yaml"));
    ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("received"))));
    ASSERT_TRUE(QFile::link(target, name));

    ASSERT_TRUE(qv::writeFileAtomically(name, "ours"));
    EXPECT_EQ(readFile(target), QByteArray("theirs"));
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    EXPECT_EQ(readFile(name), QByteArray("ours"));
    EXPECT_EQ(entriesOf(temp.filePath(QStringLiteral("received"))),
        QStringList { QStringLiteral("quorvane.yaml") });
    EXPECT_EQ(entriesOf(temp.filePath(QStringLiteral("other"))),
        QStringList { QStringLiteral("quorvane.yaml") });
}

TEST(ServeRequestLineTest, AnswersOneLineWithTheFramesTheEngineWouldWrite)
{
    const auto serve = [](const QByteArray &line) {
        QList<QJsonObject> frames;
        qv::serveRequestLine(line, [&](const QByteArray &frame) {
            EXPECT_TRUE(frame.endsWith('\n'));
            frames.append(QJsonDocument::fromJson(frame).object());
        });
        return frames;
    };
    const QList<QJsonObject> answered
        = serve(R"({"protocol":1,"id":"macos-1","operation":"handshake","params":{}})");
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered.first().value(QStringLiteral("type")).toString(), QStringLiteral("result"));
    EXPECT_EQ(answered.first().value(QStringLiteral("id")).toString(), QStringLiteral("macos-1"));

    const QList<QJsonObject> refused = serve(R"({"protocol":1,"id":"macos-2","params":{}})");
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(
        refused.first().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")),
        QStringLiteral("request.malformed"));
    // A line no frame can name is answered by nothing at all.
    EXPECT_TRUE(serve("not json").isEmpty());
}

TEST(RunMetricsTest, AResumeKeepsTheLinesUpToItsCheckpointAndDropsATornOne)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString metrics = temp.filePath(QStringLiteral("metrics.jsonl"));
    ASSERT_TRUE(writeFile(metrics,
        "{\"step\":1,\"values\":{}}\n{\"step\":2,\"warning\":\"cut\"}\n"
        "{\"step\":4,\"values\":{}}\n{\"step\":7,\"values\":{}}\n{\"step\":8,\"val"));
    const qv::RunStore store(temp.path());
    ASSERT_TRUE(store.cutMetricsAfter(4));
    EXPECT_EQ(readFile(metrics),
        QByteArray("{\"step\":1,\"values\":{}}\n{\"step\":2,\"warning\":\"cut\"}\n"
                   "{\"step\":4,\"values\":{}}\n"));
    // Nothing past the step: the file is left exactly as it is.
    ASSERT_TRUE(store.cutMetricsAfter(4));
    EXPECT_EQ(entriesOf(temp.path()), QStringList { QStringLiteral("metrics.jsonl") });
    // A run that never measured has nothing to cut.
    EXPECT_TRUE(qv::RunStore(temp.filePath(QStringLiteral("none"))).cutMetricsAfter(0));
}

TEST(SafeRelativePathTest, KeepsNamesInsideTheirFolder)
{
    for (const char *good : { "config.json", "sub/dir/weights.safetensors", ".hidden", "a..b" })
        EXPECT_TRUE(qv::isSafeRelativePath(QString::fromLatin1(good))) << good;
    for (const char *bad :
        { "", "/etc/passwd", "../x", "a/../../x", "a//b", "./a", "a/.", "a\\b", "a\nb" })
        EXPECT_FALSE(qv::isSafeRelativePath(QString::fromLatin1(bad))) << bad;
}

TEST(ModelIdentityTest, AcceptsExactlyTheTwoKinds)
{
    EXPECT_TRUE(qv::isValidModelIdentity(defaultIdentity()));
    QJsonObject wider = defaultIdentity();
    wider.insert(QStringLiteral("schema_version"), 1.0);
    EXPECT_TRUE(qv::isValidModelIdentity(wider));
    EXPECT_TRUE(qv::isValidModelIdentity(qv::localIdentity(QString(64, QLatin1Char('0')))));

    std::vector<QJsonObject> bad;
    auto with = [](const char *key, const QJsonValue &value) {
        QJsonObject identity = defaultIdentity();
        identity.insert(QString::fromLatin1(key), value);
        return identity;
    };
    bad.push_back(with("schema_version", QStringLiteral("1")));
    bad.push_back(with("schema_version", 2));
    bad.push_back(with("kind", QStringLiteral("HuggingFace")));
    bad.push_back(with("revision", QStringLiteral("50D427756C6B1B2FE0C0A10F67FBDA1FC8E82C1B")));
    bad.push_back(with("repository", QStringLiteral("owner/na--me")));
    bad.push_back(with("repository", QStringLiteral("owner./name")));
    bad.push_back(with("repository", QStringLiteral("owner/name\n")));
    bad.push_back(with("extra", true));
    bad.push_back(qv::localIdentity(QString(63, QLatin1Char('0'))));
    for (const QJsonObject &identity : bad)
        EXPECT_FALSE(qv::isValidModelIdentity(identity))
            << QJsonDocument(identity).toJson().toStdString();
}

TEST(JsonEqualsTest, ComparesNumbersByValueAndIgnoresMemberOrder)
{
    EXPECT_TRUE(qv::jsonEquals(QJsonValue(1), QJsonValue(1.0)));
    EXPECT_TRUE(qv::jsonEquals(
        QJsonObject { { QStringLiteral("a"), QJsonArray { 1, 2 } }, { QStringLiteral("b"), true } },
        QJsonObject {
            { QStringLiteral("b"), true }, { QStringLiteral("a"), QJsonArray { 1.0, 2.0 } } }));
    EXPECT_FALSE(qv::jsonEquals(QJsonArray { 1, 2 }, QJsonArray { 2, 1 }));
    EXPECT_FALSE(qv::jsonEquals(QJsonValue(QStringLiteral("1")), QJsonValue(1)));
    EXPECT_FALSE(qv::jsonEquals(QJsonObject { { QStringLiteral("a"), 1 } },
        QJsonObject { { QStringLiteral("a"), 1 }, { QStringLiteral("b"), 1 } }));
}

// A stored revision reads back as normalised examples, with physical line numbers.
TEST(RevisionSplitTest, ReadsTheStoredRevisionBack)
{
    QTemporaryDir temp;
    EngineProcessDriver engine;
    ASSERT_TRUE(engine.start());
    const QString project = createProject(engine, temp.path());
    const QString data = temp.filePath(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/train.jsonl"),
        "{\"prompt\":\"Capital of Peru?\",\"answer\":\"Lima\"}\n\n"
        "{\"messages\":[{\"role\":\"system\",\"content\":\"Be "
        "brief.\"},{\"role\":\"user\",\"content\":\"Hi\"},"
        "{\"role\":\"assistant\",\"content\":\"Hello\"}]}\n"
        "{\"text\":\"A passage.\"}\n");
    writeFile(data + QStringLiteral("/valid.jsonl"), "{\"prompt\":\"v\",\"answer\":\"w\"}\n");
    writeFile(data + QStringLiteral("/test.jsonl"),
        "{\"messages\":[{\"role\":\"user\",\"content\":\"2+2?\"},{\"role\":\"assistant\","
        "\"content\":\"4\"}]}\n");
    const QString manifest = project + QStringLiteral("/quorvane.yaml");
    const EngineReply reply = inspectDataset(engine, project, data);
    ASSERT_TRUE(reply.isResult()) << reply.errorMessage().toStdString();
    const QString revision = reply.result().value(QStringLiteral("revision_id")).toString();

    const auto train = qv::readRevisionSplit(manifest, revision, QStringLiteral("train"));
    ASSERT_TRUE(train.has_value());
    ASSERT_EQ(train->size(), 3);
    EXPECT_EQ((*train)[0].line, 1);
    EXPECT_EQ((*train)[0].prompt, QStringLiteral("Capital of Peru?"));
    EXPECT_EQ((*train)[0].answer, QStringLiteral("Lima"));
    EXPECT_TRUE((*train)[0].scorable);
    EXPECT_EQ((*train)[1].line, 3);
    EXPECT_EQ((*train)[1].prompt, QStringLiteral("system: Be brief.\nuser: Hi"));
    EXPECT_EQ((*train)[1].answer, QStringLiteral("Hello"));
    EXPECT_EQ((*train)[2].text, QStringLiteral("A passage."));
    EXPECT_FALSE((*train)[2].scorable);
    const auto test = qv::readRevisionSplit(manifest, revision, QStringLiteral("test"));
    ASSERT_TRUE(test.has_value());
    ASSERT_EQ(test->size(), 1);
    EXPECT_EQ(test->at(0).prompt, QStringLiteral("2+2?"));
    EXPECT_EQ(test->at(0).answer, QStringLiteral("4"));

    for (const QString &bad :
        { QStringLiteral("../../etc"), QString(64, QLatin1Char('f')), revision.toUpper() }) {
        const auto missing = qv::readRevisionSplit(manifest, bad, QStringLiteral("train"));
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().code, QStringLiteral("dataset.revision_missing"));
    }
    EXPECT_FALSE(qv::readRevisionSplit(manifest, revision, QStringLiteral("report")).has_value());
}

} // namespace
