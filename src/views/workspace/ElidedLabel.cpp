#include "views/workspace/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <vector>

namespace parvel {

namespace {

struct LineSpan {
    qsizetype start;
    qsizetype length;
};

// Where each line of `text` starts and how long it is, broken as `wrap` says into lines of
// `width`.
std::vector<LineSpan> lineSpans(
    const QString &text, const QFont &font, int width, QTextOption::WrapMode wrap)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(wrap);
    layout.setTextOption(option);
    std::vector<LineSpan> spans;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        spans.push_back({ line.textStart(), line.textLength() });
    }
    layout.endLayout();
    return spans;
}

// The text broken anywhere into lines of at most `width`.
QStringList wrapped(const QString &text, const QFont &font, int width)
{
    QStringList lines;
    for (const LineSpan &span : lineSpans(text, font, width, QTextOption::WrapAnywhere))
        lines.append(text.mid(span.start, span.length));
    return lines;
}

// Where each character the reader sees begins, and the text's end: a cut made only here never
// splits a surrogate pair or a letter from its combining marks.
std::vector<qsizetype> characterBoundaries(const QString &text)
{
    std::vector<qsizetype> boundaries { 0 };
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        boundaries.push_back(at);
    if (boundaries.back() != text.size())
        boundaries.push_back(text.size());
    return boundaries;
}

// `text` with only `kept` of its characters left around an ellipsis.
QString candidate(const QString &text, const std::vector<qsizetype> &boundaries, qsizetype kept,
    Qt::TextElideMode mode)
{
    static const QString ellipsis = QStringLiteral("\u2026");
    const qsizetype count = qsizetype(boundaries.size()) - 1;
    if (mode == Qt::ElideRight)
        return text.left(boundaries[size_t(kept)]) + ellipsis;
    const qsizetype head = (kept + 1) / 2;
    return text.left(boundaries[size_t(head)]) + ellipsis
        + text.mid(boundaries[size_t(count - (kept - head))]);
}

} // namespace

QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text;
}

QString elidedLines(
    const QString &text, const QFont &font, int width, int maxLines, Qt::TextElideMode mode)
{
    if (text.isEmpty() || width <= 0 || maxLines < 1)
        return text;
    QStringList lines = wrapped(text, font, width);
    if (lines.size() <= maxLines)
        return lines.join(QLatin1Char('\n'));
    // The most characters that still fit; fewer kept characters never need more lines.
    const std::vector<qsizetype> boundaries = characterBoundaries(text);
    qsizetype low = 0;
    qsizetype high = qsizetype(boundaries.size()) - 2;
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (wrapped(candidate(text, boundaries, mid, mode), font, width).size() <= maxLines)
            low = mid;
        else
            high = mid - 1;
    }
    return wrapped(candidate(text, boundaries, low, mode), font, width).join(QLatin1Char('\n'));
}

QString clampedLines(
    const QString &text, const QFont &font, int width, int maxLines, Qt::TextElideMode mode)
{
    if (text.isEmpty() || width <= 0)
        return text;
    // A line break in the text ends a line: the layout honours only the Unicode line separator,
    // and would otherwise carry the breaks inside its lines past the limit.
    QString broken = text;
    broken.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    broken.replace(QLatin1Char('\r'), QChar::LineSeparator);
    broken.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QStringList lines;
    for (const LineSpan &span :
        lineSpans(broken, font, width, QTextOption::WrapAtWordBoundaryOrAnywhere)) {
        if (lines.size() + 1 == maxLines) {
            // The last line takes the rest of the text, cut to fit.
            lines.append(
                QFontMetrics(font).elidedText(broken.mid(span.start).simplified(), mode, width));
            break;
        }
        lines.append(broken.mid(span.start, span.length).trimmed());
    }
    return lines.join(QLatin1Char('\n'));
}

ElidedLabel::ElidedLabel(Breaks breaks, int maxLines, Qt::TextElideMode mode, QWidget *parent)
    : QLabel(parent)
    , m_breaks(breaks)
    , m_maxLines(std::max(1, maxLines))
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    if (m_breaks == Breaks::anywhere) {
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    } else {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
}

void ElidedLabel::setFullText(const QString &text)
{
    if (text == m_fullText)
        return;
    m_fullText = text;
    setToolTip(plainToolTip(text));
    if (m_breaks == Breaks::atWords)
        setAccessibleDescription(text);
    relayout();
}

QString ElidedLabel::shownAt(int width) const
{
    return m_breaks == Breaks::anywhere
        ? elidedLines(m_fullText, font(), width, m_maxLines, m_mode)
        : clampedLines(m_fullText, font(), width, m_maxLines, m_mode);
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    if (m_breaks == Breaks::anywhere) {
        const int lines = int(text().count(QLatin1Char('\n'))) + 1;
        return QSize(metrics.horizontalAdvance(m_fullText) + 2, lines * metrics.lineSpacing());
    }
    // Like a word-wrapped label: its longest line, but no wider than about 80 characters.
    int width = 0;
    for (const QString &line : m_fullText.split(QLatin1Char('\n')))
        width = std::max(width, metrics.horizontalAdvance(line));
    width = std::min(width + 2, metrics.averageCharWidth() * 80) + contentsMargins().left()
        + contentsMargins().right();
    return QSize(width, heightForWidth(width));
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = m_breaks == Breaks::anywhere
        ? metrics.horizontalAdvance(QStringLiteral("\u2026")) * 6
        : metrics.averageCharWidth() * 12;
    return QSize(width, metrics.lineSpacing());
}

int ElidedLabel::heightForWidth(int width) const
{
    const int lines = int(shownAt(width).count(QLatin1Char('\n'))) + 1;
    return lines * QFontMetrics(font()).lineSpacing() + contentsMargins().top()
        + contentsMargins().bottom();
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    relayout();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

void ElidedLabel::relayout()
{
    // A path not laid out yet is cut to the width it asks for; words keep their text whole.
    int width = contentsRect().width();
    if (width <= 0 && m_breaks == Breaks::anywhere)
        width = sizeHint().width();
    const QString shown = shownAt(width);
    if (shown != text()) {
        setText(shown);
        updateGeometry();
    }
}

} // namespace parvel
