/*
 * Checks the shared widgets by building them directly and looking at what a user would see. Some
 * tests show a widget and ask its children for visibility, text and position; others render into a
 * QImage and read pixels, or compare size hints between styles. Child labels are found by object
 * name, so renaming one in a widget breaks its test. The tests share no state, and all of them
 * need a running QApplication, because Qt cannot construct widgets without one.
 */
#include "design/ParvelCard.h"
#include "design/ParvelDisclosure.h"
#include "design/ParvelIcons.h"
#include "design/ParvelSectionLabel.h"
#include "design/ParvelStyle.h"
#include "design/ParvelTag.h"
#include "design/QuorvaneMark.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace parvel;

namespace {

// The label starts without a parent. The tests find it again with findChild on the card or
// disclosure that received it, so it has become a descendant there and Qt deletes it together with
// that widget.
QLabel *content(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("content"));
    return label;
}

} // namespace

TEST(ParvelCardTest, HeaderAppearsOnlyWithATitleOrSubtitle)
{
    struct Case {
        // The first row is the telling one: a symbol given without title or subtitle opens no
        // header and is not shown either.
        std::optional<QString> title, subtitle, symbol;
        bool header, titleShown, subtitleShown, symbolShown;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt, QStringLiteral("cpu"), false, false, false, false },
        { std::nullopt, QStringLiteral("Only a subtitle"), QStringLiteral("cpu"), true, false, true, true },
        { QStringLiteral("Title"), std::nullopt, std::nullopt, true, true, false, false },
        { std::nullopt, std::nullopt, std::nullopt, false, false, false, false },
    };
    for (const Case &c : cases) {
        ParvelCard card(c.title, c.subtitle, c.symbol, content(QStringLiteral("body")));
        // isVisible() is true only when the widget and all its ancestors are shown, so without
        // this call every visibility check below would read false.
        card.show();
        const auto *title = card.findChild<QLabel *>(QStringLiteral("parvel-card-title"));
        const auto *subtitle = card.findChild<QLabel *>(QStringLiteral("parvel-card-subtitle"));
        const auto *symbol = card.findChild<QLabel *>(QStringLiteral("parvel-card-symbol"));
        EXPECT_EQ(card.hasHeader(), c.header);
        // Title and subtitle labels must exist even when they have nothing to show, since they are
        // read without a null check. The symbol label may be absent, which counts as not shown.
        EXPECT_EQ(title->isVisible(), c.titleShown);
        EXPECT_EQ(subtitle->isVisible(), c.subtitleShown);
        EXPECT_EQ(symbol != nullptr && symbol->isVisible(), c.symbolShown);
        // Without a header the content sits 20 px below the top hairline.
        if (!c.header) {
            EXPECT_EQ(card.findChild<QLabel *>(QStringLiteral("content"))->y(), 20);
        }
    }
}

TEST(ParvelCardTest, OutsideTextInTheHeaderIsShownAsWritten)
{
    ParvelCard card(QStringLiteral("<b>R&D</b>"), QStringLiteral("a & b"), std::nullopt);
    const auto *title = card.findChild<QLabel *>(QStringLiteral("parvel-card-title"));
    // QLabel's default AutoText would take the leading tag for rich text and show a bold "R&D"
    // instead of the characters as given.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), QStringLiteral("<b>R&D</b>"));
    // Clearing both texts on a live card must remove the header too, not just at construction.
    card.setTitle(std::nullopt);
    card.setSubtitle(std::nullopt);
    EXPECT_FALSE(card.hasHeader());
}

