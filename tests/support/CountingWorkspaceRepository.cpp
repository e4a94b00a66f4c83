#include "CountingWorkspaceRepository.h"

namespace parvel {

CountingWorkspaceRepository::CountingWorkspaceRepository(std::optional<PersistedWorkspace> stored)
    : m_stored(std::move(stored))
{
}

std::optional<PersistedWorkspace> CountingWorkspaceRepository::load()
{
    ++m_loads;
    return m_stored;
}

std::expected<void, WorkspaceSaveError> CountingWorkspaceRepository::save(
    const PersistedWorkspace &state)
{
    m_saves.push_back(state);
    if (m_failure)
        return std::unexpected(WorkspaceSaveError { *m_failure });
    m_stored = state;
    return {};
}

} // namespace parvel
