#pragma once

#include "platform/BundleResources.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace parvel {

// The name of this release, from "release-identity.json" in the bundle. Read afresh each time
// it is needed; a missing or malformed file falls back silently to fixed texts.
struct ParvelReleaseIdentity {
    QString product;
    QString version;
    QString stage;
    QString displayName;
    QString series;

    // What the About panel shows.
    struct AboutPanelOptions {
        QString applicationName;
        QString applicationVersion;
        QString version; // the build field; empty, so no build number is shown
        std::optional<QString> applicationIconPath;

        friend bool operator==(const AboutPanelOptions &, const AboutPanelOptions &) = default;
    };

    // Every member must be present and a string, or there is no identity.
    static std::optional<ParvelReleaseIdentity> load(const BundleResources &bundle);
    static std::optional<ParvelReleaseIdentity> decode(const QByteArray &json);

    // The application icon ("AppIcon.png" in the bundle), when it is there.
    static std::optional<QString> applicationIconPath(const BundleResources &bundle);
    static AboutPanelOptions aboutPanelOptions(const BundleResources &bundle);
    // Two lines for a support request: the display name, then "Build " and the build number.
    static QString supportVersionInformation(const BundleResources &bundle);
    // The same from a loaded identity and the info value of the build number; only a text
    // counts as a build number.
    static QString supportVersionInformation(const std::optional<ParvelReleaseIdentity> &identity,
                                             const QVariant &buildNumber);

    friend bool operator==(const ParvelReleaseIdentity &, const ParvelReleaseIdentity &) = default;
};

} // namespace parvel
