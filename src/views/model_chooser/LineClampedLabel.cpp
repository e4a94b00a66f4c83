/*
 * Shows a text cut to a limited number of lines by breaking it itself instead of leaving that to
 * QLabel. The whole text stays in m_fullText, and clamped() derives the visible text from it for a
 * given font and width. relayout() repeats this whenever the text, the size or the font changes,
 * and heightForWidth() runs the same function so that the layout reserves a matching height.
 */
#include "views/model_chooser/LineClampedLabel.h"

#include "views/workspace/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>

namespace parvel {

LineClampedLabel::LineClampedLabel(int maxLines, QWidget *parent)
    : QLabel(parent)
    , m_maxLines(maxLines)
{
    setTextFormat(Qt::PlainText);
    // The shown text already carries its line breaks, so QLabel must not wrap it a second time.
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString LineClampedLabel::clamped(const QString &text, const QFont &font, int width, int maxLines)
{
    // Before the first layout there may be no width to wrap to, so the text passes through uncut.
    if (width <= 0 || text.isEmpty())
        return text;
    // A line break in the text ends a line: the layout honours only the Unicode line separator,
    // and would otherwise carry the breaks inside its lines past the limit.
    QString broken = text;
    // The pair goes first; replacing \r and \n one by one would turn a single Windows line break
    // into two.
    broken.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    broken.replace(QLatin1Char('\r'), QChar::LineSeparator);
    broken.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(broken, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line's length is known only after its width is set, so this must come before
        // textLength() is read.
        line.setLineWidth(width);
        // With a limit of 2, the second line is the last one: simplified() turns the remaining
        // breaks into spaces, so all that is left is elided as a single line.
        if (lines.size() + 1 == maxLines) {
            // The last line takes the rest of the text, cut to fit.
            lines.append(QFontMetrics(font).elidedText(
                broken.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(broken.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

void LineClampedLabel::setFullText(const QString &text)
{
    if (text == m_fullText)
        return;
    m_fullText = text;
    setToolTip(plainToolTip(text));
    setAccessibleDescription(text);
    relayout();
}

int LineClampedLabel::heightForWidth(int width) const
{
    const QString shown = clamped(m_fullText, font(), width, m_maxLines);
    // Two breaks mean three lines. An empty text still reserves one line.
    const int lines = shown.isEmpty() ? 1 : int(shown.count(QLatin1Char('\n'))) + 1;
    return lines * fontMetrics().lineSpacing() + contentsMargins().top()
        + contentsMargins().bottom();
}

QSize LineClampedLabel::sizeHint() const
{
    // Like a word-wrapped label: its longest line, but no wider than about 80 characters.
    int width = 0;
    for (const QString &line : m_fullText.split(QLatin1Char('\n')))
        width = std::max(width, fontMetrics().horizontalAdvance(line));
    // A single long line of 200 average characters asks for the width of 80 and gets its height
    // from wrapping there.
    width = std::min(width + 2, fontMetrics().averageCharWidth() * 80)
        + contentsMargins().left() + contentsMargins().right();
    return { width, heightForWidth(width) };
}

QSize LineClampedLabel::minimumSizeHint() const
{
    // Room for about twelve characters on one line, so a long text does not keep the window from
    // shrinking.
    return { fontMetrics().averageCharWidth() * 12, fontMetrics().lineSpacing() };
}

void LineClampedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    relayout();
}

void LineClampedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

void LineClampedLabel::relayout()
{
    const QString shown = clamped(m_fullText, font(), contentsRect().width(), m_maxLines);
    // Setting the text can trigger another layout pass and resize. The comparison ends that cycle
    // once the text has settled.
    if (text() != shown) {
        setText(shown);
        updateGeometry();
    }
}

} // namespace parvel
