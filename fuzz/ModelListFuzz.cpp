// Verifies arbitrary bytes as a signed model list, and decodes and validates them as a bare
// list; neither may crash, and nothing verifies without the signing key.
#include "catalog/ModelCatalog.h"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>

namespace {

// A key pair made once per run: no input can carry a valid signature for it.
const QByteArray &publicKey()
{
    static const QByteArray key = [] {
        if (sodium_init() < 0)
            std::abort();
        QByteArray pk(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
        QByteArray sk(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(pk.data()),
            reinterpret_cast<unsigned char *>(sk.data()));
        return pk;
    }();
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (parvel::SignedModelCatalog::verify(bytes, publicKey(), QStringLiteral("0.1.0"),
            QStringLiteral("1")))
        std::abort();
    if (auto list = parvel::ModelCatalog::decode(bytes))
        (void)list->validated(QStringLiteral("0.1.0"), QStringLiteral("1"));
    (void)parvel::decodeStrictBase64(bytes);
    return 0;
}
