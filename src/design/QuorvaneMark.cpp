/*
 * Renders one shared SVG into the widget and into pixmaps, from which the application icon is
 * built.
 */
#include "design/QuorvaneMark.h"

#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

namespace parvel {

namespace {
QSvgRenderer &artwork()
{
    // Made once on the main thread and kept for the life of the process.
    static auto *renderer = new QSvgRenderer(QStringLiteral(":/parvel/QuorvaneMark.svg"));
    return *renderer;
}
} // namespace

QuorvaneMark::QuorvaneMark(int size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setObjectName(QStringLiteral("quorvane-mark"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

QPixmap QuorvaneMark::pixmap(int size, qreal devicePixelRatio)
{
    // Sized in device pixels: 16 at a ratio of 2 gives 32 by 32.
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    artwork().render(&painter, QRectF(0, 0, pm.width(), pm.height()));
    painter.end();
    // Set only after drawing: with a ratio of 2 set earlier, the painter would scale its
    // coordinates and the device-pixel rectangle would overrun the pixmap.
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

QIcon QuorvaneMark::applicationIcon()
{
    QIcon icon;
    for (const int size : { 16, 24, 32, 48, 64, 128, 256 })
        icon.addPixmap(pixmap(size));
    return icon;
}

void QuorvaneMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The largest centred square: in 40 by 30 the side is 30 and drawing starts at x = 5.
    const int side = qMin(width(), height());
    artwork().render(&painter, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
}

} // namespace parvel
