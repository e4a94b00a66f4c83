/*
 * Supplies the built-in default model, works out which identity a model goes by, and hashes all
 * its fields.
 */
#include "model/SupportedModel.h"

#include <QHashFunctions>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

const SupportedModel &SupportedModel::alpha()
{
    static const SupportedModel model {
        .id = u"mlx-community/Qwen3-4B-Instruct-2507-4bit"_s,
        .title = u"Qwen3 4B Instruct (4-bit)"_s,
        .memory = u"About 4\u20138 GB during inference"_s,
        .revision = u"50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b"_s,
        .license = u"Apache-2.0"_s,
        .identity = std::nullopt,
    };
    return model;
}

ModelIdentity SupportedModel::effectiveIdentity() const
{
    // A known identity wins even when id and revision say something else.
    if (identity)
        return *identity;
    return ModelIdentity::huggingFace(id, revision);
}

std::size_t SupportedModel::hash(std::size_t seed) const
{
    // Presence is mixed in so that an absent identity differs from a JSON-null one.
    std::size_t result
        = qHashMulti(seed, id, title, memory, revision, license, identity.has_value());
    // The hash so far is the seed for the identity's, so the result depends on both. The hash may
    // use only fields that the equality compares, or equal models could hash differently.
    if (identity)
        result = identity->hash(result);
    return result;
}

} // namespace parvel
