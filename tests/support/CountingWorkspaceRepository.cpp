/*
 * Keeps the workspace in memory, so a successful save is what the next load returns unless a
 * failure was set.
 */
#include "CountingWorkspaceRepository.h"

namespace parvel {

CountingWorkspaceRepository::CountingWorkspaceRepository(std::optional<PersistedWorkspace> stored)
    : m_stored(std::move(stored))
{
}

WorkspaceLoad CountingWorkspaceRepository::load()
{
    ++m_loads;
    if (m_loadFailure)
        return std::unexpected(WorkspaceLoadError { *m_loadFailure });
    return m_stored;
}

std::expected<void, WorkspaceSaveError> CountingWorkspaceRepository::save(
    const PersistedWorkspace &state)
{
    // Recorded before the failure check, so failed attempts count while m_stored keeps its value.
    m_saves.push_back(state);
    if (m_failure)
        return std::unexpected(WorkspaceSaveError { *m_failure });
    m_stored = state;
    return {};
}

} // namespace parvel
