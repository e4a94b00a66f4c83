// Folders received from others may hold links out of themselves. The engine never sweeps,
// writes or removes anything through such a link: it refuses to work in a project that
// reaches elsewhere, and what lies where the link points stays exactly as it was.

#include "support/BuiltEngineProjectTest.h"
#include "support/HeldFileLock.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QTemporaryDir>
#include <QUuid>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

using namespace parvel::test;

namespace {

// QUuid writes its hex digits in lower case, and dropping the braces leaves 36 characters. The
// sweep test depends on this form, as it expects a real staging folder named this way to be
// removed.
QString lowerUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Every entry under a folder with what it holds: file bytes, a link's target, or a folder mark.
QMap<QString, QByteArray> treeOf(const QString &root)
{
    // Comparing two of these maps covers both keys and values, so an added, removed, retyped or
    // rewritten entry makes them differ. Permissions and timestamps are not recorded.
    QMap<QString, QByteArray> tree;
    // Hidden brings in dot names such as .quorvane, and System brings in links whose target is
    // gone. FollowSymlinks is left out, so a link becomes one entry and the walk never leaves the
    // root.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = QDir(root).relativeFilePath(info.filePath());
        // The link question has to come first: isDir() and reading both follow links, so a link to
        // a folder would otherwise be recorded as a plain folder.
        if (info.isSymLink())
            tree.insert(name, "-> " + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            tree.insert(name, "folder");
        else
            tree.insert(name, readFile(info.filePath()));
    }
    return tree;
}

// Builds one JSONL record, for instance {"prompt": "train", "answer": "yes"} and a newline. The
// prompt goes in unescaped, so it must not hold quotes, backslashes or control characters.
QByteArray sampleSplit(const char *prompt)
{
    return QByteArray(R"({"prompt": ")") + prompt + R"(", "answer": "yes"})" + '\n';
}

// One record goes into each of three splits, which is where the count of 3 in the preview test
// comes from. Write results are not checked here, so a failed write shows only in the request that
// uses the folder.
void writeDataset(const QString &folder)
{
    writeFile(folder + QStringLiteral("/train.jsonl"), sampleSplit("train"));
    writeFile(folder + QStringLiteral("/valid.jsonl"), sampleSplit("valid"));
    writeFile(folder + QStringLiteral("/test.jsonl"), sampleSplit("test"));
}

// The removal result can be ignored because QFile::link does not overwrite: if anything is still
// at the path, linking fails and false reaches the caller's assertion. The target comes first in
// QFile::link, the reverse of this function's parameters.
bool replaceWithLink(const QString &path, const QString &target)
{
    QDir(path).removeRecursively();
    return QFile::link(target, path);
}

// Where the link of a received folder sits.
enum class Placement { dotQuorvane, datasetsFolder, exportsFolder, ancestorPair };

// One row drives all the LinkPlacementTest cases. The refused folder doubles as the expected
// outcome: a null pointer means the same requests must succeed.
struct PlacementCase {
    const char *name;
    Placement placement;
    const char *refusedFolder; // the folder the refusal names; none when the project is sound
};

// googletest finds this through argument-dependent lookup, so it must stay in the namespace of
// PlacementCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const PlacementCase &placement, std::ostream *out)
{
    *out << placement.name;
}

// Each case builds a project, a separate folder named elsewhere and a link between them, then
// records elsewhere as the last step of SetUp. The tests send one request and compare the folder
// with that record, whether the request was refused or not.
class LinkPlacementTest : public ::testing::TestWithParam<PlacementCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        const bool ancestor = GetParam().placement == Placement::ancestorPair;
        // In the ancestor case a received folder looks like a project whose engine folder is
        // elsewhere, and the user's own project lies inside it.
        const QString folders = ancestor ? temp.filePath(QStringLiteral("holder")) : temp.path();
        if (ancestor) {
            // This manifest and the .quorvane link added below form the pair that makes holder
            // look like a project, although createProject never made it.
            ASSERT_TRUE(writeFile(folders + QStringLiteral("/quorvane.yaml"), "{}"));
        }
        // This engine makes the project while its folders are still real and is asked nothing
        // afterwards. The tests go through firstRequest, which starts another engine once the link
        // is in place.
        EngineProcessDriver setup;
        ASSERT_TRUE(setup.start());
        project = createProject(setup, folders);
        ASSERT_FALSE(project.isEmpty());

        // The private folder a received link points to, holding what a sweep or a write
        // through the link would reach: an engine-style leftover name among others.
        elsewhere = temp.filePath(QStringLiteral("elsewhere"));
        ASSERT_TRUE(writeFile(
            elsewhere + QStringLiteral("/staging/") + lowerUuid() + QStringLiteral("/keep.txt"),
            "kept"));
        ASSERT_TRUE(writeFile(elsewhere + QStringLiteral("/staging/notes.txt"), "notes"));
        // When .quorvane itself is the link, .quorvane/datasets resolves to this folder. It exists
        // so that a write through the link would find its destination ready and show up in the
        // comparison.
        ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/datasets")));
        ASSERT_TRUE(writeFile(elsewhere + QStringLiteral("/private.txt"), "private"));
        switch (GetParam().placement) {
        case Placement::dotQuorvane:
            ASSERT_TRUE(replaceWithLink(project + QStringLiteral("/.quorvane"), elsewhere));
            break;
        case Placement::datasetsFolder:
            ASSERT_TRUE(
                replaceWithLink(project + QStringLiteral("/.quorvane/datasets"), elsewhere));
            break;
        case Placement::exportsFolder:
            // Nothing is removed first, unlike in the two cases above. Since QFile::link fails on
            // an existing path, this also requires that a new project has no exports folder yet.
            ASSERT_TRUE(QFile::link(elsewhere, project + QStringLiteral("/exports")));
            break;
        case Placement::ancestorPair:
            // The link sits in holder, above the project, whose own .quorvane stays a real folder.
            // That is why this case expects no refusal.
            ASSERT_TRUE(QFile::link(elsewhere, folders + QStringLiteral("/.quorvane")));
            break;
        }
        // The received dataset and model folders lie beside the project's engine folder, or
        // below the folder holding the pair.
        const QString received = ancestor ? folders : project;
        data = received + QStringLiteral("/data");
        writeDataset(data);
        model = received + QStringLiteral("/model");
        ASSERT_TRUE(copyBundledModel(model));
        // Taken after all fixtures are written, so a later difference can only come from the
        // request under test. The emptiness check keeps the tests from passing by comparing two
        // empty maps.
        before = treeOf(elsewhere);
        ASSERT_FALSE(before.isEmpty());
    }

