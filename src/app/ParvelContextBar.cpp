/*
 * Draws the bar at the top of the window: a brand block, a row of project tabs and buttons, and
 * below it either the current project's model or a hint. The constructor builds every widget once,
 * and refresh then rewrites texts, visibility and tabs from the registry and its stores. Registry
 * and store signals go through a scheduler to refresh, while watchStores keeps the store
 * connections in line with the session list. Clicks do not change the widgets directly: they call
 * the registry or the chooseModel callback, and the resulting change signals bring the bar up to
 * date. The evidence rail's visibility is the one display state kept here.
 */
#include "app/ParvelContextBar.h"

#include "app/ContextBarPresentation.h"
#include "app/ProjectSessionButton.h"
#include "app/WindowDragArea.h"
#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"
#include "design/QuorvaneMark.h"
#include "projects/ProjectSessionRegistry.h"
#include "views/workspace/ElidedLabel.h"
#include "views/workspace/RefreshScheduler.h"
#include "workspace/WorkspaceStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace parvel {

namespace {

using namespace ParvelDesign;

// A widget that fills itself with one colour and draws a hairline along chosen edges.
class ChromePanel : public QWidget {
public:
    // The palette is made from the same colour that paintEvent fills with, so child widgets that
    // use it match the panel.
    ChromePanel(QColor background, Qt::Edges hairlines, QWidget *parent)
        : QWidget(parent)
        , m_background(std::move(background))
        , m_hairlines(hairlines)
    {
        setPalette(chromePalette(m_background));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_background);
        // The line covers the last pixel row inside the panel: at a height of 52 it is drawn at y
        // = 51. Children that reach this row would cover it, so layouts with a hairline need to
        // leave that pixel free.
        if (m_hairlines & Qt::BottomEdge)
            painter.fillRect(QRect(0, height() - 1, width(), 1), shellLine());
        if (m_hairlines & Qt::RightEdge)
            painter.fillRect(QRect(width() - 1, 0, 1, height()), shellLine());
    }

private:
    QColor m_background;
    Qt::Edges m_hairlines;
};

