/*
 * Builds the state, stores and registries that the workspace view tests run on, with scripted
 * collaborators and in-process engines in place of real ones. A registry asks the fixture's
 * factory for an engine per store, and the fixture keeps those engines so that settle() can wait
 * for their requests. A registry must therefore not outlive the fixture that made it.
 */
#include "ViewTestSupport.h"
#include "support/FixedWorkspaceSources.h"

#include "catalog/SavedModel.h"
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "model/SupportedModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

namespace parvel::viewtest {

QDateTime fixtureTime() { return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC); }

PersistedWorkspace openProject()
{
    PersistedWorkspace state;
    state.projectPath = QStringLiteral("/projects/demo");
    state.selectedModelIdentity = SupportedModel::alpha().effectiveIdentity();
    return state;
}

std::shared_ptr<WorkspaceStore> StoreFixture::make(std::optional<PersistedWorkspace> stored)
{
    repository = std::make_shared<CountingWorkspaceRepository>(std::move(stored));
    auto workflow = WorkspaceWorkflowCoordinator::create(engine->session());
    // The memory figure is 16 shifted left by 30, which is 17179869184 bytes or 16 GiB, so nothing
    // here depends on the machine. The lookup finds no saved model for any identity.
    return WorkspaceStore::create(repository, std::nullopt, picker, actions, std::move(workflow),
        quint64(16) << 30, [](const ModelIdentity &) { return std::optional<SavedModel> {}; },
        clock, std::make_shared<FixedUUIDSource>());
}

RegistryFixture::RegistryFixture()
    : rootPath(QFileInfo(root.path()).canonicalFilePath())
    , defaults(DefaultsStore::openErased(root.filePath(QStringLiteral("defaults.sqlite3"))))
{
}

RegistryFixture::~RegistryFixture() { settle(); }

bool RegistryFixture::settle()
{
    // The list is read again on each check, so an engine added while waiting counts too. With no
    // engines the condition holds at once.
    return waitUntil([this] {
        for (const auto &engine : engines) {
            if (engine->requestsInFlight() > 0)
                return false;
        }
        return true;
    });
}

QString RegistryFixture::makeProject(const QString &name) const
{
    const QString folder = rootPath + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    QFile manifest(folder + QStringLiteral("/quorvane.yaml"));
    manifest.open(QIODevice::WriteOnly);
    manifest.write("name: demo\n");
    return folder;
}

std::unique_ptr<ProjectSessionRegistry> RegistryFixture::makeRegistry()
{
    ProjectSessionRegistry::StoreEnvironment environment;
    environment.physicalMemoryBytes = quint64(16) << 30;
    environment.savedModelLookup = [](const ModelIdentity &) { return std::optional<SavedModel> {}; };
    return std::make_unique<ProjectSessionRegistry>(defaults, nullptr, picker, actions,
        [this] {
            auto engine = testing::FakeEngineServing::create();
            // Scripted before the session is handed out, so the store's first project check
            // already finds its answer.
            engine->scriptResult(QStringLiteral("project.validate"),
                JSONValue(JSONValue::Object { { QStringLiteral("model_identity"),
                    SupportedModel::alpha().effectiveIdentity().raw } }));
            engines.push_back(engine);
            return WorkspaceWorkflowCoordinator::create(engine->session());
        },
        environment);
}

} // namespace parvel::viewtest
