/*
 * Maps an optional progress record to the texts and bar state of the download block. A missing
 * record means the download is still connecting, while a record without a computable percent keeps
 * its own phase but gets an indeterminate bar.
 */
#include "views/model_chooser/ModelDownloadProgressContent.h"

#include "shell/ProgressPercent.h"
#include "workspace/OperationProgressMapper.h"

using namespace Qt::Literals::StringLiterals;

namespace parvel {

ModelDownloadProgressContent modelDownloadProgressContent(
    const std::optional<OperationProgress> &progress)
{
    ModelDownloadProgressContent content;
    content.phase = progress ? progress->phase : u"Connecting to the model provider…"_s;
    if (progress)
        content.percent = progressPercent(progress->completed, progress->total);
    // Percent decides measurability, so both dereferences in the branch below hold: a percent
    // exists only if there was a record.
    content.measurable = content.percent.has_value();
    if (content.measurable) {
        content.percentText = QString::number(*content.percent) + u'%';
        content.barAccessibilityLabel = u"Model download"_s;
        content.barAccessibilityValue = OperationProgressDescriptions::countDescription(*progress);
        content.barIdentifier = u"model-download-progress"_s;
    } else {
        content.barAccessibilityLabel = progress ? progress->phase : u"Preparing model download"_s;
        content.barIdentifier = u"model-download-indeterminate"_s;
    }
    // Needs the unit "bytes" and a completed count; an unknown total selects the indeterminate
    // wording instead of dropping the line.
    if (progress && progress->unit == u"bytes" && progress->completed) {
        content.byteLine = progress->total
            ? OperationProgressDescriptions::countDescription(*progress)
            : OperationProgressDescriptions::indeterminateDescription(*progress);
    }
    return content;
}

} // namespace parvel
