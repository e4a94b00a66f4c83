// The model-list keeper's tool: makes the list-signing key pair and signs a list into the
// envelope the model-list server hands out. The secret key lives in a file the keeper names and
// never in the repository.
//
//   parvel-catalog-signer keygen SECRET_KEY_FILE PUBLIC_KEY_FILE
//   parvel-catalog-signer sign SECRET_KEY_FILE LIST_JSON ENVELOPE_OUT [PUBLIC_KEY_FILE]
//
// Signing first checks that the secret key belongs to the public key the application ships
// (or to the one named), so a list is never signed with a key no client trusts.

#include "catalog/ModelCatalog.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <sodium.h>

namespace {

int fail(const char *message)
{
    std::fprintf(stderr, "parvel-catalog-signer: %s\n", message);
    return 1;
}

// Creates the file with its final permissions at once, so a secret is never readable by others.
bool writeNewFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, mode))
        return false;
    return file.write(bytes) == bytes.size() && file.flush();
}

int keygen(const QString &secretPath, const QString &publicPath)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    unsigned char seed[crypto_sign_SEEDBYTES];
    crypto_sign_ed25519_sk_to_seed(seed, secretKey);

    const QByteArray seedText
        = QByteArray(reinterpret_cast<const char *>(seed), sizeof seed).toBase64() + '\n';
    const QByteArray publicText
        = QByteArray(reinterpret_cast<const char *>(publicKey), sizeof publicKey).toBase64() + '\n';
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(secretKey, sizeof secretKey);

    if (!writeNewFile(secretPath, seedText, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail("cannot create the secret key file (it must not exist yet)");
    if (!writeNewFile(publicPath, publicText,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                | QFileDevice::ReadOther))
        return fail("cannot create the public key file (it must not exist yet)");
    return 0;
}

int sign(const QString &secretPath, const QString &listPath, const QString &outputPath,
    const QString &publicPath)
{
    QFile publicFile(publicPath);
    if (!publicFile.open(QIODevice::ReadOnly))
        return fail("cannot read the public key file");
    const std::optional<QByteArray> trusted
        = parvel::decodeStrictBase64(publicFile.readAll().trimmed());
    if (!trusted || trusted->size() != crypto_sign_PUBLICKEYBYTES)
        return fail("the public key file does not hold a base64 Ed25519 public key");

    QFile secretFile(secretPath);
    if (!secretFile.open(QIODevice::ReadOnly))
        return fail("cannot read the secret key file");
    const std::optional<QByteArray> seed
        = parvel::decodeStrictBase64(secretFile.readAll().trimmed());
    if (!seed || seed->size() != crypto_sign_SEEDBYTES)
        return fail("the secret key file does not hold a base64 Ed25519 seed");

    QFile listFile(listPath);
    if (!listFile.open(QIODevice::ReadOnly))
        return fail("cannot read the list");
    const QByteArray payload = listFile.readAll();
    if (payload.size() > parvel::SignedModelCatalog::maximumPayloadBytes)
        return fail("the list is larger than a client accepts");
    auto catalog = parvel::ModelCatalog::decode(payload);
    if (!catalog)
        return fail("the list is not a model list document");
    // Refuse to sign what no client for its own version and build would accept.
    if (!catalog->validated(catalog->appVersion, catalog->appBuild))
        return fail("the list breaks a validation rule for its own version and build");

    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(
        publicKey, secretKey, reinterpret_cast<const unsigned char *>(seed->constData()));
    if (sodium_memcmp(publicKey, trusted->constData(), crypto_sign_PUBLICKEYBYTES) != 0) {
        sodium_memzero(secretKey, sizeof secretKey);
        return fail("the secret key does not belong to the public key clients verify with");
    }
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr,
        reinterpret_cast<const unsigned char *>(payload.constData()),
        static_cast<unsigned long long>(payload.size()), secretKey);
    sodium_memzero(secretKey, sizeof secretKey);

    const parvel::SignedModelCatalog envelope {
        QString::fromLatin1(payload.toBase64()),
        QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(signature), sizeof signature).toBase64()),
    };
    QSaveFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly))
        return fail("cannot write the envelope");
    output.write(envelope.toJson().toJsonBytes());
    if (!output.commit())
        return fail("cannot write the envelope");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (sodium_init() < 0)
        return fail("libsodium could not start");
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (command == "keygen" && argc == 4)
        return keygen(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (command == "sign" && (argc == 5 || argc == 6))
        return sign(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QString::fromLocal8Bit(argv[4]),
            argc == 6 ? QString::fromLocal8Bit(argv[5])
                      : QStringLiteral(PARVEL_SHIPPED_CATALOG_PUBLIC_KEY));
    std::fprintf(stderr,
        "usage: parvel-catalog-signer keygen SECRET_KEY_FILE PUBLIC_KEY_FILE\n"
        "       parvel-catalog-signer sign SECRET_KEY_FILE LIST_JSON ENVELOPE_OUT "
        "[PUBLIC_KEY_FILE]\n"
        "       (the public key defaults to the one the application ships)\n");
    return 2;
}
