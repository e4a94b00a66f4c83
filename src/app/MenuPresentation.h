#pragma once

#include "model/WorkspaceEnums.h"

#include <QString>

namespace parvel {

// What the menus read, taken afresh whenever an input changes.
struct MenuInputs {
    bool gateOpen = false; // the legal terms of an approved release are accepted
    int sessionCount = 0;
    bool hasSelection = false;
    bool selectedWorking = false; // the selected session's store runs an operation
    bool activeHasProject = false; // the active workspace's saved state has a project path
    bool canCheckForUpdates = false;

    friend bool operator==(const MenuInputs &, const MenuInputs &) = default;
};

// Enabled and shown states of the fixed menu items. Items not gated by the legal terms
// (About, the update check, the session items, previous/next, close) act even while the
// window shows the legal view.
struct MenuState {
    bool checkForUpdates = false;
    bool newProject = false;
    bool openProject = false;
    bool recentProjects = false;
    bool trainingHistory = false;
    bool adjacentShown = false; // "Previous Project" / "Next Project" and their separator
    bool closeShown = false; // "Close Current Project" and its separator
    bool closeEnabled = false;
    bool workflow = false; // every "Open <stage>" item

    friend bool operator==(const MenuState &, const MenuState &) = default;
};

MenuState menuState(const MenuInputs &inputs);

// "Open " and the stage's short label ("Open Recipe" for configure).
QString workflowItemTitle(WorkspaceSection section);

} // namespace parvel
