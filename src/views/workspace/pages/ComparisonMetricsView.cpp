/*
 * Draws the metric changes of a comparison in two forms built from the same strings: grid cells
 * and stacked blocks. `setMetrics` stores the list and calls `rebuild` when it differs, which
 * discards the old widgets and creates both forms in one pass. `m_forms` then picks a form by the
 * available width, with `tableWidth` telling it what the table needs, so a resize needs no
 * rebuild.
 */
#include "views/workspace/pages/ComparisonMetricsView.h"

#include "design/ParvelSectionLabel.h"
#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/EvidenceFormatting.h"
#include "views/workspace/pages/ComparisonMetrics.h"
#include "views/workspace/pages/PageWidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvel {

using namespace ParvelDesign;

namespace {

constexpr int columnSpacing = 18;
constexpr int rowInset = 16;

// The grid's columns: five of content and a last empty one that takes the rest of the width,
// so the hairlines run across the page while the cells stay at the leading edge.
constexpr int gridColumns = 6;

} // namespace

QWidget *ComparisonMetricsView::tableHeading(const QString &text, QWidget *parent)
{
    return new ParvelSectionLabel(text, parent);
}

ComparisonMetricsView::ComparisonMetricsView(QWidget *parent)
    : QWidget(parent)
    , m_forms(new AdaptiveBox(0, 0, this))
    , m_table(new QWidget(this))
    , m_grid(new QGridLayout(m_table))
    , m_compact(new QWidget(this))
    , m_blocks(new QVBoxLayout(m_compact))
{
    m_table->setObjectName(u"comparison-decision-table"_s);
    // The table never holds the page wider than the list needs: the width decides.
    m_table->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(columnSpacing);
    m_grid->setVerticalSpacing(0);
    m_blocks->setContentsMargins(0, 0, 0, 0);
    m_blocks->setSpacing(0);
    // The width is handed over as a function because it depends on the cells, which don't exist
    // yet here and are replaced by each rebuild.
    m_forms->addWidget(m_table, 0, {}, [this] { return tableWidth(); }, AdaptiveBox::Form::row);
    m_forms->addWidget(m_compact, 0, {}, {}, AdaptiveBox::Form::column);
}

bool ComparisonMetricsView::showsTable() const { return m_forms->showsRow(); }

void ComparisonMetricsView::setMetrics(const std::vector<MetricComparisonSummary> &metrics)
{
    // `m_built` matters for a first empty list: it equals the initial `m_metrics`, and without the
    // flag the top hairline and the headings would not be created.
    if (m_built && metrics == m_metrics)
        return;
    m_metrics = metrics;
    m_built = true;
    rebuild();
}

