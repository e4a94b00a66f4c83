/*
 * Tests the pieces that present evaluation evidence: text formatting, elision, the adaptive button
 * row, the activity list, path buttons and the evidence card. The formatting tests call plain
 * functions, the row tests place real widgets in a host that is never shown, and the path tests
 * follow an action into the store, where its outcome is read back as a notice. Several widgets are
 * found by object name, so renaming one breaks its test.
 */
#include "ViewTestSupport.h"

#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/ElidedLabel.h"
#include "views/workspace/EvidenceComponents.h"
#include "views/workspace/EvidenceFormatting.h"
#include "views/workspace/PathActionsView.h"
#include "views/workspace/ViewUpdates.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace parvel {
namespace {

using namespace viewtest;

TEST(MetricDisplayName, FollowsTheWordRules)
{
    // Underscores separate words, and empty pieces between or around them are dropped, so a name
    // of underscores alone gives an empty string. A capital inside a word does not start a new one
    // and is lowered: rougeL becomes Rougel.
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("exact_match"), QStringLiteral("Exact Match") },
        { QStringLiteral("rougeL"), QStringLiteral("Rougel") },
        { QStringLiteral("  mean__score "), QStringLiteral("Mean Score") },
        { QStringLiteral("records"), QStringLiteral("Records") },
        { QStringLiteral("__"), QString() },
    };
    for (const auto &[name, shown] : cases)
        EXPECT_EQ(EvidenceFormatting::displayName(name), shown) << name.toStdString();
}

