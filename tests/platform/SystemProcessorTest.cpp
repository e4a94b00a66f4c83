/*
 * Feeds literal processor tables to processorName with a fixed fallback, arm64, and compares the
 * chosen name. The real machine is only asked for some non-empty name, since its value differs
 * between computers.
 */
#include "platform/SystemProcessor.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

TEST(SystemProcessor, NamesTheModelTheKernelReportsElseTheArchitecture)
{
    // Runs of spaces inside a name shrink to one, as in the first case. A bare number or a blank
    // is not taken as a name, so the search goes on or ends at the fallback.
    const struct {
        const char *name;
        QString cpuinfo;
        QString expected;
    } cases[] = {
        { "x86 model name",
            u"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM)  "
            "i7-8550U CPU @ 1.80GHz\nprocessor\t: 1\nmodel name\t: Intel(R) Core(TM)  i7-8550U "
            "CPU @ 1.80GHz\n"_s,
            u"Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz"_s },
        { "board name on ARM",
            u"processor\t: 0\nBogoMIPS\t: 108.00\nCPU part\t: 0xd08\n\nHardware\t: BCM2835\n"_s,
            u"BCM2835"_s },
        { "ARM processor line, bare index skipped",
            u"Processor\t: 0\nProcessor\t: AArch64 Processor rev 4 (aarch64)\n"_s,
            u"AArch64 Processor rev 4 (aarch64)"_s },
        { "no name at all", u"processor\t: 0\nBogoMIPS\t: 48.00\n"_s, u"arm64"_s },
        { "unreadable table", QString(), u"arm64"_s },
        { "empty model name", u"model name\t:   \n"_s, u"arm64"_s },
    };
    for (const auto &c : cases)
        EXPECT_EQ(processorName(c.cpuinfo, u"arm64"_s), c.expected) << c.name;
}

TEST(SystemProcessor, ThisComputerHasAName)
{
    EXPECT_FALSE(systemProcessorName().isEmpty());
}

} // namespace
} // namespace parvel
