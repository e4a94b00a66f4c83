#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane Parvel"));
    QLabel window(QStringLiteral("Quorvane Parvel"));
    window.setWindowTitle(QStringLiteral("Quorvane Parvel"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(1280, 820);
    window.setMinimumSize(900, 620);
    window.show();
    return QApplication::exec();
}
