/*
 * Builds the legal addresses from the website base and the bundle, then turns them into titled
 * rows for one screen. A missing base or document travels through make() as an empty optional and
 * is dropped only in links(), so no row lacks an address.
 */
#include "shell/LegalLinks.h"

namespace parvel {

namespace {

std::optional<QUrl> page(const std::optional<QUrl> &base, const QString &path)
{
    if (!base)
        return std::nullopt;
    QUrl url = *base;
    // setPath() replaces the whole path instead of appending: a base with path "/x" gives
    // "/privacy/", not "/x/privacy/".
    url.setPath(path);
    return url;
}

std::optional<QUrl> document(const BundleResources &bundle, const QString &name)
{
    const auto path = bundle.resourcePath(name, QStringLiteral("txt"));
    if (!path)
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

} // namespace

LegalLinks LegalLinks::make(const std::optional<QUrl> &websiteBase, const BundleResources &bundle)
{
    return {
        .support = page(websiteBase, QStringLiteral("/docs/support/")),
        .privacy = page(websiteBase, QStringLiteral("/privacy/")),
        .softwareLicense = page(websiteBase, QStringLiteral("/parvel-eula/")),
        .websiteTerms = page(websiteBase, QStringLiteral("/terms/")),
        .thirdPartyNotices = document(bundle, QStringLiteral("THIRD-PARTY-NOTICES")),
        .bundledLicense = document(bundle, QStringLiteral("PARVEL-LICENSE")),
        .bundledPrivacy = document(bundle, QStringLiteral("PARVEL-PRIVACY")),
    };
}

const LegalLinks &LegalLinks::shared()
{
    // The local static is built on the first call, so the configuration and bundle look-ups made
    // then hold until the process ends.
    static const LegalLinks links = [] {
        const BundleResources bundle = BundleResources::forApplication();
        return make(ShellConfiguration::forBundle(bundle).websiteBase, bundle);
    }();
    return links;
}

std::vector<ReleaseDisclosureLinks::Link> ReleaseDisclosureLinks::links(Context context,
                                                                        const LegalLinks &legal)
{
    std::vector<Link> result;
    const auto add = [&](const char16_t *title, const std::optional<QUrl> &address) {
        if (address)
            result.push_back({ QString::fromUtf16(title), *address });
    };
    // The order of these calls is the order of the rows. With every address present there are six
    // rows, or seven in the settings; without a website base only the three bundled documents
    // remain.
    add(u"Support & Compatibility", legal.support);
    add(u"Privacy", legal.privacy);
    add(u"Parvel License", legal.softwareLicense);
    add(u"Third-Party Notices", legal.thirdPartyNotices);
    add(u"Bundled License", legal.bundledLicense);
    add(u"Bundled Privacy Notice", legal.bundledPrivacy);
    if (context == Context::settings)
        add(u"Website Terms", legal.websiteTerms);
    return result;
}

} // namespace parvel
