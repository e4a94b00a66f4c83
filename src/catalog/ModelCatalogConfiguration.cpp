#include "catalog/ModelCatalogConfiguration.h"

#include "model/JSONValue.h"

#include <QFile>

namespace parvel {

namespace {
// The configuration file is small; anything bigger is not ours.
constexpr qint64 kMaximumConfigurationBytes = 65'536;
} // namespace

ModelCatalogConfiguration::ModelCatalogConfiguration(std::optional<QUrl> baseAddress)
    : m_baseAddress(std::move(baseAddress))
{
    if (m_baseAddress)
        m_baseAddress = acceptedBaseAddress(m_baseAddress->toString());
}

ModelCatalogConfiguration ModelCatalogConfiguration::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(kMaximumConfigurationBytes + 1);
    if (bytes.size() > kMaximumConfigurationBytes)
        return {};
    return fromJson(bytes);
}

ModelCatalogConfiguration ModelCatalogConfiguration::fromJson(const QByteArray &json)
{
    const auto document = JSONValue::fromJsonBytes(json);
    if (!document)
        return {};
    const std::optional<QString> address
        = document->stringMember(QStringLiteral("modelCatalogBaseURL"));
    if (!address)
        return {};
    return ModelCatalogConfiguration(acceptedBaseAddress(*address));
}

std::optional<QUrl> ModelCatalogConfiguration::acceptedBaseAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (!url.path().isEmpty() && url.path() != u"/")
        return std::nullopt;
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin;
}

} // namespace parvel
