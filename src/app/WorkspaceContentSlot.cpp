#include "app/WorkspaceContentSlot.h"

#include "app/ParvelContextBar.h"
#include "app/ParvelEvidenceRail.h"
#include "design/ParvelCanvasBackground.h"
#include "design/ParvelDesign.h"
#include "projects/ProjectSessionRegistry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace parvel {

namespace {

// Stands in for the workspace view until it exists: the context bar above the canvas and the
// evidence rail, following the registry, reconciling the open projects once when first shown.
class WorkspaceStandIn : public QWidget {
public:
    WorkspaceStandIn(ProjectSessionRegistry *registry, bool reconciles, QWidget *parent)
        : QWidget(parent)
        , m_registry(registry)
        , m_reconciles(reconciles)
    {
        setObjectName(QStringLiteral("workspace-content"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *bar = new ParvelContextBar(registry, {}, this);
        column->addWidget(bar);
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        auto *canvas = new ParvelCanvasBackground(this);
        auto *canvasLayout = new QVBoxLayout(canvas);
        canvasLayout->addWidget(ParvelDesign::plainLabel(QStringLiteral("Workspace"), ParvelDesign::font(ParvelDesign::TextStyle::title),
                                                         ParvelDesign::canvasMuted(), canvas),
                                0, Qt::AlignCenter);
        row->addWidget(canvas, 1);
        auto *rail = new ParvelEvidenceRail(registry->activeWorkspace(), this);
        row->addWidget(rail);
        column->addLayout(row, 1);
        connect(bar, &ParvelContextBar::evidenceRailVisibleChanged, rail, &QWidget::setVisible);
        connect(registry, &ProjectSessionRegistry::changed, rail, [registry, rail] { rail->setStore(registry->activeWorkspace()); });
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        if (!m_reconciles || m_reconciled)
            return;
        m_reconciled = true;
        // After the window has shown, so start-up never waits for the engine.
        QTimer::singleShot(0, m_registry, [registry = QPointer<ProjectSessionRegistry>(m_registry)] {
            if (registry)
                registry->reconcileRunStates();
        });
    }

private:
    ProjectSessionRegistry *m_registry;
    bool m_reconciles;
    bool m_reconciled = false;
};

} // namespace

QWidget *makeWorkspaceContent(ProjectSessionRegistry *registry, bool reconcilesRunState, QWidget *parent)
{
    return new WorkspaceStandIn(registry, reconcilesRunState, parent);
}

} // namespace parvel
