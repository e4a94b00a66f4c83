#pragma once

#include "model/WorkspaceEnums.h"

#include <QWidget>

class QLabel;

namespace parvel {

class ReadinessBadge;
class WorkspaceStore;

// The header of a stage page: where the stage sits in the journey, the decision it is about,
// one sentence on it and its readiness badge.
class SectionHero final : public QWidget {
    Q_OBJECT
public:
    SectionHero(WorkspaceSection section, QWidget *parent = nullptr);
    void refresh(const WorkspaceStore &store);

private:
    WorkspaceSection m_section;
    QLabel *m_journey;
    QLabel *m_title;
    QLabel *m_subtitle;
    ReadinessBadge *m_badge;
};

} // namespace parvel
