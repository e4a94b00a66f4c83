#include "catalog/ModelCatalogTransport.h"

#include "CatalogTestServer.h"
#include "CatalogTestSupport.h"
#include "catalog/ModelCatalogConfiguration.h"

#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace parvel;
using parvel::testing::CatalogTestServer;
using parvel::testing::kBuild;
using parvel::testing::kVersion;
using parvel::testing::ScriptedResponse;

namespace {

using FetchResult = std::expected<QByteArray, ModelCatalogFailure>;

QCoro::Task<ModelCatalogDownload> fetchWith(
    std::shared_ptr<ModelCatalogTransport> transport, QString version, QString build)
{
    co_return co_await transport->fetch(version, build);
}

// Runs one download to its end; a stuck download is cancelled so the test cannot hang.
FetchResult runFetch(const std::shared_ptr<ModelCatalogTransport> &transport,
    const QString &version = kVersion, const QString &build = kBuild,
    int cancelAfterMilliseconds = 15'000)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(
        &guard, &QTimer::timeout, transport.get(), [transport] { transport->cancel(); });
    guard.start(cancelAfterMilliseconds);
    return QCoro::waitFor(fetchWith(transport, version, build)).bytes;
}

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    std::shared_ptr<ModelCatalogTransport> trustingTransport()
    {
        return std::make_shared<ModelCatalogTransport>(
            server.baseAddress(), server.trustedCertificates());
    }

    CatalogTestServer server;
};

const QByteArray kJson = "application/json";

TEST_F(TransportTest, ReturnsTheBodyOfTheFixedRequest)
{
    const QByteArray body = "{\"payload\":\"\",\"signature\":\"\"}";
    server.setResponse(ScriptedResponse::make(200, kJson, body));
    const FetchResult result = runFetch(trustingTransport());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, body);

    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray head = server.requests().first();
    EXPECT_TRUE(head.startsWith("GET /parvel/0.1.0/1/catalog.json HTTP/1.1\r\n")) << head.data();
    EXPECT_TRUE(head.contains("\r\nAccept: application/json")) << head.data();
    EXPECT_TRUE(head.contains("\r\nUser-Agent: QuorvaneCatalog/1")) << head.data();
    EXPECT_FALSE(head.toLower().contains("\r\ncookie:")) << head.data();
    EXPECT_FALSE(head.toLower().contains("\r\nauthorization:")) << head.data();
}

// Every answer that is not a plain 200 with a JSON body within the limit.
struct ResponseCase {
    const char *name;
    ScriptedResponse response;
    std::optional<ModelCatalogError> expected; // none: the body comes back whole
};

class TransportResponses : public TransportTest,
                           public ::testing::WithParamInterface<ResponseCase> { };

TEST_P(TransportResponses, AnswersWithTheBodyOrItsError)
{
    server.setResponse(GetParam().response);
    const FetchResult result = runFetch(trustingTransport());
    if (!GetParam().expected) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, GetParam().response.body);
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(catalogError(result.error()), GetParam().expected);
        EXPECT_EQ(userSentence(result.error()), errorDescription(*GetParam().expected));
    }
    // Nothing is ever requested twice: no redirect is followed and nothing retried.
    EXPECT_EQ(server.requests().size(), 1);
}

QByteArray bodyOf(qsizetype size)
{
    return QByteArray(size, 'x');
}

const auto unavailable = ModelCatalogError::unavailable;
const auto tooLarge = ModelCatalogError::tooLarge;
constexpr qsizetype kLimit = ModelCatalogTransport::maximumBytes;

