#pragma once

#include <QString>

namespace parvel {

// The processor as this computer reports it: the model name from the kernel's processor
// table ("model name", or "Hardware"/"Processor" on some ARM boards), else the architecture.
QString processorName(const QString &cpuinfo, const QString &architecture);
// The same for this computer, read once from /proc/cpuinfo and QSysInfo.
QString systemProcessorName();

} // namespace parvel
