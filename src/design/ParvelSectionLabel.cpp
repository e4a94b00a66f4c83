/*
 * Shows a heading in capitals while the accessible name keeps the original case. The constructor
 * sets the font before the text, and sizeHint measures the shown capitals in that font.
 */
#include "design/ParvelSectionLabel.h"

#include "design/ParvelDesign.h"

#include <cmath>

namespace parvel {

namespace {
// The letter spacing of the capitals, in pixels; the size hint makes room for it.
constexpr double tracking = 0.7;
} // namespace

ParvelSectionLabel::ParvelSectionLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("parvel-section-label"));
    setTextFormat(Qt::PlainText);
    QFont f = ParvelDesign::instrumentLabel();
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    setFont(f);
    ParvelDesign::setForeground(this, ParvelDesign::canvasMuted());
    setSectionText(text);
}

void ParvelSectionLabel::setSectionText(const QString &text)
{
    const QString shown = text.toUpper();
    // Both are compared because "Files" and "FILES" show the same capitals but need different
    // accessible names.
    if (shown == QLabel::text() && text == accessibleName())
        return;
    setText(shown);
    setAccessibleName(text);
}

QSize ParvelSectionLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Twelve letters add ceil(8.4) = 9 px for tracking, plus 1 px to spare.
    const int tracked = metrics.horizontalAdvance(text()) + int(std::ceil(tracking * double(text().size()))) + 1;
    const QMargins m = contentsMargins();
    return { std::max(QLabel::sizeHint().width(), tracked + m.left() + m.right()), QLabel::sizeHint().height() };
}

QSize ParvelSectionLabel::minimumSizeHint() const
{
    // Without wrapping, the minimum equals the hint, so a layout cannot squeeze the heading.
    return wordWrap() ? QLabel::minimumSizeHint() : sizeHint();
}

} // namespace parvel
