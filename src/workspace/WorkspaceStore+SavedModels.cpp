#include "catalog/ModelCatalogStore.h"
#include "workspace/WorkspaceStore.h"

namespace parvel {

WorkspaceStore::SavedModelLookup WorkspaceStore::defaultSavedModelLookup()
{
    return [](const ModelIdentity &identity) -> std::optional<SavedModel> {
        // The shared library is made on first use, not when the store is.
        const std::shared_ptr<ModelCatalogStore> library = ModelCatalogStore::shared();
        for (const SavedModel &saved : library->saved()) {
            if (saved.identity == identity)
                return saved;
        }
        return std::nullopt;
    };
}

} // namespace parvel
