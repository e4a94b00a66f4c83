#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace parvel {

// Where the maker's model-list server lives. The address is configuration of the bundle
// ("parvel-config.json", member "modelCatalogBaseURL") so that builds and tests can point
// elsewhere; only an https origin is ever used.
class ModelCatalogConfiguration {
public:
    ModelCatalogConfiguration() = default;
    explicit ModelCatalogConfiguration(std::optional<QUrl> baseAddress);

    // A missing or unreadable file, or a member that is no acceptable address, gives none.
    [[nodiscard]] static ModelCatalogConfiguration fromFile(const QString &path);
    [[nodiscard]] static ModelCatalogConfiguration fromJson(const QByteArray &json);

    // An https URL with a host and nothing but an optional port besides: no credentials,
    // path, query or fragment. Anything else is refused.
    [[nodiscard]] static std::optional<QUrl> acceptedBaseAddress(const QString &text);

    [[nodiscard]] const std::optional<QUrl> &baseAddress() const { return m_baseAddress; }

private:
    std::optional<QUrl> m_baseAddress;
};

} // namespace parvel
