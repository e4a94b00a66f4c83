#include "support/BuiltEngineFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

using namespace parvel::test;

namespace {

const QString kProbeId = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

qint64 bundledDownloadBytes()
{
    qint64 total = 0;
    const QJsonObject manifest
        = readJson(QFileInfo(bundledModelFiles()).path() + QStringLiteral("/manifest.json"));
    for (const QJsonValue &file : manifest.value(QStringLiteral("files")).toArray())
        total += qint64(file.toObject().value(QStringLiteral("size")).toDouble());
    return total;
}

class ModelOperationsTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(engine.malformedLines().isEmpty()); }
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    void start(const QString &hub = {})
    {
        if (!hub.isEmpty())
            engine.setEnvironment(QStringLiteral("QV_ENGINE_HUB"), hub);
        ASSERT_TRUE(engine.start());
    }

    EngineReply inspect(const QString &folder)
    {
        return engine.request(
            QStringLiteral("model.inspect"), { { QStringLiteral("directory"), folder } });
    }

    EngineReply fetch(const QString &destination, const QString &repository = kDefaultRepository,
        const QString &revision = kDefaultRevision)
    {
        return engine.request(QStringLiteral("model.fetch"),
            { { QStringLiteral("source"), repository }, { QStringLiteral("revision"), revision },
                { QStringLiteral("destination"), destination } });
    }

    QJsonObject probeParams(const QString &folder, qint64 limitMib = 8192, int timeout = 120) const
    {
        return { { QStringLiteral("directory"), folder },
            { QStringLiteral("destination"), checks() },
            { QStringLiteral("memory_limit_mib"), double(limitMib) },
            { QStringLiteral("timeout_seconds"), timeout } };
    }

    EngineReply probe(const QString &folder, qint64 limitMib = 8192, int timeout = 120)
    {
        return engine.request(
            QStringLiteral("model.probe"), probeParams(folder, limitMib, timeout), kProbeId);
    }

    // Starts a probe held open for half a minute and gives it time to get under way.
    void startLongProbe()
    {
        engine.setEnvironment(QStringLiteral("QV_ENGINE_PROBE_MIN_SECONDS"), QStringLiteral("30"));
        ASSERT_NO_FATAL_FAILURE(start());
        const QString model = temp.filePath(QStringLiteral("model"));
        ASSERT_TRUE(copyBundledModel(model));
        engine.send(QStringLiteral("model.probe"), probeParams(model), kProbeId);
        QThread::msleep(300);
    }

    QString checks() const { return temp.filePath(QStringLiteral("model-checks")); }

    QTemporaryDir temp;
    EngineProcessDriver engine;
};

struct SourceForm {
    const char *name;
    const char *source;
    const char *revision; // nullptr: not sent
};

class ResolveSourceTest : public ModelOperationsTest,
                          public ::testing::WithParamInterface<SourceForm> { };

TEST_P(ResolveSourceTest, ResolvesToThePinnedCommitWithoutDownloading)
{
    ASSERT_NO_FATAL_FAILURE(start());
    QJsonObject params { { QStringLiteral("source"), QString::fromLatin1(GetParam().source) } };
    if (GetParam().revision)
        params.insert(QStringLiteral("revision"), QString::fromLatin1(GetParam().revision));
    const EngineReply reply = engine.request(QStringLiteral("model.resolve"), params);
    ASSERT_TRUE(reply.isResult()) << reply.errorMessage().toStdString();
    const QJsonObject result = reply.result();
    EXPECT_EQ(result.value(QStringLiteral("identity")).toObject(), defaultIdentity());
    EXPECT_EQ(result.value(QStringLiteral("license")).toString(), QStringLiteral("Apache-2.0"));
    EXPECT_EQ(
        qint64(result.value(QStringLiteral("download_bytes")).toDouble()), bundledDownloadBytes());
    EXPECT_EQ(qint64(result.value(QStringLiteral("required_free_disk_bytes")).toDouble()),
        2 * bundledDownloadBytes());
}

