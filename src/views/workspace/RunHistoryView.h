#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QListView;
class QPushButton;

namespace parvel {

class RefreshScheduler;
class RunHistoryListModel;
class RunHistoryModel;

// The "Training History" sheet: the runs the engine recorded in the project's runs folder,
// read when the sheet first shows and on "Refresh". Reviewing changes nothing in the
// workspace. Closing the sheet, however it closes, empties its history model, so a reply
// still on its way is dropped.
class RunHistoryView final : public QDialog {
    Q_OBJECT
public:
    explicit RunHistoryView(std::shared_ptr<RunHistoryModel> model, QWidget *parent = nullptr);
    ~RunHistoryView() override;

    const std::shared_ptr<RunHistoryModel> &model() const { return m_model; }
    RunHistoryListModel *listModel() const { return m_rows; }
    void refresh();

Q_SIGNALS:
    // A row's "Show in Finder" was pressed (after the store was asked to reveal it).
    void runRevealed(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reveal(const QString &path);

    std::shared_ptr<RunHistoryModel> m_model;
    RefreshScheduler *m_scheduler;
    RunHistoryListModel *m_rows;
    bool m_appeared = false;
    QLabel *m_project;
    QLabel *m_error;
    QLabel *m_busy;
    QWidget *m_progress;
    QWidget *m_empty;
    QListView *m_list;
    QLabel *m_skipped;
    QPushButton *m_refresh;
    QPushButton *m_openFolder;
    QPushButton *m_done;
};

} // namespace parvel
