/*
 * Lays out the Compare page: recorded results or, before there are any, the grid of evaluation
 * inputs, followed by the action row, the example review and the way on to export. The constructor
 * builds these parts once and connects each button to one store call. `refresh` asks for a fresh
 * presentation and decides from it what is shown and enabled, so no click handler touches the
 * widgets. Results and inputs exclude each other, and both the example review and the export
 * button wait for a completed comparison.
 */
#include "views/workspace/pages/ComparisonView.h"

#include "design/ParvelIcons.h"
#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/EvidenceFormatting.h"
#include "views/workspace/PrimaryActionShortcut.h"
#include "views/workspace/ViewUpdates.h"
#include "views/workspace/pages/ComparisonExamplesView.h"
#include "views/workspace/pages/ComparisonMetricsView.h"
#include "views/workspace/pages/ComparisonPresentation.h"
#include "views/workspace/pages/PageWidgets.h"
#include "workspace/WorkspaceStore.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvel {

using namespace ParvelDesign;

namespace {

QColor outcomeColor(ComparisonOutcome outcome)
{
    switch (outcome) {
    case ComparisonOutcome::improved:
        return improvement();
    case ComparisonOutcome::regression:
        return regression();
    case ComparisonOutcome::unchanged:
        break;
    }
    return canvasMuted();
}

} // namespace

// The verdict row: a symbol in a tinted square, the title and a fixed note, on a faint fill
// with a bar along its leading edge, all in the outcome's colour.
class DecisionSummaryView final : public QWidget {
public:
    explicit DecisionSummaryView(QWidget *parent)
        : QWidget(parent)
        , m_symbol(new QLabel(this))
        , m_title(PageWidgets::wrappedText(QString(),
              ParvelDesign::font(TextStyle::body, QFont::DemiBold), canvasInk(), this))
    {
        setObjectName(u"comparison-decision"_s);
        auto *row = new QHBoxLayout(this);
        // The extra 3 is the width of the bar that `paintEvent` draws along the left edge, so the
        // content keeps its 16-pixel distance from the bar.
        row->setContentsMargins(16 + 3, 14, 16, 14);
        row->setSpacing(14);
        // The label is larger than the symbol, which is requested at size 15; the room around it
        // shows the tinted square from `paintEvent`.
        m_symbol->setFixedSize(28, 28);
        m_symbol->setAlignment(Qt::AlignCenter);
        row->addWidget(m_symbol, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(m_title);
        texts->addWidget(PageWidgets::wrappedText(u"This observed comparison is preserved "
                                                  u"locally; public support remains a separate "
                                                  u"decision."_s,
            ParvelDesign::font(TextStyle::callout), canvasMuted(), this));
        row->addLayout(texts, 1);
    }

    void setSummary(const DecisionSummary &summary)
    {
        // Title, symbol and colour depend on the outcome alone, so an equal outcome needs no work.
        // `m_shown` starts empty, which lets a first "unchanged" summary through instead of taking
        // it for one already displayed.
        if (m_shown && *m_shown == summary.outcome)
            return;
        m_shown = summary.outcome;
        m_color = outcomeColor(summary.outcome);
        m_title->setText(summary.title);
        m_symbol->setPixmap(ParvelIcons::pixmap(summary.symbol, m_color, 15, devicePixelRatioF()));
        setAccessibleName(summary.title);
        // Needed because the fill, the bar and the square are painted from `m_color`, and changing
        // a member does not repaint a widget.
        update();
    }

protected:
    // Paints under the child labels, since Qt draws children after their parent. The order counts:
    // the faint fill covers the whole widget first, then the bar and the rounded square go over
    // it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), withOpacity(m_color, 0.06));
        painter.fillRect(QRect(0, 0, 3, height()), m_color);
        // Read at paint time, as the layout decides where the label sits: it is centred vertically
        // and moves when the texts wrap to more lines.
        const QRect square = m_symbol->geometry();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(m_color, 0.12));
        painter.drawRoundedRect(QRectF(square), 6, 6);
    }

private:
    QLabel *m_symbol;
    QLabel *m_title;
    QColor m_color = canvasMuted();
    std::optional<ComparisonOutcome> m_shown;
};

