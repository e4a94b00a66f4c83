#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace parvel {

// Which memory limits a compatibility test of the current candidate may use on this machine,
// the one to suggest, and why a test cannot run. Computed afresh from the candidate's memory
// estimate and the machine's physical memory; never stored.
struct ModelProbeBudget {
    // Share of the physical memory a test may use.
    static constexpr double machineShare = 0.8;
    static constexpr qint64 bytesPerMiB = 1048576;
    // No test is allowed more than 16 GiB, whatever the machine.
    static constexpr qint64 machineCapMiB = 16384;
    // The largest estimate that can still be tested (16 GiB, inclusive).
    static constexpr double largestEstimateBytes = 17179869184.0;
    // Smallest limit, and the step suggestions are rounded up to.
    static constexpr qint64 smallestMiB = 512;
    static constexpr qint64 smallestSuggestedMiB = 8192;
    // The test's time limit: 30 to 300 seconds, in steps of 30.
    static constexpr qint64 shortestTimeoutSeconds = 30;
    static constexpr qint64 longestTimeoutSeconds = 300;
    static constexpr qint64 timeoutStepSeconds = 30;

    // The test's memory estimate in bytes; absent without a candidate or estimate.
    std::optional<double> estimateBytes;
    // The largest limit this machine allows, in MiB.
    qint64 machineMiB = 0;

    // floor(physical × 0.8 / 1 MiB), at most 16384.
    static qint64 machineLimitMiB(quint64 physicalMemoryBytes);

    // Why no test can run at all; nothing when one can.
    std::optional<QString> unavailableReason() const;
    // The estimate rounded up to 512 MiB, at least 8192, at most the machine's limit.
    std::optional<qint64> suggestedMiB() const;
    // Why a test under `limitMiB` cannot run; nothing when it can.
    std::optional<QString> blockingReason(qint64 limitMiB) const;
    // Up to 1023 as "<n> MiB", from 1024 as GiB with 0–2 fraction digits in the user's locale.
    static QString label(qint64 mib);

    friend bool operator==(const ModelProbeBudget &, const ModelProbeBudget &) = default;
};

} // namespace parvel
