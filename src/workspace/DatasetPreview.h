#pragma once

#include "model/JSONValue.h"

#include <QString>
#include <vector>

namespace parvel {

// One previewed dataset line, as the engine returned it.
struct DatasetPreviewRecord {
    QString split;
    qint64 line = 0;
    QString text;
    bool truncated = false;

    // The split, a hyphen and the line number: two records of the same line share it.
    QString id() const { return split % u'-' % QString::number(line); }

    friend bool operator==(const DatasetPreviewRecord &, const DatasetPreviewRecord &) = default;
};

// What the dataset preview shows. Lives in memory only.
struct DatasetPreview {
    std::vector<DatasetPreviewRecord> records;
    std::vector<QString> warnings;

    // Read from the result of "data.preview"; never fails: entries that do not have the
    // expected shape are left out.
    static DatasetPreview fromResult(const JSONValue &result);

    friend bool operator==(const DatasetPreview &, const DatasetPreview &) = default;
};

} // namespace parvel
