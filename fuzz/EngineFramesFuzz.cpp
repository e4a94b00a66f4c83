// Feeds arbitrary engine output through the line framing, in chunks whose sizes come from the
// input itself, and decodes every line as a reply frame.
#include "engine/EngineClient.h"
#include "engine/EngineLineBuffer.h"
#include "engine/ProtocolFrame.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the chunk size, so lines are split at every possible place.
    const qsizetype chunk = qsizetype(data[0] % 64) + 1;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    // A small limit, so the too-long path is reached too.
    parvel::EngineLineBuffer lines(256);
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        lines.append(bytes.sliced(at, std::min(chunk, bytes.size() - at)));
        while (true) {
            QByteArrayView line;
            const parvel::EngineLineBuffer::Status status = lines.takeLine(line);
            if (status == parvel::EngineLineBuffer::Status::needMore)
                break;
            if (status == parvel::EngineLineBuffer::Status::tooLong) {
                lines.clear();
                break;
            }
            if (line.size() > 256)
                std::abort();
            (void)parvel::ProtocolFrame::decode(line);
        }
        if (lines.pendingBytes() > 256 + chunk)
            std::abort();
    }
    return 0;
}
