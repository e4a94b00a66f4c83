#pragma once

#include "model/JSONValue.h"
#include "platform/DefaultsStore.h"

#include <QString>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace parvel {

// Which projects are open (in tab order), which one is selected and which were used lately
// (most recent first), as remembered across launches.
struct ProjectSessionCatalog {
    std::vector<QString> openProjectPaths;
    std::optional<QString> selectedProjectPath;
    std::optional<std::vector<QString>> recentProjectPaths;

    std::expected<JSONValue, CodingError> toJson() const;
    // `openProjectPaths` must be a list of texts; the other two, when present, of their types.
    static std::expected<ProjectSessionCatalog, CodingError> fromJson(const JSONValue &json);

    friend bool operator==(const ProjectSessionCatalog &, const ProjectSessionCatalog &) = default;
};

// Where the registry keeps its catalog. Neither operation reports failure: an unusable stored
// value loads as nothing, a failed save keeps the previous value.
class ProjectSessionCatalogPersisting {
public:
    virtual ~ProjectSessionCatalogPersisting() = default;
    virtual std::optional<ProjectSessionCatalog> load() = 0;
    virtual void save(const ProjectSessionCatalog &catalog) = 0;
};

// The catalog as compact JSON data under one user-defaults key.
class UserDefaultsProjectSessionCatalogRepository final : public ProjectSessionCatalogPersisting {
public:
    static const QString defaultKey; // "project-session-catalog-v1"

    UserDefaultsProjectSessionCatalogRepository(
        std::shared_ptr<DefaultsStore> defaults, QString key = defaultKey);

    const std::shared_ptr<DefaultsStore> &defaults() const { return m_defaults; }
    const QString &key() const { return m_key; }

    std::optional<ProjectSessionCatalog> load() override;
    void save(const ProjectSessionCatalog &catalog) override;

private:
    std::shared_ptr<DefaultsStore> m_defaults;
    QString m_key;
};

} // namespace parvel
