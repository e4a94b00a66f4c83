#pragma once

#include "app/ProjectTabPresentation.h"

#include <QAbstractButton>

#include <functional>

class QTimer;

namespace parvel {

// One project tab: a status mark (spinner while the project works, else a dot), the folder
// name and a one-line status, with "Close Project" in its context menu. It decides nothing:
// the context bar hands it the presentation and the select and close actions.
class ProjectSessionButton : public QAbstractButton {
    Q_OBJECT
public:
    ProjectSessionButton(QString sessionID, std::function<void()> select,
                         std::function<void()> close, QWidget *parent = nullptr);

    const QString &sessionID() const { return m_sessionID; }
    // Writes only what changed.
    void setPresentation(const QString &projectName, bool selected, const ProjectTabPresentation &presentation);
    const ProjectTabPresentation &presentation() const { return m_presentation; }
    bool isSelectedTab() const { return m_selected; }
    const QString &projectName() const { return m_name; }

    // The context menu's items, made when it opens (tests call it directly).
    class QMenu *makeContextMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // The checked state shows selection to assistive tools; a click checks (selects), never
    // unchecks.
    void nextCheckState() override { setChecked(true); }

private:
    void updateSpinner();

    QString m_sessionID;
    std::function<void()> m_select;
    std::function<void()> m_close;
    QString m_name;
    bool m_selected = false;
    ProjectTabPresentation m_presentation;
    QTimer *m_spin = nullptr;
    int m_spinStep = 0;
};

} // namespace parvel
