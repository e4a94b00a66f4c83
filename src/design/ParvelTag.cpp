/*
 * Paints a dot and a word in one colour. sizeHint and paintEvent use the same dot and gap
 * constants, so they must change together or the text loses its room.
 */
#include "design/ParvelTag.h"

#include "design/ParvelDesign.h"

#include <QPainter>

namespace parvel {

namespace {
constexpr int dotSize = 5;
constexpr int gap = 5;
} // namespace

ParvelTag::ParvelTag(QString text, QColor color, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_color(std::move(color))
{
    setObjectName(QStringLiteral("parvel-tag"));
    setFont(ParvelDesign::font(ParvelDesign::TextStyle::callout, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_text);
}

void ParvelTag::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(m_text);
    // The size policy is fixed, so the layout has to ask sizeHint again; a colour change needs
    // only the repaint.
    updateGeometry();
    update();
}

void ParvelTag::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QSize ParvelTag::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A text 40 px wide gives 5 + 5 + 40 + 1 = 51 px.
    return { dotSize + gap + metrics.horizontalAdvance(m_text) + 1, qMax(metrics.height(), dotSize) };
}

void ParvelTag::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    // In a height of 16 the dot's top lies at 5.5, hence the floating-point rectangle.
    painter.drawEllipse(QRectF(0, (height() - dotSize) / 2.0, dotSize, dotSize));
    painter.setPen(m_color);
    painter.setFont(font());
    const QRect textRect(dotSize + gap, 0, width() - dotSize - gap, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

} // namespace parvel