ComparisonView::ComparisonView(std::shared_ptr<WorkspaceStore> store, QWidget *parent)
    : RefreshingPage(parent)
    , m_store(std::move(store))
{
    setObjectName(u"comparison-page"_s);
    auto *column = PageWidgets::column(this, 24);
    const QFont callout = ParvelDesign::font(TextStyle::callout);

    m_results = new QWidget(this);
    auto *results = PageWidgets::column(m_results, 24);
    m_comparedModel = new PageWidgets::LabelledValue(u"Compared model"_s, QString(), m_results);
    m_comparedModel->setColor(canvasMuted());
    results->addWidget(m_comparedModel);
    m_metrics = new ComparisonMetricsView(m_results);
    results->addWidget(m_metrics);
    m_decision = new DecisionSummaryView(m_results);
    results->addWidget(m_decision);
    column->addWidget(m_results);

    m_inputs = new QWidget(this);
    auto *grid = new QGridLayout(m_inputs);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(0);
    grid->addWidget(PageWidgets::hairline(m_inputs), 0, 0, 1, 3);
    const std::array<QString, 3> headings { u"Evidence"_s, u"Status"_s, u"Primary metric"_s };
    for (int c = 0; c < 3; ++c) {
        QWidget *heading = ComparisonMetricsView::tableHeading(headings[std::size_t(c)], m_inputs);
        heading->setContentsMargins(0, 12, 0, 12);
        grid->addWidget(heading, 1, c);
    }
    grid->addWidget(PageWidgets::hairline(m_inputs), 2, 0, 1, 3);
    // Creates one evidence row and returns only the two labels that change later; the name stays
    // fixed. Each call fills two grid rows, the cells and a hairline below them, which is why the
    // callers pass 3 and then 5.
    const auto inputRow = [&](const QString &title, int row) {
        QLabel *name = plainLabel(title, ParvelDesign::font(TextStyle::body, QFont::DemiBold),
            canvasMuted(), m_inputs);
        name->setContentsMargins(0, 14, 0, 14);
        QLabel *status = plainLabel(QString(), callout, canvasMuted(), m_inputs);
        // The desktop fonts' digits are tabular already.
        QLabel *primary = plainLabel(QString(), callout, canvasMuted(), m_inputs);
        grid->addWidget(name, row, 0);
        grid->addWidget(status, row, 1);
        grid->addWidget(primary, row, 2);
        grid->addWidget(PageWidgets::hairline(m_inputs, 0.12 * 0.7), row + 1, 0, 1, 3);
        return InputRowCells { status, primary };
    };
    m_baselineRow = inputRow(u"Baseline"_s, 3);
    m_candidateRow = inputRow(u"Candidate"_s, 5);
    // Column 3 holds no widget; as the only one with a stretch factor it takes the spare width and
    // keeps the three content columns together at the leading edge.
    grid->setColumnStretch(3, 1);
    column->addWidget(m_inputs);

    auto *actions = new QWidget(this);
    auto *actionsColumn = new QVBoxLayout(actions);
    actionsColumn->setContentsMargins(0, 0, 0, 18);
    actionsColumn->setSpacing(18);
    actionsColumn->addWidget(PageWidgets::hairline(actions));
    auto *actionsRow = new QHBoxLayout;
    actionsRow->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(plainLabel(u"Comparison run"_s,
        ParvelDesign::font(TextStyle::body, QFont::DemiBold), canvasInk(), actions));
    texts->addWidget(PageWidgets::wrappedText(
        u"Use the same frozen suite for baseline and candidate evidence."_s, callout,
        canvasMuted(), actions));
    actionsRow->addLayout(texts, 1);
    auto *buttons = new AdaptiveRow(8);
    m_chooseCandidate = PageWidgets::button(u"Choose Candidate…"_s, u"comparison-choose-candidate"_s, actions);
    m_compare = PageWidgets::button(u"Compare Results"_s, u"comparison-run"_s, actions);
    ParvelDesign::applyProminent(m_compare);
    buttons->addWidget(m_chooseCandidate);
    buttons->addWidget(m_compare);
    actionsRow->addLayout(buttons);
    actionsColumn->addLayout(actionsRow);
    column->addWidget(actions);

    // The review shares this page's store and watches its changes on its own, so `refresh` here
    // only shows or hides it.
    m_examples = new ComparisonExamplesView(m_store, this);
    column->addWidget(m_examples);
    m_continue = PageWidgets::button(u"Continue to Export"_s, u"comparison-continue-export"_s, this);
    column->addWidget(m_continue, 0, Qt::AlignLeft);
    column->addStretch(1);

    new PrimaryActionShortcut(this, m_compare);
    new PageWidgets::FocusReturn(m_compare);
    connect(m_chooseCandidate, &QPushButton::clicked, this,
        [this] { m_store->chooseCandidateEvaluation(); });
    connect(m_compare, &QPushButton::clicked, this, [this] { m_store->compareResults(); });
    // Navigation is a state change too: the handler writes the selected section to the store
    // instead of opening the export page itself.
    connect(m_continue, &QPushButton::clicked, this, [this] {
        m_store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::export_);
    });
    watch(m_store.get(), &WorkspaceStore::changed);
}

// Writes a presentation row into its two labels. Status text and colour change together, so a row
// going from "Required" to "Frozen" also leaves the alert tone.
void ComparisonView::showInputRow(const InputRowCells &cells, const ComparisonInputRow &row)
{
    ViewUpdates::setText(cells.status, row.status);
    setForeground(cells.status, PageWidgets::toneColor(row.tone));
    ViewUpdates::setText(cells.primary, row.primaryMetric
            ? EvidenceFormatting::formattedMetric(row.primaryMetric->value, row.primaryMetric->name)
            : u"\u2014"_s);
}

void ComparisonView::refresh()
{
    const ComparisonPresentation page = ComparisonPresentation::of(*m_store);
    ViewUpdates::setShown(m_results, page.comparison.has_value());
    ViewUpdates::setShown(m_inputs, !page.comparison.has_value());
    // Only the visible part is filled; the other one gets its values in the refresh that brings it
    // back.
    if (page.comparison) {
        ViewUpdates::setShown(m_comparedModel, page.comparedModel.has_value());
        m_comparedModel->setValue(page.comparedModel.value_or(QString()));
        m_metrics->setMetrics(page.comparison->metrics);
        // The decision is present whenever the comparison is, because `ComparisonPresentation::of`
        // sets both under the same condition.
        m_decision->setSummary(*page.decision);
    } else {
        showInputRow(m_baselineRow, page.baselineRow);
        showInputRow(m_candidateRow, page.candidateRow);
    }
    // Applies with results on screen as well as without, so another candidate can be chosen while
    // an earlier comparison is displayed, provided the store is idle.
    ViewUpdates::setEnabled(m_chooseCandidate, page.chooseCandidateEnabled);
    ViewUpdates::setEnabled(m_compare, page.compareEnabled);
    PageWidgets::setHint(m_compare, page.compareHint);
    ViewUpdates::setShown(m_examples, page.comparisonCompleted);
    ViewUpdates::setShown(m_continue, page.comparisonCompleted);
}

} // namespace parvel
