#pragma once

#include "model/ModelIdentity.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <optional>

namespace parvel {

// How the selected base model is presented to the views. Never stored or sent.
struct SupportedModel {
    QString id;
    QString title;
    QString memory;
    QString revision;
    QString license;
    std::optional<ModelIdentity> identity;

    // The built-in default base model.
    static const SupportedModel &alpha();

    // The pinned identity, or when none is known the model-hub identity of `id` at
    // `revision` (unchecked: ask `isValid()`).
    ModelIdentity effectiveIdentity() const;

    friend bool operator==(const SupportedModel &, const SupportedModel &) = default;
    std::size_t hash(std::size_t seed = 0) const;
};

inline std::size_t qHash(const SupportedModel &model, std::size_t seed = 0)
{
    return model.hash(seed);
}

} // namespace parvel

template<> struct std::hash<parvel::SupportedModel> {
    std::size_t operator()(const parvel::SupportedModel &model) const { return model.hash(); }
};