void ComparisonMetricsView::rebuild()
{
    // Deleting a widget also takes it out of its parent and its layout, so the layouts need no
    // cleanup of their own. The lists must be cleared afterwards, or the next rebuild would delete
    // the same pointers again.
    for (QWidget *widget : m_tableCells)
        delete widget;
    for (QWidget *widget : m_compactBlocks)
        delete widget;
    m_tableCells.clear();
    m_compactBlocks.clear();
    // A QGridLayout's row count doesn't shrink. Going from three metrics to one would otherwise
    // leave the insets at rows 6, 8, 10 and 12 as blank space under the table.
    for (int row = 0; row < m_grid->rowCount(); ++row)
        m_grid->setRowMinimumHeight(row, 0);

    const QFont callout = ParvelDesign::font(TextStyle::callout);
    // Places a cell and records it for deletion; a widget added to the grid without this helper
    // would survive the next rebuild.
    const auto add = [&](QWidget *widget, int row, int column, int columns = 1) {
        m_grid->addWidget(widget, row, column, 1, columns);
        m_tableCells.push_back(widget);
    };
    add(PageWidgets::hairline(m_table), 0, 0, gridColumns);
    int row = 1;
    const std::array<QString, 5> headings { u"Evaluation metric"_s, u"Baseline"_s,
        u"Candidate"_s, u"Change"_s, u"Signal"_s };
    for (int column = 0; column < 5; ++column)
        add(tableHeading(headings[std::size_t(column)], m_table), row, column);
    ++row;
    for (const MetricComparisonSummary &metric : m_metrics) {
        // Each metric takes four rows: inset, cells, inset, hairline. The first metric uses rows 2
        // to 5 with its cells in row 3, the second rows 6 to 9 with its cells in row 7.
        m_grid->setRowMinimumHeight(row, rowInset);
        ++row;
        const MetricSignal signal = metricSignal(metric.delta);
        const QColor tone = PageWidgets::toneColor(signal.tone);
        // A delta of 0.025 gives the word "Improved" and the text "+2.5 pp"; for the `records`
        // metric a delta of 3 reads "+3".
        const QString change = formattedDelta(metric.delta, metric.name);
        const QString name = EvidenceFormatting::displayName(metric.name);
        const QString baseline = EvidenceFormatting::formattedMetric(metric.baseline, metric.name);
        const QString candidate = EvidenceFormatting::formattedMetric(metric.candidate, metric.name);

        add(plainLabel(
                name, ParvelDesign::font(TextStyle::body, QFont::DemiBold), canvasMuted(), m_table),
            row, 0);
        add(plainLabel(baseline, callout, canvasMuted(), m_table), row, 1);
        add(plainLabel(candidate, callout, canvasMuted(), m_table), row, 2);
        add(plainLabel(change, callout, tone, m_table), row, 3);
        add(plainLabel(signal.word, instrumentLabel(), tone, m_table), row, 4);
        ++row;
        m_grid->setRowMinimumHeight(row, rowInset);
        ++row;
        add(PageWidgets::hairline(m_table, 0.12 * 0.7), row, 0, gridColumns);
        ++row;

        auto *block = new QWidget(m_compact);
        auto *blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, rowInset, 0, rowInset);
        blockColumn->setSpacing(8);
        auto *top = new QHBoxLayout;
        top->addWidget(plainLabel(name, ParvelDesign::font(TextStyle::headline), canvasInk(), block));
        top->addStretch(1);
        top->addWidget(plainLabel(signal.word, instrumentLabel(), tone, block));
        blockColumn->addLayout(top);
        blockColumn->addWidget(new PageWidgets::LabelledValue(u"Baseline"_s, baseline, block));
        blockColumn->addWidget(new PageWidgets::LabelledValue(u"Candidate"_s, candidate, block));
        auto *changeRow = new PageWidgets::LabelledValue(u"Change"_s, change, block);
        changeRow->setColor(tone);
        blockColumn->addWidget(changeRow);
        block->setAccessibleName(name % u", "_s % signal.word % u", baseline "_s % baseline
            % u", candidate "_s % candidate % u", change "_s % change);
        // The hairline along each block's top edge.
        auto *holder = new QWidget(m_compact);
        auto *holderColumn = PageWidgets::column(holder, 0);
        holderColumn->addWidget(PageWidgets::hairline(holder));
        // The block moves under the holder so that deleting the holder removes both it and the
        // hairline. Only the holder is listed for deletion; with the block listed after it,
        // `rebuild` would delete the block twice.
        block->setParent(holder);
        holderColumn->addWidget(block);
        m_blocks->addWidget(holder);
        m_compactBlocks.push_back(holder);
    }
    m_grid->setColumnStretch(gridColumns - 1, 1);
}

// The five columns side by side, each as wide as its widest cell.
int ComparisonMetricsView::tableWidth() const
{
    std::vector<int> columns(5, 0);
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        for (int column = 0; column < 5; ++column) {
            QLayoutItem *item = m_grid->itemAtPosition(row, column);
            if (!item || !item->widget() || m_grid->columnCount() == 0)
                continue;
            int r = 0, c = 0, rs = 0, cs = 0;
            m_grid->getItemPosition(m_grid->indexOf(item->widget()), &r, &c, &rs, &cs);
            // Spanning hairlines are found at these positions too but aren't column content, so
            // only items one column wide count. A cell 60 wide under a heading 80 wide gives that
            // column 80.
            if (cs == 1)
                columns[std::size_t(column)] = std::max(columns[std::size_t(column)], item->sizeHint().width());
        }
    }
    return AdaptiveRow::rowWidth(columns, columnSpacing);
}

} // namespace parvel
