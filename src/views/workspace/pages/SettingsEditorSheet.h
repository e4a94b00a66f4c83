#pragma once

#include "model_selection/WorkspaceSettingsDraft.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace parvel {

class WorkspaceStore;

namespace SettingsEditorSheet {

// Opens the settings editor for one half of the settings as a window-modal sheet that
// deletes itself when closed, and keeps it in `sheet`; while `sheet` is still open, a
// second press opens nothing.
void open(QPointer<QWidget> &sheet, std::shared_ptr<WorkspaceStore> store, SettingsScope scope,
    QWidget *parent);

} // namespace SettingsEditorSheet

} // namespace parvel