TEST(MetricValueText, RecordsAreGroupedWholeNumbersAndTheRestPercentages)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        double value;
        const char *name;
        QLocale locale;
        QString shown;
    };
    // The name records selects the count format; the other names are fractions shown times 100
    // with one decimal, so 0.523 reads 52.3%. A count that is negative, fractional or not a number
    // is refused rather than rounded. The large value is 2 to the 63rd, one more than a signed
    // 64-bit integer can hold, so it must be rejected before any conversion to one.
    const Case cases[] = {
        { 1234, "records", english, QStringLiteral("1,234") },
        { 1234, "records", german, QStringLiteral("1.234") },
        { 0, "records", english, QStringLiteral("0") },
        { 12.5, "records", english, QStringLiteral("Unavailable") },
        { -3, "records", english, QStringLiteral("Unavailable") },
        { 9223372036854775808.0, "records", english, QStringLiteral("Unavailable") },
        { std::numeric_limits<double>::quiet_NaN(), "records", english, QStringLiteral("Unavailable") },
        { 0.5, "accuracy", english, QStringLiteral("50.0%") },
        { 1.0, "accuracy", english, QStringLiteral("100.0%") },
        { 0.523, "exact_match", english, QStringLiteral("52.3%") },
        { 0.523, "exact_match", german, QStringLiteral("52,3%") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(EvidenceFormatting::formattedMetric(c.value, QString::fromLatin1(c.name), c.locale),
            c.shown)
            << c.name << ' ' << c.value;
}

TEST(LastPathComponent, IgnoresTrailingSeparators)
{
    EXPECT_EQ(EvidenceFormatting::lastPathComponent(QStringLiteral("/p/.quorvane/runs/run_1")),
        QStringLiteral("run_1"));
    EXPECT_EQ(EvidenceFormatting::lastPathComponent(QStringLiteral("/Volumes/Data/Support Bot/")),
        QStringLiteral("Support Bot"));
    // The root consists of nothing but a separator, so stripping trailing ones must not leave it
    // empty.
    EXPECT_EQ(EvidenceFormatting::lastPathComponent(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(EvidenceFormatting::lastPathComponent(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(ActivityView, ShowsTheLastTwelveOldestFirstKeepingRepeats)
{
    std::vector<QString> thirty;
    for (int i = 1; i <= 30; ++i)
        thirty.push_back(QStringLiteral("message %1").arg(i));
    ActivityView view;
    view.setMessages(thirty);
    const std::vector<QString> shown = view.shownLines();
    ASSERT_EQ(shown.size(), 12u);
    // Thirty messages less the newest twelve leaves eighteen out, so the first one shown is number
    // 19.
    EXPECT_EQ(shown.front(), QStringLiteral("message 19"));
    EXPECT_EQ(shown.back(), QStringLiteral("message 30"));

    // A new list replaces the old one instead of adding to it: two lines remain of the twelve, and
    // equal neighbours are not merged.
    view.setMessages({ QStringLiteral("same"), QStringLiteral("same") });
    EXPECT_EQ(view.shownLines(), (std::vector<QString> { QStringLiteral("same"), QStringLiteral("same") }));
    view.setMessages({});
    EXPECT_TRUE(view.shownLines().empty());
}

TEST(AdaptiveRow, FitsWhenTheNaturalWidthsAndSpacingDo)
{
    const int widths[] = { 100, 60 };
    // 100 + 60 + 8 is 168, so the limit itself fits and one pixel less does not.
    EXPECT_TRUE(AdaptiveRow::rowFits(widths, 8, 168));
    EXPECT_FALSE(AdaptiveRow::rowFits(widths, 8, 167));
    // Without children there is no spacing to count either, so a width of zero is enough.
    EXPECT_TRUE(AdaptiveRow::rowFits({}, 8, 0));
}

// Lays out two buttons in an AdaptiveRow of `width` pixels and reports their positions.
struct LaidOut {
    bool row;
    QRect first;
    QRect second;
    int height;
};
LaidOut layOut(int width, bool hideSecond = false)
{
    QWidget host;
    auto *layout = new AdaptiveRow(8, &host);
    auto *first = new QPushButton(QStringLiteral("Show in Folder"), &host);
    auto *second = new QPushButton(QStringLiteral("Copy Path"), &host);
    layout->addWidget(first);
    layout->addWidget(second);
    second->setVisible(!hideSecond);
    // The host is never shown, so nothing else triggers the layout; the height is the one the
    // layout itself asks for at this width. Visibility has to be set before this call, since a
    // hidden child takes no room.
    layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
    return { layout->showsRow(), first->geometry(), second->geometry(), layout->heightForWidth(width) };
}

TEST(AdaptiveRow, StacksTheSameChildrenWhenTheRowDoesNotFit)
{
    const LaidOut wide = layOut(600);
    EXPECT_TRUE(wide.row);
    // QRect::right() is the last pixel inside the rectangle, so the next free one is right() + 1,
    // followed by the spacing of 8. The same holds for bottom() in the column below.
    EXPECT_EQ(wide.second.left(), wide.first.right() + 1 + 8);
    EXPECT_EQ(wide.first.top() + wide.first.height() / 2, wide.second.top() + wide.second.height() / 2);

    // The threshold is taken from the measured buttons instead of a fixed number, since their
    // widths depend on font and style. This relies on the wide row not stretching them; otherwise
    // the sum would be larger than what the row really needs.
    const int natural = wide.first.width() + 8 + wide.second.width();
    const LaidOut narrow = layOut(natural - 1);
    EXPECT_FALSE(narrow.row);
    EXPECT_EQ(narrow.first.left(), 0);
    EXPECT_EQ(narrow.second.left(), 0);
    EXPECT_EQ(narrow.second.top(), narrow.first.bottom() + 1 + 8);
    EXPECT_EQ(narrow.height, narrow.first.height() + 8 + narrow.second.height());

    // Exactly the natural width still fits; a hidden child takes no room.
    EXPECT_TRUE(layOut(natural).row);
    EXPECT_TRUE(layOut(wide.first.width(), true).row);
}

TEST(ElidedLines, KeepsTheStartAndTheEndWithinTheLines)
{
    QFont font;
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    const QString path = QStringLiteral("/Volumes/Archive/customers/2026/quarter-one/experiments/"
                                        "very-long-folder-name-for-testing/Support Bot");
    // A quarter of the path's width, so two lines hold about half of it and something has to be
    // cut.
    const int width = metrics.horizontalAdvance(path) / 4;
    const QString twoLines = elidedLines(path, font, width, 2, Qt::ElideMiddle);
    const QStringList lines = twoLines.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    for (const QString &line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), width);
    EXPECT_TRUE(twoLines.startsWith(QStringLiteral("/Volumes")));
    EXPECT_TRUE(twoLines.endsWith(QStringLiteral("Support Bot")));
    EXPECT_TRUE(twoLines.contains(QStringLiteral("\u2026")));

    // Eliding on the right gives up the end of the path, so the ellipsis comes last and Support
    // Bot is lost.
    const QString cut = elidedLines(path, font, width, 2, Qt::ElideRight);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("/Volumes")));
    EXPECT_TRUE(cut.endsWith(QStringLiteral("\u2026")));

    const QString shortPath = QStringLiteral("/p/run_1");
    EXPECT_EQ(elidedLines(shortPath, font, 1000, 1, Qt::ElideMiddle), shortPath);
}

// True when no surrogate half stands alone and no combining mark follows the ellipsis or a
// line break: a cut went through the middle of a character.
bool splitsACharacter(const QString &shown)
{
    for (qsizetype at = 0; at < shown.size(); ++at) {
        const QChar unit = shown.at(at);
        // A letter outside the Basic Multilingual Plane is a high unit followed directly by a low
        // one; U+1D400, for example, is D835 DC00. A high unit at the end or before anything else
        // has lost its partner, and the next check covers the low unit in the same way.
        if (unit.isHighSurrogate() && (at + 1 == shown.size() || !shown.at(at + 1).isLowSurrogate()))
            return true;
        if (unit.isLowSurrogate() && (at == 0 || !shown.at(at - 1).isHighSurrogate()))
            return true;
        // An accent belongs to the letter before it. At the very start, after an ellipsis or after
        // a line break, that letter has been cut away; the accent after the e of cafe passes.
        if (unit.category() == QChar::Mark_NonSpacing
            && (at == 0 || shown.at(at - 1) == QChar(0x2026) || shown.at(at - 1) == u'\n'))
            return true;
    }
    // Reached only when no unit failed a check, so false means that each character is whole.
    return false;
}

TEST(ElidedLines, NeverCutsThroughACharacter)
{
    QFont font;
    font.setPixelSize(12);
    const QString texts[] = {
        // Letters outside the Basic Multilingual Plane, each two UTF-16 units.
        QStringLiteral("/data/\U0001D400\U0001D401\U0001D402\U0001D403\U0001D404\U0001D405"
                       "\U0001D406\U0001D407\U0001D408\U0001D409\U0001D40A\U0001D40B/run"),
        QStringLiteral("\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604\U0001F605\U0001F606"
                       "\U0001F607\U0001F608\U0001F609"),
        // Letters followed by a combining accent.
        QStringLiteral("/cafe\u0301/cafe\u0301/cafe\u0301/cafe\u0301/cafe\u0301/cafe\u0301"),
    };
    for (const QString &text : texts) {
        for (const Qt::TextElideMode mode : { Qt::ElideMiddle, Qt::ElideRight }) {
            for (const int lines : { 1, 2 }) {
                // Steps through 21 widths from 20 to 160 pixels so that the cut falls at different
                // places in each text. With three texts, two modes and two line counts that makes
                // 252 results.
                for (int width = 20; width <= 160; width += 7) {
                    const QString shown = elidedLines(text, font, width, lines, mode);
                    EXPECT_FALSE(splitsACharacter(shown))
                        << shown.toStdString() << " at " << width << " px, " << lines << " lines";
                }
            }
        }
    }
}

TEST(KeyValue, AValueLongerThanTwoLinesShowsTwoWholeLinesEndingInAnEllipsis)
{
    const QString value = QStringLiteral(
        "A base model whose title runs on and on past what two lines of this narrow row can hold");
    KeyValue pair(QStringLiteral("Model"), value);
    // No layout surrounds the pair, so the test gives it the height it asks for at this width.
    // Showing it and processing events lets the label settle before its text and height are read.
    pair.resize(180, pair.heightForWidth(180));
    pair.show();
    QCoreApplication::processEvents();
    auto *shown = pair.findChild<QLabel *>(QStringLiteral("key-value"));
    ASSERT_NE(shown, nullptr);
    // The line break and the ellipsis are part of the label's text, not just painted, which is why
    // they can be checked here.
    const QStringList lines = shown->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << shown->text().toStdString();
    EXPECT_TRUE(value.startsWith(lines.front()));
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
    // The label is as tall as its two lines, so neither is cut.
    EXPECT_GE(shown->height(), 2 * shown->fontMetrics().lineSpacing());
    // The accessible name keeps the full value, so a screen reader is not limited to the two lines
    // on screen.
    EXPECT_EQ(pair.accessibleName(), QStringLiteral("Model: ") + value);
}

TEST(CopyPath, AnnouncesOnlyAPathThatReachedTheClipboard)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    QString held = QStringLiteral("earlier contents");
    // A clipboard is a pair of functions, one to write and one to read. The held text starts out
    // different from the path, so the check below cannot pass unless something was written.
    const PathActionsView::Clipboard working { [&](const QString &text) { held = text; },
        [&] { return held; } };
    PathActionsView::copyPath(*store, QStringLiteral("/p/eval"), working);
    EXPECT_EQ(held, QStringLiteral("/p/eval"));
    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::success);
    EXPECT_EQ(store->notice().title, QStringLiteral("Path copied"));
    EXPECT_EQ(store->notice().message, QStringLiteral("The evidence path is ready to paste."));

    // Drops the text without reporting anything and reads back empty. Only reading after writing
    // can reveal that, and the result must be a warning instead of a success notice.
    const PathActionsView::Clipboard refusing { [](const QString &) {}, [] { return QString(); } };
    PathActionsView::copyPath(*store, QStringLiteral("/p/eval"), refusing);
    EXPECT_EQ(store->notice().kind, WorkspaceNoticeKind::warning);
    EXPECT_EQ(store->notice().title, QStringLiteral("Path not copied"));
}

TEST(PathActionsView, ButtonsRevealAndCopyThroughTheStore)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    PathActionsView view(QStringLiteral("Evidence"), QStringLiteral("/p/eval"), store);
    auto *reveal = view.findChild<QPushButton *>(QStringLiteral("path-reveal"));
    auto *copy = view.findChild<QPushButton *>(QStringLiteral("path-copy"));
    ASSERT_TRUE(reveal && copy);
    EXPECT_EQ(reveal->accessibleName(), QStringLiteral("Show Evidence in Folder"));
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Copy Evidence path"));
    reveal->click();
    // The fixture records the request to reveal the folder, so one entry shows that the click went
    // through the store's actions.
    ASSERT_EQ(fixture.actions->revealed().size(), 1u);
    EXPECT_EQ(store->notice().title, QStringLiteral("Opened Folder"));
    copy->click();
    EXPECT_EQ(store->notice().title, QStringLiteral("Path copied"));
}

