/*
 * Shows or hides a body widget from the checked state of a hand-painted header button. That
 * checked state is the only record of being expanded: a click and setExpanded() both change it,
 * and its toggled signal then updates the body and emits expandedChanged(). Content goes into a
 * layout inside the body, so it is hidden and shown as one.
 */
#include "design/ParvelDisclosure.h"

#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"

#include <QPainter>
#include <QVBoxLayout>

namespace parvel {

namespace {

// The disclosure's header: a chevron that turns when open, the symbol and the title, all
// one click target.
class DisclosureHeader final : public QAbstractButton {
public:
    DisclosureHeader(const QString &title, QString symbol, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(std::move(symbol))
    {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(ParvelDesign::font(ParvelDesign::TextStyle::body, QFont::Medium));
        // Takes the full width, so the empty space beside the title is clickable too, and keeps
        // the height of sizeHint().
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Mirrors the columns in paintEvent(): 12 for the chevron, 8 gap, 16 for the symbol, 6
        // gap, which puts the text at x = 42, then 4 spare on the right. Change both together.
        return { 12 + 8 + 16 + 6 + metrics.horizontalAdvance(text()) + 4, qMax(20, metrics.height() + 4) };
    }
    // Lets a layout squeeze the header below its title's width; the title is then elided when
    // painted.
    QSize minimumSizeHint() const override { return { 60, sizeHint().height() }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = ParvelDesign::canvasMuted();
        const int mid = height() / 2;
        // Chevron: right when collapsed, down when expanded.
        painter.save();
        // Moves the origin to the chevron's centre so that it turns in place: rotated by 90
        // degrees, its tip goes from (2, 0) to (0, 2). The surrounding save and restore keep the
        // turn away from the symbol and text.
        painter.translate(6, mid);
        if (isChecked())
            painter.rotate(90);
        QPen pen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawPolyline(QPolygonF({ QPointF(-2, -4), QPointF(2, 0), QPointF(-2, 4) }));
        painter.restore();
        painter.drawPixmap(20, mid - 8, ParvelIcons::pixmap(m_symbol, ink, 16, devicePixelRatioF()));
        painter.setPen(ink);
        painter.setFont(font());
        const QRect textRect(42, 0, width() - 42, height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textRect.width()));
        if (hasFocus()) {
            painter.setPen(QPen(ParvelDesign::withOpacity(ParvelDesign::accent(), 0.6), 1));
            painter.setBrush(Qt::NoBrush);
            // The half-pixel inset puts the 1 px outline on pixel centres, inside the widget's
            // edge.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }

private:
    QString m_symbol;
};

} // namespace

ParvelDisclosure::ParvelDisclosure(QString title, QString symbol, QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("parvel-disclosure"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 14);
    column->setSpacing(0);

    m_toggle = new DisclosureHeader(title, std::move(symbol), this);
    m_toggle->setObjectName(QStringLiteral("parvel-disclosure-toggle"));
    column->addWidget(m_toggle);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("parvel-disclosure-body"));
    m_contentLayout = new QVBoxLayout(m_body);
    // The gap under the title belongs to the body, so it vanishes when collapsed.
    m_contentLayout->setContentsMargins(0, 10, 0, 0);
    m_contentLayout->setSpacing(8);
    if (content)
        m_contentLayout->addWidget(content);
    column->addWidget(m_body);
    // Matches the unchecked toggle; no signal has announced a state yet.
    m_body->setVisible(false);

    // Fires only on a real change, so setExpanded() with the current state emits nothing. The body
    // is switched first, so listeners of expandedChanged() find it already shown or hidden.
    connect(m_toggle, &QAbstractButton::toggled, this, [this](bool on) {
        m_body->setVisible(on);
        m_toggle->update();
        Q_EMIT expandedChanged(on);
    });
}

bool ParvelDisclosure::isExpanded() const { return m_toggle->isChecked(); }

void ParvelDisclosure::setExpanded(bool expanded) { m_toggle->setChecked(expanded); }

void ParvelDisclosure::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), ParvelDesign::canvasHairline());
}

} // namespace parvel
