/*
 * Puts one stack inside a scroll area and lets showGatedContent() decide which page it shows. That
 * method runs once at construction and again on each change of the legal store, creating each page
 * only when it is first needed. The window's sizes are computed once, from the screen and the menu
 * bar's height.
 */
#include "app/ParvelMainWindow.h"

#include "app/LegalAcceptanceView.h"
#include "app/ParvelCommands.h"
#include "app/WorkspaceContentSlot.h"
#include "design/ParvelDesign.h"
#include "shell/LegalAcceptanceStore.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>

namespace parvel {

ParvelMainWindow::ParvelMainWindow(LegalAcceptanceStore *legal, std::function<ProjectSessionRegistry *()> registryAccess,
                                   ParvelCommands *commands, std::function<void()> quit, QWidget *parent)
    : QMainWindow(parent)
    , m_legal(legal)
    , m_registryAccess(std::move(registryAccess))
    , m_quit(std::move(quit))
{
    setObjectName(QStringLiteral("parvel-main-window"));
    setWindowTitle(QStringLiteral("Quorvane Parvel"));
    // The content keeps its minimum inside a scroll area, so a window on a screen smaller than
    // that minimum still fits the screen and scrolls to the rest.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("parvel-window-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the stack grow with the window; below the stack's minimum size the scroll bars take
    // over.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("parvel-window-content"));
    m_stack->setMinimumSize(minimumContentSize);
    ParvelDesign::applyCanvas(m_stack);
    m_scroll->setWidget(m_stack);
    setCentralWidget(m_scroll);
    // The menus are filled before the sizes are worked out, since the menu bar's height hint
    // enters into them.
    if (commands) {
        commands->populate(menuBar());
        commands->addShortcutsTo(this);
    }
    const QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize available = shown ? shown->availableGeometry().size() : defaultSize;
    const WindowSizes sizes = windowSizes(available, menuBar()->sizeHint().height());
    setMinimumSize(sizes.minimum);
    resize(sizes.first);
    connect(m_legal, &LegalAcceptanceStore::changed, this, &ParvelMainWindow::showGatedContent);
    showGatedContent();
}

// On 1920 × 1080 with a 24 px menu the room is 1904 × 1032, giving 1280 × 844 first and 900 × 644
// at least. On 800 × 600 the room is 784 × 552, and both sizes shrink to it.
ParvelMainWindow::WindowSizes ParvelMainWindow::windowSizes(const QSize &available, int menuHeight)
{
    // An area smaller than the allowance would give a negative size, so the room is never less
    // than 1 × 1.
    const QSize room = (available - frameAllowance).expandedTo(QSize(1, 1));
    const QSize menu(0, menuHeight);
    return { .first = (defaultSize + menu).boundedTo(room),
        .minimum = (minimumContentSize + menu).boundedTo(room) };
}

QWidget *ParvelMainWindow::content() const { return m_stack->currentWidget(); }

void ParvelMainWindow::showGatedContent()
{
    if (!m_legal->isGateOpen()) {
        // Further changes while the gate is still closed reuse the same view.
        if (!m_legalView) {
            m_legalView = new LegalAcceptanceView(m_legal, m_quit, m_stack);
            m_stack->addWidget(m_legalView);
        }
        m_stack->setCurrentWidget(m_legalView);
        return;
    }
    // The registry is asked for only here, so not before the gate is open, and only once.
    if (!m_workspace) {
        m_workspace = makeWorkspaceContent(m_registryAccess(), true, m_stack);
        m_stack->addWidget(m_workspace);
    }
    // The workspace becomes current before the legal view is removed, so the stack goes straight
    // from one to the other.
    m_stack->setCurrentWidget(m_workspace);
    if (m_legalView) {
        // The gate never closes again during a run.
        m_stack->removeWidget(m_legalView);
        // Deletion waits for the event loop because this may run from a signal set off within the
        // view itself.
        m_legalView->deleteLater();
        m_legalView = nullptr;
    }
}

} // namespace parvel