INSTANTIATE_TEST_SUITE_P(Forms, ResolveSourceTest,
    ::testing::Values(
        SourceForm { "owner_name", "mlx-community/Qwen3-4B-Instruct-2507-4bit", nullptr },
        SourceForm { "branch", "mlx-community/Qwen3-4B-Instruct-2507-4bit", "main" },
        SourceForm { "commit", "mlx-community/Qwen3-4B-Instruct-2507-4bit",
            "50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b" },
        SourceForm { "address", "https://huggingface.co/mlx-community/Qwen3-4B-Instruct-2507-4bit",
            nullptr },
        SourceForm { "address_slash",
            "https://huggingface.co/mlx-community/Qwen3-4B-Instruct-2507-4bit/", nullptr },
        SourceForm { "address_tree",
            "https://huggingface.co/mlx-community/Qwen3-4B-Instruct-2507-4bit/tree/main", nullptr },
        SourceForm { "padded", "  mlx-community/Qwen3-4B-Instruct-2507-4bit\n", " main " }),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

class InvalidSourceTest : public ModelOperationsTest,
                          public ::testing::WithParamInterface<const char *> { };

TEST_P(InvalidSourceTest, IsRefusedAsAnInvalidSource)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const EngineReply reply = engine.request(QStringLiteral("model.resolve"),
        { { QStringLiteral("source"), QString::fromUtf8(GetParam()) } });
    ASSERT_TRUE(reply.isError()) << GetParam();
    EXPECT_EQ(reply.errorCode(), QStringLiteral("model.source.invalid")) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Sources, InvalidSourceTest,
    ::testing::Values("", "   ", "justname", "a/b/c", "owner/na me",
        "http://huggingface.co/mlx-community/model",
        "https://user:secret@huggingface.co/mlx-community/model",
        "https://huggingface.co/mlx-community/model?download=1",
        "https://huggingface.co/mlx-community/model#files",
        "https://example.com/mlx-community/model",
        "https://huggingface.co/mlx-community/model/blob/main", "own..er/model", "owner/model.",
        "owner/mo--del", "../../etc/passwd"));

TEST_F(ModelOperationsTest, ResolveTellsMissingRepositoriesAndRevisionsApart)
{
    const QString hub = temp.filePath(QStringLiteral("hub"));
    const QString model = temp.filePath(QStringLiteral("model"));
    ASSERT_TRUE(copyBundledModel(model));
    publishToHub(hub, QStringLiteral("acme/open"), QString(40, QLatin1Char('1')), model);
    publishToHub(hub, QStringLiteral("acme/gated"), QString(40, QLatin1Char('2')), model);
    QJsonObject refs = readJson(hub + QStringLiteral("/acme/gated/refs.json"));
    refs.insert(QStringLiteral("access"), QStringLiteral("gated"));
    writeJson(hub + QStringLiteral("/acme/gated/refs.json"), refs);
    start(hub);

    EngineReply reply = engine.request(QStringLiteral("model.resolve"),
        { { QStringLiteral("source"), QStringLiteral("acme/absent") } });
    EXPECT_EQ(reply.errorCode(), QStringLiteral("model.source.unavailable"));
    reply = engine.request(QStringLiteral("model.resolve"),
        { { QStringLiteral("source"), QStringLiteral("acme/gated") } });
    EXPECT_EQ(reply.errorCode(), QStringLiteral("model.source.unavailable"));
    reply = engine.request(QStringLiteral("model.resolve"),
        { { QStringLiteral("source"), QStringLiteral("acme/open") },
            { QStringLiteral("revision"), QStringLiteral("v9") } });
    EXPECT_EQ(reply.errorCode(), QStringLiteral("model.revision.unavailable"));
    reply = engine.request(QStringLiteral("model.resolve"),
        { { QStringLiteral("source"), QStringLiteral("acme/open") } });
    ASSERT_TRUE(reply.isResult());
    EXPECT_EQ(reply.result().value(QStringLiteral("identity")).toObject(),
        hubIdentity(QStringLiteral("acme/open"), QString(40, QLatin1Char('1'))));
}

struct Breakage {
    const char *name;
    std::function<void(const QString &)> apply;
    const char *code;
};

