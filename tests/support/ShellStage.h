#pragma once

#include "catalog/SavedModel.h"
#include "platform/DefaultsStore.h"
#include "projects/ProjectSessionRegistry.h"
#include "support/FakeEngineServing.h"
#include "support/ScriptedWorkspaceFilePicker.h"
#include "support/ScriptedWorkspaceSystemActions.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace parvel::testing {

// A registry of projects for window tests and pictures: project folders below a temporary
// root, a defaults file of its own, a scripted picker and system actions, and one in-process
// engine per store (a quiet "project.validate" answer each) whose requests can be read back.
class ShellStage {
public:
    // Under `root` when given (the folder must outlive the stage), else a temporary folder.
    explicit ShellStage(const QString &root = {});

    const QString &root() const { return m_root; }
    // A folder holding "quorvane.yaml".
    QString makeProject(const QString &name) const;

    ProjectSessionRegistry::WorkflowFactory workflowFactory();
    std::unique_ptr<ProjectSessionRegistry> makeRegistry(std::shared_ptr<DefaultsStore> over = {});
    // Makes the project folder and opens it.
    std::optional<ProjectSession> open(ProjectSessionRegistry &registry, const QString &name) const;

    // Every engine request but the handshakes, in order.
    QStringList engineOperations() const;

    // Marks the store's model as prepared: the built-in model with a recorded model folder.
    static void prepareModel(WorkspaceStore &store);

    std::shared_ptr<DefaultsStore> defaults;
    std::shared_ptr<ScriptedWorkspaceFilePicker> picker = std::make_shared<ScriptedWorkspaceFilePicker>();
    std::shared_ptr<ScriptedWorkspaceSystemActions> actions = std::make_shared<ScriptedWorkspaceSystemActions>();
    std::vector<std::shared_ptr<FakeEngineServing>> engines;

private:
    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_root;
};

} // namespace parvel::testing