TEST(ParvelDisclosureTest, StartsCollapsedAndExpandsIndependently)
{
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *first = new ParvelDisclosure(QStringLiteral("One"), QStringLiteral("terminal"), content(QStringLiteral("a")));
    auto *second = new ParvelDisclosure(QStringLiteral("Two"), QStringLiteral("terminal"), content(QStringLiteral("b")));
    layout->addWidget(first);
    layout->addWidget(second);
    // The page has to be visible first; otherwise the content label would report hidden whether
    // its disclosure was open or not.
    page.show();
    EXPECT_FALSE(first->isExpanded());
    EXPECT_FALSE(first->findChild<QLabel *>(QStringLiteral("content"))->isVisible());
    // Goes through the real button rather than a setter, so the wiring from click to expanded
    // state is covered as well.
    first->toggleButton()->click();
    EXPECT_TRUE(first->isExpanded());
    EXPECT_TRUE(first->findChild<QLabel *>(QStringLiteral("content"))->isVisible());
    EXPECT_FALSE(second->isExpanded());
    EXPECT_EQ(first->toggleButton()->accessibleName(), QStringLiteral("One"));
}

TEST(ParvelTagTest, DotAndTextTakeTheTagColourOnNoBackground)
{
    ParvelTag tag(QStringLiteral("Ready"), QColor(200, 40, 40));
    // No layout sizes this free-standing widget, so it takes its own size hint before the image is
    // made to match.
    tag.resize(tag.sizeHint());
    QImage image(tag.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Passing DrawChildren without DrawWindowBackground keeps the window background out of the
    // image, so an untouched pixel stays at alpha 0 and is skipped by the count.
    tag.render(&image, {}, {}, QWidget::DrawChildren);
    int coloured = 0;
    int other = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // pixelColor() gives channels not multiplied by alpha, so a half-covered edge still
            // reads near 200/40/40. That counts as coloured because 200 > 2 * 40, while a grey of
            // 100/100/100 would count as other.
            const QColor px = image.pixelColor(x, y);
            if (px.alpha() == 0)
                continue;
            (px.red() > px.green() * 2 && px.red() > px.blue() * 2) ? ++coloured : ++other;
        }
    }
    // Guards the next check, which an empty image would also pass.
    EXPECT_GT(coloured, 20);
    // Antialiased edges blend towards transparency, never towards another colour.
    EXPECT_EQ(other, 0);
    // The dot sits at the leading edge, centred vertically.
    EXPECT_GT(image.pixelColor(2, image.height() / 2).alpha(), 0);
}

