/*
 * Checks the parts of the Qt file picker and system actions that need no dialog or desktop: which
 * file names pass an extension list, how that list becomes dialog filters, which folder stands in
 * for an item, and the refusal of an address that is not a local file.
 */
#include "app/QtWorkspaceFilePicker.h"
#include "app/QtWorkspaceSystemActions.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

TEST(QtWorkspaceFilePickerFilters, AllowOnlyTheNamedExtensions)
{
    const QStringList json { u"json"_s };
    EXPECT_TRUE(QtWorkspaceFilePicker::hasAllowedExtension(u"/e/candidate.json"_s, json));
    EXPECT_TRUE(QtWorkspaceFilePicker::hasAllowedExtension(u"/e/CANDIDATE.JSON"_s, json));
    // The whole extension has to match, not its beginning; the next path is merely named json and
    // has no extension at all.
    EXPECT_FALSE(QtWorkspaceFilePicker::hasAllowedExtension(u"/e/candidate.jsonl"_s, json));
    EXPECT_FALSE(QtWorkspaceFilePicker::hasAllowedExtension(u"/e/json"_s, json));
    EXPECT_EQ(QtWorkspaceFilePicker::nameFilters(json), QStringList { u"Files (*.json)"_s });
}

TEST(QtWorkspaceFilePickerFilters, AnEmptyListAcceptsEveryFile)
{
    EXPECT_TRUE(QtWorkspaceFilePicker::hasAllowedExtension(u"/e/anything.bin"_s, {}));
    // A list holding just an empty string restricts nothing, the same as an empty list.
    EXPECT_TRUE(QtWorkspaceFilePicker::hasAllowedExtension(u"/e/README"_s, { QString() }));
    EXPECT_TRUE(QtWorkspaceFilePicker::nameFilters({}).isEmpty());
}

TEST(QtWorkspaceSystemActionsFallback, OpensTheFolderHoldingTheItem)
{
    EXPECT_EQ(QtWorkspaceSystemActions::containingFolder(
                  QUrl::fromLocalFile(u"/p/.quorvane/evaluations/a.json"_s)),
        QUrl::fromLocalFile(u"/p/.quorvane/evaluations"_s));
    // The trailing slash is not taken for an empty last name: the result is the folder around pkg,
    // not pkg itself.
    EXPECT_EQ(QtWorkspaceSystemActions::containingFolder(QUrl::fromLocalFile(u"/p/exports/pkg/"_s)),
        QUrl::fromLocalFile(u"/p/exports"_s));
}

TEST(QtWorkspaceSystemActionsFallback, NeverRevealsSomethingThatIsNotAFile)
{
    QtWorkspaceSystemActions actions;
    EXPECT_FALSE(actions.revealInFinder(QUrl(u"https://example.com/x"_s)));
}

} // namespace
} // namespace parvel
