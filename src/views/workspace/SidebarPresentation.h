#pragma once

// What the workflow sidebar and the pinned-model controls show, decided without widgets.

#include "model/WorkspaceEnums.h"
#include "workspace/WorkflowReadiness.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <array>
#include <optional>

namespace parvel {

class WorkspaceStore;

struct SidebarRowModel {
    WorkspaceSection section = WorkspaceSection::project;
    QString number;
    QString word;
    bool selected = false;
    enum class Mark { none, spinner, checkmark };
    Mark mark = Mark::none;
    QString accessibleValue; // "ready: Create or open a project."

    friend bool operator==(const SidebarRowModel &, const SidebarRowModel &) = default;
};

struct SidebarModel {
    std::array<SidebarRowModel, 7> rows;
    // No project: "New Project…" and "Open…" instead of the local line.
    bool offersProjects = false;
    // "Local · qv-engine 1.0.0" once the engine has named itself, "Local" before.
    QString localLine;
};
SidebarModel sidebar(const WorkspaceStore &store);

struct ModelCacheControlsModel {
    QString buttonTitle;
    bool buttonEnabled = false;
    std::optional<QString> checkedLine;
};
ModelCacheControlsModel modelCacheControls(
    const WorkspaceStore &store, const QLocale &locale = QLocale());

} // namespace parvel
