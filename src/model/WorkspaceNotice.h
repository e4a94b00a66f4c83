#pragma once

#include <QString>

namespace parvel {

// The tone of a notice. It lives in memory only and has no stored form.
enum class WorkspaceNoticeKind { information, success, warning, error };

// The one user-facing outcome of the latest action on a workspace. Never stored.
struct WorkspaceNotice {
    WorkspaceNoticeKind kind = WorkspaceNoticeKind::information;
    QString title;
    QString message;

    friend bool operator==(const WorkspaceNotice &, const WorkspaceNotice &) = default;
};

} // namespace parvel
