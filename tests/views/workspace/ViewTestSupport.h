#pragma once

#include "support/CountingWorkspaceRepository.h"
#include "support/FakeEngineServing.h"
#include "support/ScriptedWorkspaceFilePicker.h"
#include "support/ScriptedWorkspaceSystemActions.h"
#include "workspace/WorkspaceStore.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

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

// Runs the event loop until `condition` holds or `milliseconds` pass.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 3000);

} // namespace parvel::viewtest