    bool refused() const { return GetParam().refusedFolder != nullptr; }

    // One request from a fresh engine, which sweeps what it touches first.
    EngineReply firstRequest(const QString &operation, const QJsonObject &params)
    {
        EngineProcessDriver engine;
        if (!engine.start())
            return {};
        EngineReply reply = engine.request(operation, params);
        // This has to be an EXPECT: googletest's fatal assertions return without a value and do
        // not compile in a function that returns a reply.
        EXPECT_TRUE(engine.malformedLines().isEmpty());
        return reply;
    }

    QString manifest() const { return project + QStringLiteral("/quorvane.yaml"); }

    QTemporaryDir temp;
    QString elsewhere;
    QString project;
    QString data;
    QString model;
    QMap<QString, QByteArray> before;
};

// In the DatasetsFolder case, for example, the message must contain "The project's folder
// .quorvane/datasets is a link". In the ancestor case the same request must succeed.
TEST_P(LinkPlacementTest, OpeningAProjectTouchesNothingWhereALinkPoints)
{
    const EngineReply reply = firstRequest(
        QStringLiteral("project.validate"), { { QStringLiteral("manifest"), manifest() } });
    if (refused()) {
        EXPECT_EQ(reply.errorCode(), QStringLiteral("project.link_refused"));
        EXPECT_TRUE(
            reply.errorMessage().contains(QStringLiteral("The project's folder %1 is a link")
                                              .arg(QString::fromLatin1(GetParam().refusedFolder))))
            << reply.errorMessage().toStdString();
    } else {
        EXPECT_TRUE(reply.isResult()) << reply.errorCode().toStdString();
    }
    // Kept outside the branch so that it holds for accepted requests too. In the ancestor case it
    // shows that the engine did not take holder's link for the project's engine folder.
    EXPECT_EQ(treeOf(elsewhere), before);
}