void editConfig(const QString &folder, const std::function<void(QJsonObject &)> &edit)
{
    QJsonObject config = readJson(folder + QStringLiteral("/config.json"));
    edit(config);
    writeJson(folder + QStringLiteral("/config.json"), config);
}

const std::vector<Breakage> &breakages()
{
    static const std::vector<Breakage> cases {
        { "no_chat_template",
            [](const QString &f) {
                QJsonObject tokenizer = readJson(f + QStringLiteral("/tokenizer_config.json"));
                tokenizer.remove(QStringLiteral("chat_template"));
                writeJson(f + QStringLiteral("/tokenizer_config.json"), tokenizer);
            },
            "model.template.missing" },
        { "no_tokenizer",
            [](const QString &f) {
                QFile::remove(f + QStringLiteral("/tokenizer.json"));
                QFile::remove(f + QStringLiteral("/tokenizer_config.json"));
            },
            "model.tokenizer.missing" },
        { "remote_code",
            [](const QString &f) {
                editConfig(f, [](QJsonObject &c) {
                    c.insert(QStringLiteral("auto_map"),
                        QJsonObject { { QStringLiteral("AutoModel"), QStringLiteral("x.Y") } });
                });
            },
            "model.remote_code.required" },
        { "vision",
            [](const QString &f) {
                editConfig(f, [](QJsonObject &c) {
                    c.insert(QStringLiteral("vision_config"), QJsonObject());
                });
            },
            "model.modality.unsupported" },
        { "three_bits",
            [](const QString &f) {
                editConfig(f, [](QJsonObject &c) {
                    c.insert(QStringLiteral("quantization"),
                        QJsonObject {
                            { QStringLiteral("bits"), 3 }, { QStringLiteral("group_size"), 64 } });
                });
            },
            "model.quantization.unsupported" },
        { "unknown_architecture",
            [](const QString &f) {
                editConfig(f, [](QJsonObject &c) {
                    c.insert(QStringLiteral("model_type"), QStringLiteral("mysterynet"));
                });
            },
            "model.architecture.unsupported" },
        { "truncated_weights",
            [](const QString &f) {
                const QByteArray weights = readFile(f + QStringLiteral("/model.safetensors"));
                writeFile(
                    f + QStringLiteral("/model.safetensors"), weights.left(weights.size() - 100));
            },
            "model.weights.invalid" },
        { "no_weights",
            [](const QString &f) { QFile::remove(f + QStringLiteral("/model.safetensors")); },
            "model.weights.missing" },
        { "no_config", [](const QString &f) { QFile::remove(f + QStringLiteral("/config.json")); },
            "model.config.missing" },
    };
    return cases;
}

class BrokenModelTest : public ModelOperationsTest,
                        public ::testing::WithParamInterface<std::size_t> { };

TEST_P(BrokenModelTest, InspectAndResolveReportTheSameProblem)
{
    const Breakage &breakage = breakages()[GetParam()];
    const QString model = temp.filePath(QStringLiteral("model"));
    ASSERT_TRUE(copyBundledModel(model));
    breakage.apply(model);
    const QString hub = temp.filePath(QStringLiteral("hub"));
    publishToHub(hub, QStringLiteral("acme/broken"), QString(40, QLatin1Char('3')), model);
    ASSERT_NO_FATAL_FAILURE(start(hub));

    const EngineReply inspected = inspect(model);
    ASSERT_TRUE(inspected.isError()) << breakage.name;
    EXPECT_EQ(inspected.errorCode(), QString::fromLatin1(breakage.code)) << breakage.name;
    const EngineReply resolved = engine.request(QStringLiteral("model.resolve"),
        { { QStringLiteral("source"), QStringLiteral("acme/broken") } });
    ASSERT_TRUE(resolved.isError()) << breakage.name;
    EXPECT_EQ(resolved.errorCode(), QString::fromLatin1(breakage.code)) << breakage.name;
}

INSTANTIATE_TEST_SUITE_P(Folders, BrokenModelTest, ::testing::Range<std::size_t>(0, 9),
    [](const auto &testInfo) { return std::string(breakages()[testInfo.param].name); });

