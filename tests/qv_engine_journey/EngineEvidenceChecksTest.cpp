// What the engine's evidence names is what it was measured on: a stored dataset revision is
// checked against its report before any use, a model folder against the identity a request
// names, and memory figures are those of the request that reports them.

#include "JourneyProject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace parvel::test;

namespace {

// A size field ("VmHWM") of a process's status, in bytes, or -1.
qint64 statusBytes(qint64 pid, const QByteArray &field)
{
    // The kernel writes lines such as "VmHWM:     2048 kB". What follows the colon is trimmed and
    // cut at the first space, which leaves 2048, and multiplying by 1024 gives 2097152 bytes.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // Also the outcome for a process that has ended, since its folder under /proc is then gone.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon is part of the comparison, so a longer field name that merely starts the same
        // way does not match.
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Writing 5 to clear_refs asks Linux to set a process's peak resident size back to its current
// size. The test tries this on itself, not on the engine, to learn whether the kernel allows it.
bool kernelResetsTheMark()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    // Opening may already fail, in which case nothing is written and the answer is false.
    const bool reset = fd >= 0 && ::write(fd, "5", 1) == 1;
    if (fd >= 0)
        ::close(fd);
    return reset;
}

// Adds to the project fixture the paths and the split edit that the revision, model folder and
// memory tests share.
class EngineEvidenceChecksTest : public JourneyProjectTest {
protected:
    QString revisionFolder() const
    {
        return project.projectPath() + QStringLiteral("/.quorvane/datasets/")
            + project.datasetRevision();
    }
    // Each call makes a new UUID and so a new path. A test that later looks for the file must keep
    // the returned string instead of calling again.
    QString predictionsPath(const QString &label = QStringLiteral("baseline")) const
    {
        return project.projectPath() + QStringLiteral("/.quorvane/predictions/") + label
            + QLatin1Char('-') + lowerUuid() + QStringLiteral(".jsonl");
    }
    // The first line of a stored split only, as a hand edit might leave it.
    bool cutSplit(const QString &split)
    {
        const QString path = revisionFolder() + QLatin1Char('/') + split + QStringLiteral(".jsonl");
        const QByteArray bytes = readFile(path);
        // For "a\nb\n" the newline is at 1, so the first two bytes stay and the remaining line is
        // still a complete record. Without a newline, indexOf() gives -1 and the file becomes
        // empty.
        return writeFile(path, bytes.left(bytes.indexOf('\n') + 1));
    }
    EngineReply train(const QJsonObject &params)
    {
        return engine().request(QStringLiteral("train.run"), params, trainId(), kTrainTimeoutMs);
    }
};

// Shared by all refusals of a changed revision: the code, the advice that closes the message, and
// the split at fault. The operation is printed on failure because one test calls this several
// times.
void expectRevisionChanged(const EngineReply &reply, const char *split, const char *operation)
{
    EXPECT_EQ(reply.errorCode(), QStringLiteral("dataset.revision_changed")) << operation;
    EXPECT_TRUE(reply.errorMessage().endsWith(QStringLiteral("Inspect the dataset again.")))
        << operation << ": " << reply.errorMessage().toStdString();
    // Names the file that no longer matches, which need not be one that the refused operation was
    // asked for.
    EXPECT_EQ(reply.errorDetails().toObject().value(QStringLiteral("split")).toString(),
        QString::fromLatin1(split))
        << operation;
}

// ---------------------------------------------------------------- stored dataset revisions

TEST_F(EngineEvidenceChecksTest, EveryUseOfARevisionRefusesASplitCutAfterItsInspection)
{
    // Evidence for every later request, made while the revision was whole.
    QString failure;
    // evaluate() reports trouble through the string, so an empty string is what allows the test to
    // go on.
    const Evaluation baseline = project.evaluate(QStringLiteral("baseline"), {}, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_TRUE(project.configureTraining(10).isResult());
    const EngineReply trained = train(project.trainParams());
    ASSERT_TRUE(trained.isResult()) << trained.errorMessage().toStdString();
    // The adapter of this run is used twice, for the candidate evaluation and for the package
    // request at the end.
    const QString adapter
        = trained.result().value(QStringLiteral("run")).toObject().value(QStringLiteral("adapter")).toString();
    const Evaluation candidate = project.evaluate(QStringLiteral("candidate"), adapter, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    // Cut after the evaluations and the training, because they need the whole revision. From here
    // on the one thing wrong with each request is the stored split.
    ASSERT_TRUE(cutSplit(QStringLiteral("test")));
    const QString quorvane = project.projectPath() + QStringLiteral("/.quorvane");
    // Taken after the good runs, whose files are already in these folders, so the comparison is
    // with this state and not with empty folders.
    const QStringList before[] = { entriesOf(quorvane + QStringLiteral("/predictions")),
        entriesOf(quorvane + QStringLiteral("/runs")),
        entriesOf(quorvane + QStringLiteral("/evaluations")),
        entriesOf(project.projectPath() + QStringLiteral("/exports")) };

    // The destination is a fresh path in the predictions folder, so a file written in spite of the
    // refusal would show in the listing.
    expectRevisionChanged(engine().request(QStringLiteral("predict.run"),
                              project.predictParams(predictionsPath(), 16)),
        "test", "predict.run");
    // Training is refused for the test split as well: the revision is checked as a whole.
    expectRevisionChanged(train(project.trainParams()), "test", "train.run");
    // The predictions named here are intact and were made before the cut. What fails is the
    // revision they rest on.
    expectRevisionChanged(engine().request(QStringLiteral("eval.run"),
                              { { QStringLiteral("input"), baseline.predictions },
                                  { QStringLiteral("destination"),
                                      QString(quorvane + QStringLiteral("/evaluations")) } }),
        "test", "eval.run");
    expectRevisionChanged(
        engine().request(QStringLiteral("compare"), project.compareParams(baseline, candidate)),
        "test", "compare");
    expectRevisionChanged(engine().request(QStringLiteral("package"),
                              project.packageParams(adapter, candidate.evaluationFile)),
        "test", "package");

    // Nothing was made under the revision's name.
    const QStringList after[] = { entriesOf(quorvane + QStringLiteral("/predictions")),
        entriesOf(quorvane + QStringLiteral("/runs")),
        entriesOf(quorvane + QStringLiteral("/evaluations")),
        entriesOf(project.projectPath() + QStringLiteral("/exports")) };
    // The two arrays list the folders in the same order, so an index stands for the same folder in
    // both, and it is printed to tell which one changed.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(after[i], before[i]) << i;

    // Inspecting the same data again, as the message asks, stores the revision whole again.
    ASSERT_TRUE(project.useDataset(QFileInfo(project.projectPath()).path() + QStringLiteral("/data"))
                    .isEmpty());
    // The same kind of request that was refused above, now with a new destination, so the
    // difference lies in the stored revision alone.
    const EngineReply again = engine().request(
        QStringLiteral("predict.run"), project.predictParams(predictionsPath(), 16));
    ASSERT_TRUE(again.isResult()) << again.errorMessage().toStdString();
    // The count is checked against the revision's own report. A prediction made from the cut split
    // would return a single record and differ from it for any longer split.
    EXPECT_EQ(again.result().value(QStringLiteral("records")).toInteger(),
        readJson(revisionFolder() + QStringLiteral("/report.json"))
            .value(QStringLiteral("manifest"))
            .toObject()
            .value(QStringLiteral("files"))
            .toObject()
            .value(QStringLiteral("test"))
            .toObject()
            .value(QStringLiteral("records"))
            .toInteger());
}

// One way to damage a stored revision, together with the file that the refusal must name.
struct Tampering {
    const char *name;
    const char *split; // what the refusal names
    // Takes its folders as arguments because the table is built before any project exists. It
    // returns whether the damage was really done, so a case that changed nothing fails at once.
    std::function<bool(const QString &revisionFolder, const QString &scratch)> apply;
};

// Each case gets a project with a whole revision of its own from the fixture, so the damage of one
// case never reaches another.
class RevisionTamperingTest : public EngineEvidenceChecksTest,
                              public ::testing::WithParamInterface<Tampering> { };

TEST_P(RevisionTamperingTest, PredictionRefusesTheRevisionAndWritesNothing)
{
    // Lives until the end of the test, because in the link case the stored split points at a file
    // in this folder and has to resolve while the engine looks at it.
    QTemporaryDir scratch;
    ASSERT_TRUE(GetParam().apply(revisionFolder(), scratch.path()));
    // Kept in a variable, since both checks at the end need this exact path.
    const QString destination = predictionsPath();
    const EngineReply reply = engine().request(
        QStringLiteral("predict.run"), project.predictParams(destination, 16));
    expectRevisionChanged(reply, GetParam().split, GetParam().name);
    EXPECT_FALSE(QFileInfo::exists(destination));
    // The description that goes beside a predictions file must be missing too, not just the
    // records.
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral(".meta.json")));
}

// A byte of the split changed in place: same size, other content.
bool flipByte(const QString &path)
{
    QByteArray bytes = readFile(path);
    // The search text is ten bytes long, so the sum is the position of the answer's first
    // character. When the text is missing, -1 + 10 gives 9, which the next test turns into a
    // failure.
    const qsizetype at = bytes.indexOf("\"answer\":\"") + 10;
    if (at < 10 || at >= bytes.size())
        return false;
    // Picks y when the byte is already x, so the content changes whatever was there before.
    bytes[at] = bytes[at] == 'x' ? 'y' : 'x';
    return writeFile(path, bytes);
}

// Lets a case change the recorded files without knowing how the report is nested around them.
bool editReport(const QString &folder, const std::function<void(QJsonObject &files)> &edit)
{
    const QString path = folder + QStringLiteral("/report.json");
    QJsonObject report = readJson(path);
    QJsonObject manifest = report.value(QStringLiteral("manifest")).toObject();
    // Each toObject() returns a separate value, so editing it does not change the report. The
    // parts are therefore put back from the inside out: files into the manifest, then the manifest
    // into the report.
    QJsonObject files = manifest.value(QStringLiteral("files")).toObject();
    edit(files);
    manifest.insert(QStringLiteral("files"), files);
    report.insert(QStringLiteral("manifest"), manifest);
    return writeJson(path, report);
}

// Each case breaks another property: content, presence, kind of file, recorded size, and the
// report itself. A check that compared sizes alone would miss the first.
INSTANTIATE_TEST_SUITE_P(Cases, RevisionTamperingTest,
    ::testing::Values(
        Tampering { "SameSizeOtherBytes", "train",
            [](const QString &folder, const QString &) {
                // The length stays the same, so this is found by reading the bytes and not by
                // looking at the size.
                return flipByte(folder + QStringLiteral("/train.jsonl"));
            } },
        Tampering { "SplitRemoved", "valid",
            [](const QString &folder, const QString &) {
                return QFile::remove(folder + QStringLiteral("/valid.jsonl"));
            } },
        Tampering { "SplitReplacedByALinkToTheSameBytes", "test",
            [](const QString &folder, const QString &scratch) {
                const QString split = folder + QStringLiteral("/test.jsonl");
                const QString copy = scratch + QStringLiteral("/test.jsonl");
                // The order matters: the copy comes first, since the original is removed next, and
                // that frees the name for the link. The engine would read the same bytes through
                // it, so the refusal is about the link itself.
                return QFile::copy(split, copy) && QFile::remove(split)
                    && QFile::link(copy, split);
            } },
        Tampering { "ReportRecordsAnotherSize", "test",
            [](const QString &folder, const QString &) {
                // Here the split is intact and the record is wrong. The refusal still names the
                // split, because the two no longer agree.
                return editReport(folder, [](QJsonObject &files) {
                    QJsonObject test = files.value(QStringLiteral("test")).toObject();
                    // The size is one more than the real one, the smallest difference there can
                    // be.
                    test.insert(QStringLiteral("bytes"),
                        test.value(QStringLiteral("bytes")).toDouble() + 1);
                    files.insert(QStringLiteral("test"), test);
                });
            } },
        Tampering { "ReportRemoved", "report",
            [](const QString &folder, const QString &) {
                // Without the report there is nothing to compare any split with, so the refusal
                // names the report in the split's place.
                return QFile::remove(folder + QStringLiteral("/report.json"));
            } }),
    [](const ::testing::TestParamInfo<Tampering> &c) { return std::string(c.param.name); });

// ------------------------------------------------------------------------- model folders

struct ModelFolderCase {
    const char *name;
    // Chooses the expected outcome: true when the folder still is the model that the identity
    // names, false when both requests must be refused.
    bool holdsTheModel;
    // Returns the identity the project pins and the folder requests name, given the project's
    // downloaded model folder; the project is pinned to that identity first.
    std::function<std::pair<QJsonObject, QString>(
        EngineProcessDriver &engine, const QString &downloaded, const QString &scratch)>
        prepare;
};

// Runs each folder through prediction and training alike, so the two cannot come to differ in what
// they accept.
class ModelFolderCheckTest : public EngineEvidenceChecksTest,
                             public ::testing::WithParamInterface<ModelFolderCase> { };

// Describes the folder as it is at this moment; a later edit does not alter the returned value. If
// the reply holds no identity the result is an empty object, which the test below rejects.
QJsonObject localIdentityOf(EngineProcessDriver &engine, const QString &folder)
{
    return engine
        .request(QStringLiteral("model.inspect"), { { QStringLiteral("directory"), folder } })
        .result()
        .value(QStringLiteral("local_identity"))
        .toObject();
}

TEST_P(ModelFolderCheckTest, PredictionAndTrainingUseOnlyTheFolderOfTheNamedModel)
{
    QTemporaryDir scratch;
    // Called before the first use of the model, so an edit to the downloaded folder is already in
    // place when the engine reads it.
    const auto [identity, folder] = GetParam().prepare(engine(), project.modelCache(), scratch.path());
    ASSERT_FALSE(identity.isEmpty());
    // The project starts with the default pin, so the cases with a local model have to move it
    // first. Without this step the identity in the requests would differ from the one in the
    // manifest.
    if (identity != defaultIdentity()) {
        const EngineReply selected = engine().request(QStringLiteral("project.select-model"),
            { { QStringLiteral("manifest"), project.manifest() },
                { QStringLiteral("model_identity"), identity },
                { QStringLiteral("expected_identity"), defaultIdentity() } });
        ASSERT_TRUE(selected.isResult()) << selected.errorMessage().toStdString();
    }
    ASSERT_TRUE(project.configureTraining(10).isResult());

    QJsonObject predict = project.predictParams(predictionsPath(), 16);
    // insert() overwrites what the helper filled in, so both requests name the same identity and
    // folder and are otherwise ordinary.
    predict.insert(QStringLiteral("model_identity"), identity);
    predict.insert(QStringLiteral("model_cache"), folder);
    QJsonObject training = project.trainParams();
    training.insert(QStringLiteral("model_identity"), identity);
    training.insert(QStringLiteral("model_cache"), folder);
    // Both requests are sent before the outcome is split, so the good cases and the bad ones go
    // through the same steps.
    const EngineReply predicted = engine().request(QStringLiteral("predict.run"), predict);
    const EngineReply trained = train(training);
    if (GetParam().holdsTheModel) {
        EXPECT_TRUE(predicted.isResult()) << predicted.errorMessage().toStdString();
        EXPECT_TRUE(trained.isResult()) << trained.errorMessage().toStdString();
        return;
    }
    EXPECT_EQ(predicted.errorCode(), QStringLiteral("model.identity.mismatch"));
    EXPECT_EQ(trained.errorCode(), QStringLiteral("model.identity.mismatch"));
    // The path is taken from the request, because another call of predictionsPath() would give a
    // new name that cannot exist.
    EXPECT_FALSE(QFileInfo::exists(predict.value(QStringLiteral("destination")).toString()));
    // The refused training is the one training request in this test, so a run folder found here
    // would have to come from it.
    EXPECT_TRUE(QDir(project.runsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

bool appendTo(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A file that cannot be opened or a short write both give false.
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// Two cases keep folder and identity together and must succeed; the other five part them by an
// edit, an added file, a missing download record or another folder.
INSTANTIATE_TEST_SUITE_P(Cases, ModelFolderCheckTest,
    ::testing::Values(
        ModelFolderCase { "DownloadAsFetched", true,
            [](EngineProcessDriver &, const QString &downloaded, const QString &) {
                return std::pair { defaultIdentity(), downloaded };
            } },
        ModelFolderCase { "DownloadWithAFileChangedSince", false,
            [](EngineProcessDriver &, const QString &downloaded, const QString &) {
                // A space at the end leaves the JSON with the same meaning, so the refusal rests
                // on the bytes and not on what the tokenizer would do.
                appendTo(downloaded + QStringLiteral("/tokenizer.json"), " ");
                return std::pair { defaultIdentity(), downloaded };
            } },
        ModelFolderCase { "DownloadWithAFileAddedSince", false,
            [](EngineProcessDriver &, const QString &downloaded, const QString &) {
                // The downloaded files stay as they were. One more file is enough to make it a
                // different folder.
                writeFile(downloaded + QStringLiteral("/extra.safetensors"), "x");
                return std::pair { defaultIdentity(), downloaded };
            } },
        ModelFolderCase { "HubFilesWithoutTheRecordOfTheirDownload", false,
            [](EngineProcessDriver &, const QString &, const QString &scratch) {
                // The files are put in place by a plain copy and not by a download, yet the
                // request names the identity of the downloaded model.
                const QString copy = scratch + QStringLiteral("/copy");
                copyBundledModel(copy);
                return std::pair { defaultIdentity(), copy };
            } },
        ModelFolderCase { "LocalFolderAsInspected", true,
            [](EngineProcessDriver &engine, const QString &, const QString &scratch) {
                const QString local = scratch + QStringLiteral("/local");
                copyBundledModel(local);
                // The inspection comes after the copy, so the identity describes the very files
                // that the requests will use.
                return std::pair { localIdentityOf(engine, local), local };
            } },
        ModelFolderCase { "LocalFolderChangedSinceItsInspection", false,
            [](EngineProcessDriver &engine, const QString &, const QString &scratch) {
                const QString local = scratch + QStringLiteral("/local");
                copyBundledModel(local);
                // Must be taken before the edit. Inspecting afterwards would give the identity of
                // the changed folder, and the case would then expect a refusal of a folder that
                // matches.
                const QJsonObject identity = localIdentityOf(engine, local);
                // The edited file is a text for readers, which shows that the identity covers more
                // than the weights.
                appendTo(local + QStringLiteral("/README.md"), "\nEdited.\n");
                return std::pair { identity, local };
            } },
        ModelFolderCase { "AnotherLocalFolder", false,
            [](EngineProcessDriver &engine, const QString &, const QString &scratch) {
                const QString local = scratch + QStringLiteral("/local");
                const QString other = scratch + QStringLiteral("/other");
                copyBundledModel(local);
                copyBundledModel(other);
                // Without this extra file the two folders would have the same content, and there
                // would be nothing to tell them apart by.
                writeFile(other + QStringLiteral("/notes.txt"), "another model");
                return std::pair { localIdentityOf(engine, local), other };
            } }),
    [](const ::testing::TestParamInfo<ModelFolderCase> &c) { return std::string(c.param.name); });

// ------------------------------------------------------------------------------ memory

TEST_F(EngineEvidenceChecksTest, MemoryFiguresAreThoseOfTheRequestThatReportsThem)
{
    // A request that holds a large file several times over raises the engine's peak well
    // above what a small training or a compatibility test of a small model needs.
    // The figures are compared with what that request added above the engine's own footprint,
    // which a sanitizer's shadow memory makes large.
    const qint64 base = statusBytes(engine().processId(), "VmHWM");
    // Read before the large request, because the mark follows the peak and does not fall again by
    // itself. A value of -1 means that it could not be read.
    ASSERT_GT(base, 0);
    QTemporaryDir scratch;
    const QString large = scratch.filePath(QStringLiteral("large.json"));
    ASSERT_TRUE(writeFile(large,
        "{\"text\":\"" + QByteArray(60 * 1024 * 1024, 'a') + "\"}"));
    // The reply is not looked at. The request is sent for the memory it takes, with one file of
    // about 60 MiB named four times.
    engine().request(QStringLiteral("compare.examples"),
        { { QStringLiteral("manifest"), project.manifest() }, { QStringLiteral("baseline"), large },
            { QStringLiteral("candidate"), large },
            { QStringLiteral("baseline_predictions"), large },
            { QStringLiteral("candidate_predictions"), large },
            { QStringLiteral("model_identity"), defaultIdentity() },
            { QStringLiteral("dataset_revision"), project.datasetRevision() },
            { QStringLiteral("offset"), 0 } });
    const qint64 pid = engine().processId();
    const qint64 raised = statusBytes(pid, "VmHWM");
    // Guards the test itself: without a clear rise, here more than three times the file's size,
    // the later limits would prove nothing.
    ASSERT_GT(raised - base, 200 * 1024 * 1024);
    // A quarter of the way up from the footprint to the raised peak. With 100 MiB before and 500
    // MiB after, the limit is 200 MiB, far below what a peak carried over from the large request
    // would report.
    const double smallBelow = double(base) + double(raised - base) / 4;

    ASSERT_TRUE(project.configureTraining(10).isResult());
    const EngineReply trained = train(project.trainParams());
    ASSERT_TRUE(trained.isResult()) << trained.errorMessage().toStdString();
    const QList<QJsonObject> metrics = metricsOf(trained);
    ASSERT_FALSE(metrics.isEmpty());
    // The last metrics entry is used, as it comes closest to the end of the training and so to the
    // mark read below.
    const double reportedGB = metrics.last()
                                  .value(QStringLiteral("values"))
                                  .toObject()
                                  .value(QStringLiteral("peak_memory_gb"))
                                  .toDouble();
    // Scaled from GB to bytes to match the limit. A figure that still held the large request's
    // peak would be at least four times too far above the footprint.
    EXPECT_LT(reportedGB * 1e9, smallBelow);
    // In GB of 10^9 bytes, as named: the engine's mark, reset when the training began, reads
    // the same bytes. (Where the kernel keeps the mark, the engine samples instead.)
    if (kernelResetsTheMark()) {
        // Read after the reply, so it covers the training up to its end and can be higher than the
        // last reported figure.
        const double trainingPeak = double(statusBytes(pid, "VmHWM"));
        EXPECT_LE(reportedGB * 1e9, trainingPeak);
        // Allows 3 percent for growth between the last metrics entry and this reading: for a mark
        // of 1,000,000,000 bytes the report must lie between 970,000,000 and that mark.
        EXPECT_GE(reportedGB * 1e9, 0.97 * trainingPeak);
    }

    // The test of a small model is measured on itself too, and passes a limit just above its
    // estimate that the earlier request alone would break.
    const qint64 estimateMib = 513;
    const EngineReply probed = engine().request(QStringLiteral("model.probe"),
        { { QStringLiteral("directory"), project.modelCache() },
            { QStringLiteral("destination"),
                QString(project.projectPath() + QStringLiteral("/.quorvane/model-checks")) },
            { QStringLiteral("memory_limit_mib"), double(estimateMib) },
            { QStringLiteral("timeout_seconds"), 60 } });
    // A result here shows that the limit was held against the probe's own use, because the same
    // engine process had gone far higher before.
    ASSERT_TRUE(probed.isResult()) << probed.errorMessage().toStdString();
    // This figure is already in bytes, so it is compared with the limit without scaling.
    EXPECT_LT(probed.result().value(QStringLiteral("engine_peak_rss_bytes")).toDouble(),
        smallBelow);
}

} // namespace
