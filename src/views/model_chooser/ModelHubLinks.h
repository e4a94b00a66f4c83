#pragma once

#include "catalog/ModelCatalogConfiguration.h"
#include "model/ModelIdentity.h"
#include "platform/BundleResources.h"

#include <QUrl>
#include <optional>

namespace parvel {

// A bundle's configuration: the model-list server and the model hub's pages.
ModelCatalogConfiguration bundleConfiguration(
    const BundleResources &bundle = BundleResources::forApplication());

// The hub's page of the identity's repository at exactly its revision, each path segment
// percent-encoded; none for an invalid or local identity or without a configured hub.
std::optional<QUrl> modelCardAddress(const ModelIdentity &identity, const ModelHubPages &hub);

} // namespace parvel