TEST_F(ModelOperationsTest, FetchDownloadsVerifiesAndRemembersTheSource)
{
    start();
    const QString destination = temp.filePath(QStringLiteral("project/.quorvane/models"));
    const EngineReply reply = fetch(destination);
    ASSERT_TRUE(reply.isResult()) << reply.errorMessage().toStdString();
    const QString cache = reply.result().value(QStringLiteral("cache_path")).toString();
    EXPECT_EQ(cache,
        destination + QStringLiteral("/mlx-community--Qwen3-4B-Instruct-2507-4bit/")
            + kDefaultRevision);
    EXPECT_TRUE(QDir::isAbsolutePath(cache));

    // Progress only moves forward and ends at the total.
    const qint64 total = bundledDownloadBytes();
    ASSERT_FALSE(reply.events.isEmpty());
    qint64 last = -1;
    for (const QJsonObject &event : reply.events) {
        EXPECT_EQ(event.value(QStringLiteral("event")).toString(),
            QStringLiteral("model.download.progress"));
        const QJsonObject data = event.value(QStringLiteral("data")).toObject();
        EXPECT_GE(qint64(data.value(QStringLiteral("downloaded_bytes")).toDouble()), last);
        last = qint64(data.value(QStringLiteral("downloaded_bytes")).toDouble());
        EXPECT_EQ(qint64(data.value(QStringLiteral("total_bytes")).toDouble()), total);
    }
    EXPECT_EQ(last, total);
    EXPECT_EQ(entriesOf(QFileInfo(cache).path()), QStringList { kDefaultRevision });

    const EngineReply inspected = inspect(cache);
    ASSERT_TRUE(inspected.isResult()) << inspected.errorMessage().toStdString();
    const QJsonObject result = inspected.result();
    EXPECT_EQ(result.value(QStringLiteral("status")).toString(), QStringLiteral("inspected"));
    EXPECT_EQ(result.value(QStringLiteral("source_identity")).toObject(), defaultIdentity());
    EXPECT_EQ(result.value(QStringLiteral("architecture")).toString(), QStringLiteral("qwen3"));
    EXPECT_EQ(result.value(QStringLiteral("remote_code")), QJsonValue(false));
    EXPECT_TRUE(result.value(QStringLiteral("chat_template"))
                    .toObject()
                    .value(QStringLiteral("present"))
                    .toBool());
    EXPECT_EQ(result.value(QStringLiteral("configuration"))
                  .toObject()
                  .value(QStringLiteral("model_type"))
                  .toString(),
        QStringLiteral("qwen3"));
    EXPECT_EQ(result.value(QStringLiteral("quantization"))
                  .toObject()
                  .value(QStringLiteral("bits"))
                  .toInt(),
        4);
    EXPECT_EQ(result.value(QStringLiteral("context_capability"))
                  .toObject()
                  .value(QStringLiteral("max_context_tokens"))
                  .toInt(),
        32768);
    EXPECT_EQ(result.value(QStringLiteral("license")).toString(), QStringLiteral("Apache-2.0"));
    const QJsonObject resources = result.value(QStringLiteral("resources")).toObject();
    const qint64 weights = QFileInfo(cache + QStringLiteral("/model.safetensors")).size();
    EXPECT_EQ(qint64(resources.value(QStringLiteral("probe_memory_estimate_bytes")).toDouble()),
        qint64(std::ceil(1.2 * double(weights))) + 512 * 1024 * 1024);
    EXPECT_EQ(qint64(resources.value(QStringLiteral("snapshot_disk_bytes")).toDouble()), total);

    // The local identity is the content's: a plain copy of the same files has the same one.
    const QString copy = temp.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(copyBundledModel(copy));
    const EngineReply copied = inspect(copy);
    ASSERT_TRUE(copied.isResult());
    EXPECT_EQ(copied.result().value(QStringLiteral("local_identity")),
        result.value(QStringLiteral("local_identity")));
    EXPECT_FALSE(copied.result().contains(QStringLiteral("source_identity")));

    // A second fetch finds the verified folder and keeps it.
    const EngineReply again = fetch(destination);
    ASSERT_TRUE(again.isResult());
    EXPECT_EQ(again.result().value(QStringLiteral("cache_path")).toString(), cache);
}

