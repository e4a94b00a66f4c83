#pragma once

#include "catalog/ModelCatalog.h"
#include "catalog/SavedModel.h"

#include <QString>
#include <optional>
#include <vector>

namespace parvel {

// The suggested models whose title, repository and architecture contain `search`, in list
// order. The search is used exactly as typed and compared without regard to case.
std::vector<ModelCatalogEntry> matchingCatalogEntries(
    const std::optional<ModelCatalog> &catalog, const QString &search);

// The picker's second segment: "My Models (n)".
QString savedModelsSegmentTitle(std::size_t count);

// The update popover's two explanations.
QString catalogUpdateScope(const QString &version, const QString &build);
QString catalogUpdatePrivacy(const QString &serverHost);

// A suggested model's facts: weights, download size and licence.
QString catalogEntryFacts(const ModelCatalogEntry &entry);
// What the list says about how far a suggested model was checked.
QString catalogEvidenceSentence(const QString &evidence);

// A shortcut is named by its repository, or by its folder's last component for a local model.
QString savedModelName(const SavedModel &model);

struct LibraryEmptyState {
    QString title;
    QString message;
};
LibraryEmptyState noMatchingModelsState();
LibraryEmptyState noSavedModelsState();

} // namespace parvel
