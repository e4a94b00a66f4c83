/*
 * Answers questions about a chosen model from three optional JSON reports: metadata, inspection
 * and probe. The accessors walk a report by key path and turn a missing or wrongly typed member
 * into an empty result or a display text. The record also converts to and from JSON through the
 * codec. The stage function at the end combines the source text, the folder and the probe result
 * to tell which step the selection has reached.
 */
#include "model/ModelSelectionDetails.h"

#include "model/JsonCodec.h"

#include <QLocale>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

namespace {

const QString availableAfterDownload = u"Available after download"_s;

// Follows `keys` member by member; nothing as soon as a step is missing or not an object.
const JSONValue *path(const std::optional<JSONValue> &root, std::initializer_list<QString> keys)
{
    if (!root)
        return nullptr;
    // The result points into `root`, so it must not outlive that value or be used after it
    // changes.
    const JSONValue *value = &*root;
    for (const QString &key : keys) {
        value = value->member(key);
        if (!value)
            return nullptr;
    }
    return value;
}

std::optional<double> numberAt(
    const std::optional<JSONValue> &root, std::initializer_list<QString> keys)
{
    const JSONValue *value = path(root, keys);
    return value ? value->asNumber() : std::nullopt;
}

std::optional<QString> stringAt(
    const std::optional<JSONValue> &root, std::initializer_list<QString> keys)
{
    const JSONValue *value = path(root, keys);
    if (const QString *text = value ? value->asString() : nullptr)
        return *text;
    return std::nullopt;
}

} // namespace

std::optional<qint64> ModelSelectionDetails::contextLimit() const
{
    const JSONValue *value = path(inspection, { u"context_capability"_s, u"max_context_tokens"_s });
    return value ? value->asInteger() : std::nullopt;
}

std::optional<ModelIdentity> ModelSelectionDetails::localIdentity() const
{
    const JSONValue *value = path(inspection, { u"local_identity"_s });
    if (!value)
        return std::nullopt;
    // Building an identity checks nothing, so it is validated here before callers may rely on it.
    ModelIdentity candidate { *value };
    if (!candidate.isValid())
        return std::nullopt;
    return candidate;
}

// Needs three things to agree: the status text, a boolean flag that is true, and a probe identity
// equal to the inspected one.
bool ModelSelectionDetails::runtimeTested() const
{
    if (stringAt(probe, { u"status"_s }) != u"runtime-tested"_s)
        return false;
    const JSONValue *flag = path(probe, { u"runtime_tested"_s });
    // A flag that is not a boolean gives an empty optional, which differs from true and so fails.
    if (!flag || flag->asBool() != true)
        return false;
    // Ties the probe to the inspected model: a result recorded for another identity does not
    // count, and neither does one when the inspection has no valid identity.
    const std::optional<ModelIdentity> local = localIdentity();
    const JSONValue *tested = path(probe, { u"local_identity"_s });
    return local && tested && *tested == local->raw;
}

QString ModelSelectionDetails::license() const
{
    // The inspection's licence wins over the one in the metadata.
    if (std::optional<QString> text = stringAt(inspection, { u"license"_s }))
        return *text;
    if (std::optional<QString> text = stringAt(metadata, { u"license"_s }))
        return *text;
    return u"Unknown"_s;
}

QString ModelSelectionDetails::architecture() const
{
    return stringAt(inspection, { u"architecture"_s }).value_or(availableAfterDownload);
}

QString ModelSelectionDetails::quantization() const
{
    // No inspection means the answer is not known yet, whereas an inspection without an integer
    // bit count is shown as unquantized. A count of 4 gives "4-bit".
    if (!inspection)
        return availableAfterDownload;
    const JSONValue *bits = path(inspection, { u"quantization"_s, u"bits"_s });
    if (const std::optional<qint64> count = bits ? bits->asInteger() : std::nullopt)
        return QString::number(*count) % u"-bit"_s;
    return u"Unquantized"_s;
}

