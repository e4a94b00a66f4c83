#include "app/WorkspaceContentSlot.h"

#include "app/ParvelContextBar.h"
#include "app/ParvelEvidenceRail.h"
#include "projects/ProjectSessionRegistry.h"
#include "views/workspace/WorkspaceView.h"

#include <QPointer>

namespace parvel {

QWidget *makeWorkspaceContent(ProjectSessionRegistry *registry, bool reconcilesRunState, QWidget *parent)
{
    // The workspace view with the application's chrome: the context bar on top, whose model
    // button is the view's chooser action and whose rail toggle the view follows, and the
    // evidence rail of the active workspace.
    auto *view = new WorkspaceView(*registry, reconcilesRunState, StagePageSlots(), parent);
    QPointer<WorkspaceView> target(view);
    auto *bar = new ParvelContextBar(registry, [target] {
        if (target)
            target->chooseModel();
    }, view);
    bar->setEvidenceRailVisible(view->evidenceRailVisible());
    QObject::connect(bar, &ParvelContextBar::evidenceRailVisibleChanged, view,
                     &WorkspaceView::setEvidenceRailVisible);
    auto *rail = new ParvelEvidenceRail(registry->activeWorkspace(), view);
    QObject::connect(registry, &ProjectSessionRegistry::changed, rail,
                     [registry, rail] { rail->setStore(registry->activeWorkspace()); });
    view->setContextBar(bar);
    view->setEvidenceRail(rail);
    return view;
}

} // namespace parvel
