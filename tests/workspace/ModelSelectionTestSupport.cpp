/*
 * Builds model identities, inspection replies and candidate records for tests of model selection.
 * A repeated digit makes identities easy to tell apart, and a candidate's inspection is the JSON
 * of an InspectionReply. A tested candidate is an inspected one with a probe result and a check
 * time added.
 */
#include "ModelSelectionTestSupport.h"

using namespace Qt::StringLiterals;

namespace parvel::journey {

ModelIdentity hubAt(const QString &repository, QChar digit)
{
    return ModelIdentity::huggingFace(repository, QString(40, digit));
}

ModelIdentity localAt(QChar digit)
{
    // SHA-256 in hexadecimal has 64 characters, hence the repeat count.
    return ModelIdentity { object({
        { u"schema_version"_s, JSONValue(1) },
        { u"kind"_s, JSONValue(u"local"_s) },
        { u"content_sha256"_s, JSONValue(QString(64, digit)) },
    }) };
}

JSONValue InspectionReply::json() const
{
    // An empty optional leaves its key out altogether instead of writing a null, so a test can
    // model a reply that lacks it.
    JSONValue::Object members;
    if (local)
        members.insert_or_assign(u"local_identity"_s, local->toJson());
    if (source)
        members.insert_or_assign(u"source_identity"_s, source->toJson());
    if (estimateBytes)
        members.insert_or_assign(u"resources"_s,
            object({ { u"probe_memory_estimate_bytes"_s, JSONValue(*estimateBytes) } }));
    if (status)
        members.insert_or_assign(u"status"_s, *status);
    members.insert_or_assign(u"license"_s, JSONValue(u"apache-2.0"_s));
    return object(std::move(members));
}

JSONValue passedProbe(const ModelIdentity &local)
{
    return object({
        { u"status"_s, JSONValue(u"runtime-tested"_s) },
        { u"runtime_tested"_s, JSONValue(true) },
        { u"local_identity"_s, local.toJson() },
    });
}

ModelSelectionDetails inspectedCandidate(const ModelIdentity &identity, const ModelIdentity &local,
    const QString &folder, std::optional<double> estimateBytes)
{
    ModelSelectionDetails candidate;
    candidate.identity = identity;
    // A local identity has no source, so that key is absent; the status keeps its default,
    // "inspected".
    candidate.inspection = InspectionReply { local,
        identity.isLocal() ? std::nullopt : std::optional(identity), estimateBytes }
                               .json();
    candidate.folder = folder;
    return candidate;
}

ModelSelectionDetails testedCandidate(
    const ModelIdentity &identity, const ModelIdentity &local, const QString &folder)
{
    ModelSelectionDetails candidate = inspectedCandidate(identity, local, folder);
    // The probe names the same local identity as the inspection, so the two agree.
    candidate.probe = passedProbe(local);
    candidate.checkedAt = test::fixtureTime();
    return candidate;
}

} // namespace parvel::journey