// There is no refused() branch: previewing only names the dataset folder, so it must work in all
// four placements, even with a linked engine folder right beside the data.
TEST_P(LinkPlacementTest, PreviewingAReceivedDatasetTouchesNothingWhereALinkPoints)
{
    const EngineReply reply
        = firstRequest(QStringLiteral("data.preview"), { { QStringLiteral("folder"), data } });
    ASSERT_TRUE(reply.isResult()) << reply.errorCode().toStdString();
    EXPECT_EQ(reply.result().value(QStringLiteral("records")).toArray().size(), 3);
    EXPECT_EQ(treeOf(elsewhere), before);
}

TEST_P(LinkPlacementTest, InspectingAReceivedModelTouchesNothingWhereALinkPoints)
{
    const EngineReply reply
        = firstRequest(QStringLiteral("model.inspect"), { { QStringLiteral("directory"), model } });
    EXPECT_TRUE(reply.isResult()) << reply.errorCode().toStdString();
    EXPECT_EQ(treeOf(elsewhere), before);
}

// The destination is spelled through the project path in each case, so with .quorvane or datasets
// linked it really lies in elsewhere. The exports case is refused as well, although the
// destination does not pass through that link.
TEST_P(LinkPlacementTest, StoringADatasetWritesOnlyInsideARealProject)
{
    const EngineReply reply = firstRequest(QStringLiteral("data.inspect"),
        { { QStringLiteral("splits"), splitsOf(data) },
            { QStringLiteral("destination"),
                QString(project + QStringLiteral("/.quorvane/datasets")) },
            { QStringLiteral("manifest"), manifest() } });
    if (refused()) {
        EXPECT_EQ(reply.errorCode(), QStringLiteral("project.link_refused"));
        // Both the project and elsewhere lie under temp, so this one check rules out the full path
        // of either in the message.
        EXPECT_FALSE(reply.errorMessage().contains(temp.path()))
            << "the sentence names the project's folder, not the user's paths";
        // A refused request must also leave the manifest without a dataset revision, or the
        // project would refer to data that was never stored.
        EXPECT_FALSE(readFile(manifest()).contains("revision_id"));
    } else {
        ASSERT_TRUE(reply.isResult()) << reply.errorCode().toStdString();
        // The trailing slash matters: the path must lie below the datasets folder, so neither the
        // folder itself nor a sibling such as datasets-old would match.
        EXPECT_TRUE(reply.result()
                        .value(QStringLiteral("path"))
                        .toString()
                        .startsWith(project + QStringLiteral("/.quorvane/datasets/")));
    }
    EXPECT_EQ(treeOf(elsewhere), before);
}

