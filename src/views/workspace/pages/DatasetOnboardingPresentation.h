#pragma once

#include "workspace/DatasetPreview.h"

#include <QString>
#include <optional>
#include <vector>

namespace parvel {

class WorkspaceStore;

// The previewed records of one split, under its disclosure title.
struct DatasetPreviewGroup {
    // "train.jsonl · 3 previewed"
    QString title;
    std::vector<DatasetPreviewRecord> records;

    friend bool operator==(const DatasetPreviewGroup &, const DatasetPreviewGroup &) = default;
};

// Always the three splits train, valid and test in that order, each with its records in
// preview order; records of any other split are not shown.
std::vector<DatasetPreviewGroup> datasetPreviewGroups(const DatasetPreview &preview);

struct DatasetOnboardingPresentation {
    // The folder layout guidance stands until a folder is chosen; the preview area after.
    bool showsGuidance = true;
    bool showsPreviewArea = false;
    QString previewButtonTitle;
    bool previewEnabled = false;
    bool showsSpinner = false;
    bool showsHide = false;
    // Present while a preview is shown.
    std::optional<std::vector<DatasetPreviewGroup>> groups;
    std::vector<QString> warnings;
    std::optional<QString> error;

    static DatasetOnboardingPresentation of(const WorkspaceStore &store);
};

} // namespace parvel
