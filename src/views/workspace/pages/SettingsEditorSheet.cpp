#include "views/workspace/pages/SettingsEditorSheet.h"

#include "views/workspace/StagePageSlots.h"

#include <QDialog>

using namespace Qt::StringLiterals;

namespace parvel::SettingsEditorSheet {

QWidget *open(std::shared_ptr<WorkspaceStore>, SettingsScope scope, QWidget *parent)
{
    QDialog *sheet = StagePageSlots::placeholderSheet(
        scope == SettingsScope::training ? u"Training recipe"_s : u"Evaluation settings"_s,
        parent->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

} // namespace parvel::SettingsEditorSheet