// The first field becomes the test name suffix through the lambda, so it must be unique and use
// only characters googletest accepts in names.
INSTANTIATE_TEST_SUITE_P(Placements, LinkPlacementTest,
    ::testing::Values(PlacementCase { "DotQuorvane", Placement::dotQuorvane, ".quorvane" },
        PlacementCase { "DatasetsFolder", Placement::datasetsFolder, ".quorvane/datasets" },
        PlacementCase { "ExportsFolder", Placement::exportsFolder, "exports" },
        PlacementCase { "AncestorHoldingThePair", Placement::ancestorPair, nullptr }),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// ---------------------------------------------------------------------------------------

using ProjectContainmentTest = BuiltEngineProjectTest;

TEST_F(ProjectContainmentTest, ALinkInsideAnEngineFolderThatLeadsOutIsRefused)
{
    // Deeper than the folders the engine names: the destination itself resolves elsewhere.
    const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString checks = project + QStringLiteral("/.quorvane/model-checks");
    // QFile::link creates no parent folders, so this assertion also needs model-checks to exist in
    // a newly created project.
    ASSERT_TRUE(QFile::link(elsewhere, checks + QStringLiteral("/received")));
    const QString model = temp.filePath(QStringLiteral("model"));
    ASSERT_TRUE(copyBundledModel(model));

    const EngineReply reply = engine.request(QStringLiteral("model.probe"),
        { { QStringLiteral("directory"), model },
            { QStringLiteral("destination"), QString(checks + QStringLiteral("/received")) },
            { QStringLiteral("memory_limit_mib"), 8192 },
            { QStringLiteral("timeout_seconds"), 120 } });
    EXPECT_EQ(reply.errorCode(), QStringLiteral("project.link_refused"));
    EXPECT_TRUE(reply.errorMessage().contains(QStringLiteral(".quorvane/model-checks/received")))
        << reply.errorMessage().toStdString();
    // The refusal has to come before any output is written: even an empty working folder at the
    // link's target would fail this.
    EXPECT_EQ(entriesOf(elsewhere), QStringList());
}

TEST_F(ProjectContainmentTest, EachProjectARequestWritesInIsCheckedNotOnlyTheFirst)
{
    // The manifest names this sound project; the destination lies in a received one whose
    // datasets folder is a link.
    ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("received"))));
    const QString received = createProject(engine, temp.filePath(QStringLiteral("received")));
    ASSERT_FALSE(received.isEmpty());
    const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The link is placed after createProject, so the received project starts out whole and its
    // datasets folder is the only thing wrong with it.
    ASSERT_TRUE(replaceWithLink(received + QStringLiteral("/.quorvane/datasets"), elsewhere));
    const QString dataset = temp.filePath(QStringLiteral("data"));
    writeDataset(dataset);

    const EngineReply reply = engine.request(QStringLiteral("data.inspect"),
        { { QStringLiteral("splits"), splitsOf(dataset) },
            { QStringLiteral("destination"),
                QString(received + QStringLiteral("/.quorvane/datasets")) },
            { QStringLiteral("manifest"), manifest() } });
    EXPECT_EQ(reply.errorCode(), QStringLiteral("project.link_refused"));
    EXPECT_TRUE(reply.errorMessage().contains(
        QStringLiteral("The project's folder .quorvane/datasets is a link")))
        << reply.errorMessage().toStdString();
    EXPECT_EQ(entriesOf(elsewhere), QStringList());
    // The manifest belongs to the sound project, yet it must stay unchanged too: refusing the
    // destination has to stop the whole request, not just the part that writes there.
    EXPECT_FALSE(readFile(manifest()).contains("revision_id"));
}

// The staging area gets four entries: a real folder with an engine-style name, a link with such a
// name, a plain file and a folder with an ordinary name. Only the first may go; the other three
// must remain.
TEST_F(ProjectContainmentTest, TheSweepRemovesOnlyWhatTheEngineNamesAndNeverFollowsALink)
{
    const QString outside = temp.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/precious.txt"), "precious"));
    const QString leftover = staging() + QLatin1Char('/') + lowerUuid();
    ASSERT_TRUE(writeFile(leftover + QStringLiteral("/part.bin"), "partial"));
    // A recursive delete of the leftover meets this link on its way. It must remove the link
    // itself and not descend into outside.
    ASSERT_TRUE(QFile::link(outside, leftover + QStringLiteral("/inner-link")));
    // The name alone would qualify for removal, but the entry is a link, so it must still be there
    // after the sweep.
    const QString linkedName = staging() + QLatin1Char('/') + lowerUuid();
    ASSERT_TRUE(QFile::link(outside, linkedName));
    ASSERT_TRUE(writeFile(staging() + QStringLiteral("/notes.txt"), "notes"));
    ASSERT_TRUE(QDir().mkpath(staging() + QStringLiteral("/My Folder")));

    // The fixture's engine has already worked in this project, so a newly started one is used to
    // get a first-touch sweep that sees the entries planted above.
    EngineProcessDriver fresh;
    ASSERT_TRUE(fresh.start());
    ASSERT_TRUE(fresh
                    .request(QStringLiteral("project.validate"),
                        { { QStringLiteral("manifest"), manifest() } })
                    .isResult());
    EXPECT_FALSE(QFileInfo::exists(leftover));
    QStringList kept = entriesOf(staging());
    QStringList expected { QStringLiteral("My Folder"), QFileInfo(linkedName).fileName(),
        QStringLiteral("notes.txt") };
    // The link's name is random, so its place among the other names changes from run to run.
    // Sorting both lists makes the comparison independent of that.
    kept.sort();
    expected.sort();
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(readFile(outside + QStringLiteral("/precious.txt")), QByteArray("precious"));
}

