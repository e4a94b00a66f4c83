/*
 * Builds the Baseline page once and afterwards only updates it. The constructor creates the
 * widgets with empty values, including those that may stay hidden, and then starts watching the
 * store. refresh() takes a new BaselinePresentation and copies it into the widgets, showing or
 * hiding the optional ones. Buttons act on the store or open the settings sheet and change nothing
 * on the page themselves; the result comes back through the store's change signal.
 */
#include "views/workspace/pages/BaselineView.h"

#include "design/ParvelCard.h"
#include "views/workspace/EvidenceComponents.h"
#include "views/workspace/ModelCacheControls.h"
#include "views/workspace/PathActionsView.h"
#include "views/workspace/PathSummary.h"
#include "views/workspace/PrimaryActionShortcut.h"
#include "views/workspace/ViewUpdates.h"
#include "views/workspace/pages/BaselinePresentation.h"
#include "views/workspace/pages/PageWidgets.h"
#include "views/workspace/pages/SettingsEditorSheet.h"
#include "workspace/WorkspaceStore.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvel {

using namespace ParvelDesign;

// The store must not be null, because refresh() dereferences it. The argument is moved into the
// member, so the body has to use m_store.
BaselineView::BaselineView(
    std::shared_ptr<WorkspaceStore> store, std::function<void()> chooseModel, QWidget *parent)
    : RefreshingPage(parent)
    , m_store(std::move(store))
{
    setObjectName(u"baseline-page"_s);
    auto *column = PageWidgets::column(this, 20);

    // The subtitle starts empty; refresh() fills in the model's title, so it follows a later
    // change of model.
    m_modelCard = new ParvelCard(u"Pinned base model"_s, QString(), u"cpu"_s, nullptr, this);
    m_modelFolder = new PathSummary(QString(), m_modelCard);
    m_modelCard->contentLayout()->addWidget(m_modelFolder);
    // The callback is handed on to the cache controls, and the page keeps no copy of it.
    m_modelCard->contentLayout()->addWidget(
        new ModelCacheControls(m_store, std::move(chooseModel), m_modelCard));
    column->addWidget(m_modelCard);

    auto *evaluation = new ParvelCard(u"Baseline evaluation"_s,
        u"Freeze reference predictions before training"_s, u"chart.bar"_s, nullptr, this);
    QVBoxLayout *body = evaluation->contentLayout();
    body->setSpacing(12);
    m_responseBudget
        = new PageWidgets::LabelledValue(u"Response token budget"_s, QString(), evaluation);
    m_inputBudget = new PageWidgets::LabelledValue(u"Input token budget"_s, QString(), evaluation);
    body->addWidget(m_responseBudget);
    body->addWidget(m_inputBudget);
    m_edit = PageWidgets::button(u"Edit Evaluation Settings…"_s, u"evaluation-edit"_s, evaluation);
    // Left alignment keeps the button at its natural width instead of stretching it across the
    // card.
    body->addWidget(m_edit, 0, Qt::AlignLeft);
    const QFont callout = ParvelDesign::font(TextStyle::callout);
    m_contextNote = PageWidgets::wrappedText(QString(), callout, canvasMuted(), evaluation);
    body->addWidget(m_contextNote);
    body->addWidget(PageWidgets::wrappedText(u"Baseline and trained evaluation use the same "
                                             u"response budget. Review changes before applying "
                                             u"them."_s,
        callout, canvasMuted(), evaluation));
    m_budgetIssue = PageWidgets::wrappedText(QString(), callout, ParvelDesign::warning(), evaluation);
    m_budgetIssue->setObjectName(u"baseline-budget-issue"_s);
    body->addWidget(m_budgetIssue);
    m_predictions = new PathActionsView(u"Predictions"_s, QString(), m_store, evaluation);
    body->addWidget(m_predictions);
    m_run = PageWidgets::button(u"Run Baseline"_s, u"baseline-run"_s, evaluation);
    ParvelDesign::applyProminent(m_run);
    body->addWidget(m_run, 0, Qt::AlignLeft);
    // Takes the place of the run button once the stage is complete; refresh() shows one of the
    // two.
    m_frozen = new PageWidgets::SymbolLabel(
        u"checkmark"_s, u"Baseline frozen"_s, callout, canvasMuted(), evaluation);
    body->addWidget(m_frozen);
    column->addWidget(evaluation);

    // Created with an empty summary, so the card exists before there is evidence. It must stay
    // hidden until refresh() has a real one to give it.
    m_evidence = new EvaluationEvidenceCard(
        u"Frozen baseline"_s, EvaluationEvidenceSummary {}, m_store, this);
    column->addWidget(m_evidence);
    m_empty = new EvidenceEmptyView(
        u"Run the baseline to freeze metrics and evidence before training."_s, this);
    column->addWidget(m_empty);
    // The stretch takes up spare height and keeps the cards together at the top.
    column->addStretch(1);

    new PrimaryActionShortcut(this, m_run);
    // The click only starts the run. Disabling the button and showing evidence are left to the
    // refresh after the store changes.
    connect(m_run, &QPushButton::clicked, this, [this] { m_store->runBaseline(); });
    // The guarded pointer is passed along so that the open editor can be tracked, and it turns
    // null by itself when the editor is destroyed.
    connect(m_edit, &QPushButton::clicked, this,
        [this] { SettingsEditorSheet::open(m_editor, m_store, SettingsScope::evaluation, this); });
    // Comes last because refresh() uses the widgets made above, whose pointers have no value until
    // the constructor assigns them.
    watch(m_store.get(), &WorkspaceStore::changed);
}

