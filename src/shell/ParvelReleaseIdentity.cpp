/*
 * Reads the release's names from the bundle and shapes them into the About panel's fields and the
 * text for support requests. Both go through load(), which hands the file's bytes to decode(), and
 * both replace an absent identity with fixed wording, so callers have no error to handle.
 */
#include "shell/ParvelReleaseIdentity.h"

#include "model/JSONValue.h"
#include "model/JsonCodec.h"
#include "shell/ResourceFile.h"


namespace parvel {

std::optional<ParvelReleaseIdentity> ParvelReleaseIdentity::decode(const QByteArray &json)
{
    const auto value = JSONValue::fromJsonBytes(json);
    if (!value || !value->isObject())
        return std::nullopt;
    codec::ObjectReader r(*value);
    ParvelReleaseIdentity identity {
        .product = r.required<QString>(QStringLiteral("product")),
        .version = r.required<QString>(QStringLiteral("version")),
        .stage = r.required<QString>(QStringLiteral("stage")),
        .displayName = r.required<QString>(QStringLiteral("displayName")),
        .series = r.required<QString>(QStringLiteral("series")),
    };
    // finish() decides for all five members together: a record lacking only the series, which no
    // text here shows, still gives no identity.
    auto decoded = r.finish(std::move(identity));
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

std::optional<ParvelReleaseIdentity> ParvelReleaseIdentity::load(const BundleResources &bundle)
{
    const auto bytes = readResourceFile(bundle.resourcePath(QStringLiteral("release-identity"), QStringLiteral("json")));
    return bytes ? decode(*bytes) : std::nullopt;
}

std::optional<QString> ParvelReleaseIdentity::applicationIconPath(const BundleResources &bundle)
{
    return bundle.resourcePath(QStringLiteral("AppIcon"), QStringLiteral("png"));
}

ParvelReleaseIdentity::AboutPanelOptions
ParvelReleaseIdentity::aboutPanelOptions(const BundleResources &bundle)
{
    const auto identity = load(bundle);
    // Version "2.1" with stage "Beta" shows as "2.1 Beta". The icon is looked up separately, so it
    // can appear even when the identity is missing.
    return {
        .applicationName = identity ? identity->product : QStringLiteral("Quorvane Parvel"),
        .applicationVersion = identity ? identity->version + QLatin1Char(' ') + identity->stage
                                       : QStringLiteral("Version unavailable"),
        .version = QString(),
        .applicationIconPath = applicationIconPath(bundle),
    };
}

QString ParvelReleaseIdentity::supportVersionInformation(
    const std::optional<ParvelReleaseIdentity> &identity, const QVariant &buildNumber)
{
    const QString first = identity ? identity->displayName
                                   : QStringLiteral("Quorvane Parvel \u2014 Version unavailable");
    // The type is compared rather than converted: a numeric 42 could be turned into "42" but is
    // reported as "unavailable". An empty string is still a string and leaves nothing after "Build
    // ".
    const QString build = buildNumber.typeId() == QMetaType::QString ? buildNumber.toString()
                                                                     : QStringLiteral("unavailable");
    return first + QStringLiteral("\nBuild ") + build;
}

QString ParvelReleaseIdentity::supportVersionInformation(const BundleResources &bundle)
{
    const auto build = BundleResources::infoValue(QStringLiteral("CFBundleVersion"));
    // An absent build number is passed as an invalid QVariant, whose type is not QString, so the
    // other overload writes "unavailable".
    return supportVersionInformation(load(bundle), build ? QVariant(*build) : QVariant());
}

} // namespace parvel