TEST_F(ProjectContainmentTest, AHeldStagingAreaIsSkippedBySweepsAndRefusedToCreatorsInTime)
{
    // This folder shows whether a sweep ran: it must survive while the lock is held and be gone
    // after the request that follows the release.
    const QString leftover = staging() + QLatin1Char('/') + lowerUuid();
    ASSERT_TRUE(QDir().mkpath(leftover));
    const QString dataset = temp.filePath(QStringLiteral("data"));
    writeDataset(dataset);
    // Another account that can open the staging area holds its lock.
    HeldFileLock lock(staging(), O_RDONLY | O_DIRECTORY, LOCK_EX);
    ASSERT_TRUE(lock.held());

    EngineProcessDriver fresh;
    ASSERT_TRUE(fresh.start());
    QElapsedTimer clock;
    clock.start();
    const EngineReply opened = fresh.request(QStringLiteral("project.validate"),
        { { QStringLiteral("manifest"), manifest() } }, {}, 10000);
    EXPECT_TRUE(opened.isResult()) << "a busy area does not hold up a request";
    // The result alone would not show a wait. An engine that paused for the lock and then answered
    // correctly would pass the line above and fail here.
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_TRUE(QFileInfo::exists(leftover));

    // Restarting leaves the opening request out of the measurement, so the bounds below, 1000 to
    // 8000 ms, apply to the storing request alone.
    clock.restart();
    const EngineReply stored = inspectDataset(fresh, project, dataset, 20000);
    EXPECT_EQ(stored.errorCode(), QStringLiteral("io.busy"));
    EXPECT_TRUE(stored.errorMessage().contains(QStringLiteral("Another program")));
    EXPECT_GE(clock.elapsed(), 1000) << "creation retries for a moment first";
    EXPECT_LT(clock.elapsed(), 8000);
    // Giving up must leave no partial revision behind in the datasets folder.
    EXPECT_EQ(entriesOf(project + QStringLiteral("/.quorvane/datasets")), QStringList());

    // Once the area is free the skipped sweep happens and the work goes ahead.
    lock.release();
    const EngineReply retried = inspectDataset(fresh, project, dataset);
    // The same engine process is asked again, so it must not have marked the project as swept when
    // it skipped the busy area.
    ASSERT_TRUE(retried.isResult()) << retried.errorCode().toStdString();
    EXPECT_FALSE(QFileInfo::exists(leftover));
}

// The lock is on the folder that would receive the new project, not on a staging area. Creation
// must end with io.busy and leave the parent empty, with neither the new folder nor a temporary
// one in it.
TEST_F(ProjectContainmentTest, AHeldParentFolderFailsProjectCreationInTime)
{
    const QString parent = temp.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(parent));
    HeldFileLock lock(parent, O_RDONLY | O_DIRECTORY, LOCK_EX);
    ASSERT_TRUE(lock.held());

    QElapsedTimer clock;
    clock.start();
    const EngineReply created = engine.request(QStringLiteral("project.init"),
        { { QStringLiteral("directory"), QString(parent + QStringLiteral("/new")) },
            { QStringLiteral("name"), QStringLiteral("New") },
            { QStringLiteral("model_identity"), defaultIdentity() } },
        {}, 20000);
    EXPECT_EQ(created.errorCode(), QStringLiteral("io.busy"));
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_EQ(entriesOf(parent), QStringList());
}