TEST(EvaluationEvidenceCard, ShowsOneStatisticPerMetricAndTheIdOnlyWhenPresent)
{
    StoreFixture fixture;
    auto store = fixture.make(openProject());
    EvaluationEvidenceSummary evidence { std::nullopt, QStringLiteral("/p/eval"),
        { { QStringLiteral("exact_match"), 0.5 }, { QStringLiteral("records"), 1234 } } };
    EvaluationEvidenceCard card(QStringLiteral("Baseline"), evidence, store);
    const auto stats = card.findChildren<EvidenceStat *>();
    ASSERT_EQ(stats.size(), 2);
    // The id label exists even without an id; it is the row around it that is hidden. The card is
    // never shown, so isVisible() would be false either way and isHidden() is the one that tells
    // the cases apart.
    EXPECT_TRUE(card.findChild<QLabel *>(QStringLiteral("evidence-id"))->parentWidget()->isHidden());

    evidence.evaluationID = QStringLiteral("eval-7");
    evidence.metrics.clear();
    card.setEvidence(evidence);
    // No events are processed in between, so the old statistics must already have left the card
    // when setEvidence returns. Deferring their deletion while they remain children would fail
    // here.
    EXPECT_TRUE(card.findChildren<EvidenceStat *>().isEmpty());
    EXPECT_FALSE(card.findChild<QLabel *>(QStringLiteral("evidence-id"))->parentWidget()->isHidden());
    EXPECT_NE(card.findChild<PathActionsView *>(), nullptr);
}

TEST(ViewUpdates, EnablingFollowsTheWidgetsOwnFlagUnderADisabledParent)
{
    QWidget parent;
    auto *child = new QPushButton(QStringLiteral("Apply"), &parent);
    parent.setEnabled(false);
    // Under a disabled parent the child's isEnabled() is already false. A helper that compared
    // against it would skip this call, and the child would come back enabled along with its
    // parent.
    ViewUpdates::setEnabled(child, false);
    parent.setEnabled(true);
    EXPECT_FALSE(child->isEnabled());

    ViewUpdates::setEnabled(child, true);
    EXPECT_TRUE(child->isEnabled());
    parent.setEnabled(false);
    // The reverse case: both calls happen while isEnabled() stays false, yet the last one must be
    // remembered and take effect once the parent is enabled again.
    ViewUpdates::setEnabled(child, false);
    ViewUpdates::setEnabled(child, true);
    parent.setEnabled(true);
    EXPECT_TRUE(child->isEnabled());
}

} // namespace
} // namespace parvel
