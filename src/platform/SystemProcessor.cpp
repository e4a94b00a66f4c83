#include "platform/SystemProcessor.h"

#include <QFile>
#include <QStringList>
#include <QSysInfo>

namespace parvel {

QString processorName(const QString &cpuinfo, const QString &architecture)
{
    // The first key that names the model wins; every core repeats the same lines.
    static const QString keys[] = { QStringLiteral("model name"), QStringLiteral("Hardware"),
        QStringLiteral("Processor") };
    const QStringList lines = cpuinfo.split(u'\n');
    for (const QString &key : keys) {
        for (const QString &line : lines) {
            const qsizetype colon = line.indexOf(u':');
            if (colon < 0 || line.left(colon).trimmed() != key)
                continue;
            const QString value = line.mid(colon + 1).simplified();
            // Some ARM kernels put a bare revision number under "Processor".
            if (!value.isEmpty() && !value.front().isDigit())
                return value;
        }
    }
    return architecture;
}

QString systemProcessorName()
{
    static const QString name = [] {
        QFile file(QStringLiteral("/proc/cpuinfo"));
        QString cpuinfo;
        // /proc files report no size: read what there is, bounded.
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            cpuinfo = QString::fromUtf8(file.read(1 << 20));
        return processorName(cpuinfo, QSysInfo::currentCpuArchitecture());
    }();
    return name;
}

} // namespace parvel
