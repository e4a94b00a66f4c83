#pragma once

// What the stage frame, the stage header, its readiness badge and the notice banner show,
// decided from a store without any widget.

#include "model/WorkspaceEnums.h"
#include "model/WorkspaceNotice.h"
#include "views/workspace/StatusTone.h"
#include "workspace/WorkflowReadiness.h"

#include <QString>

#include <optional>

namespace parvel {

class WorkspaceStore;


// The journey's short stage words and numbers ("01" … "07"; Documents reads as Project).
QString stageWord(WorkspaceSection section);
QString stageNumber(WorkspaceSection section);
// "blocked", "ready", "active", "complete".
QString statusWord(WorkflowStageStatus status);

// The prepared model: a valid selected identity and a recorded model folder.
bool hasPreparedModel(const WorkspaceStore &store);

struct ReadinessBadgeModel {
    QString text; // shown in capitals
    Tone tone = Tone::muted;
    QString accessibleName;

    friend bool operator==(const ReadinessBadgeModel &, const ReadinessBadgeModel &) = default;
};
ReadinessBadgeModel readinessBadge(WorkflowStageStatus status);

struct SectionHeroModel {
    QString journeyLabel;
    QString decisionTitle;
    QString subtitle;
    QString accessibleName;
    ReadinessBadgeModel badge;
};
SectionHeroModel sectionHero(const WorkspaceStore &store, WorkspaceSection section);

struct NoticeModel {
    QString symbol;
    Tone tone = Tone::blue;
    QString accessibleName;
};
NoticeModel noticeBanner(const WorkspaceNotice &notice);

struct StageFrameModel {
    bool showsNotice = false;
    // The prerequisite block: the readiness message and the button that leads to it.
    std::optional<WorkspacePrerequisite> prerequisite;
    QString prerequisiteMessage;
    QString prerequisiteTitle;
    bool prerequisiteEnabled = false;
    // Configure without a prerequisite: its readiness message on one line.
    std::optional<QString> configureLine;
    enum class Progress { none, collapsed, full };
    Progress progress = Progress::none;
    // The collapsed group's title: "Baseline completed · Details".
    QString completedTitle;
    bool showsSettingsApplied = false;
    // The page's controls are active (only Configure gates its card).
    bool pageEnabled = true;
};
StageFrameModel stageFrame(const WorkspaceStore &store, WorkspaceSection section);
// Warnings and errors stand in the banner; information and success never do.
bool showsNoticeBanner(const WorkspaceNotice &notice);
QString prerequisiteTitle(const WorkspacePrerequisite &prerequisite);

// The frame's column: inset on every side, and at most this wide.
int stageFrameInset(int contentWidth);
inline constexpr int stageFrameMaximumWidth = 980;

} // namespace parvel
