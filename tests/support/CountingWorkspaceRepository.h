#pragma once

#include "model/WorkspacePersisting.h"

#include <optional>
#include <vector>

namespace parvel {

// A repository for store tests: hands out a fixed loaded state, records every save in
// order, and can be told to fail its saves.
class CountingWorkspaceRepository final : public WorkspacePersisting {
public:
    CountingWorkspaceRepository() = default;
    explicit CountingWorkspaceRepository(std::optional<PersistedWorkspace> stored);

    WorkspaceLoad load() override;
    [[nodiscard]] std::expected<void, WorkspaceSaveError> save(
        const PersistedWorkspace &state) override;

    // Every state passed to save(), failed ones included, oldest first.
    const std::vector<PersistedWorkspace> &saves() const { return m_saves; }
    std::size_t saveCount() const { return m_saves.size(); }
    int loadCount() const { return m_loads; }
    // The last state that was saved successfully (what load() now returns).
    const std::optional<PersistedWorkspace> &stored() const { return m_stored; }

    // While set, saves fail with this reason and store nothing.
    void setFailure(std::optional<QString> reason) { m_failure = std::move(reason); }
    void clearSaves() { m_saves.clear(); }
    // While set, loads fail with this reason.
    void setLoadFailure(std::optional<QString> reason) { m_loadFailure = std::move(reason); }

private:
    std::optional<PersistedWorkspace> m_stored;
    std::vector<PersistedWorkspace> m_saves;
    std::optional<QString> m_failure;
    std::optional<QString> m_loadFailure;
    int m_loads = 0;
};

} // namespace parvel
