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

// The stored catalog, nothing when none is stored (or what is stored is no catalog), or why
// it could not be read: then it may still be there, so nothing may be saved over it.
using ProjectSessionCatalogLoad = std::expected<std::optional<ProjectSessionCatalog>, DefaultsError>;

// Where the registry keeps its catalog. A save does not report failure: it keeps the previous
// value, and after a load that failed it writes nothing while a value is stored.
class ProjectSessionCatalogPersisting {
public:
    virtual ~ProjectSessionCatalogPersisting() = default;
    virtual ProjectSessionCatalogLoad load() = 0;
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

    ProjectSessionCatalogLoad load() override;
    void save(const ProjectSessionCatalog &catalog) override;

private:
    std::shared_ptr<DefaultsStore> m_defaults;
    QString m_key;
    // Set while the last load failed: the stored catalog is unknown.
    DefaultsUnreadKey m_unread;
};

} // namespace parvel
