#include "views/workspace/pages/SettingsEditorSheet.h"

#include "views/workspace/WorkspaceSettingsEditor.h"

namespace parvel::SettingsEditorSheet {

QWidget *open(std::shared_ptr<WorkspaceStore> store, SettingsScope scope, QWidget *parent)
{
    auto *sheet = new WorkspaceSettingsEditor(std::move(store), scope, parent->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

} // namespace parvel::SettingsEditorSheet
