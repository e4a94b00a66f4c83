/*
 * Keeps revealed URLs and copied texts in call order for a test to read back, without touching the
 * Finder or the pasteboard.
 */
#pragma once

#include "workspace/WorkspaceSystemActions.h"

#include <vector>

namespace parvel {

// Records the system actions asked for; reveals succeed unless told otherwise.
class ScriptedWorkspaceSystemActions final : public WorkspaceSystemActions {
public:
    bool revealInFinder(const QUrl &url) override
    {
        // Recorded before the result is returned, so a reveal told to fail still appears in
        // revealed().
        m_revealed.push_back(url);
        return m_revealSucceeds;
    }
    void copyToPasteboard(const QString &text) override { m_copied.push_back(text); }

    void setRevealSucceeds(bool succeeds) { m_revealSucceeds = succeeds; }
    const std::vector<QUrl> &revealed() const { return m_revealed; }
    const std::vector<QString> &copied() const { return m_copied; }

private:
    bool m_revealSucceeds = true;
    std::vector<QUrl> m_revealed;
    std::vector<QString> m_copied;
};

} // namespace parvel
