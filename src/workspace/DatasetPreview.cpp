/*
 * Reads a dataset preview leniently: what does not fit is skipped and the rest is kept, in the
 * engine's order. Records and warnings are read independently, so a result without records can
 * still deliver its warnings.
 */
#include "workspace/DatasetPreview.h"

namespace parvel {

DatasetPreview DatasetPreview::fromResult(const JSONValue &result)
{
    DatasetPreview preview;
    // The caller gets the same empty preview as for an object with neither list.
    if (!result.isObject())
        return preview;
    if (const JSONValue::Array *records = result.arrayMember(QStringLiteral("records"))) {
        for (const JSONValue &entry : *records) {
            std::optional<QString> split = entry.stringMember(QStringLiteral("split"));
            const std::optional<qint64> line = entry.integerMember(QStringLiteral("line"));
            std::optional<QString> text = entry.stringMember(QStringLiteral("text"));
            // Split, line and text are all required, since the first two form the record's id;
            // only the truncated flag may be missing.
            if (!split || !line || !text)
                continue;
            preview.records.push_back(DatasetPreviewRecord {
                .split = std::move(*split),
                .line = *line,
                .text = std::move(*text),
                .truncated = entry.boolMember(QStringLiteral("truncated")) == true,
            });
        }
    }
    if (const JSONValue::Array *warnings = result.arrayMember(QStringLiteral("warnings"))) {
        for (const JSONValue &entry : *warnings) {
            if (const QString *text = entry.asString())
                preview.warnings.push_back(*text);
        }
    }
    return preview;
}

} // namespace parvel
