#pragma once

#include "platform/BundleResources.h"

#include <QByteArray>
#include <QUrl>

#include <optional>

namespace parvel {

// The shell's settings in the bundle's "parvel-config.json": the maker's website
// ("websiteBaseURL", an https address without path, under which the legal and support pages
// live) and the update feed ("updateFeedURL", an https address; absent by default, which
// leaves update checks off). A missing file or an unacceptable address gives none.
struct ShellConfiguration {
    std::optional<QUrl> websiteBase;
    std::optional<QUrl> updateFeed;

    static ShellConfiguration forBundle(const BundleResources &bundle);
    static ShellConfiguration fromJson(const QByteArray &json);
};

} // namespace parvel
