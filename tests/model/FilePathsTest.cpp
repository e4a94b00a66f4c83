/*
 * Checks that joining a folder and a file name gives a single separator however many slashes end
 * the folder, and keeps the root.
 */
#include "model/FilePaths.h"

#include <gtest/gtest.h>

namespace parvel {
namespace {

TEST(AppendingPathComponent, PutsExactlyOneSeparatorBetweenFolderAndName)
{
    struct Case {
        const char *folder;
        const char *expected;
    };
    // An empty folder gets no separator, since a leading slash would turn the relative name into
    // one under the root.
    for (const Case &c : { Case { "/work/project", "/work/project/quorvane.yaml" },
             Case { "/work/project//", "/work/project/quorvane.yaml" },
             Case { "/", "/quorvane.yaml" }, Case { "///", "/quorvane.yaml" },
             Case { "", "quorvane.yaml" } }) {
        EXPECT_EQ(
            appendingPathComponent(QString::fromUtf8(c.folder), QStringLiteral("quorvane.yaml")),
            QString::fromUtf8(c.expected))
            << c.folder;
    }
}

} // namespace
} // namespace parvel
