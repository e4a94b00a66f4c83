#pragma once

#include "JourneyTestSupport.h"

#include <optional>

namespace parvel::journey {

inline constexpr quint64 GiB = quint64(1) << 30;

using test::details;

inline const QString incompleteModelInformation = QStringLiteral(
    "The engine returned an invalid protocol frame: The engine returned incomplete model "
    "information. Rebuild or reinstall the matching application.");

// The identity of a model-hub repository at a revision made of `digit`.
ModelIdentity hubAt(const QString &repository, QChar digit);
// A local identity whose content digest is made of `digit`.
ModelIdentity localAt(QChar digit);

// What the engine's inspection of a model folder answers.
struct InspectionReply {
    std::optional<ModelIdentity> local;
    std::optional<ModelIdentity> source;
    std::optional<double> estimateBytes;
    std::optional<JSONValue> status = JSONValue(QStringLiteral("inspected"));

    JSONValue json() const;
};

// The engine's answer to a passed compatibility test of the folder with `local`.
JSONValue passedProbe(const ModelIdentity &local);

// A candidate as the chooser holds it after inspection (and download) of `folder`.
ModelSelectionDetails inspectedCandidate(const ModelIdentity &identity, const ModelIdentity &local,
    const QString &folder, std::optional<double> estimateBytes = 3.0 * GiB);
// The same after a passed test.
ModelSelectionDetails testedCandidate(const ModelIdentity &identity, const ModelIdentity &local,
    const QString &folder);

} // namespace parvel::journey
