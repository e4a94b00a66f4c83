#include "app/ParvelMainWindow.h"

#include "app/LegalAcceptanceView.h"
#include "app/ParvelCommands.h"
#include "app/WorkspaceContentSlot.h"
#include "design/ParvelDesign.h"
#include "shell/LegalAcceptanceStore.h"

#include <QMenuBar>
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
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("parvel-window-content"));
    m_stack->setMinimumSize(minimumContentSize);
    ParvelDesign::applyCanvas(m_stack);
    setCentralWidget(m_stack);
    if (commands) {
        commands->populate(menuBar());
        commands->addShortcutsTo(this);
    }
    resize(defaultSize.width(), defaultSize.height() + menuBar()->sizeHint().height());
    connect(m_legal, &LegalAcceptanceStore::changed, this, &ParvelMainWindow::showGatedContent);
    showGatedContent();
}

QWidget *ParvelMainWindow::content() const { return m_stack->currentWidget(); }

void ParvelMainWindow::showGatedContent()
{
    if (!m_legal->isGateOpen()) {
        if (!m_legalView) {
            m_legalView = new LegalAcceptanceView(m_legal, m_quit, m_stack);
            m_stack->addWidget(m_legalView);
        }
        m_stack->setCurrentWidget(m_legalView);
        return;
    }
    if (!m_workspace) {
        m_workspace = makeWorkspaceContent(m_registryAccess(), true, m_stack);
        m_stack->addWidget(m_workspace);
    }
    m_stack->setCurrentWidget(m_workspace);
    if (m_legalView) {
        // The gate never closes again during a run.
        m_stack->removeWidget(m_legalView);
        m_legalView->deleteLater();
        m_legalView = nullptr;
    }
}

} // namespace parvel
