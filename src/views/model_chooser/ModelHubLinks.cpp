/*
 * Loads the catalog configuration from the bundle, falling back to a default one when the resource
 * is absent, and builds web addresses for model pages from a configured hub base.
 */
#include "views/model_chooser/ModelHubLinks.h"

using namespace Qt::Literals::StringLiterals;

namespace parvel {

ModelCatalogConfiguration bundleConfiguration(const BundleResources &bundle)
{
    const std::optional<QString> path = bundle.resourcePath(u"parvel-config"_s, u"json"_s);
    return path ? ModelCatalogConfiguration::fromFile(*path) : ModelCatalogConfiguration {};
}

std::optional<QUrl> modelCardAddress(const ModelIdentity &identity, const ModelHubPages &hub)
{
    if (!hub.base || !identity.isValid() || identity.isLocal())
        return std::nullopt;
    const std::optional<QString> repository = identity.repository();
    const std::optional<QString> revision = identity.revision();
    if (!repository || !revision)
        return std::nullopt;
    QString path = hub.base->path(QUrl::FullyEncoded);
    // Encoding segment by segment keeps the slashes between them. With base path "/", repository
    // "org/name" and revision "a/b", the result is "/org/name/tree/a%2Fb". No slash is added
    // before the first segment, so the base path must end in one.
    for (const QString &segment : repository->split(u'/'))
        path += QString::fromLatin1(QUrl::toPercentEncoding(segment)) + u'/';
    path += u"tree/"_s + QString::fromLatin1(QUrl::toPercentEncoding(*revision));
    QUrl address = *hub.base;
    address.setQuery(QString());
    address.setFragment(QString());
    // StrictMode takes the path as already encoded and does not repair malformed escapes.
    address.setPath(path, QUrl::StrictMode);
    if (!address.isValid())
        return std::nullopt;
    return address;
}

} // namespace parvel
