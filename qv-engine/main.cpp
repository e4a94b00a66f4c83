#include "EngineSession.h"

#include <QCoreApplication>

// The engine takes no arguments: every path it needs arrives in a request.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qv-engine"));
    return qv::runEngine();
}
