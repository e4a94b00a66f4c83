#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace parvel {

class WorkspaceStore;
struct DatasetEvidenceSummary;

// One labelled row of the health card: "Train" — "1000 records · 2 duplicates".
struct DatasetSplitLine {
    QString label;
    QString value;

    friend bool operator==(const DatasetSplitLine &, const DatasetSplitLine &) = default;
};

// What the health card shows of recorded dataset evidence.
struct DatasetHealthFigures {
    QString records;
    QString duplicates;
    QString splitOverlap;
    std::vector<DatasetSplitLine> splits;
    QString revision;
    std::optional<QString> evidencePath;

    static DatasetHealthFigures of(const DatasetEvidenceSummary &evidence);
};

struct DataHealthPresentation {
    std::optional<QString> datasetFolderPath;
    bool chooseEnabled = false;
    bool inspectEnabled = false;
    // The Data Health readiness message: tooltip and hint of "Inspect Data".
    QString inspectHint;
    // The health card; the empty message stands without it.
    std::optional<DatasetHealthFigures> health;

    static DataHealthPresentation of(const WorkspaceStore &store);
};

} // namespace parvel
