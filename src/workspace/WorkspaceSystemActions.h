#pragma once

#include <QString>
#include <QUrl>

namespace parvel {

// What a workspace asks of the desktop beyond its own windows.
class WorkspaceSystemActions {
public:
    virtual ~WorkspaceSystemActions() = default;

    // Shows the item at `url` selected in the file manager (or, where that cannot be done,
    // its containing folder). True when the desktop was asked to show it; false when
    // nothing could be shown, so the caller does not claim success.
    virtual bool revealInFinder(const QUrl &url) = 0;

    // Puts `text` on the clipboard.
    virtual void copyToPasteboard(const QString &text) = 0;
};

} // namespace parvel
