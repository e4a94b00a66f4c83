/*
 * Builds the Train page once and afterwards only updates it from snapshots. Button clicks call the
 * store and change no widget themselves; the store's changed signal schedules refresh(), which
 * takes a new TrainingPresentation and copies it into the card, the buttons and the activity log.
 * The page shares ownership of the store, so the store outlives the handlers that use it.
 */
#include "views/workspace/pages/TrainingView.h"

#include "design/ParvelCard.h"
#include "platform/Detach.h"
#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/EvidenceComponents.h"
#include "views/workspace/PathSummary.h"
#include "views/workspace/PrimaryActionShortcut.h"
#include "views/workspace/ViewUpdates.h"
#include "views/workspace/pages/PageWidgets.h"
#include "workspace/WorkspaceStore.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvel {

TrainingView::TrainingView(std::shared_ptr<WorkspaceStore> store, QWidget *parent)
    : RefreshingPage(parent)
    , m_store(std::move(store))
{
    setObjectName(u"training-page"_s);
    auto *column = PageWidgets::column(this, 20);

    m_card = new ParvelCard(u"Training run"_s, u"No active run"_s, u"bolt.fill"_s, nullptr, this);
    m_runPath = new PathSummary(QString(), m_card);
    m_card->contentLayout()->setSpacing(12);
    m_card->contentLayout()->addWidget(m_runPath);
    auto *row = new AdaptiveRow(8);
    // Files each button under its enumerator's value, the index that control() and refresh() use.
    // The enumerators therefore have to stay contiguous from 0 and match the five slots of
    // m_controls; a new one needs a larger array and its own call here, or its slot stays null.
    const auto make = [&](TrainingControl control, const QString &text, const QString &name) {
        QPushButton *button = PageWidgets::button(text, name, m_card);
        m_controls[std::size_t(control)] = button;
        row->addWidget(button);
        return button;
    };
    QPushButton *compare
        = make(TrainingControl::continueToCompare, u"Continue to Compare"_s, u"training-continue-compare"_s);
    QPushButton *start = make(TrainingControl::startTraining, u"Start Training"_s, u"training-start"_s);
    QPushButton *cancel = make(TrainingControl::cancel, u"Cancel"_s, u"training-cancel"_s);
    QPushButton *recover = make(TrainingControl::recover, u"Recover"_s, u"training-recover"_s);
    QPushButton *resume = make(TrainingControl::resume, u"Resume"_s, u"training-resume"_s);
    ParvelDesign::applyProminent(compare);
    ParvelDesign::applyProminent(start);
    m_card->contentLayout()->addLayout(row);
    column->addWidget(m_card);

    m_activity = new ActivityView(this);
    column->addWidget(m_activity);
    column->addStretch(1);

    new PrimaryActionShortcut(this, start);
    connect(compare, &QPushButton::clicked, this, [this] {
        // Moving on to Compare is a write to the stored state, not a call to the surrounding
        // window.
        m_store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::compare);
    });
    connect(start, &QPushButton::clicked, this, [this] { m_store->startTraining(); });
    connect(cancel, &QPushButton::clicked, this, [this] { detach(m_store->cancelTraining()); });
    connect(recover, &QPushButton::clicked, this, [this] { m_store->recoverRun(); });
    connect(resume, &QPushButton::clicked, this, [this] { m_store->resumeRun(); });
    // Nothing is filled in here: m_stale starts out true, so the first showEvent() calls
    // refresh().
    watch(m_store.get(), &WorkspaceStore::changed);
}

void TrainingView::refresh()
{
    // One snapshot serves the whole update, so text, visibility and enabled states belong to the
    // same reading of the store.
    const TrainingPresentation page = TrainingPresentation::of(*m_store);
    m_card->setSubtitle(page.runStateText);
    ViewUpdates::setShown(m_runPath, page.runPath.has_value());
    if (page.runPath)
        m_runPath->setPath(*page.runPath);
    // The index is cast back to the enumerator it was stored under. When training is complete the
    // list holds only continueToCompare, so slot 0 is shown and slots 1 to 4 are hidden.
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        const bool shown = std::ranges::find(page.controls, TrainingControl(i)) != page.controls.end();
        ViewUpdates::setShown(m_controls[i], shown);
    }
    QPushButton *start = control(TrainingControl::startTraining);
    // Set whether or not the button is shown, so it is already right when a later refresh reveals
    // it.
    ViewUpdates::setEnabled(start, page.startEnabled);
    ViewUpdates::setEnabled(control(TrainingControl::cancel), page.cancelEnabled);
    PageWidgets::setHint(start, page.startHint);
    m_activity->setMessages(m_store->activity());
}

} // namespace parvel