TEST_F(ModelOperationsTest, AChangedFileChangesTheIdentityAndDropsTheSource)
{
    start();
    const EngineReply fetched = fetch(temp.filePath(QStringLiteral("models")));
    ASSERT_TRUE(fetched.isResult());
    const QString cache = fetched.result().value(QStringLiteral("cache_path")).toString();
    const QJsonValue before = inspect(cache).result().value(QStringLiteral("local_identity"));
    // Same size and, as copy tools restore it, the same modification time to the nanosecond.
    const QByteArray cardPath = QFile::encodeName(cache + QStringLiteral("/README.md"));
    struct stat original { };
    ASSERT_EQ(::stat(cardPath.constData(), &original), 0);
    QByteArray card = readFile(cache + QStringLiteral("/README.md"));
    ASSERT_TRUE(card.contains("offline"));
    card.replace("offline", "OFFLINE");
    ASSERT_TRUE(writeFile(cache + QStringLiteral("/README.md"), card));
    const struct timespec times[2] = { original.st_atim, original.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, cardPath.constData(), times, 0), 0);
    const EngineReply after = inspect(cache);
    ASSERT_TRUE(after.isResult());
    EXPECT_NE(after.result().value(QStringLiteral("local_identity")), before);
    EXPECT_FALSE(after.result().contains(QStringLiteral("source_identity")));
    // Fetching again replaces the altered copy with the published files.
    const EngineReply refetched = fetch(temp.filePath(QStringLiteral("models")));
    ASSERT_TRUE(refetched.isResult());
    EXPECT_EQ(inspect(cache).result().value(QStringLiteral("local_identity")), before);
    EXPECT_EQ(entriesOf(QFileInfo(cache).path()), QStringList { kDefaultRevision });
}

TEST_F(ModelOperationsTest, FetchChecksTheFreeDiskBeforeWritingAnything)
{
    engine.setEnvironment(QStringLiteral("QV_ENGINE_FREE_DISK_BYTES"), QStringLiteral("1000"));
    start();
    const QString destination = temp.filePath(QStringLiteral("models"));
    const EngineReply reply = fetch(destination);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("model.download.insufficient_disk"));
    EXPECT_TRUE(reply.errorMessage().contains(QStringLiteral("The model cache was not changed.")));
    EXPECT_FALSE(QFileInfo::exists(
        destination + QStringLiteral("/mlx-community--Qwen3-4B-Instruct-2507-4bit")));
}

TEST_F(ModelOperationsTest, AFileThatDoesNotMatchItsChecksumFailsTheDownloadCleanly)
{
    const QString hub = temp.filePath(QStringLiteral("hub"));
    const QString model = temp.filePath(QStringLiteral("model"));
    ASSERT_TRUE(copyBundledModel(model));
    const QString commit(40, QLatin1Char('4'));
    publishToHub(hub, QStringLiteral("acme/tampered"), commit, model);
    writeFile(
        hub + QStringLiteral("/acme/tampered/") + commit + QStringLiteral("/files/config.json"),
        "{\"model_type\":\"qwen3\"}");
    start(hub);
    const QString destination = temp.filePath(QStringLiteral("models"));
    const EngineReply reply = fetch(destination, QStringLiteral("acme/tampered"), commit);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("model.download.failed"));
    EXPECT_TRUE(entriesOf(destination + QStringLiteral("/acme--tampered")).isEmpty());
}

