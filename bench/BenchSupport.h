#pragma once

// What the benchmark programs share: their main, with the Qt application object the measured
// code needs, and the figures read from timings taken step by step.

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <utility>
#include <vector>

namespace parvel::bench {

// The timing that `percent` per cent of the timings do not exceed, by rank (the median at 50);
// 0 without timings.
inline double percentile(std::vector<double> timings, int percent)
{
    if (timings.empty())
        return 0;
    std::ranges::sort(timings);
    return timings[timings.size() * std::size_t(percent) / 100];
}

inline double median(std::vector<double> timings)
{
    return percentile(std::move(timings), 50);
}

// Runs the benchmarks named on the command line under an application object of type `App`;
// an argument neither knows ends the program with status 1.
template<class App> int runBenchmarks(int argc, char **argv)
{
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace parvel::bench
