#pragma once

#include <QDialog>
#include <QStringList>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace parvel {

class ProjectSessionRegistry;
class RefreshScheduler;

// What one row of the recent-projects sheet shows.
struct RecentProjectRow {
    QString path;
    QString name;
    QString reopenToolTip;
    QString removeAccessibleName;
    friend bool operator==(const RecentProjectRow &, const RecentProjectRow &) = default;
};
std::vector<RecentProjectRow> recentProjectRows(const QStringList &closedProjectPaths);

// The "Recent Projects" sheet: the closed recent projects, each of which can be reopened with
// its saved workspace or removed from the list (the shortcut only; no file is touched).
class RecentProjectsView final : public QDialog {
    Q_OBJECT
public:
    explicit RecentProjectsView(ProjectSessionRegistry &registry, QWidget *parent = nullptr);

    // The path of the last recent project that did not reopen; only its presence is shown.
    const std::optional<QString> &unavailablePath() const { return m_unavailablePath; }
    void refresh();

private:
    void reopen(const QString &path);
    void rebuildRows(const std::vector<RecentProjectRow> &rows);

    ProjectSessionRegistry &m_registry;
    RefreshScheduler *m_scheduler;
    std::optional<QString> m_unavailablePath;
    std::vector<RecentProjectRow> m_shownRows;
    QWidget *m_unavailable;
    QLabel *m_empty;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
};

} // namespace parvel
