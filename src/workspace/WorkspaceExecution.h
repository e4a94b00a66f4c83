#pragma once

#include "model/WorkspaceEnums.h"

#include <QString>
#include <optional>

namespace parvel {

// Idle, or running one operation, with the engine request id of its cancellable request
// while one is under way.
class WorkspaceExecution {
public:
    static WorkspaceExecution idle() { return WorkspaceExecution(); }
    static WorkspaceExecution running(
        WorkspaceOperation operation, std::optional<QString> requestID = std::nullopt)
    {
        WorkspaceExecution execution;
        execution.m_operation = operation;
        execution.m_requestID = std::move(requestID);
        return execution;
    }

    bool isIdle() const { return !m_operation.has_value(); }
    bool isRunning() const { return m_operation.has_value(); }
    bool isRunning(WorkspaceOperation operation) const { return m_operation == operation; }
    // The running operation; nothing while idle.
    std::optional<WorkspaceOperation> operation() const { return m_operation; }
    // Always nothing while idle.
    const std::optional<QString> &requestID() const { return m_requestID; }

    friend bool operator==(const WorkspaceExecution &, const WorkspaceExecution &) = default;

private:
    WorkspaceExecution() = default;

    std::optional<WorkspaceOperation> m_operation;
    std::optional<QString> m_requestID;
};

} // namespace parvel
