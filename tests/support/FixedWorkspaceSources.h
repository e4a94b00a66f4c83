#pragma once

#include "workspace/WorkspaceDependencies.h"

#include <QDateTime>
#include <QUuid>
#include <deque>

namespace parvel {

// A clock that stands still until it is moved.
class FixedClock final : public WorkspaceClock {
public:
    explicit FixedClock(QDateTime time)
        : m_time(std::move(time))
    {
    }
    QDateTime now() override { return m_time; }
    void set(QDateTime time) { m_time = std::move(time); }
    void advance(qint64 milliseconds) { m_time = m_time.addMSecs(milliseconds); }

private:
    QDateTime m_time;
};

// Hands out the queued UUIDs in order; once they run out, numbered ones
// (00000000-0000-0000-0000-000000000001, ...), so every value differs and is predictable.
class FixedUUIDSource final : public WorkspaceUUIDSource {
public:
    FixedUUIDSource() = default;
    explicit FixedUUIDSource(std::deque<QUuid> queued)
        : m_queued(std::move(queued))
    {
    }
    QUuid next() override
    {
        if (!m_queued.empty()) {
            QUuid value = m_queued.front();
            m_queued.pop_front();
            return value;
        }
        ++m_counter;
        return QUuid(0, 0, 0, 0, 0, uchar(m_counter >> 40), uchar(m_counter >> 32),
            uchar(m_counter >> 24), uchar(m_counter >> 16), uchar(m_counter >> 8),
            uchar(m_counter));
    }

private:
    std::deque<QUuid> m_queued;
    quint64 m_counter = 0;
};

} // namespace parvel
