/*
 * Tests how long text is shown in little space: through ElidedLabel, with its tooltip, accessible
 * description and size hint, and through the free functions plainToolTip and clampedLines. Both
 * Breaks modes go through the same steps, once where they must agree (tooltips) and once where
 * they must differ (selection, description, width). The line tests measure with the font they pass
 * in, so the limits are checked against real text widths.
 */
#include "views/workspace/ElidedLabel.h"

#include "support/ToolTipText.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace parvel {
namespace {

using Breaks = ElidedLabel::Breaks;

TEST(ElidedLabel, TheTooltipShowsTheFullTextAsWritten)
{
    // Several of these contain tags or entities that Qt could take for rich text. The one with a
    // written-out entity must come back as those same characters, not as a bare ampersand.
    const QString cases[] = {
        QStringLiteral("/p/.quorvane/runs/run_1"),
        QStringLiteral("/tmp/R&D <claims> triage"),
        QStringLiteral("/tmp/<b>notes"),
        QStringLiteral("<i>draft"),
        QStringLiteral("Reopen /tmp/<img src=x>"),
        QStringLiteral("The project R&D <claims> changed."),
        QStringLiteral("Cannot read /tmp/<b>notes"),
        QStringLiteral("R&amp;D"),
        QStringLiteral("Plain words"),
    };
    for (const Breaks breaks : { Breaks::anywhere, Breaks::atWords }) {
        for (const QString &text : cases) {
            ElidedLabel label(breaks, 2, Qt::ElideRight);
            label.setFullText(text);
            EXPECT_EQ(test::shownToolTip(label.toolTip()), text);
            EXPECT_EQ(test::shownToolTip(plainToolTip(text)), text);
        }
    }
    // Text that is not read as markup keeps its tooltip unchanged.
    const QString plain = QStringLiteral("/tmp/R&D <claims> triage");
    EXPECT_EQ(plainToolTip(plain), plain);
}

// A message or value is read out whole, and the label sizes like wrapped text; a path is
// selectable and gives up its width to the row it stands in, however long it is.
TEST(ElidedLabel, EachKindOfTextIsOfferedAndSizedAsItsReadersNeed)
{
    const QString text = QStringLiteral("/Volumes/Archive/customers/2026/quarter-one/experiments/"
                                        "very-long-folder-name-for-testing/Support Bot");
    struct Case {
        Breaks breaks;
        QString description;
        bool selectable;
        bool widensTheRow;
    };
    const Case cases[] = {
        { Breaks::anywhere, QString(), true, false },
        { Breaks::atWords, text, false, true },
    };
    for (const Case &item : cases) {
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        auto *label = new ElidedLabel(item.breaks, 2, Qt::ElideRight, &row);
        label->setFullText(text);
        layout->addWidget(label);
        EXPECT_EQ(label->accessibleDescription(), item.description);
        EXPECT_EQ(
            label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse), item.selectable);
        // The text's width on one line, capped at 80 average characters. A label that sizes like
        // wrapped text must make the row ask for at least this much, while a path must leave the
        // row narrower.
        const int wanted = std::min(QFontMetrics(label->font()).horizontalAdvance(text),
            QFontMetrics(label->font()).averageCharWidth() * 80);
        EXPECT_EQ(row.sizeHint().width() >= wanted, item.widensTheRow) << row.sizeHint().width();
    }
}

TEST(ClampedLines, LineBreaksInTheTextCountTowardsTheLimit)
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
    // Ten lines against a limit of four, so each case has to be cut. The second checks that no
    // carriage return survives the split, and the narrow third adds wrapping to the line breaks.
    const Case cases[] = {
        { tenLines.join(QLatin1Char('\n')), 600 },
        { tenLines.join(QStringLiteral("\r\n")), 600 },
        { tenLines.join(QLatin1Char('\n')), 90 },
    };
    for (const Case &item : cases) {
        const QStringList shown
            = clampedLines(item.text, font, item.width, 4, Qt::ElideRight).split(QLatin1Char('\n'));
        ASSERT_EQ(shown.size(), 4) << item.width;
        for (const QString &line : shown) {
            EXPECT_FALSE(line.contains(QLatin1Char('\r')));
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), item.width);
        }
        // Text was dropped after the fourth line, and the ellipsis at its end is what tells the
        // reader so.
        EXPECT_TRUE(shown.back().endsWith(QChar(0x2026))) << shown.back().toStdString();
    }
    // Wide enough, each line of the text starts a line of its own.
    const QStringList wide
        = clampedLines(tenLines.join(QLatin1Char('\n')), font, 600, 4, Qt::ElideRight).split(u'\n');
    // Only three lines are compared, because the fourth carries the ellipsis.
    EXPECT_EQ(wide.mid(0, 3), tenLines.mid(0, 3));
    // Text within the limit is shown line for line.
    EXPECT_EQ(clampedLines(QStringLiteral("One\nTwo"), font, 600, 4, Qt::ElideRight),
        QStringLiteral("One\nTwo"));
}

} // namespace
} // namespace parvel
