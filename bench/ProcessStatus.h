#pragma once

// What the benchmarks read of a process's memory, from Linux's /proc/<pid>/status.

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace parvel::bench {

// A size field of the status ("VmRSS", "VmHWM", …) in KiB, of process `pid` (0: this one);
// -1 when the status cannot be read or has no such field.
inline qint64 statusKiB(QByteArrayView field, qint64 pid = 0)
{
    QFile status(QStringLiteral("/proc/") + (pid ? QString::number(pid) : QStringLiteral("self"))
                 + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.mid(field.size()).startsWith(':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace parvel::bench
