/*
 * Builds the surroundings that the registry tests share: project folders in a temporary directory,
 * a defaults store on file, scripted collaborators and fake engines. makeRegistry() joins them
 * into a registry, and the farm's factory supplies a new engine whenever that registry asks for a
 * coordinator. The harness keeps the engines and the store, so a test can inspect both after the
 * registry has gone.
 */
#include "ProjectsTestSupport.h"

#include "catalog/SavedModel.h"
#include "model/SupportedModel.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace parvel::projects_test {

JSONValue builtInIdentityJSON()
{
    return SupportedModel::alpha().effectiveIdentity().raw;
}

WorkspaceStore::SavedModelLookup noSavedModels()
{
    return [](const ModelIdentity &) { return std::optional<SavedModel>(); };
}

std::vector<QString> paths(std::initializer_list<QString> items)
{
    return std::vector<QString>(items);
}

std::vector<QString> sessionIDs(const ProjectSessionRegistry &registry)
{
    std::vector<QString> ids;
    for (const ProjectSession &session : registry.sessions())
        ids.push_back(session.id);
    return ids;
}

void scriptQuietValidation(FakeEngineServing &engine)
{
    engine.scriptResult(QStringLiteral("project.validate"),
        JSONValue(JSONValue::Object { { QStringLiteral("model_identity"), builtInIdentityJSON() } }));
}

// The returned function captures this, so the farm must outlive every registry that holds it. It
// reads prepare on each call, so prepare has to be set before makeRegistry() if it is to script
// the welcome store's engine.
ProjectSessionRegistry::WorkflowFactory EngineFarm::factory()
{
    return [this] {
        std::shared_ptr<FakeEngineServing> engine = FakeEngineServing::create();
        if (prepare)
            prepare(*engine);
        else
            scriptQuietValidation(*engine);
        engines.push_back(engine);
        return WorkspaceWorkflowCoordinator::create(engine->session());
    };
}

// Lists requests engine by engine, not in the order they were sent across engines. Engines from
// before a restart() are still included.
QStringList EngineFarm::operations() const
{
    QStringList all;
    for (const std::shared_ptr<FakeEngineServing> &engine : engines) {
        for (const QString &operation : engine->operations()) {
            if (operation != u"handshake")
                all.append(operation);
        }
    }
    return all;
}

RegistryHarness::RegistryHarness()
{
    // Session ids are resolved paths, so the root is resolved too; a temporary directory reached
    // through a symbolic link would otherwise make path comparisons fail.
    m_canonicalRoot = QDir(m_root.path()).canonicalPath();
    // Assigned in the body because m_root is declared after defaults and does not exist yet while
    // defaults is being initialised.
    defaults = *DefaultsStore::open(m_root.filePath(QStringLiteral("defaults.sqlite3")));
}

QString RegistryHarness::makeProject(const QString &name, bool manifestAsFolder) const
{
    const QString folder = makeFolder(name);
    const QString manifest = folder + QStringLiteral("/quorvane.yaml");
    if (manifestAsFolder) {
        QDir().mkpath(manifest);
    } else {
        QFile file(manifest);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("name: test\n");
    }
    return folder;
}

QString RegistryHarness::makeFolder(const QString &name) const
{
    const QString folder = m_canonicalRoot + u'/' + name;
    QDir().mkpath(folder);
    return folder;
}

std::unique_ptr<ProjectSessionRegistry> RegistryHarness::makeRegistry(
    std::shared_ptr<ProjectSessionCatalogPersisting> catalog)
{
    ProjectSessionRegistry::StoreEnvironment environment;
    // A fixed 16 GiB, so the stores do not depend on the memory of the machine running the tests.
    environment.physicalMemoryBytes = quint64(16) << 30;
    environment.savedModelLookup = noSavedModels();
    return std::make_unique<ProjectSessionRegistry>(
        defaults, std::move(catalog), picker, actions, farm.factory(), std::move(environment));
}

std::unique_ptr<ProjectSessionRegistry> RegistryHarness::restart()
{
    const QString file = defaults->filePath();
    // The old store is released before the file is opened again. This closes it only if nothing
    // else shares it, so callers destroy their registry first.
    defaults.reset();
    defaults = *DefaultsStore::open(file);
    return makeRegistry();
}

std::optional<ProjectSessionCatalog> RegistryHarness::storedCatalog() const
{
    // A failed load and an absent catalog both come out as std::nullopt here.
    return UserDefaultsProjectSessionCatalogRepository(defaults).load().value_or(std::nullopt);
}

} // namespace parvel::projects_test
