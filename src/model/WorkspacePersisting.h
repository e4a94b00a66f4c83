#pragma once

#include "model/PersistedWorkspace.h"

#include <QString>
#include <expected>
#include <optional>

namespace parvel {

// Why a workspace state could not be saved. The caller decides what the user is told.
struct WorkspaceSaveError {
    QString message;

    friend bool operator==(const WorkspaceSaveError &, const WorkspaceSaveError &) = default;
};

// Why a stored workspace state could not be read. The state may still be there, so nothing
// may be saved over it.
struct WorkspaceLoadError {
    QString message;

    friend bool operator==(const WorkspaceLoadError &, const WorkspaceLoadError &) = default;
};

// The stored state, nothing when none is stored (or what is stored is no state), or the
// reason the store could not be read.
using WorkspaceLoad = std::expected<std::optional<PersistedWorkspace>, WorkspaceLoadError>;

// Where one workspace store loads and saves its state. Called on the main thread.
class WorkspacePersisting {
public:
    virtual ~WorkspacePersisting() = default;

    virtual WorkspaceLoad load() = 0;
    // Replaces the stored state. A failure leaves the previous state in place.
    [[nodiscard]] virtual std::expected<void, WorkspaceSaveError> save(
        const PersistedWorkspace &state)
        = 0;
};

} // namespace parvel
