#include "views/model_chooser/ModelCatalogBrowser.h"

#include "ChooserTestSupport.h"
#include "support/AccessibleActions.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

using namespace chooser_test;
using testing::FakeEngineGate;

TEST(CatalogUpdatePopover, StaysOpenWhileItsUpdateRunsAndShowsTheOutcome)
{
    auto gate = std::make_shared<FakeEngineGate>();
    auto library = libraryStore(shippedModelList(), heldListFetch(gate));
    ModelCatalogBrowser browser(library, u"models.example"_s);
    browser.show();
    browser.findChild<QPushButton *>(u"catalog-update-details"_s)->click();
    QFrame *popover = browser.updatePopover();
    ASSERT_TRUE(popover->isVisible());

    auto *update = popover->findChild<QPushButton *>(u"catalog-refresh"_s);
    update->click();
    ASSERT_TRUE(waitUntil([&] { return library->refreshing(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(popover->isVisible());
    EXPECT_FALSE(update->isEnabled());

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !library->refreshing(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(update->isEnabled());
    auto *status = browser.findChild<QLabel *>(u"catalog-status"_s);
    EXPECT_EQ(status->text(), library->message().value_or(QString()));
    EXPECT_FALSE(status->text().isEmpty());
}

TEST(CatalogBrowser, SourceSegmentsAreRadioButtonsThatAnAssistiveToggleChooses)
{
    auto library = libraryStore(shippedModelList());
    ModelCatalogBrowser browser(library, u"models.example"_s);
    browser.show();
    auto *catalog = browser.findChild<QToolButton *>(u"catalog-source-library"_s);
    auto *saved = browser.findChild<QToolButton *>(u"catalog-source-saved"_s);
    EXPECT_EQ(parvel::testing::accessible(saved)->role(), QAccessible::RadioButton);
    EXPECT_TRUE(parvel::testing::accessible(catalog)->state().checked);
    EXPECT_FALSE(browser.showsSaved());

    ASSERT_TRUE(parvel::testing::doAccessibleAction(saved, QAccessibleActionInterface::toggleAction()));
    EXPECT_TRUE(browser.showsSaved());
    EXPECT_TRUE(parvel::testing::accessible(saved)->state().checked);
    EXPECT_FALSE(parvel::testing::accessible(catalog)->state().checked);
    ASSERT_TRUE(parvel::testing::doAccessibleAction(catalog, QAccessibleActionInterface::pressAction()));
    EXPECT_FALSE(browser.showsSaved());
}

TEST(CatalogBrowser, DisabledActionsLeaveBrowsingAndSearchingUsable)
{
    auto library = libraryStore(shippedModelList());
    ModelCatalogBrowser browser(library, u"models.example"_s);
    browser.show();
    browser.setActionsDisabled(true);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    auto *choose = browser.findChild<QPushButton *>(u"model-recommendation"_s);
    ASSERT_NE(choose, nullptr);
    EXPECT_FALSE(choose->isEnabled());
    EXPECT_TRUE(browser.searchField()->isEnabled());
    EXPECT_TRUE(browser.findChild<QPushButton *>(u"catalog-update-details"_s)->isEnabled());

    // A search that matches nothing shows only the empty state; switching lists keeps it.
    browser.searchField()->setText(u"no such model"_s);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(browser.findChild<QPushButton *>(u"model-recommendation"_s), nullptr);
    EXPECT_NE(browser.findChild<QWidget *>(u"catalog-empty"_s), nullptr);
    browser.setShowsSaved(true);
    browser.setShowsSaved(false);
    EXPECT_EQ(browser.searchField()->text(), u"no such model"_s);
}

TEST(CatalogBrowser, TheMyModelsFootnoteStandsSixteenPointsClearOfTheListAndTheEnd)
{
    auto library = libraryStore(shippedModelList());
    ModelSelectionDetails tested = testedCandidate();
    tested.identity = localIdentity();
    tested.folder = u"/home/me/Models/my-model"_s;
    library->remember(tested);
    ModelCatalogBrowser browser(library, u"models.example"_s);
    browser.resize(700, 600);
    browser.show();
    browser.setShowsSaved(true);
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();

    QLabel *footnote = nullptr;
    for (QLabel *label : browser.findChildren<QLabel *>()) {
        if (label->text() == u"Removing a shortcut never deletes model files or changes projects."_s
            && label->isVisible())
            footnote = label;
    }
    ASSERT_NE(footnote, nullptr);
    // Measured in the laid-out list: from the row's hairline above to the text, and from the
    // text to the end of what the footnote takes.
    QWidget *list = footnote->parentWidget()->parentWidget();
    QWidget *holder = footnote->parentWidget();
    const QRect text(footnote->mapTo(list, footnote->contentsRect().topLeft()),
        footnote->contentsRect().size());
    int above = 0;
    for (QWidget *sibling : list->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (sibling != holder && sibling->isVisible() && sibling->geometry().bottom() < text.top())
            above = std::max(above, sibling->geometry().bottom() + 1);
    }
    EXPECT_GE(text.height(), footnote->fontMetrics().lineSpacing());
    EXPECT_GE(text.top() - above, 16);
    EXPECT_GE(holder->geometry().bottom() - text.bottom(), 16);
}

} // namespace
} // namespace parvel
