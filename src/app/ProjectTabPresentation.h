#pragma once

#include "model/OperationProgress.h"
#include "model/WorkspaceEnums.h"

#include <QColor>
#include <QString>

#include <optional>

namespace parvel {

// What one project tab shows, decided from its store's execution and saved progress.
struct ProjectTabPresentation {
    QString statusText;
    QColor statusColor;
    bool spinner = false; // a spinner while working, else a dot in statusColor
    bool closeEnabled = true; // "Close Project" in the tab's context menu
    QString toolTip; // name, " — ", status
    QString accessibleValue; // "Selected, " + status when selected

    friend bool operator==(const ProjectTabPresentation &, const ProjectTabPresentation &) = default;
};

QString projectTabStatusText(std::optional<WorkspaceOperation> running,
                             const std::optional<OperationProgress> &progress);
QColor projectTabStatusColor(const std::optional<OperationProgress> &progress);
ProjectTabPresentation projectTab(const QString &projectName, bool selected,
                                  std::optional<WorkspaceOperation> running,
                                  const std::optional<OperationProgress> &progress);

} // namespace parvel
