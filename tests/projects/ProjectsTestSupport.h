#pragma once

#include "engine/WorkspaceWorkflowCoordinator.h"
#include "platform/DefaultsStore.h"
#include "projects/ProjectSessionRegistry.h"
#include "support/EventLoopWait.h"
#include "support/FakeEngineServing.h"
#include "support/ScriptedWorkspaceFilePicker.h"
#include "support/ScriptedWorkspaceSystemActions.h"
#include "support/TestOutput.h"

#include <QCoroTask>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace parvel::projects_test {

using parvel::testing::FakeEngineGate;
using parvel::testing::FakeEngineServing;

using parvel::test::finish;
using parvel::test::waitFor;

// Answers "project.validate" with the built-in model, which leaves the store's notice alone.
void scriptQuietValidation(FakeEngineServing &engine);

// One in-process engine per coordinator the registry asks for, in creation order (the welcome
// store's comes first). Each validates quietly unless `prepare` is set, which then scripts the
// engine instead, before its first request.
struct EngineFarm {
    std::vector<std::shared_ptr<FakeEngineServing>> engines;
    std::function<void(FakeEngineServing &)> prepare;

    ProjectSessionRegistry::WorkflowFactory factory();
    // Requests of every engine but the handshakes.
    QStringList operations() const;
};

// Temporary folders, a defaults file and the registry's collaborators.
class RegistryHarness {
public:
    RegistryHarness();

    QString root() const { return m_canonicalRoot; }
    // A folder below the root holding "quorvane.yaml" (a file, or a folder when asked).
    QString makeProject(const QString &name, bool manifestAsFolder = false) const;
    QString makeFolder(const QString &name) const;

    std::unique_ptr<ProjectSessionRegistry> makeRegistry(
        std::shared_ptr<ProjectSessionCatalogPersisting> catalog = nullptr);
    // The registry over a defaults store reopened from its file, as after a restart.
    std::unique_ptr<ProjectSessionRegistry> restart();

    std::optional<ProjectSessionCatalog> storedCatalog() const;

    std::shared_ptr<DefaultsStore> defaults;
    std::shared_ptr<ScriptedWorkspaceFilePicker> picker
        = std::make_shared<ScriptedWorkspaceFilePicker>();
    std::shared_ptr<ScriptedWorkspaceSystemActions> actions
        = std::make_shared<ScriptedWorkspaceSystemActions>();
    EngineFarm farm;

private:
    QTemporaryDir m_root;
    QString m_canonicalRoot;
};

JSONValue builtInIdentityJSON();
// A personal library that knows no model, so no test reads the shared one.
WorkspaceStore::SavedModelLookup noSavedModels();
std::vector<QString> paths(std::initializer_list<QString> items);
// The ids of the open sessions, in tab order.
std::vector<QString> sessionIDs(const ProjectSessionRegistry &registry);

using parvel::test::CaseName;

} // namespace parvel::projects_test
