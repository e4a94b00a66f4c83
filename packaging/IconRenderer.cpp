// Renders the application icon drawing at the sizes desktop icon themes look for:
//   parvel-icon-renderer <drawing.svg> <output folder> <size>...
// writes <output folder>/<size>.png for each size. Run at build time; never shipped.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Draws one SVG onto a fresh transparent square image for each requested size and saves it as a
// PNG. The first failure ends the run, and images saved before it stay. Bad arguments exit with 2,
// a drawing or image that cannot be read or written with 1.
int main(int argc, char **argv)
{
    // Has to come before the QGuiApplication, which picks its platform plugin when constructed.
    // Offscreen needs no display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: parvel-icon-renderer <drawing.svg> <folder> <size>...\n");
        return 2;
    }
    QSvgRenderer drawing(arguments.at(1));
    if (!drawing.isValid()) {
        std::fprintf(stderr, "parvel-icon-renderer: cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    for (qsizetype i = 3; i < arguments.size(); ++i) {
        bool ok = false;
        const int size = arguments.at(i).toInt(&ok);
        if (!ok || size <= 0 || size > 4096) {
            std::fprintf(stderr, "parvel-icon-renderer: bad size %s\n", qPrintable(arguments.at(i)));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawing.render(&painter, QRectF(0, 0, size, size));
        // Painting must end before the image is saved, while nothing else is drawing on it.
        painter.end();
        const QString path = arguments.at(2) + QStringLiteral("/%1.png").arg(size);
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "parvel-icon-renderer: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
