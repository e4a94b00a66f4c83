#pragma once

#include "model/WorkspaceEnums.h"

#include <QString>

namespace parvel {

enum class WorkflowStageStatus { blocked, ready, active, complete };

// The status of one stage with the sentence that says why. Computed, never stored.
struct WorkflowReadiness {
    WorkflowStageStatus status = WorkflowStageStatus::blocked;
    QString message;

    friend bool operator==(const WorkflowReadiness &, const WorkflowReadiness &) = default;
};

// What to complete first: a stage, or the choice of the base model.
class WorkspacePrerequisite {
public:
    enum class Kind { section, model };

    static WorkspacePrerequisite section(WorkspaceSection section)
    {
        return WorkspacePrerequisite(Kind::section, section);
    }
    static WorkspacePrerequisite model() { return WorkspacePrerequisite(Kind::model, {}); }

    Kind kind() const { return m_kind; }
    bool isModel() const { return m_kind == Kind::model; }
    // The stage to complete; meaningful only for Kind::section.
    WorkspaceSection sectionValue() const { return m_section; }

    friend bool operator==(const WorkspacePrerequisite &lhs, const WorkspacePrerequisite &rhs)
    {
        return lhs.m_kind == rhs.m_kind
            && (lhs.m_kind == Kind::model || lhs.m_section == rhs.m_section);
    }

private:
    WorkspacePrerequisite(Kind kind, WorkspaceSection section)
        : m_kind(kind)
        , m_section(section)
    {
    }

    Kind m_kind;
    WorkspaceSection m_section;
};

// The stage an operation belongs to: its page shows it as active while it runs.
WorkspaceSection workspaceSection(WorkspaceOperation operation);

} // namespace parvel
