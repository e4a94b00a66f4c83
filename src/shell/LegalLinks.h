#pragma once

#include "platform/BundleResources.h"
#include "shell/ShellConfiguration.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace parvel {

// Every legal and support address the application knows: four pages on the maker's website
// and the three legal texts shipped in the bundle. A page is absent when no website is
// configured; a document is absent when it is missing from the bundle.
struct LegalLinks {
    std::optional<QUrl> support;
    std::optional<QUrl> privacy;
    std::optional<QUrl> softwareLicense;
    std::optional<QUrl> websiteTerms;
    std::optional<QUrl> thirdPartyNotices;
    std::optional<QUrl> bundledLicense;
    std::optional<QUrl> bundledPrivacy;

    static LegalLinks make(const std::optional<QUrl> &websiteBase, const BundleResources &bundle);
    // For the running application's bundle and configuration, made once.
    static const LegalLinks &shared();
};

// The row of support, privacy and licence links shown on the legal-terms screen, in the model
// download views and in the settings.
struct ReleaseDisclosureLinks {
    enum class Context { firstRun, modelDownload, settings };

    struct Link {
        QString title;
        QUrl address;
        friend bool operator==(const Link &, const Link &) = default;
    };

    // In order: "Support & Compatibility", "Privacy", "Parvel License", then the shipped
    // documents that exist, and "Website Terms" only in the settings.
    static std::vector<Link> links(Context context, const LegalLinks &legalLinks);
};

} // namespace parvel
