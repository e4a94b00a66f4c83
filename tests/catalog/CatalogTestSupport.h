#pragma once

#include "catalog/ModelCatalog.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace parvel {
class DefaultsStore;
}

namespace parvel::testing {

inline const QString kVersion = QStringLiteral("0.1.0");
inline const QString kBuild = QStringLiteral("1");

// A key pair made for one test run.
struct SigningKeys {
    QByteArray publicKey;
    QByteArray secretKey;

    [[nodiscard]] static SigningKeys generate();
    [[nodiscard]] QByteArray sign(const QByteArray &message) const;
    // The envelope of `payload` signed with this pair, as the server sends it.
    [[nodiscard]] QByteArray envelope(const QByteArray &payload) const;
};

[[nodiscard]] ModelCatalogEntry sampleEntry(
    const QString &repository = QStringLiteral("mlx-community/sample-model"));
// A list that passes every rule for kVersion and kBuild.
[[nodiscard]] ModelCatalog sampleCatalog(qint64 generation = 1);

// An envelope JSON object from its two member texts.
[[nodiscard]] QByteArray envelopeJson(const QString &payload, const QString &signature);

// A fixture with a defaults store in a folder of its own, gone with the test.
class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override;

    QTemporaryDir dir;
    std::shared_ptr<DefaultsStore> defaults;
};

} // namespace parvel::testing
