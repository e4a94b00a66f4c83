#pragma once

#include "platform/DefaultsStore.h"
#include "support/FixedWorkspaceSources.h"
#include "projects/ProjectSessionRegistry.h"
#include "support/CountingWorkspaceRepository.h"
#include "support/EventLoopWaiting.h"
#include "support/FakeEngineServing.h"
#include "support/ScriptedWorkspaceFilePicker.h"
#include "support/ScriptedWorkspaceSystemActions.h"
#include "support/TestOutput.h"
#include "workspace/WorkspaceStore.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace parvel::viewtest {

// 2026-03-01 12:00:00 UTC, where the fixture clock stands.
QDateTime fixtureTime();

// An open project at /projects/demo with the built-in model pinned and nothing recorded.
PersistedWorkspace openProject();

// The collaborators of one store under test, with an in-process engine.
struct StoreFixture {
    std::shared_ptr<testing::FakeEngineServing> engine = testing::FakeEngineServing::create();
    std::shared_ptr<CountingWorkspaceRepository> repository;
    std::shared_ptr<ScriptedWorkspaceFilePicker> picker
        = std::make_shared<ScriptedWorkspaceFilePicker>();
    std::shared_ptr<ScriptedWorkspaceSystemActions> actions
        = std::make_shared<ScriptedWorkspaceSystemActions>();
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(fixtureTime());

    std::shared_ptr<WorkspaceStore> make(std::optional<PersistedWorkspace> stored);
};

// A registry over a private defaults file, temporary project folders and in-process engines
// (one per store, each answering the project check quietly).
struct RegistryFixture {
    RegistryFixture();
    // Lets every engine request the stores started (the reconciliation of opened projects)
    // finish, so no task outlives the test still holding its store.
    ~RegistryFixture();
    bool settle();
    // A folder below the temporary root holding "quorvane.yaml".
    QString makeProject(const QString &name) const;
    std::unique_ptr<ProjectSessionRegistry> makeRegistry();

    QTemporaryDir root;
    QString rootPath;
    std::shared_ptr<DefaultsStore> defaults;
    std::shared_ptr<ScriptedWorkspaceFilePicker> picker
        = std::make_shared<ScriptedWorkspaceFilePicker>();
    std::shared_ptr<ScriptedWorkspaceSystemActions> actions
        = std::make_shared<ScriptedWorkspaceSystemActions>();
    std::vector<std::shared_ptr<testing::FakeEngineServing>> engines;
};

using test::CaseName;
using test::waitUntil;

} // namespace parvel::viewtest
