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

// Where one workspace store loads and saves its state. Called on the main thread.
class WorkspacePersisting {
public:
    virtual ~WorkspacePersisting() = default;

    // The stored state; nothing when none is stored or it cannot be read.
    virtual std::optional<PersistedWorkspace> load() = 0;
    // Replaces the stored state. A failure leaves the previous state in place.
    [[nodiscard]] virtual std::expected<void, WorkspaceSaveError> save(
        const PersistedWorkspace &state)
        = 0;
};

} // namespace parvel