TEST_F(ModelOperationsTest, AHubListingThatEscapesTheDestinationIsRefused)
{
    const QString hub = temp.filePath(QStringLiteral("hub"));
    const QString model = temp.filePath(QStringLiteral("model"));
    ASSERT_TRUE(copyBundledModel(model));
    const QString commit(40, QLatin1Char('5'));
    publishToHub(hub, QStringLiteral("acme/escape"), commit, model);
    const QString manifestPath
        = hub + QStringLiteral("/acme/escape/") + commit + QStringLiteral("/manifest.json");
    QJsonObject manifest = readJson(manifestPath);
    QJsonArray files = manifest.value(QStringLiteral("files")).toArray();
    QJsonObject evil = files.at(0).toObject();
    evil.insert(QStringLiteral("path"), QStringLiteral("../../escaped.txt"));
    files.append(evil);
    manifest.insert(QStringLiteral("files"), files);
    writeJson(manifestPath, manifest);
    start(hub);
    const QString destination = temp.filePath(QStringLiteral("deep/models"));
    const EngineReply reply = fetch(destination, QStringLiteral("acme/escape"), commit);
    ASSERT_TRUE(reply.isError());
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("deep/escaped.txt"))));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("escaped.txt"))));
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/acme--escape/") + commit));
}

TEST_F(ModelOperationsTest, InspectRefusesLinksLeavingTheFolder)
{
    start();
    const QString model = temp.filePath(QStringLiteral("model"));
    ASSERT_TRUE(copyBundledModel(model));
    ASSERT_TRUE(writeFile(temp.filePath(QStringLiteral("outside.txt")), "secret"));
    // A link to a file inside is fine.
    ASSERT_TRUE(QFile::link(
        model + QStringLiteral("/config.json"), model + QStringLiteral("/config-link.json")));
    EXPECT_TRUE(inspect(model).isResult());
    ASSERT_TRUE(QFile::link(
        temp.filePath(QStringLiteral("outside.txt")), model + QStringLiteral("/notes.txt")));
    const EngineReply reply = inspect(model);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("model.folder.link_outside"));
    EXPECT_EQ(inspect(temp.filePath(QStringLiteral("absent"))).errorCode(),
        QStringLiteral("model.folder.missing"));
}

