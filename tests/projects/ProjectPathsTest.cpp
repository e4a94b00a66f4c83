/*
 * Checks how project paths are reduced to one spelling, using a real folder tree with a link in
 * it. One table of spellings is fed to both the path and the URL function, and both must give the
 * same folder: links in the existing part are followed, the missing rest is kept, and dots and
 * surplus slashes disappear. The dangling link and the purely textual standardizedPath are tested
 * separately.
 */
#include "ProjectsTestSupport.h"
#include "projects/ProjectPaths.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace parvel::projects_test {
namespace {

// A real folder tree: root/real/existing, and root/link -> root/real.
class ProjectPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        real = harness.makeFolder(QStringLiteral("real"));
        harness.makeFolder(QStringLiteral("real/existing"));
        link = harness.root() + QStringLiteral("/link");
        // A fatal failure in SetUp keeps the test body from running, so no spelling is judged
        // without the link.
        ASSERT_TRUE(QFile::link(real, link));
    }

    RegistryHarness harness;
    QString real;
    QString link;
};

struct Spelling {
    std::string name;
    QString relative; // below the harness root
    QString expected; // below the harness root
};

class NormalizedPathTest : public ProjectPathsTest,
                           public ::testing::WithParamInterface<Spelling> { };

TEST_P(NormalizedPathTest, ResolvesLinksOfTheExistingPrefixAndKeepsTheMissingRest)
{
    const Spelling &spelling = GetParam();
    // Both sides of the comparison start from harness.root(), so the root itself must contain no
    // link, or each expected value would differ from the resolved one.
    const QString path = harness.root() + spelling.relative;
    // canonicalFilePath() alone gives nothing for folders that are not there yet.
    EXPECT_EQ(normalizedProjectPath(path), harness.root() + spelling.expected);
    EXPECT_EQ(normalizedProjectURL(QUrl::fromLocalFile(path)).toLocalFile(),
        harness.root() + spelling.expected);
}

// For /link/gone/../new the folder gone does not exist, yet gone/.. must still cancel out, and
// link must still resolve to real, giving /real/new.
INSTANTIATE_TEST_SUITE_P(Spellings, NormalizedPathTest,
    ::testing::Values(Spelling { "ExistingFolder", QStringLiteral("/real/existing"),
                          QStringLiteral("/real/existing") },
        Spelling { "ThroughLink", QStringLiteral("/link/existing"),
            QStringLiteral("/real/existing") },
        Spelling { "MissingUnderLinkedParent", QStringLiteral("/link/new-project"),
            QStringLiteral("/real/new-project") },
        Spelling { "SeveralMissingLevels", QStringLiteral("/link/a/b/c"),
            QStringLiteral("/real/a/b/c") },
        Spelling { "TrailingDot", QStringLiteral("/link/existing/."),
            QStringLiteral("/real/existing") },
        Spelling { "TrailingSlash", QStringLiteral("/real/existing/"),
            QStringLiteral("/real/existing") },
        Spelling { "DotDotDetour", QStringLiteral("/real/existing/../existing"),
            QStringLiteral("/real/existing") },
        Spelling { "DotDotDetourThroughMissingFolder", QStringLiteral("/link/gone/../new"),
            QStringLiteral("/real/new") },
        Spelling { "DoubledSeparators", QStringLiteral("//link///existing"),
            QStringLiteral("/real/existing") }),
    CaseName());

TEST_F(ProjectPathsTest, DanglingLinkIsKeptAsWritten)
{
    const QString dangling = harness.root() + QStringLiteral("/dangling");
    // The target is never created, so the link exists but leads nowhere. The path must then come
    // back unchanged instead of empty.
    ASSERT_TRUE(QFile::link(harness.root() + QStringLiteral("/nowhere"), dangling));
    EXPECT_EQ(normalizedProjectPath(dangling + QStringLiteral("/x")), dangling + QStringLiteral("/x"));
}

TEST(StandardizedPath, RemovesDotsLexicallyWithoutResolvingLinks)
{
    EXPECT_EQ(standardizedPath(QStringLiteral("/p/.quorvane/./runs/../runs/r")),
        QStringLiteral("/p/.quorvane/runs/r"));
    EXPECT_EQ(standardizedPath(QStringLiteral("/")), QStringLiteral("/"));
    // A relative path gives an empty string; it is not completed from the working directory.
    EXPECT_EQ(standardizedPath(QStringLiteral("relative/path")), QString());
}

} // namespace
} // namespace parvel::projects_test