const ResponseCase kResponseCases[] = {
    { "MediaTypeWithParameters",
        ScriptedResponse::make(200, "application/json; charset=utf-8", "{}"), std::nullopt },
    { "MovedPermanently",
        ScriptedResponse::make(301, kJson, "{}", true, "Location: /parvel/0.1.0/1/other.json\r\n"),
        unavailable },
    { "Found", ScriptedResponse::make(302, kJson, "{}", true, "Location: /elsewhere\r\n"),
        unavailable },
    { "NotModified", ScriptedResponse::make(304, kJson, ""), unavailable },
    { "NotFound", ScriptedResponse::make(404, kJson, "{}"), unavailable },
    { "ServerError", ScriptedResponse::make(500, kJson, "{}"), unavailable },
    { "NoContent", ScriptedResponse::make(204, kJson, ""), unavailable },
    { "PlainText", ScriptedResponse::make(200, "text/plain", "{}"), unavailable },
    { "JsonLookalike", ScriptedResponse::make(200, "application/json-seq", "{}"), unavailable },
    { "NoMediaType", ScriptedResponse::make(200, "", "{}"), unavailable },
    { "DeclaredOverLimit",
        ScriptedResponse::make(
            200, kJson, "{}", false, "Content-Length: " + QByteArray::number(kLimit + 1) + "\r\n"),
        tooLarge },
    { "DeclaredAtLimit", ScriptedResponse::make(200, kJson, bodyOf(kLimit)), std::nullopt },
    { "UndeclaredAtLimit", ScriptedResponse::make(200, kJson, bodyOf(kLimit), false),
        std::nullopt },
    { "UndeclaredOverLimit", ScriptedResponse::make(200, kJson, bodyOf(kLimit + 1), false),
        tooLarge },
    { "UndeclaredFarOverLimit", ScriptedResponse::make(200, kJson, bodyOf(4 * kLimit), false),
        tooLarge },
};