TEST_F(ModelOperationsTest, AFolderThatIsNoModelIsRefusedBeforeItsFilesAreHashed)
{
    start();
    // A wrong pick in the folder panel: large files and no model configuration. Nothing can
    // stop an inspection, so it must not read gigabytes first.
    const QString folder = temp.filePath(QStringLiteral("downloads"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile big(folder + QStringLiteral("/disk-image.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(2LL * 1024 * 1024 * 1024)); // sparse: costs no disk
    big.close();
    QElapsedTimer clock;
    clock.start();
    const EngineReply reply = inspect(folder);
    EXPECT_EQ(reply.errorCode(), QStringLiteral("model.config.missing"));
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(ModelOperationsTest, ProbePassesAndLeavesOnlyItsRecord)
{
    start();
    const QString model = temp.filePath(QStringLiteral("model"));
    ASSERT_TRUE(copyBundledModel(model));
    const QJsonValue identity = inspect(model).result().value(QStringLiteral("local_identity"));
    const EngineReply reply = probe(model);
    ASSERT_TRUE(reply.isResult()) << reply.errorMessage().toStdString();
    const QJsonObject result = reply.result();
    EXPECT_EQ(result.value(QStringLiteral("status")).toString(), QStringLiteral("runtime-tested"));
    EXPECT_EQ(result.value(QStringLiteral("runtime_tested")), QJsonValue(true));
    EXPECT_EQ(result.value(QStringLiteral("local_identity")), identity);
    EXPECT_EQ(result.value(QStringLiteral("memory_limit_mib")).toInt(), 8192);
    EXPECT_GT(result.value(QStringLiteral("peak_memory_bytes")).toDouble(), 0);
    const QString record = checks() + QLatin1Char('/') + kProbeId + QStringLiteral(".json");
    EXPECT_EQ(result.value(QStringLiteral("check_path")).toString(), record);
    EXPECT_EQ(readJson(record).value(QStringLiteral("status")).toString(),
        QStringLiteral("runtime-tested"));
    EXPECT_EQ(entriesOf(checks()), QStringList { kProbeId + QStringLiteral(".json") });
}

TEST_F(ModelOperationsTest, ProbeRefusesAnEstimateAboveTheMemoryLimit)
{
    start();
    const QString model = temp.filePath(QStringLiteral("model"));
    ASSERT_TRUE(copyBundledModel(model));
    const EngineReply reply = probe(model, 512); // the estimate is 512 MiB plus the weights
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("model.probe.memory"));
    const QJsonObject record
        = readJson(checks() + QLatin1Char('/') + kProbeId + QStringLiteral(".json"));
    EXPECT_EQ(
        record.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString(),
        QStringLiteral("model.probe.memory"));
    EXPECT_TRUE(probe(model, 513).isResult());
}

TEST_F(ModelOperationsTest, ProbeRefusesAMemoryLimitWhoseBytesDoNotFit)
{
    start();
    const QString model = temp.filePath(QStringLiteral("model"));
    ASSERT_TRUE(copyBundledModel(model));
    // The largest limit whose bytes fit a signed 64-bit count is a real (if generous) limit.
    constexpr qint64 kLargestMib = std::numeric_limits<qint64>::max() / (1024 * 1024);
    EXPECT_TRUE(probe(model, kLargestMib).isResult());
    for (const qint64 limit : { kLargestMib + 1, qint64(1) << 53 }) {
        const EngineReply reply = probe(model, limit);
        EXPECT_EQ(reply.errorCode(), QStringLiteral("config.invalid")) << limit;
        EXPECT_EQ(reply.errorDetails().toObject().value(QStringLiteral("parameter")).toString(),
            QStringLiteral("memory_limit_mib"));
    }
}

TEST_F(ModelOperationsTest, ProbeStopsAtItsTimeLimit)
{
    engine.setEnvironment(QStringLiteral("QV_ENGINE_PROBE_MIN_SECONDS"), QStringLiteral("20"));
    start();
    const QString model = temp.filePath(QStringLiteral("model"));
    ASSERT_TRUE(copyBundledModel(model));
    QElapsedTimer timer;
    timer.start();
    const EngineReply reply = probe(model, 8192, 1);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("model.probe.timeout"));
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(entriesOf(checks()), QStringList { kProbeId + QStringLiteral(".json") });
}

TEST_F(ModelOperationsTest, ACancelledProbeEndsPromptlyAndTheSessionGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(startLongProbe());
    QElapsedTimer timer;
    timer.start();
    engine.sendCancel(kProbeId);
    const EngineReply reply = engine.waitForReply(kProbeId, 10000);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("execution.cancelled"));
    EXPECT_LT(timer.elapsed(), 8000);
    EXPECT_EQ(entriesOf(checks()), QStringList { kProbeId + QStringLiteral(".json") });
    EXPECT_TRUE(engine.request(QStringLiteral("handshake"), {}).isResult());
}

TEST_F(ModelOperationsTest, TheTerminateSignalStopsARunningProbe)
{
    ASSERT_NO_FATAL_FAILURE(startLongProbe());
    QElapsedTimer timer;
    timer.start();
    engine.terminate();
    ASSERT_TRUE(engine.waitForExit(5000));
    EXPECT_LT(timer.elapsed(), 8000);
    EXPECT_FALSE(
        QFileInfo::exists(checks() + QLatin1Char('/') + kProbeId + QStringLiteral("/snapshot")));
}

TEST_F(ModelOperationsTest, TheRetiredVisualDownloadIsRefused)
{
    start();
    const EngineReply reply = engine.request(QStringLiteral("model.fetch"),
        { { QStringLiteral("source"), QStringLiteral("mlx-community/Qwen3-VL-4B-Instruct-4bit") },
            { QStringLiteral("revision"),
                QStringLiteral("2fd8dacbdb8f1e54b8c005f081ec5bf79c56376b") },
            { QStringLiteral("destination"), temp.filePath(QStringLiteral("models")) },
            { QStringLiteral("method"), QStringLiteral("inference") },
            { QStringLiteral("modality"), QStringLiteral("image") } });
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("operation.unsupported"));
    EXPECT_EQ(
        reply.errorMessage(), QStringLiteral("Document extraction is retired in this engine."));
}

} // namespace
