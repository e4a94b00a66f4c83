// Decodes arbitrary bytes as JSON; whatever decodes must encode and decode back to itself.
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
    return 0;
}
