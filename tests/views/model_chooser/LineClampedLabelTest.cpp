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

TEST(LineClampedLabel, LineBreaksInTheTextCountTowardsTheLimit)
{
    QFont font;
    font.setPixelSize(12);
    QStringList tenLines;
    for (int line = 1; line <= 10; ++line)
        tenLines.append(QStringLiteral("Line %1 of the engine's report").arg(line));
    struct Case {
        QString text;
        int width;
    };
    const Case cases[] = {
        { tenLines.join(QLatin1Char('\n')), 600 },
        { tenLines.join(QStringLiteral("\r\n")), 600 },
        { tenLines.join(QLatin1Char('\n')), 90 },
    };
    for (const Case &item : cases) {
        const QStringList shown
            = LineClampedLabel::clamped(item.text, font, item.width, 4).split(QLatin1Char('\n'));
        ASSERT_EQ(shown.size(), 4) << item.width;
        for (const QString &line : shown) {
            EXPECT_FALSE(line.contains(QLatin1Char('\r')));
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), item.width);
        }
        EXPECT_TRUE(shown.back().endsWith(QChar(0x2026))) << shown.back().toStdString();
    }
    // Wide enough, each line of the text starts a line of its own.
    const QStringList wide
        = LineClampedLabel::clamped(tenLines.join(QLatin1Char('\n')), font, 600, 4).split(u'\n');
    EXPECT_EQ(wide.mid(0, 3), tenLines.mid(0, 3));
    // Text within the limit is shown line for line.
    EXPECT_EQ(LineClampedLabel::clamped(QStringLiteral("One\nTwo"), font, 600, 4),
        QStringLiteral("One\nTwo"));
}

} // namespace
