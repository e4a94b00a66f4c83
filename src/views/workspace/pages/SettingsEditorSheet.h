#pragma once

#include "model_selection/WorkspaceSettingsDraft.h"

#include <memory>

class QWidget;

namespace parvel {

class WorkspaceStore;

namespace SettingsEditorSheet {

// Opens the settings editor for one half of the settings as a window-modal sheet that
// deletes itself when closed; the caller keeps the returned pointer to avoid opening two.
QWidget *open(std::shared_ptr<WorkspaceStore> store, SettingsScope scope, QWidget *parent);

} // namespace SettingsEditorSheet

} // namespace parvel
