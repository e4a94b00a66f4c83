#include "design/ParvelIcons.h"

#include "design/ParvelDesign.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace parvel::ParvelIcons {

namespace {

// Our drawings use #000000 as their ink, replaced by the colour asked for, and #ffffff for
// marks cut out of a filled shape, replaced by the ground the ink sits on: the dark shell
// for a light ink, the canvas for a dark one.
constexpr QLatin1StringView inkPlaceholder { "#000000" };
constexpr QLatin1StringView groundPlaceholder { "#ffffff" };
constexpr QLatin1StringView fallbackSymbol { "questionmark.circle" };

QString drawingPath(const QString &symbol) { return QStringLiteral(":/parvel/icons/") + symbol + QStringLiteral(".svg"); }

QByteArray drawing(const QString &symbol)
{
    QFile file(drawingPath(symbol));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Renders an SVG at whatever size is asked, so icons stay sharp at every scale; disabled
// icons draw at the opacity disabled chrome controls use. The drawing is parsed once, not at
// every paint; copies of the icon share it.
class SvgIconEngine final : public QIconEngine {
public:
    SvgIconEngine(const QByteArray &svg, qreal opacity)
        : SvgIconEngine(std::make_shared<QSvgRenderer>(svg), opacity)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setOpacity(painter->opacity() * m_opacity * (mode == QIcon::Disabled ? 0.35 : 1.0));
        m_renderer->render(painter, QRectF(rect));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        QPixmap pm = pixmap(size * scale, mode, state);
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QIconEngine *clone() const override { return new SvgIconEngine(m_renderer, m_opacity); }
    QString key() const override { return QStringLiteral("parvel-svg"); }

private:
    SvgIconEngine(std::shared_ptr<QSvgRenderer> renderer, qreal opacity)
        : m_renderer(std::move(renderer))
        , m_opacity(opacity)
    {
    }

    std::shared_ptr<QSvgRenderer> m_renderer;
    qreal m_opacity;
};

QString cacheKey(const QString &symbol, const QColor &color)
{
    return symbol + QLatin1Char('@') + color.name(QColor::HexArgb);
}

} // namespace

bool hasDrawing(const QString &symbol) { return QFile::exists(drawingPath(symbol)); }

QString themeName(const QString &symbol)
{
    static const QHash<QString, QString> names {
        { QStringLiteral("plus"), QStringLiteral("list-add") },
        { QStringLiteral("folder"), QStringLiteral("folder") },
        { QStringLiteral("xmark"), QStringLiteral("window-close") },
        { QStringLiteral("magnifyingglass"), QStringLiteral("edit-find") },
        { QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh") },
        { QStringLiteral("arrow.left"), QStringLiteral("go-previous") },
        { QStringLiteral("chevron.right"), QStringLiteral("go-next") },
        { QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning") },
        { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning") },
        { QStringLiteral("info.circle.fill"), QStringLiteral("dialog-information") },
        { QStringLiteral("xmark.circle.fill"), QStringLiteral("dialog-error") },
        { QStringLiteral("terminal"), QStringLiteral("utilities-terminal") },
        { QStringLiteral("desktopcomputer"), QStringLiteral("computer") },
    };
    return names.value(symbol);
}

QIcon tinted(const QString &symbol, const QColor &color)
{
    static QHash<QString, QIcon> cache;
    const QString key = cacheKey(symbol, color);
    if (const auto it = cache.constFind(key); it != cache.cend())
        return *it;
    QByteArray svg = drawing(symbol);
    if (svg.isEmpty())
        svg = drawing(fallbackSymbol);
    const QColor ground = color.lightnessF() > 0.5f ? ParvelDesign::shell() : ParvelDesign::canvas();
    svg.replace(QByteArray(groundPlaceholder.data(), groundPlaceholder.size()),
                ground.name(QColor::HexRgb).toLatin1());
    svg.replace(QByteArray(inkPlaceholder.data(), inkPlaceholder.size()),
                color.name(QColor::HexRgb).toLatin1());
    // SVG Tiny has no alpha in colour values: the whole icon draws at the colour's opacity.
    QIcon result(new SvgIconEngine(svg, color.alphaF()));
    cache.insert(key, result);
    return result;
}

QIcon icon(const QString &symbol)
{
    static QHash<QString, QIcon> cache;
    if (const auto it = cache.constFind(symbol); it != cache.cend())
        return *it;
    QIcon result;
    if (const QString name = themeName(symbol); !name.isEmpty() && QIcon::hasThemeIcon(name))
        result = QIcon::fromTheme(name);
    else
        result = tinted(symbol, ParvelDesign::canvasInk());
    cache.insert(symbol, result);
    return result;
}

QPixmap pixmap(const QString &symbol, const QColor &color, int size, qreal devicePixelRatio)
{
    return tinted(symbol, color).pixmap(QSize(size, size), devicePixelRatio);
}

} // namespace parvel::ParvelIcons