TEST(ParvelSectionLabelTest, ShowsCapitalsButKeepsTheTextForAssistiveTools)
{
    ParvelSectionLabel label(QStringLiteral("Primary metric"));
    // The capitals exist only in the shown text; the accessible name keeps the original case.
    EXPECT_EQ(label.text(), QStringLiteral("PRIMARY METRIC"));
    EXPECT_EQ(label.accessibleName(), QStringLiteral("Primary metric"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    // Its size holds the tracked capitals, so the last letter is never cut.
    const QFontMetrics metrics(label.font());
    EXPECT_GE(label.sizeHint().width(), metrics.horizontalAdvance(label.text()) + 9);
}

TEST(ParvelIconsTest, EverySymbolTheViewsNameHasADrawing)
{
    const char *symbols[] = {
        "arrow.clockwise", "arrow.down.right.circle.fill", "arrow.left", "arrow.up.right.circle.fill",
        "bolt.fill", "chart.bar", "chart.bar.fill", "chart.line.uptrend.xyaxis", "checkmark",
        "checkmark.circle", "checkmark.circle.fill", "checkmark.seal.fill", "checkmark.shield",
        "checkmark.shield.fill", "chevron.right", "clock", "clock.arrow.circlepath", "cpu",
        "desktopcomputer", "ellipsis.circle", "equal.circle.fill",
        "exclamationmark.arrow.trianglehead.2.clockwise.rotate.90", "exclamationmark.triangle",
        "exclamationmark.triangle.fill", "folder", "folder.badge.gearshape", "info.circle.fill",
        "lock.shield", "magnifyingglass", "minus.circle", "person.crop.circle.badge.xmark", "plus",
        "progress.indicator", "shippingbox", "shippingbox.fill", "sidebar.right",
        "slider.horizontal.3", "stop.circle.fill", "tablecells", "terminal", "text.alignleft",
        "tray", "waveform.path", "waveform.path.ecg", "xmark", "xmark.circle.fill",
        "xmark.octagon.fill",
    };
    for (const char *symbol : symbols) {
        const QString name = QString::fromLatin1(symbol);
        // An unknown name still yields an icon, as the next test shows, so a non-null result alone
        // would not reveal a missing drawing. The symbol is streamed to name the culprit in the
        // loop.
        EXPECT_TRUE(ParvelIcons::hasDrawing(name)) << symbol;
        EXPECT_FALSE(ParvelIcons::icon(name).isNull()) << symbol;
    }
}

TEST(ParvelIconsTest, TintedIconsDrawInTheirColourAndUnknownNamesStillDraw)
{
    const QImage image = ParvelIcons::pixmap(QStringLiteral("plus"), QColor(0, 0, 255), 24).toImage();
    // The two strokes of the plus cross in the middle of the 24 px square, so this pixel is
    // covered by the tint.
    const QColor centre = image.pixelColor(12, 12);
    EXPECT_EQ(centre.blue(), 255);
    EXPECT_EQ(centre.red(), 0);
    EXPECT_FALSE(ParvelIcons::tinted(QStringLiteral("no.such.symbol"), Qt::black).isNull());
    const QImage fallback = ParvelIcons::pixmap(QStringLiteral("no.such.symbol"), Qt::black, 24).toImage();
    // The fallback must leave at least one visible pixel; a pixmap can be non-null and still fully
    // transparent.
    bool drawn = false;
    for (int y = 0; y < 24 && !drawn; ++y)
        for (int x = 0; x < 24 && !drawn; ++x)
            drawn = fallback.pixelColor(x, y).alpha() > 0;
    EXPECT_TRUE(drawn);
}

TEST(QuorvaneMarkTest, DrawsItsOwnColoursInASquareOfTheGivenSize)
{
    QuorvaneMark mark(32);
    EXPECT_EQ(mark.size(), QSize(32, 32));
    QPalette p = mark.palette();
    // A mark that took its colour from the palette would now turn red and differ from the static
    // pixmap.
    p.setColor(QPalette::WindowText, Qt::red);
    mark.setPalette(p);
    const QImage a = QuorvaneMark::pixmap(32).toImage();
    QImage b(32, 32, QImage::Format_ARGB32_Premultiplied);
    b.fill(Qt::transparent);
    mark.render(&b);
    // Both images are brought to one format first, because the comparison is meant to be about
    // pixels and not about storage.
    EXPECT_EQ(a.convertToFormat(QImage::Format_ARGB32_Premultiplied), b);
}

TEST(ParvelStyleTest, PushButtonsGetRoomAroundTheirText)
{
    QPushButton fusion(QStringLiteral("Choose Candidate…"));
    // setStyle() does not take ownership, so the unique_ptr keeps the style.
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    fusion.setStyle(plain.get());
    ParvelStyle style;
    QPushButton roomy(QStringLiteral("Choose Candidate…"));
    roomy.setStyle(&style);
    // Same text and same font, so the only difference in width is the padding on the left and
    // right.
    EXPECT_EQ(roomy.sizeHint().width(), fusion.sizeHint().width() + 2 * ParvelStyle::buttonHorizontalPadding);
    EXPECT_GE(roomy.sizeHint().height(), ParvelStyle::buttonMinimumHeight);
    QPushButton link(QStringLiteral("Change…"));
    // Flat buttons act as links and get no extra width; the Fusion button is reused with the same
    // text and flag for the comparison.
    link.setFlat(true);
    link.setStyle(&style);
    fusion.setText(link.text());
    fusion.setFlat(true);
    EXPECT_EQ(link.sizeHint().width(), fusion.sizeHint().width());
}
