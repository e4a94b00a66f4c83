#pragma once

#include "model/OperationProgress.h"

#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;

namespace parvel {

// The chooser's block for a running model download: phase, whole percent, bar, byte counts.
class ModelDownloadProgressView final : public QWidget {
    Q_OBJECT

public:
    explicit ModelDownloadProgressView(QWidget *parent = nullptr);

    void setProgress(const std::optional<OperationProgress> &progress);

private:
    QLabel *m_phase;
    QLabel *m_percent;
    QProgressBar *m_bar;
    QLabel *m_bytes;
};

} // namespace parvel
