#pragma once

// What the training-history sheet shows, decided from its history model without widgets.

#include <QLocale>
#include <QString>

#include <optional>

namespace parvel {

class RunHistoryModel;

struct RunHistorySheetModel {
    QString projectName;
    std::optional<QString> errorLine;
    // "This project is working. …" while the store runs an operation.
    bool showsBusy = false;
    bool showsProgress = false;
    // "No saved training runs yet." with its second line.
    bool showsEmpty = false;
    bool showsRows = false;
    std::optional<QString> skippedNote;
    bool refreshEnabled = false;
    // "Open Run Folder" reveals this folder; nothing without a project.
    std::optional<QString> runFolder;
};

RunHistorySheetModel runHistorySheet(const RunHistoryModel &model);

} // namespace parvel