INSTANTIATE_TEST_SUITE_P(Cases, TransportResponses, ::testing::ValuesIn(kResponseCases),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(TransportTest, AnAuthenticationChallengeIsRefused)
{
    server.setResponse(ScriptedResponse::make(
        401, kJson, "{}", true, "WWW-Authenticate: Basic realm=\"list\"\r\n"));
    const FetchResult result = runFetch(trustingTransport());
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(std::holds_alternative<ModelCatalogTransportError>(result.error()));
    EXPECT_EQ(std::get<ModelCatalogTransportError>(result.error()).code,
        QNetworkReply::AuthenticationRequiredError);
    EXPECT_EQ(userSentence(result.error()), errorDescription(ModelCatalogError::unavailable));
}

TEST_F(TransportTest, AnUntrustedCertificateFailsTheDownload)
{
    server.setResponse(ScriptedResponse::make(200, kJson, "{}"));
    // Without the test's certificate the server is an unknown party.
    const auto transport = std::make_shared<ModelCatalogTransport>(server.baseAddress());
    const FetchResult result = runFetch(transport);
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(std::holds_alternative<ModelCatalogTransportError>(result.error()));
    EXPECT_EQ(std::get<ModelCatalogTransportError>(result.error()).code,
        QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TransportTest, CancellingMidBodyEndsWithTheCancellationError)
{
    ScriptedResponse response = ScriptedResponse::make(200, kJson, "{\"payload\":", false);
    response.stall = true;
    server.setResponse(response);
    const FetchResult result = runFetch(trustingTransport(), kVersion, kBuild, 500);
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(std::holds_alternative<ModelCatalogTransportError>(result.error()));
    EXPECT_EQ(std::get<ModelCatalogTransportError>(result.error()).code,
        QNetworkReply::OperationCanceledError);
}

TEST_F(TransportTest, TheWholeTransferIsBoundedInTime)
{
    ScriptedResponse response = ScriptedResponse::make(200, kJson, "{\"payload\":", false);
    response.stall = true;
    server.setResponse(response);
    const auto transport = std::make_shared<ModelCatalogTransport>(
        server.baseAddress(), server.trustedCertificates(), std::chrono::milliseconds(300));
    const FetchResult result = runFetch(transport);
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(std::holds_alternative<ModelCatalogTransportError>(result.error()));
    EXPECT_EQ(
        std::get<ModelCatalogTransportError>(result.error()).code, QNetworkReply::TimeoutError);
}

TEST(TransportWithoutServer, NoConfiguredServerIsUnavailableAtOnce)
{
    const FetchResult result = runFetch(std::make_shared<ModelCatalogTransport>(std::nullopt));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(catalogError(result.error()), ModelCatalogError::unavailable);
}

struct AddressCase {
    const char *version;
    const char *build;
    const char *url; // empty: refused as incompatible
};

class CatalogAddress : public ::testing::TestWithParam<AddressCase> { };

TEST_P(CatalogAddress, IsFormedOnlyForPlainVersionsAndBuilds)
{
    const QUrl base(QStringLiteral("https://lists.example:8443"));
    const auto url = ModelCatalogTransport::url(
        base, QString::fromUtf8(GetParam().version), QString::fromUtf8(GetParam().build));
    if (*GetParam().url) {
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toString(), QString::fromUtf8(GetParam().url));
    } else {
        ASSERT_FALSE(url.has_value());
        EXPECT_EQ(url.error(), ModelCatalogError::incompatible);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CatalogAddress,
    ::testing::Values(
        AddressCase { "0.1.0", "1", "https://lists.example:8443/parvel/0.1.0/1/catalog.json" },
        AddressCase {
            "10.20.30", "4711", "https://lists.example:8443/parvel/10.20.30/4711/catalog.json" },
        AddressCase { "0.1", "1", "" }, AddressCase { "0.1.0.0", "1", "" },
        AddressCase { "0.1.0\n", "1", "" }, AddressCase { "0.1.0", "1a", "" },
        AddressCase { "0.1.0", "", "" }, AddressCase { "unknown", "unknown", "" },
        AddressCase { "0.1.0", "1/../../x", "" }));

TEST(CatalogAddress, RefusedVersionContactsNoServer)
{
    CatalogTestServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const auto transport = std::make_shared<ModelCatalogTransport>(
        server.baseAddress(), server.trustedCertificates());
    const FetchResult result = runFetch(transport, QStringLiteral("0.1"), kBuild);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(catalogError(result.error()), ModelCatalogError::incompatible);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(CatalogAddress, RequestCarriesTheFixedSettings)
{
    const auto request = ModelCatalogTransport::request(
        QUrl(QStringLiteral("https://h.example")), kVersion, kBuild);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->rawHeader("Accept"), "application/json");
    EXPECT_EQ(request->rawHeader("User-Agent"), "QuorvaneCatalog/1");
    EXPECT_EQ(request->transferTimeout(), 20'000);
    EXPECT_EQ(request->attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
        QNetworkRequest::ManualRedirectPolicy);
    EXPECT_EQ(request->attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
        QNetworkRequest::AlwaysNetwork);
    EXPECT_EQ(request->attribute(QNetworkRequest::CookieLoadControlAttribute).toInt(),
        QNetworkRequest::Manual);
}

struct BaseAddressCase {
    const char *text;
    const char *accepted; // empty: refused
};

class ServerConfiguration : public ::testing::TestWithParam<BaseAddressCase> { };

TEST_P(ServerConfiguration, AcceptsOnlyAnHttpsOrigin)
{
    const auto address
        = ModelCatalogConfiguration::acceptedBaseAddress(QString::fromUtf8(GetParam().text));
    if (*GetParam().accepted) {
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(address->toString(), QString::fromUtf8(GetParam().accepted));
    } else {
        EXPECT_FALSE(address.has_value()) << address->toString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerConfiguration,
    ::testing::Values(BaseAddressCase { "https://lists.example", "https://lists.example" },
        BaseAddressCase { "https://lists.example/", "https://lists.example" },
        BaseAddressCase { "https://127.0.0.1:8443", "https://127.0.0.1:8443" },
        BaseAddressCase { "http://lists.example", "" },
        BaseAddressCase { "ftp://lists.example", "" }, BaseAddressCase { "file:///etc/passwd", "" },
        BaseAddressCase { "lists.example", "" }, BaseAddressCase { "", "" },
        BaseAddressCase { "https://user:secret@lists.example", "" },
        BaseAddressCase { "https://lists.example/other", "" },
        BaseAddressCase { "https://lists.example?x=1", "" },
        BaseAddressCase { "https://lists.example#x", "" }));

TEST(ServerConfiguration, IsReadFromTheBundleFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("parvel-config.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"modelCatalogBaseURL\":\"https://lists.example:9443\",\"other\":1}");
    file.close();
    const auto configuration = ModelCatalogConfiguration::fromFile(path);
    ASSERT_TRUE(configuration.baseAddress().has_value());
    EXPECT_EQ(
        configuration.baseAddress()->toString(), QStringLiteral("https://lists.example:9443"));

    EXPECT_FALSE(ModelCatalogConfiguration::fromFile(dir.filePath(QStringLiteral("missing.json")))
                     .baseAddress());
    EXPECT_FALSE(
        ModelCatalogConfiguration::fromJson("{\"modelCatalogBaseURL\":\"http://x.example\"}")
            .baseAddress());
    EXPECT_FALSE(ModelCatalogConfiguration::fromJson("[]").baseAddress());

    // The shipped configuration names an https server.
    EXPECT_TRUE(ModelCatalogConfiguration::fromFile(
        QStringLiteral(PARVEL_SOURCE_DIR "/resources/parvel-config.json"))
                    .baseAddress());
}

} // namespace
