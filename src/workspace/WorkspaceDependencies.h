#pragma once

#include <QDateTime>
#include <QUuid>
#include <memory>

namespace parvel {

// Where a store takes the current time from. Progress records and the load repair stamp
// dates with it, so tests give a fixed one.
class WorkspaceClock {
public:
    virtual ~WorkspaceClock() = default;
    virtual QDateTime now() = 0;
};

// Where a store takes fresh random UUIDs from (request ids, side-request tokens).
class WorkspaceUUIDSource {
public:
    virtual ~WorkspaceUUIDSource() = default;
    virtual QUuid next() = 0;
};

class SystemWorkspaceClock final : public WorkspaceClock {
public:
    QDateTime now() override { return QDateTime::currentDateTimeUtc(); }
};

class SystemWorkspaceUUIDSource final : public WorkspaceUUIDSource {
public:
    QUuid next() override { return QUuid::createUuid(); }
};

inline std::shared_ptr<WorkspaceClock> systemWorkspaceClock()
{
    static const std::shared_ptr<WorkspaceClock> clock = std::make_shared<SystemWorkspaceClock>();
    return clock;
}

inline std::shared_ptr<WorkspaceUUIDSource> systemWorkspaceUUIDSource()
{
    static const std::shared_ptr<WorkspaceUUIDSource> source
        = std::make_shared<SystemWorkspaceUUIDSource>();
    return source;
}

} // namespace parvel
