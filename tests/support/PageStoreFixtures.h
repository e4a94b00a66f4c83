#pragma once

#include "projects/ProjectSessionRegistry.h"
#include "support/CountingWorkspaceRepository.h"
#include "support/EventLoopWaiting.h"
#include "support/FakeEngineServing.h"
#include "support/ScriptedWorkspaceFilePicker.h"
#include "support/ScriptedWorkspaceSystemActions.h"
#include "support/TestOutput.h"
#include "workspace/WorkspaceStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

namespace parvel::pagetest {

// How far a project has come along the journey; each stage adds its evidence to the last.
enum class Stage {
    noProject,
    opened,
    folderChosen,
    inspected,
    modelReady,
    baselined,
    trained,
    compared,
    runRecorded,
    exported,
};

// Stores and registries staged along the journey, for the page tests and the pictures.

// The saved state of a project that has reached `stage`, with the built-in model selected.
PersistedWorkspace journeyState(Stage stage);
// `state` in the project `project` with the names the engine really writes: a 64-hex dataset
// revision, a 40-hex model snapshot folder, run_<uuid>, long evaluation and package folders.
PersistedWorkspace withRealNames(PersistedWorkspace state, const QString &project);

ModelIdentity defaultModelIdentity();
ModelIdentity localModelIdentity();

// The collaborators of one store under test, with an in-process engine.
struct PageStoreFixture {
    std::shared_ptr<testing::FakeEngineServing> engine = testing::FakeEngineServing::create();
    std::shared_ptr<ScriptedWorkspaceFilePicker> picker
        = std::make_shared<ScriptedWorkspaceFilePicker>();
    std::shared_ptr<ScriptedWorkspaceSystemActions> actions
        = std::make_shared<ScriptedWorkspaceSystemActions>();
    std::shared_ptr<CountingWorkspaceRepository> repository;

    std::shared_ptr<WorkspaceStore> make(std::optional<PersistedWorkspace> stored);
};

// A registry of open projects over temporary defaults, each store with its own in-process
// engine (the welcome store's first).
struct RegistryFixture {
    RegistryFixture();
    ~RegistryFixture();

    // Makes a project folder `name` (with its manifest) in `folder`, opens it and waits until
    // its store has settled; nothing when it cannot be opened.
    std::optional<ProjectSession> openProject(const QString &name);
    // Waits until no engine of the registry has a request under way; true when none has.
    bool settle();

    QTemporaryDir folder;
    std::shared_ptr<ScriptedWorkspaceFilePicker> picker
        = std::make_shared<ScriptedWorkspaceFilePicker>();
    std::shared_ptr<ScriptedWorkspaceSystemActions> actions
        = std::make_shared<ScriptedWorkspaceSystemActions>();
    std::vector<std::shared_ptr<testing::FakeEngineServing>> engines;
    // Scripts each engine as its store is made (the welcome store's is made with the registry).
    std::function<void(testing::FakeEngineServing &)> prepare;
    // Lets every project opened from now on restore the default model, as a finished project
    // does; without it the engine's validation reply names no model and the pages show the
    // restoration failure.
    void restoresDefaultModel();
    std::unique_ptr<ProjectSessionRegistry> registry;
};

using test::waitUntil;

using test::CaseName;

} // namespace parvel::pagetest
