#pragma once

#include "model/OperationProgress.h"
#include "views/workspace/StatusTone.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace parvel {

class ParvelCard;
class WorkspaceStore;

// The card of the workspace's current or last operation: what runs, how far it is, the
// training figures, how long it has run and how fresh the last engine update is, what closing
// the window would do, and the recovery actions. Only the timing row changes every second, and
// its timer runs only while the card is shown for an active operation.
class OperationProgressView final : public QWidget {
    Q_OBJECT
public:
    explicit OperationProgressView(std::weak_ptr<WorkspaceStore> store, QWidget *parent = nullptr);

    // Shows `progress` with the store's current execution and gates.
    void refresh(const OperationProgress &progress);
    void setReduceMotion(bool reduceMotion);
    bool isTimerRunning() const;
    // Recomputes the timing row now (the timer's tick).
    void tick();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();

    std::weak_ptr<WorkspaceStore> m_store;
    std::optional<OperationProgress> m_progress;
    bool m_reduceMotion = false;
    bool m_live = false;
    ParvelCard *m_card;
    QLabel *m_headline;
    QProgressBar *m_bar;
    QWidget *m_countRow;
    QLabel *m_count;
    QLabel *m_remaining;
    QWidget *m_indeterminateRow;
    QProgressBar *m_spinner;
    QLabel *m_indeterminate;
    QWidget *m_pillRow;
    std::vector<QLabel *> m_pills;
    QLabel *m_elapsed;
    QLabel *m_freshness;
    QLabel *m_freshnessIcon = nullptr;
    QWidget *m_closeSafetyRow;
    QLabel *m_closeSafety;
    QPushButton *m_cancel;
    QPushButton *m_retry;
    QPushButton *m_recover;
    QPushButton *m_resume;
    QTimer *m_timer;
};

} // namespace parvel