void BaselineView::refresh()
{
    const BaselinePresentation page = BaselinePresentation::of(*m_store);
    m_modelCard->setSubtitle(page.modelTitle);
    // Without a cache path the row is hidden and keeps its old path unseen. The path is read only
    // when present, as dereferencing an empty optional is undefined.
    ViewUpdates::setShown(m_modelFolder, page.modelCachePath.has_value());
    if (page.modelCachePath)
        m_modelFolder->setPath(*page.modelCachePath);
    m_responseBudget->setValue(page.responseBudget);
    m_inputBudget->setValue(page.inputBudget);
    ViewUpdates::setEnabled(m_edit, page.editEnabled);
    // A missing note also clears the text, so an old sentence cannot reappear when the label is
    // next shown.
    ViewUpdates::setText(m_contextNote, page.contextNote.value_or(QString()));
    ViewUpdates::setShown(m_contextNote, page.contextNote.has_value());
    ViewUpdates::setText(m_budgetIssue, page.budgetIssue.value_or(QString()));
    ViewUpdates::setShown(m_budgetIssue, page.budgetIssue.has_value());
    ViewUpdates::setShown(m_predictions, page.predictionsPath.has_value());
    if (page.predictionsPath)
        m_predictions->setPath(*page.predictionsPath);
    // Both lines use the same flag in opposite senses, so the button and the "Baseline frozen"
    // label are never shown together.
    ViewUpdates::setShown(m_run, page.showsRunButton);
    ViewUpdates::setShown(m_frozen, !page.showsRunButton);
    ViewUpdates::setEnabled(m_run, page.runEnabled);
    // Set on each refresh, enabled or not, so the hint matches the current readiness.
    PageWidgets::setHint(m_run, page.runHint);
    // The evidence card and the empty message exclude each other in the same way. If evidence
    // disappears, the message returns and the card keeps its old content hidden.
    ViewUpdates::setShown(m_evidence, page.evidence.has_value());
    ViewUpdates::setShown(m_empty, !page.evidence.has_value());
    if (page.evidence)
        m_evidence->setEvidence(*page.evidence);
}

} // namespace parvel
