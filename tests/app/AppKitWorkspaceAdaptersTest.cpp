/*
 * Checks the static helpers and the refusal path of two AppKit adapters without opening a dialog.
 * The filter tests pair the extension check with the filter strings made from the same list, and
 * the fallback tests cover choosing a folder and turning down a URL that is not a file.
 */
#include "app/AppKitWorkspaceFilePicker.h"
#include "app/AppKitWorkspaceSystemActions.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

TEST(AppKitWorkspaceFilePickerFilters, AllowOnlyTheNamedExtensions)
{
    const QStringList json { u"json"_s };
    EXPECT_TRUE(AppKitWorkspaceFilePicker::hasAllowedExtension(u"/e/candidate.json"_s, json));
    EXPECT_TRUE(AppKitWorkspaceFilePicker::hasAllowedExtension(u"/e/CANDIDATE.JSON"_s, json));
    // The whole suffix has to match, so `jsonl` fails although it begins with `json`.
    EXPECT_FALSE(AppKitWorkspaceFilePicker::hasAllowedExtension(u"/e/candidate.jsonl"_s, json));
    // A file merely named `json` has no dot and so no extension to match.
    EXPECT_FALSE(AppKitWorkspaceFilePicker::hasAllowedExtension(u"/e/json"_s, json));
    EXPECT_EQ(AppKitWorkspaceFilePicker::nameFilters(json), QStringList { u"Files (*.json)"_s });
}

TEST(AppKitWorkspaceFilePickerFilters, AnEmptyListAcceptsEveryFile)
{
    EXPECT_TRUE(AppKitWorkspaceFilePicker::hasAllowedExtension(u"/e/anything.bin"_s, {}));
    // A list holding just a null string still accepts a name without a suffix.
    EXPECT_TRUE(AppKitWorkspaceFilePicker::hasAllowedExtension(u"/e/README"_s, { QString() }));
    EXPECT_TRUE(AppKitWorkspaceFilePicker::nameFilters({}).isEmpty());
}

TEST(AppKitWorkspaceSystemActionsFallback, OpensTheFolderHoldingTheItem)
{
    EXPECT_EQ(AppKitWorkspaceSystemActions::containingFolder(
                  QUrl::fromLocalFile(u"/p/.quorvane/evaluations/a.json"_s)),
        QUrl::fromLocalFile(u"/p/.quorvane/evaluations"_s));
    // The trailing slash does not count as a level: `/p/exports/pkg/` gives `/p/exports`, not
    // `pkg` itself.
    EXPECT_EQ(AppKitWorkspaceSystemActions::containingFolder(QUrl::fromLocalFile(u"/p/exports/pkg/"_s)),
        QUrl::fromLocalFile(u"/p/exports"_s));
}

TEST(AppKitWorkspaceSystemActionsFallback, NeverRevealsSomethingThatIsNotAFile)
{
    AppKitWorkspaceSystemActions actions;
    EXPECT_FALSE(actions.revealInFinder(QUrl(u"https://example.com/x"_s)));
}

} // namespace
} // namespace parvel
