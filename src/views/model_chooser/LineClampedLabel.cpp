#include "views/model_chooser/LineClampedLabel.h"

#include "views/workspace/ElidedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextLayout>

namespace parvel {

LineClampedLabel::LineClampedLabel(int maxLines, QWidget *parent)
    : QLabel(parent)
    , m_maxLines(maxLines)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString LineClampedLabel::clamped(const QString &text, const QFont &font, int width, int maxLines)
{
    if (width <= 0 || text.isEmpty())
        return text;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() + 1 == maxLines) {
            // The last line takes the rest of the text, cut to fit.
            lines.append(QFontMetrics(font).elidedText(
                text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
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
    const int lines = shown.isEmpty() ? 1 : int(shown.count(QLatin1Char('\n'))) + 1;
    return lines * fontMetrics().lineSpacing() + contentsMargins().top()
        + contentsMargins().bottom();
}

QSize LineClampedLabel::minimumSizeHint() const
{
    return { fontMetrics().averageCharWidth() * 12, fontMetrics().lineSpacing() };
}

void LineClampedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    relayout();
}

void LineClampedLabel::relayout()
{
    const QString shown = clamped(m_fullText, font(), contentsRect().width(), m_maxLines);
    if (text() != shown) {
        setText(shown);
        updateGeometry();
    }
}

} // namespace parvel
