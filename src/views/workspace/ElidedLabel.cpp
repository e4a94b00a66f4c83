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

// The text broken anywhere into lines of at most `width`.
QStringList wrapped(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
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

ElidedLabel::ElidedLabel(int maxLines, Qt::TextElideMode mode, QWidget *parent)
    : QLabel(parent)
    , m_maxLines(std::max(1, maxLines))
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedLabel::setFullText(const QString &text)
{
    if (text == m_fullText)
        return;
    m_fullText = text;
    setToolTip(plainToolTip(text));
    relayout();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int lines = int(text().count(QLatin1Char('\n'))) + 1;
    return QSize(metrics.horizontalAdvance(m_fullText) + 2, lines * metrics.lineSpacing());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(QStringLiteral("\u2026")) * 6, metrics.lineSpacing());
}

int ElidedLabel::heightForWidth(int width) const
{
    const QString shown = elidedLines(m_fullText, font(), width, m_maxLines, m_mode);
    return int(shown.count(QLatin1Char('\n')) + 1) * QFontMetrics(font()).lineSpacing();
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
    const int width = contentsRect().width() > 0 ? contentsRect().width() : sizeHint().width();
    const QString shown = elidedLines(m_fullText, font(), width, m_maxLines, m_mode);
    if (shown != text()) {
        setText(shown);
        updateGeometry();
    }
}

} // namespace parvel