// ---------------------------------------------------------------------------------------

struct ManifestWrite {
    const char *name;
    // Sent to the engine as it stands and also compared in params() to choose the matching request
    // body.
    const char *operation;
};

// Two complete projects are made, then the manifest of received is replaced by a link to the
// manifest of other. Writing to the first could therefore change the second.
class LinkedManifestTest : public ::testing::TestWithParam<ManifestWrite> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("mine"))));
        ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("received"))));
        other = createProject(engine, temp.filePath(QStringLiteral("mine")));
        received = createProject(engine, temp.filePath(QStringLiteral("received")));
        ASSERT_FALSE(other.isEmpty());
        ASSERT_FALSE(received.isEmpty());
        // The real manifest has to go first, because QFile::link fails when the path already
        // exists.
        ASSERT_TRUE(QFile::remove(received + QStringLiteral("/quorvane.yaml")));
        ASSERT_TRUE(QFile::link(
            other + QStringLiteral("/quorvane.yaml"), received + QStringLiteral("/quorvane.yaml")));
        // Read after the link is made and before any request under test, so the comparison is
        // against the exact bytes that must survive.
        otherManifest = readFile(other + QStringLiteral("/quorvane.yaml"));
    }
    void TearDown() override { EXPECT_TRUE(engine.malformedLines().isEmpty()); }

    // An operation that matches neither name falls through to the data.inspect body, so a new
    // writer with other parameters needs its own branch. That last path also writes the dataset to
    // disk, despite the const.
    QJsonObject params() const
    {
        const QString manifest = received + QStringLiteral("/quorvane.yaml");
        const QString operation = QString::fromLatin1(GetParam().operation);
        if (operation == QStringLiteral("project.configure"))
            return { { QStringLiteral("manifest"), manifest },
                { QStringLiteral("max_iterations"), 20 } };
        if (operation == QStringLiteral("project.select-model")) {
            QJsonObject next = defaultIdentity();
            // Only the revision is replaced, by forty letters a; the other fields stay as in the
            // identity passed as the expected one.
            next.insert(QStringLiteral("revision"), QString(40, QLatin1Char('a')));
            return { { QStringLiteral("manifest"), manifest },
                { QStringLiteral("model_identity"), next },
                { QStringLiteral("expected_identity"), defaultIdentity() } };
        }
        const QString dataset = temp.filePath(QStringLiteral("data"));
        writeDataset(dataset);
        return { { QStringLiteral("splits"), splitsOf(dataset) },
            { QStringLiteral("destination"),
                QString(received + QStringLiteral("/.quorvane/datasets")) },
            { QStringLiteral("manifest"), manifest } };
    }

    QTemporaryDir temp;
    EngineProcessDriver engine;
    QString other;
    QString received;
    QByteArray otherManifest;
};

// A writer could do harm in two ways. Writing through the link would change the other project's
// bytes, while renaming a new file over it would leave them alone but replace the link. The last
// two checks cover one each.
TEST_P(LinkedManifestTest, AManifestLinkedToAnotherProjectIsNeverRewritten)
{
    const EngineReply reply = engine.request(QString::fromLatin1(GetParam().operation), params());
    EXPECT_EQ(reply.errorCode(), QStringLiteral("project.link_refused"));
    EXPECT_TRUE(reply.errorMessage().contains(QStringLiteral("quorvane.yaml")))
        << reply.errorMessage().toStdString();
    EXPECT_EQ(readFile(other + QStringLiteral("/quorvane.yaml")), otherManifest);
    EXPECT_TRUE(QFileInfo(received + QStringLiteral("/quorvane.yaml")).isSymLink());
}

