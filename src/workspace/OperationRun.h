#pragma once

#include <QString>
#include <optional>

namespace parvel {

// Which recorded run belongs to the running training or resume, and what a stop request
// overwrote on it. A training starts with the earlier run still recorded: until the engine
// names the new run, that earlier run is not the operation's, and this training's run-state
// words must not land on it. A resume owns the recorded run from the start.
class OperationRun {
public:
    // A resume, and the store before any training: whatever run is recorded is the one.
    static OperationRun ofRecordedRun() { return OperationRun(); }
    // A training begun while `earlierRunPath` was recorded.
    static OperationRun after(std::optional<QString> earlierRunPath)
    {
        OperationRun run;
        run.m_earlierRunPath = std::move(earlierRunPath);
        return run;
    }

    // Whether the recorded run `activeRunPath` is this operation's own.
    bool owns(const std::optional<QString> &activeRunPath) const
    {
        return activeRunPath && activeRunPath != m_earlierRunPath;
    }

    // Keeps the run state a stop request is about to overwrite; only the first stop counts,
    // so a repeated request cannot keep its predecessor's mark as the state to put back.
    void markStopRequested(std::optional<QString> runStateBefore)
    {
        if (m_stopRequested)
            return;
        m_stopRequested = true;
        m_runStateBeforeStop = std::move(runStateBefore);
    }
    bool isStopRequested() const { return m_stopRequested; }
    // The run state before the first stop request; nothing also when the run had none.
    const std::optional<QString> &runStateBeforeStop() const { return m_runStateBeforeStop; }

private:
    OperationRun() = default;

    std::optional<QString> m_earlierRunPath;
    bool m_stopRequested = false;
    std::optional<QString> m_runStateBeforeStop;
};

} // namespace parvel
