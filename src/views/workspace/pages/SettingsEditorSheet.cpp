/*
 * Creates the settings editor unless the caller's QPointer still holds one.
 */
#include "views/workspace/pages/SettingsEditorSheet.h"

#include "views/workspace/WorkspaceSettingsEditor.h"

namespace parvel::SettingsEditorSheet {

void open(QPointer<QWidget> &sheet, std::shared_ptr<WorkspaceStore> store, SettingsScope scope,
    QWidget *parent)
{
    if (sheet)
        return;
    auto *editor = new WorkspaceSettingsEditor(std::move(store), scope, parent->window());
    // Deletion on close resets the caller's QPointer to null, which lets the next call open a new
    // editor.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    sheet = editor;
    editor->open();
}

} // namespace parvel::SettingsEditorSheet