// The square window buttons of the chrome: the symbol only, a rounded shellLine plate while
// pressed, no hover state, 35 % opacity when disabled.
class WindowActionButton : public QToolButton {
public:
    WindowActionButton(const QString &symbol, QWidget *parent)
        : QToolButton(parent)
        , m_symbol(symbol)
    {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the button, but a mouse click does not move the focus to it, so clicking
        // leaves no focus ring behind.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(shellLine());
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        if (hasFocus()) {
            painter.setPen(QPen(withOpacity(shellAccent(), 0.7), 1));
            painter.setBrush(Qt::NoBrush);
            // A 1 px pen is centred on its path, so the half-pixel inset puts the ring on whole
            // pixels and inside the widget. For the 30 px button the path runs from 0.5 to 29.5.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
        // Set after the plate and the ring, so only the symbol fades when the button is disabled.
        painter.setOpacity(isEnabled() ? 1.0 : 0.35);
        // Rendered for the current device pixel ratio at every paint, so the symbol stays sharp
        // after a move to another screen. Centring 18 px in 30 px leaves 6 px on each side.
        const QPixmap glyph = ParvelIcons::pixmap(m_symbol, shellText(), 18, devicePixelRatioF());
        painter.drawPixmap((width() - 18) / 2, (height() - 18) / 2, glyph);
    }

private:
    QString m_symbol;
};

// Unlike the window buttons, the pixmap is rendered once, at the pixel ratio the parent has now;
// without a parent the ratio is 1.
QLabel *symbolLabel(const QString &symbol, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(ParvelIcons::pixmap(symbol, color, size, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    return label;
}

// Leaves an equal text alone, so a refresh that changes nothing does not write to the widget.
template<class T>
void setIfChanged(T *widget, const QString &text)
{
    if (widget->text() != text)
        widget->setText(text);
}

} // namespace

// Builds the widgets first, then connects the registry, follows the stores and refreshes. refresh
// uses nearly all members without null checks, so it must stay last. The registry must be non-null
// and outlive the bar.
ParvelContextBar::ParvelContextBar(ProjectSessionRegistry *registry, std::function<void()> chooseModel,
                                   QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_chooseModel(std::move(chooseModel))
{
    setObjectName(QStringLiteral("parvel-context-bar"));
    // The height is the 52 px tab row plus one 44 px row. The hint row and the model row share
    // that second place, and refresh shows exactly one of them.
    setFixedHeight(96);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyChrome(this);
    // Created before the signal connections below, because scheduleRefresh uses it unchecked.
    m_scheduler = new RefreshScheduler([this] { refresh(); }, this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    buildIdentityHeader(row);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTabRow());

    m_hintRow = new ChromePanel(shell(), {}, this);
    m_hintRow->setObjectName(QStringLiteral("context-hint-row"));
    m_hintRow->setFixedHeight(44);
    auto *hint = new QHBoxLayout(m_hintRow);
    hint->setContentsMargins(18, 0, 18, 0);
    hint->addWidget(plainLabel(QStringLiteral("Create or open a project to choose its model."),
                               ParvelDesign::font(TextStyle::callout), shellMuted(), m_hintRow));
    hint->addStretch();
    column->addWidget(m_hintRow);

    m_modelRow = new ChromePanel(shell(), {}, this);
    m_modelRow->setObjectName(QStringLiteral("context-model-row"));
    m_modelRow->setFixedHeight(44);
    auto *model = new QHBoxLayout(m_modelRow);
    model->setContentsMargins(18, 0, 18, 0);
    model->setSpacing(12);
    auto *baseLabel = new QHBoxLayout;
    baseLabel->setSpacing(6);
    baseLabel->addWidget(symbolLabel(QStringLiteral("cpu"), shellMuted(), 14, m_modelRow));
    baseLabel->addWidget(plainLabel(QStringLiteral("Base model"), ParvelDesign::font(TextStyle::callout), shellMuted(), m_modelRow));
    model->addLayout(baseLabel);
    // Takes the free width of the row and shortens a long name in the middle, so its beginning and
    // end stay readable. The tooltip set in refresh is there for the rest.
    m_modelName = new ElidedLabel(ElidedLabel::Breaks::anywhere, 1, Qt::ElideMiddle, m_modelRow);
    m_modelName->setObjectName(QStringLiteral("project-model-name"));
    m_modelName->setFont(ParvelDesign::font(TextStyle::callout, QFont::Medium));
    setForeground(m_modelName, shellText());
    model->addWidget(m_modelName, 1);
    model->addSpacing(8);
    m_modelButton = new QPushButton(m_modelRow);
    m_modelButton->setObjectName(QStringLiteral("context-choose-model"));
    m_modelButton->setFlat(true);
    m_modelButton->setCursor(Qt::PointingHandCursor);
    m_modelButton->setFont(ParvelDesign::font(TextStyle::callout, QFont::DemiBold));
    setForeground(m_modelButton, shellAccent());
    connect(m_modelButton, &QPushButton::clicked, this, [this] {
        if (m_chooseModel)
            m_chooseModel();
    });
    model->addWidget(m_modelButton);
    column->addWidget(m_modelRow);
    row->addLayout(column, 1);

    // The session list may have changed, so the stores are followed anew before the refresh is
    // scheduled. Otherwise a new project's progress would not reach the bar.
    connect(m_registry, &ProjectSessionRegistry::changed, this, [this] {
        watchStores();
        scheduleRefresh();
    });
    watchStores();
    // Run directly and not scheduled, so the bar has its real content before it is first shown.
    refresh();
}

// Stores are held weakly and may outlive the bar. The base class would cut these connections too,
// but only after the members used by the refresh are gone.
ParvelContextBar::~ParvelContextBar()
{
    for (const auto &connection : m_storeConnections)
        disconnect(connection);
}

void ParvelContextBar::buildIdentityHeader(QHBoxLayout *row)
{
    auto *header = new ChromePanel(sidebarShell(), Qt::RightEdge, this);
    header->setObjectName(QStringLiteral("parvel-identity-header"));
    header->setFixedWidth(208);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The top 30 px stay empty, which leaves 66 px of the bar's 96 for the brand block.
    column->addSpacing(30);
    // The whole brand block drags the window; it reads as one element, "Quorvane Parvel".
    auto *brand = new WindowDragArea(header);
    brand->setObjectName(QStringLiteral("parvel-brand"));
    brand->setAccessibleName(QStringLiteral("Quorvane Parvel"));
    auto *brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(18, 0, 18, 8);
    brandRow->setSpacing(10);
    auto *mark = new QuorvaneMark(32, brand);
    // The mark, like the labels below, lets the mouse through, so a press on it lands on the drag
    // area around it.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    brandRow->addWidget(mark, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *quorvane = plainLabel(QStringLiteral("Quorvane"), systemFont(15, QFont::DemiBold), shellText(), brand);
    auto *parvel = plainLabel(QStringLiteral("Parvel"), ParvelDesign::font(TextStyle::callout), shellMuted(), brand);
    for (QLabel *label : { quorvane, parvel }) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    names->addWidget(quorvane);
    names->addWidget(parvel);
    brandRow->addLayout(names);
    brandRow->addStretch();
    column->addWidget(brand, 1);
    row->addWidget(header);
}

// Creates the tab row and fills the member pointers that refresh later writes to, so it has to run
// before the first refresh. The tabs themselves are not made here.
QWidget *ParvelContextBar::buildTabRow()
{
    auto *tabRow = new ChromePanel(shell(), Qt::BottomEdge, this);
    tabRow->setObjectName(QStringLiteral("context-tab-row"));
    tabRow->setFixedHeight(52);
    auto *layout = new QHBoxLayout(tabRow);
    // The bottom margin of 1 keeps the hairline visible: the row is 52 px high, the tab scroller
    // is fixed at 51, and the line takes the last pixel.
    layout->setContentsMargins(15, 0, 15, 1);
    layout->setSpacing(12);

    m_noProject = plainLabel(QStringLiteral("No project open"), instrumentCaption(), shellMuted(), tabRow);
    m_noProject->setObjectName(QStringLiteral("context-no-project"));
    m_noProject->setContentsMargins(4, 0, 0, 0);
    m_noProject->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The label and the tab scroller have the same stretch and refresh shows only one of them, so
    // whichever is visible fills the same space.
    layout->addWidget(m_noProject, 1);

    m_tabScroller = new QScrollArea(tabRow);
    m_tabScroller->setObjectName(QStringLiteral("context-project-tabs"));
    m_tabScroller->setAccessibleName(QStringLiteral("Open projects"));
    m_tabScroller->setFrameShape(QFrame::NoFrame);
    m_tabScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip grows to the full width of the viewport, and the stretch at its end then takes up
    // the spare room so the tabs stay on the left.
    m_tabScroller->setWidgetResizable(true);
    m_tabScroller->setFixedHeight(51);
    m_tabScroller->viewport()->setAutoFillBackground(false);
    m_tabStrip = new QWidget(m_tabScroller);
    m_tabStrip->setAutoFillBackground(false);
    auto *strip = new QHBoxLayout(m_tabStrip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(4);
    // Has to remain the last item; refresh inserts the tabs by index in front of it.
    strip->addStretch();
    m_tabScroller->setWidget(m_tabStrip);
    layout->addWidget(m_tabScroller, 1);

    auto *drag = new WindowDragArea(tabRow);
    // The limits keep at least 24 px to drag the window by when the tabs need the space, and no
    // more than 60 px when they do not.
    drag->setMinimumWidth(24);
    drag->setMaximumWidth(60);
    drag->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(drag);

    m_workingGroup = new QWidget(tabRow);
    m_workingGroup->setObjectName(QStringLiteral("context-working-projects"));
    auto *working = new QHBoxLayout(m_workingGroup);
    working->setContentsMargins(0, 0, 0, 0);
    working->setSpacing(5);
    working->addWidget(symbolLabel(QStringLiteral("waveform.path"), shellAccent(), 14, m_workingGroup));
    m_working = plainLabel({}, instrumentCaption(), shellAccent(), m_workingGroup);
    working->addWidget(m_working);
    layout->addWidget(m_workingGroup);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(4);
    // The title serves as both text and accessible name. The button paints only its symbol, so the
    // text is not drawn.
    const auto makeButton = [&](const char *name, const QString &symbol, const QString &title, const QString &tip) {
        auto *button = new WindowActionButton(symbol, tabRow);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(title);
        button->setAccessibleName(title);
        button->setToolTip(tip);
        actions->addWidget(button);
        return button;
    };
    m_newProject = makeButton("toolbar-new-project", QStringLiteral("plus"), QStringLiteral("New Project\u2026"),
                              QStringLiteral("Create a new Quorvane project (Ctrl+N)"));
    m_openProject = makeButton("toolbar-open-project", QStringLiteral("folder"), QStringLiteral("Open Project\u2026"),
                               QStringLiteral("Open an existing Quorvane project (Ctrl+O)"));
    // Starts without a title or tooltip, because both depend on whether the rail is visible. The
    // empty text differs from the title in the first refresh, which makes that refresh fill them
    // in.
    m_toggleEvidence = makeButton("toolbar-toggle-evidence", QStringLiteral("sidebar.right"), QString(), QString());
    connect(m_newProject, &QToolButton::clicked, this, [this] { m_registry->setPresentNewProject(true); });
    connect(m_openProject, &QToolButton::clicked, this, [this] { m_registry->chooseProject(); });
    // Only a click emits the signal. setEvidenceRailVisible stays silent, so an owner can pass its
    // own state in without getting it back as a user's change.
    connect(m_toggleEvidence, &QToolButton::clicked, this, [this] {
        setEvidenceRailVisible(!m_evidenceRailVisible);
        Q_EMIT evidenceRailVisibleChanged(m_evidenceRailVisible);
    });
    layout->addLayout(actions);

    m_projectActions = new QToolButton(tabRow);
    m_projectActions->setObjectName(QStringLiteral("context-project-actions"));
    m_projectActions->setAccessibleName(QStringLiteral("Project actions"));
    m_projectActions->setToolTip(QStringLiteral("Project actions"));
    m_projectActions->setAutoRaise(true);
    // The button has no action of its own: a press opens the menu at once.
    m_projectActions->setPopupMode(QToolButton::InstantPopup);
    m_projectActions->setIcon(ParvelIcons::tinted(QStringLiteral("ellipsis.circle"), withOpacity(shellText(), 0.82)));
    m_projectActions->setIconSize(QSize(18, 18));
    // Removes the arrow Qt draws on buttons with a menu, since the ellipsis already stands for
    // one.
    m_projectActions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_projectActionsMenu = new QMenu(m_projectActions);
    m_projectActionsMenu->setObjectName(QStringLiteral("context-project-actions-menu"));
    // Built when it opens, from the registry as it is then.
    connect(m_projectActionsMenu, &QMenu::aboutToShow, this, &ParvelContextBar::rebuildProjectActionsMenu);
    m_projectActions->setMenu(m_projectActionsMenu);
    layout->addWidget(m_projectActions);
    return tabRow;
}

void ParvelContextBar::setEvidenceRailVisible(bool visible)
{
    // An unchanged value schedules nothing. Otherwise the toggle's title and tooltip follow at the
    // next scheduled refresh, not within this call.
    if (visible == m_evidenceRailVisible)
        return;
    m_evidenceRailVisible = visible;
    scheduleRefresh();
}

void ParvelContextBar::scheduleRefresh() { m_scheduler->schedule(); }

void ParvelContextBar::flush() { m_scheduler->flush(); }

// Compares the stores that should be followed with those followed now and reconnects only when
// they differ. It can therefore run on every registry change, including ones that merely move the
// selection.
void ParvelContextBar::watchStores()
{
    // Every session's store (its execution feeds the tabs and the working count) and the
    // welcome store (the shown store when nothing is selected).
    std::vector<std::weak_ptr<WorkspaceStore>> wanted;
    for (const ProjectSession &session : m_registry->sessions())
        wanted.push_back(session.store);
    wanted.push_back(m_registry->welcomeStore());
    const bool same = wanted.size() == m_watched.size()
        && std::equal(wanted.begin(), wanted.end(), m_watched.begin(), [](const auto &a, const auto &b) {
               // Two weak pointers are the same when neither orders before the other by owner.
               // This also works for stores already destroyed, and a new store at a reused address
               // is not mistaken for the old one.
               return !a.owner_before(b) && !b.owner_before(a);
           });
    if (same)
        return;
    // All old connections go before new ones are made. A store present in both lists would
    // otherwise be connected twice and schedule twice for each change.
    for (const auto &connection : m_storeConnections)
        disconnect(connection);
    m_storeConnections.clear();
    for (const auto &weak : wanted) {
        // A store that cannot be locked gets no connection but keeps its place in m_watched, so
        // the next comparison still matches entry by entry.
        if (const auto store = weak.lock())
            m_storeConnections.push_back(connect(store.get(), &WorkspaceStore::changed, this, &ParvelContextBar::scheduleRefresh));
    }
    m_watched = std::move(wanted);
}

// Rewrites the whole bar from the registry as it is now. Repeated calls are cheap, because the
// tabs are reused and several texts are written only when they differ.
void ParvelContextBar::refresh()
{
    const auto &sessions = m_registry->sessions();
    const auto selectedID = m_registry->selectedSessionID();
    const std::shared_ptr<WorkspaceStore> shown = m_registry->activeWorkspace();
    // Both a store and a project path are needed. A selected store without a path still shows the
    // hint row and passes false to the evidence toggle.
    const bool projectShown = shown && shown->state().projectPath.has_value();

    // Tabs: one per session, kept and rewritten in place; only a change of the session list
    // adds or removes buttons.
    auto *strip = static_cast<QHBoxLayout *>(m_tabStrip->layout());
    // The sizes are compared first, so the loop indexes both lists within bounds. The order counts
    // as well: going from sessions A, B to B, A fails at index 0 and rebuilds every tab.
    bool sameTabs = m_tabs.size() == sessions.size();
    for (std::size_t i = 0; sameTabs && i < sessions.size(); ++i)
        sameTabs = m_tabs[i]->sessionID() == sessions[i].id;
    if (!sameTabs) {
        // Later, not now: the change may come from a tab's own action.
        for (ProjectSessionButton *tab : m_tabs) {
            // An old tab lives on until the event loop deletes it, so it is hidden at once to keep
            // it from appearing beside its replacement.
            tab->hide();
            tab->deleteLater();
        }
        m_tabs.clear();
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            // The callbacks carry the session's id and not its index, so a tab still acts on its
            // own project after the list has changed.
            const ProjectSession session = sessions[i];
            auto *tab = new ProjectSessionButton(
                session.id,
                [this, id = session.id] { m_registry->select(id); },
                [this, id = session.id] { m_registry->close(id); },
                m_tabStrip);
            strip->insertWidget(int(i), tab);
            m_tabs.push_back(tab);
        }
    }
    // From here on m_tabs and sessions have the same length and order, so one index serves both.
    // The count covers every session, including those not shown.
    int working = 0;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const WorkspaceStore &store = *sessions[i].store;
        const auto running = store.execution().operation();
        if (running)
            ++working;
        const bool selected = selectedID == sessions[i].id;
        const QString name = projectFolderName(sessions[i].projectURL);
        m_tabs[i]->setPresentation(name, selected, projectTab(name, selected, running, store.state().operationProgress));
    }
    m_noProject->setVisible(sessions.empty());
    m_tabScroller->setVisible(!sessions.empty());

    const auto workingText = workingProjects(working);
    // No text means the symbol is hidden together with the count, as both sit in this group.
    m_workingGroup->setVisible(workingText.has_value());
    if (workingText) {
        setIfChanged(m_working, workingText->text);
        m_workingGroup->setAccessibleName(workingText->accessibleName);
    }

    const EvidenceTogglePresentation toggle = evidenceToggle(m_evidenceRailVisible, projectShown);
    // The title stands for all three strings: the tooltip and accessible name are rewritten only
    // when it changes, so a given title has to go with one tooltip. The enabled state is set every
    // time.
    if (m_toggleEvidence->text() != toggle.title) {
        m_toggleEvidence->setText(toggle.title);
        m_toggleEvidence->setAccessibleName(toggle.title);
        m_toggleEvidence->setToolTip(toggle.toolTip);
    }
    m_toggleEvidence->setEnabled(toggle.enabled);

    m_hintRow->setVisible(!projectShown);
    m_modelRow->setVisible(projectShown);
    // The guard is needed because shown may be null when no project is shown. The hidden model row
    // keeps its last texts until a project appears again.
    if (projectShown) {
        const ModelContextPresentation model = modelContext(ModelContextInputs::of(*shown));
        if (m_modelName->fullText() != model.name)
            m_modelName->setFullText(model.name);
        m_modelName->setToolTip(plainToolTip(model.nameToolTip));
        m_modelName->setAccessibleName(model.name);
        // As with the evidence toggle, the button's title decides whether its tooltip and
        // accessible name are rewritten.
        if (m_modelButton->text() != model.buttonTitle) {
            m_modelButton->setText(model.buttonTitle);
            m_modelButton->setToolTip(model.buttonToolTip);
            m_modelButton->setAccessibleName(model.buttonAccessibleName);
        }
        m_modelButton->setEnabled(model.buttonEnabled);
    }
}

// Takes a snapshot of the sessions, lets projectActionsMenu decide which entries there are, and
// turns each one into a menu action. Nothing from an earlier opening is kept, so names and enabled
// states match the registry at the time the menu opens.
void ParvelContextBar::rebuildProjectActionsMenu()
{
    m_projectActionsMenu->clear();
    std::vector<ProjectActionSession> sessions;
    for (const ProjectSession &session : m_registry->sessions())
        sessions.push_back({ session.id, projectFolderName(session.projectURL), !session.store->execution().isIdle() });
    const auto selected = m_registry->selectedSession();
    // With no selection this is false, and the store is not read.
    const bool selectedWorking = selected && !selected->store->execution().isIdle();
    using Kind = ProjectActionItem::Kind;
    for (const ProjectActionItem &item : projectActionsMenu(sessions, m_registry->selectedSessionID(), selectedWorking)) {
        // Separators and section headers are added and skipped here, so only entries that can be
        // triggered get a handler.
        if (item.kind == Kind::separator) {
            m_projectActionsMenu->addSeparator();
            continue;
        }
        if (item.kind == Kind::sectionHeader) {
            m_projectActionsMenu->addSection(item.title);
            continue;
        }
        QAction *action = m_projectActionsMenu->addAction(ParvelIcons::icon(item.symbol), menuText(item.title));
        action->setEnabled(item.enabled);
        const QString id = item.sessionID;
        // Kind and id are copied into the handler because the item belongs to the list being
        // looped over, which is gone by the time the user clicks.
        connect(action, &QAction::triggered, this, [this, kind = item.kind, id] {
            switch (kind) {
            case Kind::session: m_registry->select(id); break;
            case Kind::newProject: m_registry->setPresentNewProject(true); break;
            case Kind::openProject: m_registry->chooseProject(); break;
            case Kind::recentProjects: m_registry->setPresentRecentProjects(true); break;
            case Kind::trainingHistory: m_registry->setPresentRunHistory(true); break;
            case Kind::closeCurrent:
                // The selection is read again at the click, since it may have changed or gone
                // while the menu was open; with none selected nothing is closed.
                if (const auto current = m_registry->selectedSession())
                    m_registry->close(*current);
                break;
            // These kinds left the loop earlier and do not reach a handler; they are named so that
            // the switch covers them.
            case Kind::sectionHeader:
            case Kind::separator: break;
            }
        });
    }
}

} // namespace parvel
