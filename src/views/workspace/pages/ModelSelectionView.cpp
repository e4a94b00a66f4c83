/*
 * Shows the current training recipe as labelled values and offers a button that opens the editor
 * for it. The constructor creates the rows empty, and refresh() fills them from a
 * RecipeSummaryPresentation made from the store. Nothing is edited in the view itself: the sheet
 * receives the same store.
 */
#include "views/workspace/pages/ModelSelectionView.h"

#include "views/workspace/ViewUpdates.h"
#include "views/workspace/pages/PageWidgets.h"
#include "views/workspace/pages/RecipeSummaryPresentation.h"
#include "views/workspace/pages/SettingsEditorSheet.h"
#include "workspace/WorkspaceStore.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvel {

using namespace ParvelDesign;

ModelSelectionView::ModelSelectionView(std::shared_ptr<WorkspaceStore> store, QWidget *parent)
    : RefreshingPage(parent)
    , m_store(std::move(store))
{
    setObjectName(u"recipe-summary"_s);
    auto *column = PageWidgets::column(this, 14);
    const QFont callout = ParvelDesign::font(TextStyle::callout);

    m_model = new PageWidgets::LabelledValue(u"Model"_s, QString(), this);
    column->addWidget(m_model);
    m_memory = PageWidgets::wrappedText(QString(), callout, canvasMuted(), this);
    column->addWidget(m_memory);
    m_sequence = new PageWidgets::LabelledValue(u"Training sequence budget"_s, QString(), this);
    column->addWidget(m_sequence);
    column->addWidget(PageWidgets::wrappedText(
        u"Includes the model's template and answer. Longer examples stop with an explanation; "
        u"they are never silently cut."_s,
        callout, canvasMuted(), this));
    // Keeps its place right below the sequence budget it speaks of, and takes up room only while
    // refresh() has an issue to show.
    m_budgetIssue = PageWidgets::wrappedText(QString(), callout, ParvelDesign::warning(), this);
    m_budgetIssue->setObjectName(u"recipe-budget-issue"_s);
    column->addWidget(m_budgetIssue);
    m_iterations = new PageWidgets::LabelledValue(u"Iterations"_s, QString(), this);
    column->addWidget(m_iterations);
    m_learningRate = new PageWidgets::LabelledValue(u"Learning rate"_s, QString(), this);
    column->addWidget(m_learningRate);
    m_edit = PageWidgets::button(u"Edit Recipe…"_s, u"recipe-edit"_s, this);
    column->addWidget(m_edit, 0, Qt::AlignLeft);

    // The sheet is opened through m_editor, a QPointer, which turns null by itself when the widget
    // it points to is destroyed, so a closed and deleted editor leaves no dangling pointer.
    connect(m_edit, &QPushButton::clicked, this,
        [this] { SettingsEditorSheet::open(m_editor, m_store, SettingsScope::training, this); });
    // Follows the creation of the rows, since refresh() writes to each of them unchecked.
    watch(m_store.get(), &WorkspaceStore::changed);
}

void ModelSelectionView::refresh()
{
    const RecipeSummaryPresentation recipe = RecipeSummaryPresentation::of(*m_store);
    m_model->setValue(recipe.modelTitle);
    ViewUpdates::setText(m_memory, recipe.modelMemory);
    m_sequence->setValue(recipe.sequenceBudget);
    // The text is emptied as well as hidden when there is no issue, so an old warning does not
    // linger in the label.
    ViewUpdates::setText(m_budgetIssue, recipe.budgetIssue.value_or(QString()));
    ViewUpdates::setShown(m_budgetIssue, recipe.budgetIssue.has_value());
    m_iterations->setValue(recipe.iterations);
    m_learningRate->setValue(recipe.learningRate);
}

} // namespace parvel