std::optional<double> ModelSelectionDetails::downloadBytes() const
{
    return numberAt(metadata, { u"download_bytes"_s });
}

std::optional<double> ModelSelectionDetails::diskBytes() const
{
    return numberAt(metadata, { u"required_free_disk_bytes"_s });
}

std::optional<double> ModelSelectionDetails::probeMemoryBytes() const
{
    return numberAt(inspection, { u"resources"_s, u"probe_memory_estimate_bytes"_s });
}

std::optional<double> ModelSelectionDetails::snapshotBytes() const
{
    return numberAt(inspection, { u"resources"_s, u"snapshot_disk_bytes"_s });
}

QString ModelSelectionDetails::bytes(std::optional<double> count)
{
    // 2^63 is the first value that no longer fits a signed 64-bit count.
    constexpr double limit = 9223372036854775808.0;
    // The finite test is needed because NaN would pass both comparisons. Together these checks
    // keep the cast below within the range of qint64.
    if (!count || !std::isfinite(*count) || *count < 0 || *count >= limit)
        return u"Unknown"_s;
    // Drops a fraction of a byte, so 1999.9 becomes 1999.
    const auto whole = static_cast<qint64>(std::trunc(*count));
    // SI units step by 1000, so 1500000 is 1.5 MB; the decimal sign follows the default locale.
    return QLocale().formattedDataSize(whole, 1, QLocale::DataSizeSIFormat);
}

std::expected<JSONValue, CodingError> ModelSelectionDetails::toJson() const
{
    // The keys must stay the same as those in fromJson(). Empty optionals are left out by the
    // writer's optional overload, and a failure such as an invalid date surfaces in finish().
    codec::ObjectWriter w;
    w.write(u"identity"_s, identity);
    w.write(u"metadata"_s, metadata);
    w.write(u"inspection"_s, inspection);
    w.write(u"probe"_s, probe);
    w.write(u"folder"_s, folder);
    w.write(u"checkedAt"_s, checkedAt);
    return std::move(w).finish();
}

std::expected<ModelSelectionDetails, CodingError> ModelSelectionDetails::fromJson(
    const JSONValue &json)
{
    codec::ObjectReader r(json);
    // Braced initialisers run in the order written, so the first bad field in this order is the
    // one reported. A null identity is accepted, but a missing one fails.
    ModelSelectionDetails record {
        // The identity is taken as it stands, whatever JSON value it is.
        .identity = ModelIdentity { r.required<JSONValue>(u"identity"_s) },
        .metadata = r.optional<JSONValue>(u"metadata"_s),
        .inspection = r.optional<JSONValue>(u"inspection"_s),
        .probe = r.optional<JSONValue>(u"probe"_s),
        .folder = r.optional<QString>(u"folder"_s),
        .checkedAt = r.optional<QDateTime>(u"checkedAt"_s),
    };
    // After a failed read the record holds placeholders, and finish() returns the error in its
    // place.
    return r.finish(std::move(record));
}

std::optional<ModelSelectionStage> modelSelectionStageFromInt(qint64 value)
{
    // The cast below checks nothing itself, so numbers outside 0 to 4 are turned away first. This
    // range has to follow the enumeration's values.
    if (value < 0 || value > 4)
        return std::nullopt;
    return static_cast<ModelSelectionStage>(value);
}

// An existing candidate decides the stage and the source text is then ignored. Without a folder it
// is at download; with one, runtimeTested() chooses between test and use.
ModelSelectionStage modelSelectionStage(
    const QString &source, const std::optional<ModelSelectionDetails> &candidate)
{
    if (candidate) {
        if (!candidate->folder)
            return ModelSelectionStage::download;
        return candidate->runtimeTested() ? ModelSelectionStage::use : ModelSelectionStage::test;
    }
    // Source text made up only of spaces counts as empty and stays at choose.
    return source.trimmed().isEmpty() ? ModelSelectionStage::choose : ModelSelectionStage::inspect;
}

} // namespace parvel
