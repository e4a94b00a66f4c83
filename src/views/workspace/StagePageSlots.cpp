#include "views/workspace/StagePageSlots.h"

#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"
#include "views/workspace/StatusTone.h"
#include "catalog/ModelCatalogStore.h"
#include "views/model_chooser/ModelHubLinks.h"
#include "views/model_chooser/OpenModelSelectionView.h"
#include "views/workspace/pages/BaselineView.h"
#include "views/workspace/pages/ComparisonView.h"
#include "views/workspace/pages/DataHealthView.h"
#include "views/workspace/pages/ExportView.h"
#include "views/workspace/pages/ModelSelectionView.h"
#include "views/workspace/pages/NewProjectView.h"
#include "views/workspace/pages/ProjectSummaryView.h"
#include "views/workspace/pages/ProjectWelcomeView.h"
#include "views/workspace/pages/TrainingView.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace parvel {

namespace {

// ---- The defaults: the pages themselves. ---------------------------------------------------

QWidget *defaultStagePage(WorkspaceSection section, const StagePageContext &context, QWidget *parent)
{
    // There is no default label, so a compiler that checks enum switches can point out a new
    // section without a case.
    switch (section) {
    case WorkspaceSection::project:
    case WorkspaceSection::documents:
        return new ProjectSummaryView(context.store, context.registry, context.chooseModel, parent);
    case WorkspaceSection::dataHealth:
        return new DataHealthView(context.store, parent);
    case WorkspaceSection::baseline:
        return new BaselineView(context.store, context.chooseModel, parent);
    case WorkspaceSection::configure:
        return new ModelSelectionView(context.store, parent);
    case WorkspaceSection::train:
        return new TrainingView(context.store, parent);
    case WorkspaceSection::compare:
        return new ComparisonView(context.store, parent);
    case WorkspaceSection::export_:
        return new ExportView(context.store, parent);
    }
    // Reached only by a value that matches no case; it gives a labelled page, so the caller still
    // gets a widget.
    return StagePageSlots::placeholderPage(title(section), parent);
}

QWidget *defaultWelcomePage(ProjectSessionRegistry &registry, QWidget *parent)
{
    return new ProjectWelcomeView(registry, parent);
}

QDialog *defaultNewProjectSheet(ProjectSessionRegistry &registry, QWidget *parent)
{
    return new NewProjectView(registry, parent);
}

// The store is taken by value so that this function's share of ownership can be moved on to the
// dialog.
QDialog *defaultModelChooser(std::shared_ptr<WorkspaceStore> store, QWidget *parent)
{
    return new OpenModelSelectionView(
        std::move(store), ModelCatalogStore::shared(), bundleConfiguration(), parent);
}

} // namespace

// Filling every slot matters because calling an empty std::function throws std::bad_function_call.
StagePageSlots::StagePageSlots()
    : stagePage(defaultStagePage)
    , welcomePage(defaultWelcomePage)
    , newProjectSheet(defaultNewProjectSheet)
    , modelChooser(defaultModelChooser)
{
}

QWidget *StagePageSlots::placeholderPage(const QString &name, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("placeholder-page"));
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(name, page);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    ParvelDesign::setForeground(label, ParvelDesign::canvasMuted());
    layout->addWidget(label);
    // The minimum height keeps the page from shrinking to a single line of text in a column
    // layout.
    page->setMinimumHeight(120);
    return page;
}

QDialog *StagePageSlots::placeholderSheet(const QString &name, QWidget *parent)
{
    auto *sheet = new QDialog(parent);
    sheet->setObjectName(QStringLiteral("placeholder-sheet"));
    sheet->setWindowTitle(name);
    ParvelDesign::applyCanvas(sheet);
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(placeholderPage(name, sheet));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, sheet);
    // As an auto-default button, Close could become the dialog's default and answer Return pressed
    // elsewhere in the sheet.
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    // Close has the reject role, so the box emits rejected(); passing it to reject() ends the
    // dialog and emits finished(), which the code that opened the sheet relies on.
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    layout->addWidget(buttons);
    sheet->resize(480, 320);
    return sheet;
}

} // namespace parvel
