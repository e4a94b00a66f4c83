#include "views/workspace/AdaptiveRow.h"

#include <QWidget>

#include <array>

#include <gtest/gtest.h>

namespace parvel {
namespace {

// Three children needing 100, 60 and 40 pixels, 10 apart in the row and 30 in the column, each
// shorter than the next and aligned to the top, and a hidden one that takes no room: the row
// needs exactly 220 pixels.
struct ThreeChildren {
    ThreeChildren()
    {
        const std::array<int, 3> natural { 100, 60, 40 };
        for (std::size_t i = 0; i < children.size(); ++i) {
            children[i] = new QWidget(&host);
            children[i]->setMinimumHeight(20 + 10 * int(i));
            box->addWidget(children[i], 1, Qt::AlignTop, [width = natural[i]] { return width; });
        }
        auto *hidden = new QWidget(&host);
        hidden->hide();
        box->addWidget(hidden, 1, {}, [] { return 500; });
    }

    QWidget host;
    AdaptiveBox *box = new AdaptiveBox(10, 30, &host);
    std::array<QWidget *, 3> children {};
};

TEST(AdaptiveBox, TheRowNeedsTheNaturalWidthsAndTheRowSpacingWhicheverFormCameBefore)
{
    ThreeChildren three;
    // Narrowed and widened again by one pixel: from the column, too, exactly 220 is a row.
    for (const int width : { 220, 219, 220, 219 }) {
        const bool row = width == 220;
        three.box->setGeometry(QRect(0, 0, width, row ? 40 : 150));
        ASSERT_EQ(three.box->showsRow(), row) << width;
        const std::array<QRect, 3> at { three.children[0]->geometry(),
            three.children[1]->geometry(), three.children[2]->geometry() };
        if (row) {
            // The children share out the whole width, 10 apart, each at its own height.
            EXPECT_EQ(at[0].left(), 0);
            EXPECT_EQ(at[1].left(), at[0].right() + 1 + 10);
            EXPECT_EQ(at[2].left(), at[1].right() + 1 + 10);
            EXPECT_EQ(at[2].right(), width - 1);
            EXPECT_LE(std::abs(at[0].width() - at[2].width()), 1);
            for (std::size_t i = 0; i < at.size(); ++i)
                EXPECT_EQ(at[i], QRect(at[i].left(), 0, at[i].width(), 20 + 10 * int(i))) << i;
        } else {
            EXPECT_EQ(at[0], QRect(0, 0, width, 20));
            EXPECT_EQ(at[1], QRect(0, 50, width, 30));
            EXPECT_EQ(at[2], QRect(0, 110, width, 40));
        }
    }
}

// A table that becomes a list: each is shown in its own form only, and the hidden table still
// decides when it comes back, however often the box is laid out at one width.
TEST(AdaptiveBox, AChildOfOneFormIsShownOnlyThereAndStillCountsWhileTheBoxHidesIt)
{
    QWidget host;
    auto *box = new AdaptiveBox(10, 10, &host);
    auto *table = new QWidget(&host);
    auto *list = new QWidget(&host);
    box->addWidget(table, 0, {}, [] { return 300; }, AdaptiveBox::Form::row);
    box->addWidget(list, 0, {}, [] { return 50; }, AdaptiveBox::Form::column);
    EXPECT_FALSE(table->isHidden());
    EXPECT_TRUE(list->isHidden());

    for (const int width : { 300, 299, 299, 300 }) {
        box->setGeometry(QRect(0, 0, width, 100));
        const bool row = width == 300;
        EXPECT_EQ(box->showsRow(), row) << width;
        EXPECT_EQ(table->isHidden(), !row) << width;
        EXPECT_EQ(list->isHidden(), row) << width;
    }
}

} // namespace
} // namespace parvel
