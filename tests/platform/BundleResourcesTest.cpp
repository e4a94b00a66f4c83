/*
 * Checks how resource files, the engine and build information are located. The fixture lays out a
 * small share folder in a temporary directory, and the lookup tests compare the returned paths
 * with it, including names that must find nothing. Other tests use the bundle laid out by the
 * build and the one beside the running executable, so they depend on the build tree.
 */
#include "platform/BundleResources.h"

#include "ParvelVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace parvel;

namespace {

class BundleResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Creates the parent folders as well, which touch needs because QFile does not create
        // directories.
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("share/resources/Sub"))));
        touch(QStringLiteral("share/resources/LEGAL-RELEASE.json"));
        touch(QStringLiteral("share/resources/plain"));
        touch(QStringLiteral("share/resources/Sub/inner.txt"));
        // Lies two levels above the resources folder, so a lookup of "../../outside" points at a
        // file that exists.
        touch(QStringLiteral("outside.txt"));
        // A directory named like a file, to show that lookups accept files only.
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("share/resources/Folder.json"))));
    }

    void touch(const QString &relative)
    {
        QFile file(m_dir.filePath(relative));
        // A failed ASSERT leaves only this helper, so SetUp would carry on after it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    BundleResources bundle() const { return BundleResources(m_dir.filePath(QStringLiteral("share"))); }

    QTemporaryDir m_dir;
};

TEST_F(BundleResourcesTest, FindsResourcesByNameAndExtension)
{
    const BundleResources resources = bundle();
    EXPECT_EQ(resources.resourcePath(QStringLiteral("LEGAL-RELEASE"), QStringLiteral("json")),
              m_dir.filePath(QStringLiteral("share/resources/LEGAL-RELEASE.json")));
    // With an empty extension no dot is added to the name.
    EXPECT_EQ(resources.resourcePath(QStringLiteral("plain"), QString()),
              m_dir.filePath(QStringLiteral("share/resources/plain")));
    EXPECT_EQ(resources.resourcePath(QStringLiteral("inner"), QStringLiteral("txt"),
                                     QStringLiteral("Sub")),
              m_dir.filePath(QStringLiteral("share/resources/Sub/inner.txt")));
    EXPECT_EQ(resources.resourcePath(QStringLiteral("LEGAL-RELEASE"), QStringLiteral("txt")),
              std::nullopt);
    EXPECT_EQ(resources.resourcePath(QStringLiteral("AppIcon"), QStringLiteral("icns")),
              std::nullopt);
}

TEST_F(BundleResourcesTest, NamesCannotReachOutsideTheResources)
{
    const BundleResources resources = bundle();
    // The target exists, so the empty result comes from the name being refused.
    EXPECT_EQ(resources.resourcePath(QStringLiteral("../../outside"), QStringLiteral("txt")),
              std::nullopt);
    EXPECT_EQ(resources.resourcePath(QStringLiteral("outside"), QStringLiteral("txt"),
                                     QStringLiteral("..")),
              std::nullopt);
    // This file is found when "Sub" is passed as the subfolder; a slash within the name is
    // refused.
    EXPECT_EQ(resources.resourcePath(QStringLiteral("Sub/inner"), QStringLiteral("txt")),
              std::nullopt);
    EXPECT_EQ(resources.resourcePath(QStringLiteral("Folder"), QStringLiteral("json")),
              std::nullopt);
    EXPECT_EQ(resources.resourcePath(QString(), QStringLiteral("json")), std::nullopt);
}

TEST_F(BundleResourcesTest, EngineLivesInTheEngineFolder)
{
    const BundleResources resources = bundle();
    // enginePath only builds the path, while engineExecutable also needs the file, which the
    // fixture does not create.
    EXPECT_EQ(resources.enginePath(), m_dir.filePath(QStringLiteral("share/Engine/qv-engine")));
    EXPECT_EQ(resources.engineExecutable(), std::nullopt);

    // The build lays out the real bundle with its engine.
    const BundleResources built { QString::fromUtf8(PARVEL_BUNDLE_SHARE) };
    // The next line dereferences the result, so a missing engine has to end the test here.
    ASSERT_TRUE(built.engineExecutable().has_value());
    // Both sides are cleaned because the same path can be spelled in different ways.
    EXPECT_EQ(QDir::cleanPath(*built.engineExecutable()),
              QDir::cleanPath(QString::fromUtf8(PARVEL_ENGINE_PATH)));
}

TEST(BundleResources, ApplicationBundleIsBesideTheExecutable)
{
    const BundleResources resources = BundleResources::forApplication();
    EXPECT_EQ(resources.shareDirectory(),
              QDir::cleanPath(QCoreApplication::applicationDirPath()
                              + QStringLiteral("/../share/quorvane-parvel")));
    EXPECT_EQ(resources.resourcesDirectory(), resources.shareDirectory() + QStringLiteral("/resources"));
}

TEST(BundleResources, InfoDictionaryComesFromTheBuild)
{
    EXPECT_EQ(BundleResources::infoValue(QStringLiteral("CFBundleShortVersionString")),
              QString::fromUtf8(version::shortVersion));
    EXPECT_EQ(BundleResources::infoValue(QStringLiteral("CFBundleVersion")),
              QString::fromUtf8(version::build));
    EXPECT_FALSE(BundleResources::shortVersion().isEmpty());
    // A key without a value gives nullopt, not an empty text.
    EXPECT_EQ(BundleResources::infoValue(QStringLiteral("CFBundleName")), std::nullopt);
}

} // namespace
