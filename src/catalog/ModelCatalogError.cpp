/*
 * Maps failures of model list operations to the sentence a user reads: userSentence takes the
 * list's own error out of the variant through catalogError and looks up its text with
 * errorDescription.
 */
#include "catalog/ModelCatalogError.h"

namespace parvel {

QString errorDescription(ModelCatalogError error)
{
    // There is no default label, so compilers that check enum switches can warn when a new error
    // has no sentence. A value outside the enum falls through to an empty string.
    switch (error) {
    case ModelCatalogError::invalid:
        return QStringLiteral("The model list is invalid. Your current list is unchanged.");
    case ModelCatalogError::incompatible:
        return QStringLiteral(
            "This model list is not for this Parvel version. Your current list is unchanged.");
    case ModelCatalogError::signature:
        return QStringLiteral("The model list's signature could not be verified. Your current "
                              "list is unchanged.");
    case ModelCatalogError::rollback:
        return QStringLiteral("The server returned an older or conflicting model list. Your "
                              "current list is unchanged.");
    case ModelCatalogError::unavailable:
        return QStringLiteral("The model list could not be downloaded. You can keep using your "
                              "current list or add a model manually.");
    case ModelCatalogError::tooLarge:
        return QStringLiteral(
            "The model list exceeded its size limit. Your current list is unchanged.");
    }
    return {};
}

std::optional<ModelCatalogError> catalogError(const ModelCatalogFailure &failure)
{
    if (const auto *own = std::get_if<ModelCatalogError>(&failure))
        return *own;
    return std::nullopt;
}

QString userSentence(const ModelCatalogFailure &failure)
{
    // Decoding and transport failures have no sentence of their own, so an envelope with malformed
    // JSON reads as a failed download.
    return errorDescription(catalogError(failure).value_or(ModelCatalogError::unavailable));
}

} // namespace parvel
