/*
 * Keeps the main window's content in step with the registry and the active workspace store. A
 * change in either goes to the scheduler, whose callback is refresh(): it follows the active
 * store, drops the pages of closed projects, picks the welcome page or a stage page, and opens or
 * closes sheets to match the registry's requests. Stage pages are built on first use and kept per
 * store, so returning to a project finds them as they were left. Control also flows back: a sheet
 * that finishes withdraws the request that opened it, so registry and screen agree again.
 */
#include "views/workspace/WorkspaceView.h"

#include "design/ParvelDesign.h"
#include "projects/ProjectSessionRegistry.h"
#include "projects/RunHistory.h"
#include "views/workspace/ParvelSidebar.h"
#include "views/workspace/RecentProjectsView.h"
#include "views/workspace/RefreshScheduler.h"
#include "views/workspace/RunHistoryView.h"
#include "views/workspace/SectionView.h"
#include "views/workspace/ViewUpdates.h"
#include "workspace/WorkspaceStore.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace parvel {

WorkspaceView::WorkspaceView(ProjectSessionRegistry &registry, bool reconcilesRunState,
    StagePageSlots pages, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_pages(std::move(pages))
    , m_reconcilesRunState(reconcilesRunState)
    , m_scheduler(new RefreshScheduler([this] { refresh(); }, this))
    , m_column(new QVBoxLayout(this))
    , m_row(new QHBoxLayout)
    , m_sidebar(new ParvelSidebar(this))
    , m_content(new QStackedWidget(this))
    , m_welcome(nullptr)
{
    setObjectName(QStringLiteral("workspace-view"));
    ParvelDesign::applyChrome(this, ParvelDesign::shell());
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_row->addWidget(m_sidebar);
    m_content->setObjectName(QStringLiteral("workspace-content-area"));
    ParvelDesign::applyCanvas(m_content);
    m_row->addWidget(m_content, 1);
    m_column->addLayout(m_row, 1);

    // Added first, the welcome page becomes the stack's current widget, so something is shown
    // before a project has been chosen.
    m_welcome = m_pages.welcomePage(m_registry, m_content);
    ParvelDesign::applyCanvas(m_welcome);
    m_content->addWidget(m_welcome);

    connect(m_sidebar, &ParvelSidebar::newProjectRequested, this,
        [this] { m_registry.setPresentNewProject(true); });
    connect(m_sidebar, &ParvelSidebar::openProjectRequested, this, [this] { m_registry.chooseProject(); });
    connect(&m_registry, &ProjectSessionRegistry::changed, m_scheduler, &RefreshScheduler::schedule);
    // Called directly rather than scheduled, so the right page is in place when the constructor
    // returns.
    refresh();
}

WorkspaceView::~WorkspaceView()
{
    // Sheets are children of this view's window; close them before the view's state goes.
    for (QPointer<QDialog> *sheet : { &m_newProjectSheet, &m_recentProjectsSheet, &m_runHistorySheet, &m_modelChooser }) {
        // Deletion happens in the destructor body because each sheet's finished handler points at
        // one of these members. The handlers stay connected until the QObject base is destroyed,
        // by which time the members are gone. A sheet that already deleted itself reads as null
        // here and is skipped.
        if (*sheet)
            delete sheet->data();
    }
}

void WorkspaceView::setContextBar(QWidget *contextBar)
{
    if (m_contextBar)
        m_contextBar->deleteLater();
    m_contextBar = contextBar;
    // Index 0 puts the bar above the row with sidebar and content. Passing null just removes the
    // old bar.
    if (contextBar)
        m_column->insertWidget(0, contextBar);
}

void WorkspaceView::setEvidenceRail(QWidget *evidenceRail)
{
    if (m_evidenceRail)
        m_evidenceRail->deleteLater();
    m_evidenceRail = evidenceRail;
    if (evidenceRail)
        m_row->addWidget(evidenceRail);
    // A new rail has not had the visibility rule applied yet; refresh() hides it when no project
    // is open or the rail is switched off.
    refresh();
}

void WorkspaceView::setEvidenceRailVisible(bool visible)
{
    if (visible == m_evidenceRailVisible)
        return;
    m_evidenceRailVisible = visible;
    refresh();
}

std::shared_ptr<WorkspaceStore> WorkspaceView::activeWorkspace() const
{
    return m_registry.activeWorkspace();
}

WorkspaceSection WorkspaceView::visibleSection(WorkspaceSection selected)
{
    // A section outside the supported journey falls back to Project, so the caller gets a section
    // that has a page.
    return std::find(supportedJourney.begin(), supportedJourney.end(), selected) != supportedJourney.end()
        ? selected
        : WorkspaceSection::project;
}

void WorkspaceView::chooseModel()
{
    const std::shared_ptr<WorkspaceStore> store = activeWorkspace();
    if (!store || !store->canPresentModelChooser())
        return;
    // The old chooser goes first: closing it runs its finished handler, which clears the old
    // target. Done after the next line, that clean-up would act while the new request is already
    // recorded.
    if (m_modelChooser)
        m_modelChooser->close();
    m_modelSelectionTarget = ModelSelectionPresentation { QUuid::createUuid(), store };
    const QUuid request = m_modelSelectionTarget->id;
    openSheet(m_modelChooser, m_pages.modelChooser(store, window()), [this, request] {
        // The id ties the clean-up to its own request. If chooser A finishes after request B was
        // recorded, A's id no longer matches and B's target stays.
        if (m_modelSelectionTarget && m_modelSelectionTarget->id == request)
            m_modelSelectionTarget.reset();
    });
}

SectionView *WorkspaceView::currentSection() const
{
    // Two stacks are nested: the outer one holds the welcome page and one inner stack per project,
    // the inner one holds that project's stages. On the welcome page the first cast gives null,
    // and so does this method.
    auto *area = qobject_cast<QStackedWidget *>(m_content->currentWidget());
    return area ? qobject_cast<SectionView *>(area->currentWidget()) : nullptr;
}

WorkspaceView::StageArea &WorkspaceView::areaFor(const std::shared_ptr<WorkspaceStore> &store)
{
    // The lookup inserts an empty area for a store not seen before, and the null stack marks it as
    // new. The key is a bare address, so refresh() prunes closed projects first; otherwise a new
    // store at a reused address could inherit old pages.
    StageArea &area = m_areas[store.get()];
    if (!area.stack) {
        area.store = store;
        area.stack = new QStackedWidget(m_content);
        area.stack->setObjectName(QStringLiteral("workspace-stages"));
        m_content->addWidget(area.stack);
    }
    return area;
}

SectionView *WorkspaceView::sectionFor(StageArea &area, WorkspaceSection section)
{
    // A reference into the map, so the assignment below also records the new page for later calls.
    SectionView *&view = area.sections[section];
    if (!view) {
        // Each stage of a project is built once, the first time it is shown.
        QPointer<WorkspaceView> self(this);
        // The page gets shared ownership of the store, while its callback holds only a guarded
        // pointer to this view and does nothing once the view is gone.
        StagePageContext context { area.store.lock(), &m_registry, [self] {
                                      if (self)
                                          self->chooseModel();
                                  } };
        view = new SectionView(section, std::move(context), m_pages, area.stack);
        area.stack->addWidget(view);
    }
    return view;
}

void WorkspaceView::pruneClosedAreas()
{
    for (auto it = m_areas.begin(); it != m_areas.end();) {
        const std::shared_ptr<WorkspaceStore> store = it->second.store.lock();
        const auto &sessions = m_registry.sessions();
        // A live store does not prove that the project is open, since a page such as BaselineView
        // holds a shared pointer to it. The registry's session list decides.
        const bool open = store
            && std::any_of(sessions.begin(), sessions.end(),
                [&](const ProjectSession &session) { return session.store == store; });
        if (open) {
            ++it;
            continue;
        }
        // Deleting the stack deletes the stage pages parented to it, so the raw pointers in the
        // area must be erased with it. The local shared pointer keeps a still living store alive
        // while its pages are destroyed.
        delete it->second.stack;
        it = m_areas.erase(it);
    }
}

void WorkspaceView::refresh()
{
    const std::shared_ptr<WorkspaceStore> store = activeWorkspace();
    // Only a switch of workspace renews the connection. Without the disconnect, the previous store
    // would go on triggering refreshes.
    if (store != m_watchedStore) {
        disconnect(m_storeConnection);
        m_watchedStore = store;
        if (store)
            m_storeConnection = connect(
                store.get(), &WorkspaceStore::changed, m_scheduler, &RefreshScheduler::schedule);
    }
    pruneClosedAreas();
    m_sidebar->setStore(store);
    // A store without a project path counts as no project and leads to the welcome page.
    const bool hasProject = store && store->state().projectPath.has_value();
    if (!hasProject) {
        if (m_content->currentWidget() != m_welcome)
            m_content->setCurrentWidget(m_welcome);
    } else {
        StageArea &area = areaFor(store);
        SectionView *section = sectionFor(area, visibleSection(store->state().selectedSection));
        // The first page added to an empty stack becomes current by itself, so opening a project
        // skips this block: no page is left and no focus moves.
        if (area.stack->currentWidget() != section) {
            // A stage chosen by Ctrl+1…7 or a page's own button takes the focus into its page;
            // one chosen on its focused sidebar row leaves the focus on that row.
            const bool choosingInSidebar = QApplication::focusWidget()
                && QApplication::focusWidget() == m_sidebar->row(section->section());
            // Read before the switch, as afterwards the stack would name the new page.
            auto *left = qobject_cast<SectionView *>(area.stack->currentWidget());
            area.stack->setCurrentWidget(section);
            // The stage left forgets what it showed only while the user was on it.
            if (left)
                left->pageLeft();
            if (left && !choosingInSidebar && isVisible())
                section->focusPage();
        }
        // An inner stack added beside the welcome page is not shown by itself, and switching
        // projects changes only this outer choice.
        if (m_content->currentWidget() != area.stack)
            m_content->setCurrentWidget(area.stack);
    }
    if (m_evidenceRail)
        ViewUpdates::setShown(m_evidenceRail, hasProject && m_evidenceRailVisible);
    syncSheets();
}

void WorkspaceView::openSheet(QPointer<QDialog> &slot, QDialog *sheet, std::function<void()> withdraw)
{
    // The slot must be a member of this view, because its address is kept in the handler below
    // until the sheet finishes.
    slot = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // However the sheet closes, its request goes back to false.
    QPointer<QDialog> *held = &slot;
    // The slot is emptied before the request is withdrawn, so a syncSheets() that follows finds no
    // sheet and does not reject this one a second time.
    connect(sheet, &QDialog::finished, this, [held, withdraw = std::move(withdraw)] {
        *held = nullptr;
        withdraw();
    });
    sheet->open();
}

void WorkspaceView::syncSheets()
{
    struct Binding {
        bool requested;
        QPointer<QDialog> &sheet;
        // Sets the registry's request back to false. A closure rather than a pointer to the
        // setter: GCC 12's undefined-behaviour checker misreads calls through member pointers.
        std::function<void()> withdraw;
        // A closure, so a dialog is built only when its request has no sheet yet.
        std::function<QDialog *()> make;
    };
    // The model chooser is absent because its request lives in this view, and chooseModel() opens
    // it directly.
    Binding bindings[] = {
        { m_registry.presentNewProject(), m_newProjectSheet,
            [this] { m_registry.setPresentNewProject(false); },
            [this] { return m_pages.newProjectSheet(m_registry, window()); } },
        { m_registry.presentRecentProjects(), m_recentProjectsSheet,
            [this] { m_registry.setPresentRecentProjects(false); },
            [this] { return new RecentProjectsView(m_registry, window()); } },
        { m_registry.presentRunHistory(), m_runHistorySheet,
            [this] { m_registry.setPresentRunHistory(false); },
            [this] { return new RunHistoryView(RunHistoryModel::create(activeWorkspace()), window()); } },
    };
    for (Binding &binding : bindings) {
        // Nothing happens when request and sheet agree, so repeated refreshes neither duplicate an
        // open sheet nor disturb it. Rejecting one ends in its finished handler, which empties the
        // slot.
        if (binding.requested && !binding.sheet)
            openSheet(binding.sheet, binding.make(), binding.withdraw);
        else if (!binding.requested && binding.sheet)
            binding.sheet->reject(); // the registry withdrew the request
    }
}

void WorkspaceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_reconcilesRunState || m_reconcileStarted)
        return;
    // Set before the work is queued, so hiding and showing the window again does not start a
    // second pass. The timer belongs to the registry, so the pass still runs if this view goes
    // first.
    m_reconcileStarted = true;
    // After the window is up, so that nothing waits for the engine; outcomes arrive as the
    // stores' notices and state.
    QTimer::singleShot(0, &m_registry, [registry = QPointer<ProjectSessionRegistry>(&m_registry)] {
        if (registry)
            registry->reconcileRunStates();
    });
}

} // namespace parvel
