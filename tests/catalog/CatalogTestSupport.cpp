/*
 * Builds the signed and unsigned catalog data that the catalog tests share. A key pair from
 * generate() signs a list's bytes, and envelope() packs those bytes and their signature into the
 * JSON form a download has. The sample functions give a valid list that a test can then spoil in
 * one place, and the fixture opens a fresh defaults store before each test body.
 */
#include "CatalogTestSupport.h"

#include "platform/DefaultsStore.h"

#include <sodium.h>

namespace parvel::testing {

SigningKeys SigningKeys::generate()
{
    // sodium_init returns 1 when it has already run, so repeated calls are fine; only a negative
    // result is a failure, and it yields two empty keys.
    if (sodium_init() < 0)
        return {};
    SigningKeys keys;
    keys.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    keys.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(keys.publicKey.data()),
        reinterpret_cast<unsigned char *>(keys.secretKey.data()));
    return keys;
}

QByteArray SigningKeys::sign(const QByteArray &message) const
{
    // A detached signature has a fixed size, so the buffer is sized up front and the length output
    // can be null.
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
        reinterpret_cast<const unsigned char *>(message.constData()),
        static_cast<unsigned long long>(message.size()),
        reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return signature;
}

QByteArray SigningKeys::envelope(const QByteArray &payload) const
{
    // The signature covers the raw payload, not its Base64 text, so even one added space in the
    // payload needs a new signature.
    return envelopeJson(
        QString::fromLatin1(payload.toBase64()), QString::fromLatin1(sign(payload).toBase64()));
}

ModelCatalogEntry sampleEntry(const QString &repository)
{
    ModelCatalogEntry entry;
    entry.repository = repository;
    entry.revision = QStringLiteral("50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b");
    entry.title = QStringLiteral("Sample model");
    entry.summary = QStringLiteral("A small model for tests.");
    entry.architecture = QStringLiteral("Qwen3");
    entry.weights = QStringLiteral("4-bit");
    entry.downloadBytes = 2'000'000'000;
    entry.license = QStringLiteral("Apache-2.0");
    entry.evidence = QStringLiteral("reference");
    return entry;
}

ModelCatalog sampleCatalog(qint64 generation)
{
    ModelCatalog catalog;
    catalog.schema = 1;
    catalog.appVersion = kVersion;
    catalog.appBuild = kBuild;
    catalog.generation = generation;
    catalog.runtimeContract = QStringLiteral("mlx-text-v1");
    // The entries differ only in their repository.
    catalog.models = { sampleEntry(), sampleEntry(QStringLiteral("other/second-model")) };
    return catalog;
}

QByteArray envelopeJson(const QString &payload, const QString &signature)
{
    return SignedModelCatalog { payload, signature }.toJson().toJsonBytes();
}

void DefaultsTest::SetUp()
{
    // A fatal failure here keeps the test body from running, so tests can use the defaults pointer
    // without checking it.
    ASSERT_TRUE(dir.isValid());
    auto opened = DefaultsStore::open(dir.filePath(QStringLiteral("defaults.sqlite3")));
    ASSERT_TRUE(opened.has_value());
    defaults = *opened;
}

} // namespace parvel::testing
