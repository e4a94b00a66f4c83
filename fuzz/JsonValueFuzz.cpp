// Decodes arbitrary bytes as JSON; whatever decodes must encode and decode back to itself, and
// read the same again as each item of a large array of copies (a large document is read with
// shared keys and remembered object shapes, a small one without).
#include "model/JSONValue.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto decoded = parvel::JSONValue::fromJsonBytes(bytes);
    if (!decoded)
        return 0;
    const QByteArray encoded = decoded->toJsonBytes();
    const auto again = parvel::JSONValue::fromJsonBytes(encoded);
    if (!again || !(*again == *decoded))
        std::abort();
    // The encoding is a fixed point: encoding the re-decoded value gives the same bytes.
    if (again->toJsonBytes() != encoded)
        std::abort();

    QByteArray copies = "[";
    do {
        if (copies.size() > 1)
            copies += ',';
        copies += bytes;
    } while (copies.size() < 8192);
    copies += ']';
    const auto repeated = parvel::JSONValue::fromJsonBytes(copies);
    if (!repeated) {
        // One level deeper than the value itself, which may already be at the limit.
        if (!repeated.error().message.startsWith(QStringLiteral("JSON nesting is too deep")))
            std::abort();
        return 0;
    }
    for (const parvel::JSONValue &item : *repeated->asArray()) {
        if (item.toJsonBytes() != encoded)
            std::abort();
    }
    return 0;
}
