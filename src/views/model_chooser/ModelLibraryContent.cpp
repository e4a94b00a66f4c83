/*
 * Supplies the library panel's texts and its search filter as functions that keep no state. The
 * filter narrows the catalog to matching entries, and the remaining functions turn an entry, a
 * saved model or plain values into display strings. Missing facts get explicit wording such as
 * "size unknown", so a row does not silently leave them out.
 */
#include "views/model_chooser/ModelLibraryContent.h"

#include "model/ModelSelectionDetails.h"

#include <QFileInfo>
#include <QLocale>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

namespace {
const QString kSeparator = u" \u00B7 "_s;
} // namespace

// Returns copies in catalog order. A missing catalog gives an empty list, and an empty search
// gives the whole one.
std::vector<ModelCatalogEntry> matchingCatalogEntries(
    const std::optional<ModelCatalog> &catalog, const QString &search)
{
    if (!catalog)
        return {};
    if (search.isEmpty())
        return catalog->models;
    // Lower-casing by the user's locale first keeps its own rules (a Turkish dotted I, say);
    // the case-insensitive comparison then folds whatever case remains.
    const QLocale locale;
    const QString needle = locale.toLower(search);
    std::vector<ModelCatalogEntry> kept;
    for (const ModelCatalogEntry &entry : catalog->models) {
        // The fields are joined by spaces and searched as one text, so a match may span two of
        // them. For title "Tiny Chat" and repository "acme/tiny", "chat acme" matches but "acme
        // chat" does not, since the words are not looked up separately.
        const QString haystack
            = locale.toLower(entry.title + u' ' + entry.repository + u' ' + entry.architecture);
        if (haystack.contains(needle, Qt::CaseInsensitive))
            kept.push_back(entry);
    }
    return kept;
}

QString savedModelsSegmentTitle(std::size_t count)
{
    return u"My Models ("_s + QString::number(count) + u')';
}

QString catalogUpdateScope(const QString &version, const QString &build)
{
    return u"Downloads only the list for Parvel "_s + version + u" ("_s + build
        + u"). Never checks automatically or downloads models."_s;
}

QString catalogUpdatePrivacy(const QString &serverHost)
{
    return serverHost
        + u" receives the requested Parvel version/build and ordinary connection details, "
          u"including your IP address. No cookies, account, installation ID, hardware profile "
          u"or project content is sent."_s;
}

QString catalogEntryFacts(const ModelCatalogEntry &entry)
{
    const QString size = entry.downloadBytes
        ? ModelSelectionDetails::bytes(double(*entry.downloadBytes))
        : u"size unknown"_s;
    return entry.weights + kSeparator + u"Download: "_s + size + kSeparator
        + entry.license.value_or(u"License unknown"_s);
}

// Matches the evidence codes exactly, including case. An unknown or empty code falls through to
// the most cautious sentence, so a new code claims nothing until it is added here.
QString catalogEvidenceSentence(const QString &evidence)
{
    if (evidence == u"reference")
        return u"Reference configuration · test required on this computer"_s;
    if (evidence == u"technical")
        return u"Technical workflow tested · not a task-quality recommendation"_s;
    if (evidence == u"metadata")
        return u"Metadata reviewed · training not verified in Parvel · compatibility test "
               u"required"_s;
    return u"Compatibility not established"_s;
}

QString savedModelName(const SavedModel &model)
{
    if (const std::optional<QString> repository = model.identity.repository())
        return *repository;
    // Without a repository the folder's last path component serves as the name: "/models/tiny"
    // gives "tiny". A path ending in a slash would give an empty name.
    return QFileInfo(model.folder).fileName();
}

LibraryEmptyState noMatchingModelsState()
{
    return { u"No matching models"_s,
        u"Try another name, or add a Hugging Face repository or local folder below."_s };
}

LibraryEmptyState noSavedModelsState()
{
    return { u"No saved models yet"_s,
        u"Models appear here after you use them in a project. Start with the library or a "
        u"local folder."_s };
}

} // namespace parvel
