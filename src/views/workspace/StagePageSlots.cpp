#include "views/workspace/StagePageSlots.h"

#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"
#include "views/workspace/StatusTone.h"
#include "catalog/ModelCatalogStore.h"
#include "views/model_chooser/ModelHubLinks.h"
#include "views/model_chooser/OpenModelSelectionView.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace parvel::StagePageSlots {

namespace {

// ---- The defaults: each page owner replaces its placeholder here. ----------------------------

QWidget *defaultStagePage(WorkspaceSection section, const StagePageContext &, QWidget *parent)
{
    switch (section) {
    case WorkspaceSection::project:
    case WorkspaceSection::documents:
        return placeholderPage(QStringLiteral("Project page"), parent);
    case WorkspaceSection::dataHealth:
        return placeholderPage(QStringLiteral("Data Health page"), parent);
    case WorkspaceSection::baseline:
        return placeholderPage(QStringLiteral("Baseline page"), parent);
    case WorkspaceSection::configure:
        return placeholderPage(QStringLiteral("Training recipe"), parent);
    case WorkspaceSection::train:
        return placeholderPage(QStringLiteral("Train page"), parent);
    case WorkspaceSection::compare:
        return placeholderPage(QStringLiteral("Compare page"), parent);
    case WorkspaceSection::export_:
        return placeholderPage(QStringLiteral("Export page"), parent);
    }
    return placeholderPage(title(section), parent);
}

QWidget *defaultWelcomePage(ProjectSessionRegistry &, QWidget *parent)
{
    return placeholderPage(QStringLiteral("Welcome page"), parent);
}

QDialog *defaultNewProjectSheet(ProjectSessionRegistry &, QWidget *parent)
{
    return placeholderSheet(QStringLiteral("New project"), parent);
}

QDialog *defaultModelChooser(std::shared_ptr<WorkspaceStore> store, QWidget *parent)
{
    return new OpenModelSelectionView(
        std::move(store), ModelCatalogStore::shared(), bundleConfiguration(), parent);
}

// ---- Replacements --------------------------------------------------------------------------

std::array<StagePageFactory, 8> &stageOverrides()
{
    static std::array<StagePageFactory, 8> table;
    return table;
}
WelcomePageFactory &welcomeOverride()
{
    static WelcomePageFactory factory;
    return factory;
}
NewProjectSheetFactory &newProjectOverride()
{
    static NewProjectSheetFactory factory;
    return factory;
}
ModelChooserFactory &chooserOverride()
{
    static ModelChooserFactory factory;
    return factory;
}

} // namespace

QWidget *makeStagePage(WorkspaceSection section, const StagePageContext &context, QWidget *parent)
{
    if (const StagePageFactory &factory = stageOverrides()[std::size_t(section)])
        return factory(context, parent);
    return defaultStagePage(section, context, parent);
}

QWidget *makeWelcomePage(ProjectSessionRegistry &registry, QWidget *parent)
{
    return welcomeOverride() ? welcomeOverride()(registry, parent)
                             : defaultWelcomePage(registry, parent);
}

QDialog *makeNewProjectSheet(ProjectSessionRegistry &registry, QWidget *parent)
{
    return newProjectOverride() ? newProjectOverride()(registry, parent)
                                : defaultNewProjectSheet(registry, parent);
}

QDialog *makeModelChooser(std::shared_ptr<WorkspaceStore> store, QWidget *parent)
{
    return chooserOverride() ? chooserOverride()(std::move(store), parent)
                             : defaultModelChooser(std::move(store), parent);
}

void setStagePage(WorkspaceSection section, StagePageFactory factory)
{
    stageOverrides()[std::size_t(section)] = std::move(factory);
}
void setWelcomePage(WelcomePageFactory factory) { welcomeOverride() = std::move(factory); }
void setNewProjectSheet(NewProjectSheetFactory factory)
{
    newProjectOverride() = std::move(factory);
}
void setModelChooser(ModelChooserFactory factory) { chooserOverride() = std::move(factory); }

QWidget *placeholderPage(const QString &name, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("placeholder-page"));
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(name, page);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    ParvelDesign::setForeground(label, ParvelDesign::canvasMuted());
    layout->addWidget(label);
    page->setMinimumHeight(120);
    return page;
}

QDialog *placeholderSheet(const QString &name, QWidget *parent)
{
    auto *sheet = new QDialog(parent);
    sheet->setObjectName(QStringLiteral("placeholder-sheet"));
    sheet->setWindowTitle(name);
    ParvelDesign::applyCanvas(sheet);
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(placeholderPage(name, sheet));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, sheet);
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    layout->addWidget(buttons);
    sheet->resize(480, 320);
    return sheet;
}

} // namespace parvel::StagePageSlots
