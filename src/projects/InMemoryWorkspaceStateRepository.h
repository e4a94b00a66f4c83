#pragma once

#include "model/WorkspacePersisting.h"

#include <optional>

namespace parvel {

// Keeps the last saved state in memory only; the welcome workspace, which has no project,
// never touches the user defaults. Neither load nor save can fail.
class InMemoryWorkspaceStateRepository final : public WorkspacePersisting {
public:
    InMemoryWorkspaceStateRepository() = default;
    explicit InMemoryWorkspaceStateRepository(std::optional<PersistedWorkspace> workspace)
        : m_workspace(std::move(workspace))
    {
    }

    const std::optional<PersistedWorkspace> &workspace() const { return m_workspace; }

    WorkspaceLoad load() override { return m_workspace; }
    [[nodiscard]] std::expected<void, WorkspaceSaveError> save(
        const PersistedWorkspace &state) override
    {
        m_workspace = state;
        return {};
    }

private:
    std::optional<PersistedWorkspace> m_workspace;
};

} // namespace parvel
