#include "engine/EngineLineBuffer.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace parvel {

namespace {
// Capacity above which a drained buffer is given back rather than kept for the next line.
constexpr qsizetype keptCapacity = qsizetype(4) << 20;
} // namespace

EngineLineBuffer::EngineLineBuffer(qsizetype limit)
    : m_limit(limit)
{
}

EngineLineBuffer::Status EngineLineBuffer::takeLine(QByteArrayView &line)
{
    const qsizetype from = m_start + m_scanned;
    const qsizetype feed = m_bytes.indexOf('\n', from);
    if (feed < 0) {
        m_scanned = m_bytes.size() - m_start;
        return m_scanned > m_limit ? Status::tooLong : Status::needMore;
    }
    const qsizetype length = feed - m_start;
    if (length > m_limit)
        return Status::tooLong;
    line = QByteArrayView(m_bytes.constData() + m_start, length);
    m_start = feed + 1;
    m_scanned = 0;
    return Status::line;
}

void EngineLineBuffer::prepareForAppend(qsizetype incoming)
{
    // Drop the taken prefix; give a large block back once its big line is gone.
    const qsizetype pending = m_bytes.size() - m_start;
    if (m_start > 0) {
        if (m_bytes.capacity() > keptCapacity && pending < keptCapacity) {
            m_bytes = QByteArray(m_bytes.constData() + m_start, pending);
        } else {
            // Moved down by hand: remove() would leave the room in front, where appends
            // cannot use it.
            std::memmove(m_bytes.data(), m_bytes.constData() + m_start, size_t(pending));
            m_bytes.resize(pending);
        }
        m_start = 0;
    }
    const qsizetype needed = pending + incoming;
    if (needed > m_bytes.capacity()) {
        // Grow geometrically, but never past what a failing line can need: the limit plus one
        // chunk (a line over the limit is refused before the next chunk is read).
        const qsizetype ceiling = std::max(needed, m_limit + incoming + 1);
        m_bytes.reserve(std::min(std::max(needed, 2 * m_bytes.capacity()), ceiling));
    }
}

qint64 EngineLineBuffer::readFrom(QIODevice &device, qint64 maxBytes)
{
    prepareForAppend(qsizetype(maxBytes));
    const qsizetype before = m_bytes.size();
    m_bytes.resize(before + qsizetype(maxBytes));
    const qint64 read = device.read(m_bytes.data() + before, maxBytes);
    m_bytes.resize(before + std::max<qint64>(read, 0));
    return read;
}

void EngineLineBuffer::append(QByteArrayView bytes)
{
    prepareForAppend(bytes.size());
    m_bytes.append(bytes);
}

void EngineLineBuffer::clear()
{
    m_bytes = QByteArray();
    m_start = 0;
    m_scanned = 0;
}

} // namespace parvel
