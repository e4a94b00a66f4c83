#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace parvel {

// The model hub's web pages that the model chooser links to: a model's page is formed under
// `base` (which ends in "/"); `terms` and `privacy` are the hub's own notices.
struct ModelHubPages {
    std::optional<QUrl> base;
    std::optional<QUrl> terms;
    std::optional<QUrl> privacy;

    friend bool operator==(const ModelHubPages &, const ModelHubPages &) = default;
};

// Where the maker's model-list server lives, and the model hub's pages. The addresses are
// configuration of the bundle ("parvel-config.json": "modelCatalogBaseURL", "modelHubBaseURL",
// "modelHubTermsURL", "modelHubPrivacyURL") so that builds and tests can point elsewhere; only
// https addresses without credentials are ever used.
class ModelCatalogConfiguration {
public:
    ModelCatalogConfiguration() = default;
    explicit ModelCatalogConfiguration(
        std::optional<QUrl> baseAddress, ModelHubPages modelHubPages = {});

    // A missing or unreadable file, or a member that is no acceptable address, gives none.
    [[nodiscard]] static ModelCatalogConfiguration fromFile(const QString &path);
    [[nodiscard]] static ModelCatalogConfiguration fromJson(const QByteArray &json);

    // An https URL with a host and nothing but an optional port besides: no credentials,
    // path, query or fragment. Anything else is refused.
    [[nodiscard]] static std::optional<QUrl> acceptedBaseAddress(const QString &text);

    // An https URL with a host and no credentials; a path, query or fragment may follow.
    [[nodiscard]] static std::optional<QUrl> acceptedPageAddress(const QString &text);

    [[nodiscard]] const std::optional<QUrl> &baseAddress() const { return m_baseAddress; }
    [[nodiscard]] const ModelHubPages &modelHubPages() const { return m_modelHubPages; }

private:
    std::optional<QUrl> m_baseAddress;
    ModelHubPages m_modelHubPages;
};

} // namespace parvel
