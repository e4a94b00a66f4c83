#include "views/model_chooser/LineClampedLabel.h"

#include "support/ToolTipText.h"

#include <gtest/gtest.h>

using namespace parvel;

namespace {

TEST(LineClampedLabel, TheTooltipShowsTheFullTextAsWritten)
{
    const QString cases[] = {
        QStringLiteral("The project R&D <claims> changed."),
        QStringLiteral("Cannot read /tmp/<b>notes"),
        QStringLiteral("R&amp;D"),
        QStringLiteral("Plain words"),
    };
    for (const QString &text : cases) {
        LineClampedLabel label(2);
        label.setFullText(text);
        EXPECT_EQ(test::shownToolTip(label.toolTip()), text);
    }
}

} // namespace
