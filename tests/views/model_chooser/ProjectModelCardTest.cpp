/*
 * Runs a real card against a store and checks both directions: clicks reach the chooser callback
 * or change the store's selected section, and changes to the store's execution reach the buttons.
 * The steps share one card and one store, so their order matters.
 */
#include "views/model_chooser/ProjectModelCard.h"

#include "ChooserTestSupport.h"

#include <QPushButton>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

using namespace chooser_test;

TEST(ProjectModelCardWidget, OpensTheChooserOrGoesToDataHealth)
{
    ChooserStore made = makeStore();
    int chooserRequests = 0;
    ProjectModelCard card(made.store, [&] { ++chooserRequests; });
    card.show();
    // A click on a disabled button does nothing, so these two clicks also need the card to start
    // out enabled.
    card.findChild<QPushButton *>(u"project-choose-model"_s)->click();
    EXPECT_EQ(chooserRequests, 1);
    card.findChild<QPushButton *>(u"project-prepare-data"_s)->click();
    EXPECT_EQ(made.store->state().selectedSection, WorkspaceSection::dataHealth);

    // Another operation running: the buttons stay, unavailable, until it ends.
    made.store->setExecution(WorkspaceExecution::running(WorkspaceOperation::baseline));
    ASSERT_TRUE(waitUntil(
        [&] { return !card.findChild<QPushButton *>(u"project-choose-model"_s)->isEnabled(); }));
    made.store->setExecution(WorkspaceExecution::running(WorkspaceOperation::modelDownload));
    ASSERT_TRUE(waitUntil([&] {
        // Looked up afresh on each poll, with a null check for as long as no button has that name.
        auto *progress = card.findChild<QPushButton *>(u"project-model-card-action"_s);
        return progress && progress->isEnabled() && progress->text() == u"View Model Progress…"_s
            && !card.findChild<QPushButton *>(u"project-prepare-data"_s)->isVisible();
    }));
}

} // namespace
} // namespace parvel
