#pragma once

class QWidget;

namespace parvel {

class ProjectSessionRegistry;

// The main window's content once the legal terms are accepted: the workspace view for the
// application's registry. `reconcilesRunState` asks the view to reconcile the open projects
// with the engine once, when it is first shown. The window owns what this returns.
QWidget *makeWorkspaceContent(ProjectSessionRegistry *registry, bool reconcilesRunState,
                              QWidget *parent);

} // namespace parvel
