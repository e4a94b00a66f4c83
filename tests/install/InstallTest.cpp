// Installs the build to a temporary prefix, as a packager or `cmake --install` user would, and
// checks that the prefix holds a complete desktop application: the program, its share folder
// (resources, engine, hub, sample dataset), a desktop entry, icons and AppStream data that the
// desktop's own validators accept, and an engine that works from there.

#include "platform/BundleResources.h"
#include "platform/DefaultsStore.h"
#include "projects/ProjectSessionRegistry.h"
#include "shell/LegalAcceptanceStore.h"
#include "shell/LegalRelease.h"
#include "support/BuiltEngineFiles.h"
#include "support/EngineProcessDriver.h"
#include "support/EventLoopWait.h"
#include "support/ScriptedWorkspaceFilePicker.h"
#include "support/ScriptedWorkspaceSystemActions.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <memory>

namespace parvel {
namespace {

const QString appId = QStringLiteral(PARVEL_APP_ID);
const QString desktopName = QStringLiteral(PARVEL_DESKTOP_NAME);

struct ProgramRun {
    int exitCode = -1;
    QString output;
};

ProgramRun runProgram(const QString &program, const QStringList &arguments, int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return { -1, program + QStringLiteral(" did not start") };
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return { -1, program + QStringLiteral(" timed out") };
    }
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAll()) };
}

// A program the bootstrap installs; an empty path when it is missing.
QString tool(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

// Relative paths of the files below a folder, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_prefix = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/parvel-install-XXXXXX"));
        ASSERT_TRUE(s_prefix->isValid());
        s_install = runProgram(QStringLiteral(PARVEL_CMAKE_COMMAND),
            { QStringLiteral("--install"), QStringLiteral(PARVEL_BUILD_DIR), QStringLiteral("--prefix"),
                s_prefix->path() });
    }
    static void TearDownTestSuite() { s_prefix.reset(); }

    void SetUp() override
    {
        ASSERT_EQ(s_install.exitCode, 0) << s_install.output.toStdString();
    }

    static QString prefixed(const QString &relative) { return s_prefix->path() + u'/' + relative; }
    static QString share() { return prefixed(QStringLiteral("share/quorvane-parvel")); }

    static std::unique_ptr<QTemporaryDir> s_prefix;
    static ProgramRun s_install;
};

std::unique_ptr<QTemporaryDir> InstallTest::s_prefix;
ProgramRun InstallTest::s_install;

TEST_F(InstallTest, ProgramAndEngineAreInstalledExecutable)
{
    for (const QString &relative : { QStringLiteral("bin/quorvane-parvel"),
             QStringLiteral("share/quorvane-parvel/Engine/qv-engine") }) {
        const QFileInfo info(prefixed(relative));
        EXPECT_TRUE(info.isFile() && info.isExecutable()) << relative.toStdString();
    }
    // The application looks for its share folder beside its own executable.
    EXPECT_EQ(BundleResources(prefixed(QStringLiteral("bin/../share/quorvane-parvel"))).engineExecutable(),
        QFileInfo(share() + QStringLiteral("/Engine/qv-engine")).absoluteFilePath());
}

// Each shipped folder arrives whole and byte for byte, and nothing of the repository's own
// bookkeeping (placeholder files) comes along.
TEST_F(InstallTest, ShareFolderCopiesResourcesHubAndSampleDatasetExactly)
{
    const struct {
        QString source;
        QString installed;
    } folders[] = {
        { QStringLiteral(PARVEL_SOURCE_DIR "/resources"), share() + QStringLiteral("/resources") },
        { QStringLiteral(PARVEL_SOURCE_DIR "/qv-engine/hub"), share() + QStringLiteral("/Engine/hub") },
        { QStringLiteral(PARVEL_SOURCE_DIR "/examples/quick-facts"),
            share() + QStringLiteral("/examples/quick-facts") },
    };
    for (const auto &folder : folders) {
        QStringList expected = filesBelow(folder.source);
        expected.removeIf([](const QString &path) { return QFileInfo(path).fileName().startsWith(u'.'); });
        ASSERT_FALSE(expected.isEmpty()) << folder.source.toStdString();
        EXPECT_EQ(filesBelow(folder.installed), expected) << folder.installed.toStdString();
        for (const QString &relative : expected)
            EXPECT_EQ(test::readFile(folder.installed + u'/' + relative),
                test::readFile(folder.source + u'/' + relative))
                << relative.toStdString();
    }
    for (const char *split : { "train", "valid", "test" })
        EXPECT_TRUE(QFileInfo(share() + QStringLiteral("/examples/quick-facts/")
                        + QString::fromLatin1(split) + QStringLiteral(".jsonl"))
                        .isFile());
}

