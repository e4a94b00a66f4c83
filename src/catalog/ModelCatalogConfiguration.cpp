/*
 * Reads the server and hub addresses from a small JSON file and keeps only those that pass the
 * address rules. fromFile limits the size and hands the bytes to fromJson, which filters each
 * member and calls the constructor. The constructor filters again, so addresses passed to it
 * directly obey the same rules.
 */
#include "catalog/ModelCatalogConfiguration.h"

#include "model/JSONValue.h"

#include <QFile>

namespace parvel {

namespace {
// The configuration file is small; anything bigger is not ours.
constexpr qint64 kMaximumConfigurationBytes = 65'536;
} // namespace

ModelCatalogConfiguration::ModelCatalogConfiguration(
    std::optional<QUrl> baseAddress, ModelHubPages modelHubPages)
    : m_baseAddress(std::move(baseAddress))
    , m_modelHubPages(std::move(modelHubPages))
{
    // A refused address becomes empty, and an accepted one is reduced to scheme, host and port.
    if (m_baseAddress)
        m_baseAddress = acceptedBaseAddress(m_baseAddress->toString());
    for (std::optional<QUrl> *page :
        { &m_modelHubPages.base, &m_modelHubPages.terms, &m_modelHubPages.privacy }) {
        if (*page)
            *page = acceptedPageAddress(page->value().toString());
    }
    // Model pages are formed by appending "owner/name/tree/revision" to the base.
    if (m_modelHubPages.base && !m_modelHubPages.base->path().endsWith(u'/'))
        m_modelHubPages.base->setPath(m_modelHubPages.base->path() + u'/');
}

ModelCatalogConfiguration ModelCatalogConfiguration::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Asking for one byte more than the limit tells a file of exactly 65,536 bytes, which is
    // accepted, from a larger one.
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
    // Members are judged one by one, so a missing or refused address leaves the others in force.
    const auto address = [&](const QString &member, auto accept) -> std::optional<QUrl> {
        const std::optional<QString> text = document->stringMember(member);
        return text ? accept(*text) : std::nullopt;
    };
    ModelHubPages pages {
        .base = address(QStringLiteral("modelHubBaseURL"), acceptedPageAddress),
        .terms = address(QStringLiteral("modelHubTermsURL"), acceptedPageAddress),
        .privacy = address(QStringLiteral("modelHubPrivacyURL"), acceptedPageAddress),
    };
    return ModelCatalogConfiguration(
        address(QStringLiteral("modelCatalogBaseURL"), acceptedBaseAddress), std::move(pages));
}

std::optional<QUrl> ModelCatalogConfiguration::acceptedBaseAddress(const QString &text)
{
    // Strict mode makes malformed text invalid, where the tolerant default would try to correct
    // it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (!url.path().isEmpty() && url.path() != u"/")
        return std::nullopt;
    // Rebuilding drops a lone "/" path, so both spellings of an origin give equal URLs. Without a
    // port, port() is -1, which setPort takes as none.
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin;
}

std::optional<QUrl> ModelCatalogConfiguration::acceptedPageAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return std::nullopt;
    if (!url.userInfo().isEmpty())
        return std::nullopt;
    // Unlike a base address, the page address is returned whole, with its path, query and
    // fragment.
    return url;
}

} // namespace parvel
