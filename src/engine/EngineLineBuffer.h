#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QIODevice;

namespace parvel {

// Frames the engine's output into lines. Bytes after a line feed stay for the next line, so a
// line one conversation did not read is the first line of the next, exactly as if the stream
// were read one byte at a time; but the stream is read in chunks.
//
// A line longer than `limit` fails as soon as its byte limit + 1 is here, without waiting for
// its line feed, and the buffer never holds more than the limit plus one chunk.
class EngineLineBuffer {
public:
    enum class Status { line, needMore, tooLong };

    explicit EngineLineBuffer(qsizetype limit);

    // Takes the next complete line. On `line`, `line` holds its bytes without the line feed;
    // the view stays valid until the buffer is next changed.
    Status takeLine(QByteArrayView &line);

    // Appends at most `maxBytes` bytes read from `device`; returns the number read, or -1 on a
    // read error.
    qint64 readFrom(QIODevice &device, qint64 maxBytes);
    void append(QByteArrayView bytes);

    // Drops everything, the partial line too.
    void clear();
    // Bytes held that no line has taken yet.
    qsizetype pendingBytes() const noexcept { return m_bytes.size() - m_start; }

private:
    void prepareForAppend(qsizetype incoming);

    qsizetype m_limit;
    QByteArray m_bytes;
    // Start of the first byte not yet taken, and how far past it no line feed was found.
    qsizetype m_start = 0;
    qsizetype m_scanned = 0;
};

} // namespace parvel