TEST_F(InstallTest, InstalledLegalTextsMatchTheirReleaseRecord)
{
    const BundleResources bundle(share());
    // The legal gate verifies the texts against the record's digests; a text altered on its
    // way into the prefix would lock every user out.
    EXPECT_TRUE(LegalRelease::load(bundle).has_value());
    for (const char *name : { "model-catalog", "release-identity", "parvel-config" })
        EXPECT_TRUE(bundle.resourcePath(QString::fromLatin1(name), QStringLiteral("json")).has_value()) << name;
    EXPECT_TRUE(bundle.resourcePath(QStringLiteral("model-catalog-public-key"), QStringLiteral("txt")).has_value());
}

TEST_F(InstallTest, IconThemeHoldsTheIconAtEverySize)
{
    for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256, 512 }) {
        const QString path = prefixed(QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size)) + desktopName
            + QStringLiteral(".png");
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        EXPECT_EQ(image.size(), QSize(size, size)) << path.toStdString();
        // Drawn, not blank: the plate's colour reaches the centre.
        EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 200) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo(prefixed(QStringLiteral("share/icons/hicolor/scalable/apps/")) + desktopName
        + QStringLiteral(".svg"))
                    .isFile());
}

TEST_F(InstallTest, DesktopEntryValidatesAndNamesTheInstalledProgramAndIcon)
{
    // Named as the application names itself to the desktop, so its windows match the entry.
    const QString entry = prefixed(QStringLiteral("share/applications/")) + desktopName + QStringLiteral(".desktop");
    ASSERT_TRUE(QFileInfo(entry).isFile());
    const QString validator = tool(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing: run scripts/bootstrap";
    const ProgramRun validation = runProgram(validator, { entry });
    EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
    EXPECT_FALSE(validation.output.contains(QStringLiteral("error"))) << validation.output.toStdString();

    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    const QString exec = desktop.value(QStringLiteral("Exec")).toString();
    const QString program = exec.section(u' ', 0, 0);
    EXPECT_FALSE(program.contains(u'/')) << "Exec must find the program on PATH: " << exec.toStdString();
    EXPECT_TRUE(QFileInfo(prefixed(QStringLiteral("bin/")) + program).isExecutable()) << exec.toStdString();
    EXPECT_EQ(desktop.value(QStringLiteral("Icon")).toString(), desktopName);
    EXPECT_EQ(desktop.value(QStringLiteral("Name")).toString(), QStringLiteral("Quorvane Parvel"));
}

TEST_F(InstallTest, AppStreamDataValidatesAndAgreesWithTheBuild)
{
    const QString metainfo = prefixed(QStringLiteral("share/metainfo/")) + appId + QStringLiteral(".metainfo.xml");
    ASSERT_TRUE(QFileInfo(metainfo).isFile());
    const QString validator = tool(QStringLiteral("appstreamcli"));
    ASSERT_FALSE(validator.isEmpty()) << "appstreamcli is missing: run scripts/bootstrap";
    const ProgramRun validation
        = runProgram(validator, { QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo });
    EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();

    QString id, launchable, binary;
    QStringList releases;
    QXmlStreamReader xml(test::readFile(metainfo));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == u"id")
            id = xml.readElementText();
        else if (name == u"launchable")
            launchable = xml.readElementText();
        else if (name == u"binary")
            binary = xml.readElementText();
        else if (name == u"release")
            releases.append(xml.attributes().value(QStringLiteral("version")).toString());
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(id, appId);
    EXPECT_EQ(launchable, desktopName + QStringLiteral(".desktop"));
    EXPECT_EQ(binary, QStringLiteral("quorvane-parvel"));
    // Software centres show the newest release first; it must be the version being installed.
    ASSERT_FALSE(releases.isEmpty());
    EXPECT_EQ(releases.first(), BundleResources::shortVersion());
}

