#pragma once

#include "model/EvidenceSummaries.h"

#include <QWidget>

class QGridLayout;
class QVBoxLayout;

namespace parvel {

class AdaptiveBox;

// The metrics of a recorded comparison: a five-column table when its natural width fits,
// otherwise one block per metric. The choice depends on the width alone.
class ComparisonMetricsView final : public QWidget {
    Q_OBJECT
public:
    explicit ComparisonMetricsView(QWidget *parent = nullptr);

    void setMetrics(const std::vector<MetricComparisonSummary> &metrics);
    bool showsTable() const;

    // A column heading of the Compare page's grids: muted, in capitals.
    static QWidget *tableHeading(const QString &text, QWidget *parent);

private:
    void rebuild();
    int tableWidth() const;

    std::vector<MetricComparisonSummary> m_metrics;
    bool m_built = false;
    AdaptiveBox *m_forms;
    QWidget *m_table;
    QGridLayout *m_grid;
    QWidget *m_compact;
    QVBoxLayout *m_blocks;
    std::vector<QWidget *> m_tableCells;
    std::vector<QWidget *> m_compactBlocks;
};

} // namespace parvel
