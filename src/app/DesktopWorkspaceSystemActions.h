#pragma once

#include "workspace/WorkspaceSystemActions.h"

namespace parvel {

// Reveal through the desktop's file manager service, falling back to opening the folder
// that holds the item; clipboard through Qt. Never runs a shell and never opens the item
// itself, so a revealed file is not executed or opened by whatever handles its type.
class DesktopWorkspaceSystemActions final : public WorkspaceSystemActions {
public:
    bool revealInFinder(const QUrl &url) override;
    void copyToPasteboard(const QString &text) override;

    // The folder the fallback opens: the folder holding the item.
    static QUrl containingFolder(const QUrl &url);
};

} // namespace parvel