// The installed engine finds the hub installed beside it (no hub named in the environment)
// and downloads the default model from it into a project.
TEST_F(InstallTest, InstalledEngineDownloadsTheDefaultModelFromItsInstalledHub)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    test::EngineProcessDriver engine(share() + QStringLiteral("/Engine/qv-engine"));
    engine.removeEnvironment(QStringLiteral("QV_ENGINE_HUB"));
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(engine.request(QStringLiteral("handshake"),
        { { QStringLiteral("min_version"), 1 }, { QStringLiteral("max_version"), 1 } })
                    .isResult());
    const QString project = test::createProject(engine, work.path());
    ASSERT_FALSE(project.isEmpty());
    const test::EngineReply fetched = engine.request(QStringLiteral("model.fetch"),
        { { QStringLiteral("source"), test::kDefaultRepository },
            { QStringLiteral("revision"), test::kDefaultRevision },
            { QStringLiteral("destination"), QString(project + QStringLiteral("/.quorvane/models")) } });
    ASSERT_TRUE(fetched.isResult()) << fetched.errorMessage().toStdString();
    const QString cache = fetched.result().value(QStringLiteral("cache_path")).toString();
    for (const QString &file : QDir(test::bundledModelFiles()).entryList(QDir::Files))
        EXPECT_EQ(test::readFile(cache + u'/' + file), test::readFile(test::bundledModelFiles() + u'/' + file))
            << file.toStdString();
}

// The installed program itself, started as the desktop starts it, for a returning user with one
// project open: it shows its window past the terms (the legal texts verified from the prefix)
// and, reconciling the project, runs the engine installed in the prefix.
TEST_F(InstallTest, InstalledApplicationShowsItsWindowAndRunsTheInstalledEngine)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.path() + QStringLiteral("/config");
    const QString project = home.path() + QStringLiteral("/project");
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/quorvane-parvel")) && QDir().mkpath(project));
    ASSERT_TRUE(test::writeFile(project + QStringLiteral("/quorvane.yaml"), "name: Installed\n"));
    {
        auto defaults = std::make_shared<DefaultsStore>(config + QStringLiteral("/quorvane-parvel/defaults.sqlite3"));
        LegalAcceptanceStore(LegalRelease::load(BundleResources(share())), defaults).accept();
        ProjectSessionRegistry registry(defaults, nullptr, std::make_shared<ScriptedWorkspaceFilePicker>(),
                                        std::make_shared<ScriptedWorkspaceSystemActions>());
        ASSERT_TRUE(registry.openProject(QUrl::fromLocalFile(project)).has_value());
    }

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("PARVEL_FIRST_SHOW_PROBE"), QStringLiteral("stay"));
    environment.remove(QStringLiteral("XCTestBundlePath"));
    environment.remove(QStringLiteral("XCTestConfigurationFilePath"));
    app.setProcessEnvironment(environment);
    app.start(prefixed(QStringLiteral("bin/quorvane-parvel")), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    QByteArray errors;
    const bool shown = test::waitFor([&] {
        errors += app.readAllStandardError();
        return errors.contains("first-shown-ms") || app.state() != QProcess::Running;
    }, 20000);
    EXPECT_TRUE(shown && errors.contains("first-shown-ms")) << errors.toStdString();

    // The engine the application started is the prefix's.
    const QString installedEngine = QFileInfo(share() + QStringLiteral("/Engine/qv-engine")).canonicalFilePath();
    QStringList engines;
    test::waitFor([&] {
        engines.clear();
        for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(app.processId())).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray children = test::readFile(QStringLiteral("/proc/%1/task/%2/children").arg(app.processId()).arg(task));
            for (const QByteArray &child : children.split(' '))
                if (!child.trimmed().isEmpty())
                    engines.append(QFileInfo(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(child.trimmed()))).symLinkTarget());
        }
        return engines.contains(installedEngine);
    }, 20000);
    app.terminate();
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished();
    }
    EXPECT_TRUE(engines.contains(installedEngine)) << engines.join(u' ').toStdString() << " | " << errors.toStdString();
}

// The window journey, from the Welcome page to an exported package, run by a program placed in
// the prefix's bin/ beside the installed application: the application code in it takes its
// resources, engine, hub and sample dataset from the prefix alone.
TEST_F(InstallTest, WindowJourneyRunsFromThePrefix)
{
    const QString program = prefixed(QStringLiteral("bin/parvel-journey"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PARVEL_JOURNEY_PROGRAM), program));
    const ProgramRun journey = runProgram(program, {}, 300000);
    QFile::remove(program);
    EXPECT_EQ(journey.exitCode, 0) << journey.output.toStdString();
}

} // namespace
} // namespace parvel