INSTANTIATE_TEST_SUITE_P(Writers, LinkedManifestTest,
    ::testing::Values(ManifestWrite { "Configure", "project.configure" },
        ManifestWrite { "SelectModel", "project.select-model" },
        ManifestWrite { "InspectData", "data.inspect" }),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(ProjectContainmentTest, RewritingTheManifestKeepsItsPermissions)
{
    ASSERT_EQ(::chmod(QFile::encodeName(manifest()).constData(), 0600), 0);
    const EngineReply reply = engine.request(QStringLiteral("project.configure"),
        { { QStringLiteral("manifest"), manifest() }, { QStringLiteral("max_iterations"), 20 } });
    ASSERT_TRUE(reply.isResult()) << reply.errorCode().toStdString();
    struct stat info { };
    // lstat does not follow links, so the next check proves that the manifest itself is a regular
    // file and not a link to one.
    ASSERT_EQ(::lstat(QFile::encodeName(manifest()).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask drops the file type bits from st_mode, leaving only the permissions to compare.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Shows that the manifest was really rewritten; without a write, the permissions would be kept
    // trivially.
    EXPECT_TRUE(readFile(manifest()).contains("max_iterations"));
    EXPECT_EQ(entriesOf(project).filter(QStringLiteral("tmp")), QStringList())
        << "no temporary file is left beside it";
}

// ---------------------------------------------------------------------------------------

struct SnapshotModes {
    const char *name;
    mode_t folder;
    mode_t file;
};

class SnapshotModesTest : public ::testing::TestWithParam<SnapshotModes> { };

TEST_P(SnapshotModesTest, ASnapshotIsNeverReadableByMoreThanItsSource)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    EngineProcessDriver engine;
    ASSERT_TRUE(engine.start());
    const QString project = createProject(engine, temp.path());
    ASSERT_FALSE(project.isEmpty());
    const QString dataset = temp.filePath(QStringLiteral("data"));
    writeDataset(dataset);
    for (const char *split : { "train", "valid", "test" })
        ASSERT_EQ(::chmod(QFile::encodeName(dataset + QLatin1Char('/') + QLatin1String(split)
                              + QStringLiteral(".jsonl"))
                              .constData(),
                      GetParam().file),
            0);
    ASSERT_EQ(::chmod(QFile::encodeName(dataset).constData(), GetParam().folder), 0);

    const EngineReply reply = inspectDataset(engine, project, dataset);
    // The folder's mode is set back before the reply is checked, because a failing ASSERT returns
    // from the test at once.
    ASSERT_EQ(::chmod(QFile::encodeName(dataset).constData(), 0755), 0);
    ASSERT_TRUE(reply.isResult()) << reply.errorCode().toStdString();
    const QString revision = reply.result().value(QStringLiteral("path")).toString();
    // POSIX umask() reports the mask only by replacing it, so it is set to 0 and restored in the
    // next statement. The mask belongs to the whole process, so no file should be created between
    // the two calls.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const auto modeOf = [](const QString &path) {
        // Zero-initialised so that a failed stat yields mode 0, which matches no expected value
        // and fails the test instead of comparing garbage.
        struct stat info { };
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 0777;
    };
    // The source mode is the upper limit and the mask may narrow it. With mask 022, folder 0750
    // stays 0750; with mask 077 it becomes 0700, and file mode 0640 becomes 0600.
    EXPECT_EQ(modeOf(revision), GetParam().folder & ~mask);
    // report.json has no counterpart in the source folder, yet it must carry the same mode as the
    // copied splits.
    for (const char *name : { "train.jsonl", "valid.jsonl", "test.jsonl", "report.json" })
        EXPECT_EQ(
            modeOf(revision + QLatin1Char('/') + QLatin1String(name)), GetParam().file & ~mask)
            << name;
}

// All three pairs leave the owner full access, so the engine can read the source, and differ only
// in what the group and others get.
INSTANTIATE_TEST_SUITE_P(Modes, SnapshotModesTest,
    ::testing::Values(SnapshotModes { "Private", 0700, 0600 },
        SnapshotModes { "Group", 0750, 0640 }, SnapshotModes { "Shared", 0755, 0644 }),
    [](const auto &testCase) { return std::string(testCase.param.name); });

} // namespace
