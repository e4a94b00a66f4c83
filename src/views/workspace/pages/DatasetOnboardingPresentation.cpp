/*
 * Decides what the onboarding part shows, from the store's folder path, preview, preview activity
 * and error. The records of a preview are regrouped into one titled group per known split, while
 * warnings and the error pass through unchanged.
 */
#include "views/workspace/pages/DatasetOnboardingPresentation.h"

#include "views/workspace/pages/PageFormats.h"
#include "workspace/WorkspaceStore.h"

#include <array>

using namespace Qt::StringLiterals;

namespace parvel {

std::vector<DatasetPreviewGroup> datasetPreviewGroups(const DatasetPreview &preview)
{
    static const std::array<QString, 3> splits { u"train"_s, u"valid"_s, u"test"_s };
    std::vector<DatasetPreviewGroup> groups;
    groups.reserve(splits.size());
    for (const QString &split : splits) {
        DatasetPreviewGroup group;
        // Scans all the records again for each split, which keeps their order within the group. A
        // split without records still gets a group, titled with a count of 0.
        for (const DatasetPreviewRecord &record : preview.records) {
            if (record.split == split)
                group.records.push_back(record);
        }
        group.title = split % u".jsonl · "_s
            % PageFormats::plainNumber(qint64(group.records.size())) % u" previewed"_s;
        groups.push_back(std::move(group));
    }
    return groups;
}

DatasetOnboardingPresentation DatasetOnboardingPresentation::of(const WorkspaceStore &store)
{
    const std::optional<DatasetPreview> &preview = store.datasetPreview();
    const bool previewing = store.isPreviewingDataset();
    DatasetOnboardingPresentation result;
    result.showsGuidance = !store.state().datasetFolderPath.has_value();
    result.showsPreviewArea = !result.showsGuidance;
    result.previewButtonTitle = preview ? u"Refresh Preview"_s : u"Preview Records"_s;
    // Both conditions are needed: no other operation may be running, and no preview may be in
    // progress.
    result.previewEnabled = store.execution().isIdle() && !previewing;
    result.showsSpinner = previewing;
    // During a first preview there are no records yet, but Hide is already offered beside the
    // spinner.
    result.showsHide = preview.has_value() || previewing;
    if (preview) {
        result.groups = datasetPreviewGroups(*preview);
        result.warnings = preview->warnings;
    }
    result.error = store.datasetPreviewError();
    return result;
}

} // namespace parvel
