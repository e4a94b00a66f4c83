/*
 * Turns the bundle's configuration file into optional addresses, leaving the decision on which
 * addresses are acceptable to ModelCatalogConfiguration.
 */
#include "shell/ShellConfiguration.h"

#include "catalog/ModelCatalogConfiguration.h"
#include "shell/ResourceFile.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace parvel {

ShellConfiguration ShellConfiguration::fromJson(const QByteArray &json)
{
    // Malformed JSON gives a null document whose object is empty, so both look-ups below find no
    // string and the fields stay unset.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    ShellConfiguration configuration;
    // Each key is judged alone: an unusable website address does not cost the update feed.
    if (const QJsonValue base = object.value(QStringLiteral("websiteBaseURL")); base.isString())
        configuration.websiteBase = ModelCatalogConfiguration::acceptedBaseAddress(base.toString());
    if (const QJsonValue feed = object.value(QStringLiteral("updateFeedURL")); feed.isString())
        configuration.updateFeed = ModelCatalogConfiguration::acceptedPageAddress(feed.toString());
    return configuration;
}

ShellConfiguration ShellConfiguration::forBundle(const BundleResources &bundle)
{
    const auto bytes = readResourceFile(bundle.resourcePath(QStringLiteral("parvel-config"), QStringLiteral("json")));
    return bytes ? fromJson(*bytes) : ShellConfiguration {};
}

} // namespace parvel
