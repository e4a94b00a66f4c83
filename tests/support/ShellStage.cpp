/*
 * Builds project registries over real folders and a defaults file below one root, with an
 * in-process engine for each store. The factory handed to a registry adds each engine it creates
 * to the stage's shared list, which engineOperations() reads back later. That factory holds the
 * stage's address, so the stage must stay alive and in place for as long as a registry may make
 * stores.
 */
#include "support/ShellStage.h"

#include "catalog/SavedModel.h"
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "model/SupportedModel.h"
#include "workspace/WorkspaceStore.h"

#include <QDir>
#include <QFile>

namespace parvel::testing {

ShellStage::ShellStage(const QString &root)
{
    if (root.isEmpty()) {
        m_temporary = std::make_unique<QTemporaryDir>();
        m_root = QDir(m_temporary->path()).canonicalPath();
    } else {
        // The folder has to exist first: canonicalPath() resolves symbolic links but returns an
        // empty string for a missing path.
        QDir().mkpath(root);
        m_root = QDir(root).canonicalPath();
    }
    defaults = DefaultsStore::openErased(m_root + QStringLiteral("/defaults.sqlite3"));
}

QString ShellStage::makeProject(const QString &name) const
{
    const QString folder = m_root + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    QFile manifest(folder + QStringLiteral("/quorvane.yaml"));
    if (manifest.open(QIODevice::WriteOnly))
        manifest.write("name: " + name.toUtf8() + "\n");
    return folder;
}

ProjectSessionRegistry::WorkflowFactory ShellStage::workflowFactory()
{
    return [this] {
        std::shared_ptr<FakeEngineServing> engine = FakeEngineServing::create();
        // Scripted before the session is handed out, so even the first validation finds its reply.
        engine->scriptResult(QStringLiteral("project.validate"),
                             JSONValue(JSONValue::Object {
                                 { QStringLiteral("model_identity"), SupportedModel::alpha().effectiveIdentity().raw } }));
        engines.push_back(engine);
        return WorkspaceWorkflowCoordinator::create(engine->session());
    };
}

std::unique_ptr<ProjectSessionRegistry> ShellStage::makeRegistry(std::shared_ptr<DefaultsStore> over)
{
    ProjectSessionRegistry::StoreEnvironment environment;
    // 16 shifted left by 30 is 17,179,869,184 bytes (16 GiB), fixed so that results don't vary
    // with the machine's memory.
    environment.physicalMemoryBytes = quint64(16) << 30;
    environment.savedModelLookup = [](const ModelIdentity &) { return std::nullopt; };
    return std::make_unique<ProjectSessionRegistry>(over ? over : defaults, nullptr, picker, actions,
                                                    workflowFactory(), std::move(environment));
}

std::optional<ProjectSession> ShellStage::open(ProjectSessionRegistry &registry, const QString &name) const
{
    return registry.openProject(QUrl::fromLocalFile(makeProject(name)));
}

QStringList ShellStage::engineOperations() const
{
    // Grouped by engine in creation order: requests that alternated between two engines come out
    // one engine after the other.
    QStringList all;
    for (const auto &engine : engines)
        for (const QString &operation : engine->operations())
            if (operation != u"handshake")
                all << operation;
    return all;
}

void ShellStage::prepareModel(WorkspaceStore &store)
{
    const QString folder = store.state().projectPath.value_or(QStringLiteral("/tmp")) + QStringLiteral("/.quorvane/models/base");
    // Only the path is recorded; no folder is created here.
    store.setStateField(&PersistedWorkspace::modelCachePath, std::optional<QString>(folder));
}

} // namespace parvel::testing
