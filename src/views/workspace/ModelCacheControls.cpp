/*
 * Builds the button and caption for the pinned model and keeps them in step with the store. A
 * store change goes to the scheduler, whose callback is refresh(), and refresh() derives the texts
 * and states afresh from the store. A click goes the other way, out to the caller's callback. The
 * store must not be null, because the constructor already reads it.
 */
#include "views/workspace/ModelCacheControls.h"

#include "design/ParvelDesign.h"
#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/RefreshScheduler.h"
#include "views/workspace/ReleaseDisclosureLinksView.h"
#include "views/workspace/SidebarPresentation.h"
#include "design/ParvelIcons.h"
#include "views/workspace/StatusTone.h"
#include "views/workspace/ViewUpdates.h"
#include "workspace/WorkspaceStore.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace parvel {

using namespace ParvelDesign;

ModelCacheControls::ModelCacheControls(
    std::shared_ptr<WorkspaceStore> store, std::function<void()> chooseModel, QWidget *parent)
    : QWidget(parent)
    , m_store(std::move(store))
    , m_chooseModel(std::move(chooseModel))
    , m_scheduler(new RefreshScheduler([this] { refresh(); }, this))
    , m_button(new QPushButton(this))
    , m_checked(new QLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *row = new AdaptiveRow(8);
    m_button->setObjectName(QStringLiteral("model-open-chooser"));
    m_button->setAutoDefault(false);
    m_button->setDefault(false);
    ParvelDesign::applyProminent(m_button);
    row->addWidget(m_button);
    column->addLayout(row);
    m_checked->setObjectName(QStringLiteral("model-checked"));
    m_checked->setTextFormat(Qt::PlainText);
    m_checked->setWordWrap(true);
    m_checked->setFont(ParvelDesign::font(TextStyle::callout));
    setForeground(m_checked, canvasMuted());
    column->addWidget(m_checked);
    column->addWidget(new ReleaseDisclosureLinksView(ReleaseDisclosureLinks::Context::modelDownload,
        LegalLinks::shared(), this));
    // An empty callback is allowed; the click then does nothing.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_chooseModel)
            m_chooseModel();
    });
    connect(m_store.get(), &WorkspaceStore::changed, m_scheduler, &RefreshScheduler::schedule);
    // Nothing has set the button title or the caption's visibility yet, so they are filled now
    // instead of at the first store change.
    refresh();
}

void ModelCacheControls::refresh()
{
    const ModelCacheControlsModel model = modelCacheControls(*m_store);
    if (m_button->text() != model.buttonTitle)
        m_button->setText(model.buttonTitle);
    ViewUpdates::setEnabled(m_button, model.buttonEnabled);
    // Without a checked line the label is hidden and keeps its old text, which is replaced before
    // it matters again.
    ViewUpdates::setShown(m_checked, model.checkedLine.has_value());
    if (model.checkedLine)
        ViewUpdates::setText(m_checked, *model.checkedLine);
}

} // namespace parvel
