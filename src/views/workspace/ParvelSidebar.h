#pragma once

#include "views/workspace/SidebarPresentation.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace parvel {

class RefreshScheduler;
class WorkspaceStore;

// One stage of the sidebar: number, stage word and readiness mark; the selected row has a
// faint accent fill and an accent bar on its leading edge.
class SidebarRow final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarRow(QWidget *parent = nullptr);
    void setModel(const SidebarRowModel &model);
    const SidebarRowModel &model() const { return m_model; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // A click checks the row (which selects its stage); it never unchecks it.
    void nextCheckState() override { setChecked(true); }

private:
    SidebarRowModel m_model;
    QTimer *m_spin;
    int m_angle = 0;
};

// The dark column of the journey: the seven stages and a footer that names where work runs
// and, without a project, offers to create or open one.
class ParvelSidebar final : public QWidget {
    Q_OBJECT
public:
    explicit ParvelSidebar(QWidget *parent = nullptr);

    // The active workspace's store; the sidebar follows it until another one is set.
    void setStore(std::shared_ptr<WorkspaceStore> store);
    void refresh();
    SidebarRow *row(WorkspaceSection section) const;

Q_SIGNALS:
    void newProjectRequested();
    void openProjectRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<WorkspaceStore> m_store;
    QMetaObject::Connection m_storeConnection;
    RefreshScheduler *m_scheduler;
    std::array<SidebarRow *, 7> m_rows {};
    QWidget *m_projectButtons;
    QLabel *m_localLine;
};

} // namespace parvel
