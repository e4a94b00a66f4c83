/*
 * Runs the signing tool as a separate process and judges it by its exit code and the files it
 * leaves behind. The fixture gives each test a fresh temporary folder, and its helpers turn short
 * names into paths there, so the tool and the test exchange data through files alone. The tests
 * make a key pair with keygen, write a list, sign it into an envelope, and then either verify that
 * envelope with the library's own code or check that a refused run left no envelope.
 */
#include "CatalogTestSupport.h"
#include "catalog/ModelCatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace parvel;
using parvel::testing::kBuild;
using parvel::testing::kVersion;
using parvel::testing::sampleCatalog;

namespace {

// The keeper's tool is built beside the bundle: <build>/tools/parvel-catalog-signer.
QString signerPath()
{
    // The share folder lies three levels below the build folder, so the path climbs three times
    // before going down into tools.
    return QDir(QStringLiteral(PARVEL_BUNDLE_SHARE "/../../.."))
        .absoluteFilePath(QStringLiteral("tools/parvel-catalog-signer"));
}

class SignerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running, so a build without the
        // tool reports skips instead of failures.
        if (!QFileInfo(signerPath()).isExecutable())
            GTEST_SKIP() << "the signing tool is not built";
        ASSERT_TRUE(dir.isValid());
    }

    int run(const QStringList &arguments)
    {
        QProcess process;
        process.start(signerPath(), arguments);
        // A tool that does not start, hangs for 30 seconds or crashes gives -1, which cannot be
        // mistaken for the success code 0.
        if (!process.waitForFinished(30'000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    QByteArray read(const char *name) const
    {
        QFile file(path(name));
        // A file that cannot be opened reads as empty, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void write(const char *name, const QByteArray &bytes) const
    {
        // The file is closed, and its bytes flushed, when this object goes out of scope, so the
        // tool started next sees the whole content.
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
};

TEST_F(SignerTest, SignsAListThatVerifiesWithThePublishedKey)
{
    ASSERT_EQ(run({ QStringLiteral("keygen"), path("secret.key"), path("public.txt") }), 0);
    // The secret is readable by its owner alone.
    EXPECT_EQ(QFileInfo(path("secret.key")).permissions() & (QFile::ReadGroup | QFile::ReadOther),
        QFileDevice::Permissions());

    const QByteArray list = sampleCatalog().toJsonBytes();
    write("list.json", list);
    ASSERT_EQ(run({ QStringLiteral("sign"), path("secret.key"), path("list.json"),
                  path("envelope.json"), path("public.txt") }),
        0);

    const auto key = decodeStrictBase64(read("public.txt").trimmed());
    ASSERT_TRUE(key.has_value());
    const auto verified = SignedModelCatalog::verify(read("envelope.json"), *key, kVersion, kBuild);
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ(*verified, sampleCatalog());
}

TEST_F(SignerTest, RefusesToOverwriteKeysOrToSignABrokenList)
{
    write("secret.key", "keep me");
    // Only the secret key's file exists here, so that file alone has to be enough for keygen to
    // refuse.
    EXPECT_NE(run({ QStringLiteral("keygen"), path("secret.key"), path("public.txt") }), 0);
    EXPECT_EQ(read("secret.key"), "keep me");

    ASSERT_EQ(run({ QStringLiteral("keygen"), path("new.key"), path("new.txt") }), 0);
    ModelCatalog broken = sampleCatalog();
    // A branch-like name takes the place of the 40-digit commit hash the sample has; the rest of
    // the list stays valid.
    broken.models.front().revision = QStringLiteral("HEAD");
    write("list.json", broken.toJsonBytes());
    EXPECT_NE(run({ QStringLiteral("sign"), path("new.key"), path("list.json"),
                  path("envelope.json"), path("new.txt") }),
        0);
    EXPECT_FALSE(QFile::exists(path("envelope.json")));
}

TEST_F(SignerTest, RefusesASecretKeyThatIsNotThePublishedKeysPair)
{
    ASSERT_EQ(run({ QStringLiteral("keygen"), path("secret.key"), path("public.txt") }), 0);
    ASSERT_EQ(run({ QStringLiteral("keygen"), path("other.key"), path("other.txt") }), 0);
    write("list.json", sampleCatalog().toJsonBytes());
    // Against another public key, and against the one the application ships by default: a
    // list signed so would be refused by every client.
    EXPECT_NE(run({ QStringLiteral("sign"), path("secret.key"), path("list.json"),
                  path("envelope.json"), path("other.txt") }),
        0);
    EXPECT_NE(run({ QStringLiteral("sign"), path("secret.key"), path("list.json"),
                  path("envelope.json") }),
        0);
    // Both attempts name the same output, so one check covers them.
    EXPECT_FALSE(QFile::exists(path("envelope.json")));
}

} // namespace
