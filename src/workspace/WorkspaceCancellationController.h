#pragma once

#include "engine/EngineClientError.h"
#include "model/WorkspaceEnums.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parvel {

// Which stoppable operation a stop request was made for.
struct WorkspaceCancellationContext {
    qint64 generation = 0;
    WorkspaceOperation operation = WorkspaceOperation::training;
    QString requestID;
    std::optional<QString> projectPath;

    friend bool operator==(
        const WorkspaceCancellationContext &, const WorkspaceCancellationContext &)
        = default;
};

// Sends each stop request once, and only while it still concerns the operation it was made
// for; its outcome is reported only to that operation. Once the engine has taken a request,
// the same operation is not asked again; a send that failed can be tried again. Main thread
// only.
class WorkspaceCancellationController final {
public:
    using IsCurrent = std::function<bool()>;
    // Must return the task of a member or free coroutine; the function itself must not be a
    // capturing coroutine lambda.
    using Send = std::function<QCoro::Task<EngineResult<void>>()>;
    using Callback = std::function<void()>;

    // The running send task, or nothing when no send was started (not current any more, or
    // an equal request is already under way). The task runs on its own when dropped.
    std::optional<QCoro::Task<>> request(WorkspaceCancellationContext context, IsCurrent isCurrent,
        Send send, Callback onSent, Callback onFailure);

    // The contexts whose stop request is being sent.
    const std::vector<WorkspaceCancellationContext> &pending() const { return m_requests->pending; }
    // Whether a stop of that operation was asked for: being sent, or taken by the engine.
    bool isRequested(const WorkspaceCancellationContext &context) const;

private:
    struct Requests {
        std::vector<WorkspaceCancellationContext> pending;
        // The contexts the engine has taken a stop request for (of the latest operation only).
        std::vector<WorkspaceCancellationContext> sent;
    };
    static QCoro::Task<> run(std::shared_ptr<Requests> requests,
        WorkspaceCancellationContext context, IsCurrent isCurrent, Send send, Callback onSent,
        Callback onFailure);

    // Shared with the running tasks, so that a task ending after its store is gone still
    // has a list to leave.
    std::shared_ptr<Requests> m_requests = std::make_shared<Requests>();
};

} // namespace parvel
