/*
 * Builds a fixed set of widgets in the constructor and afterwards changes only their texts,
 * colours and visibility. A store's changed signal goes to the scheduler, whose callback is
 * refresh(), which turns the store into a presentation and copies it into the rows and the package
 * block. setStore() moves the single store connection and refreshes directly, without waiting for
 * the scheduler. The rail shares ownership of the store it shows.
 */
#include "app/ParvelEvidenceRail.h"

#include "app/EvidenceRailPresentation.h"
#include "design/ParvelDesign.h"
#include "views/workspace/ElidedLabel.h"
#include "views/workspace/RefreshScheduler.h"
#include "workspace/WorkspaceStore.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace parvel {

namespace {

using namespace ParvelDesign;

// One evidence row: a hairline on top, the title and a value of at most two lines.
class RailRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width(), 1), shellLine());
    }
};

// The package block: a tint of the status colour and a 2 px bar along its top.
class PackageBlock : public QWidget {
public:
    using QWidget::QWidget;
    // Starts as an invalid QColor, so the first valid status colour counts as a change in
    // refresh() and reaches the title too.
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The faint fill lets the column's own background show through; the bar is drawn second so
        // that it stays at full strength.
        painter.fillRect(rect(), withOpacity(color, 0.08));
        painter.fillRect(QRect(0, 0, width(), 2), color);
    }
};

} // namespace

ParvelEvidenceRail::ParvelEvidenceRail(std::shared_ptr<WorkspaceStore> store, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("evidence-rail"));
    setAccessibleName(QStringLiteral("Evidence"));
    setMinimumWidth(226);
    setMaximumWidth(268);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    applyChrome(this, evidenceShell());
    // Must exist before setStore() at the end of the constructor, which uses it as the receiver of
    // the store's signal.
    m_scheduler = new RefreshScheduler([this] { refresh(); }, this);

    auto *column = new QVBoxLayout(this);
    // At the minimum width of 226 the side margins leave 226 - 18 - 18 = 190 px for a row.
    column->setContentsMargins(18, 25, 18, 16);
    column->setSpacing(0);
    auto *heading = plainLabel(QStringLiteral("Evidence"), instrumentLabel(), shellMuted(), this);
    heading->setContentsMargins(0, 0, 0, 14);
    column->addWidget(heading);
    // All five rows are created here, whatever the store holds; refresh() hides those it has no
    // entry for.
    for (Row &row : m_rows) {
        row.box = new RailRow(this);
        auto *layout = new QVBoxLayout(row.box);
        layout->setContentsMargins(0, 14, 0, 14);
        layout->setSpacing(4);
        row.title = plainLabel({}, instrumentLabel(), shellMuted(), row.box);
        row.value = new ElidedLabel(ElidedLabel::Breaks::anywhere, 2, Qt::ElideRight, row.box);
        row.value->setFont(railValue());
        setForeground(row.value, shellText());
        layout->addWidget(row.title);
        layout->addWidget(row.value);
        column->addWidget(row.box);
    }
    // Takes the spare height, so the package block stays at the foot however many rows are hidden.
    column->addStretch(1);

    auto *package = new PackageBlock(this);
    package->setObjectName(QStringLiteral("evidence-package-status"));
    m_package = package;
    auto *block = new QVBoxLayout(m_package);
    block->setContentsMargins(14, 14, 14, 14);
    block->setSpacing(5);
    m_packageHeading = plainLabel({}, instrumentLabel(), shellMuted(), m_package);
    m_packageTitle = plainLabel({}, ParvelDesign::font(TextStyle::body, QFont::DemiBold), shellText(), m_package);
    m_packageDetail = plainLabel({}, supportingText(), shellMuted(), m_package);
    m_packageDetail->setWordWrap(true);
    block->addWidget(m_packageHeading);
    block->addWidget(m_packageTitle);
    block->addWidget(m_packageDetail);
    column->addWidget(m_package);

    // Comes last because it runs refresh(), which touches every widget built above.
    setStore(std::move(store));
}

// The store is shared and may outlive the rail, so the connection is cut before the rail's members
// and child widgets go.
ParvelEvidenceRail::~ParvelEvidenceRail() { disconnect(m_connection); }

void ParvelEvidenceRail::setStore(std::shared_ptr<WorkspaceStore> store)
{
    // Setting the same store again keeps the existing connection and does no work.
    if (store == m_store)
        return;
    // Without this, changes in the previous project would go on scheduling refreshes here.
    disconnect(m_connection);
    m_store = std::move(store);
    if (m_store)
        m_connection = connect(m_store.get(), &WorkspaceStore::changed, m_scheduler, &RefreshScheduler::schedule);
    refresh();
}

void ParvelEvidenceRail::flush() { m_scheduler->flush(); }

void ParvelEvidenceRail::refresh()
{
    // With no store the rows and the package block keep what they last showed.
    if (!m_store)
        return;
    const EvidenceRailPresentation rail = evidenceRail(EvidenceRailInputs::of(*m_store));
    // Entries map to row widgets by index: with three entries, rows 0 to 2 are shown and 3 and 4
    // hidden. An entry past the fifth would not appear.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const bool shown = i < rail.rows.size();
        m_rows[i].box->setVisible(shown);
        if (!shown)
            continue;
        // Texts are written only when they differ, so a refresh that changes nothing leaves the
        // labels alone.
        if (m_rows[i].title->text() != rail.rows[i].title)
            m_rows[i].title->setText(rail.rows[i].title);
        if (m_rows[i].value->fullText() != rail.rows[i].value)
            m_rows[i].value->setFullText(rail.rows[i].value);
        m_rows[i].box->setAccessibleName(rail.rows[i].title + QStringLiteral(": ") + rail.rows[i].value);
    }
    if (m_packageHeading->text() != rail.packageHeading)
        m_packageHeading->setText(rail.packageHeading);
    if (m_packageTitle->text() != rail.packageStatus.title)
        m_packageTitle->setText(rail.packageStatus.title);
    if (m_packageDetail->text() != rail.packageStatus.detail)
        m_packageDetail->setText(rail.packageStatus.detail);
    // The header can't name PackageBlock, which is local to this file, so the member is a plain
    // QWidget. The cast holds because the constructor assigns nothing else to it.
    auto *package = static_cast<PackageBlock *>(m_package);
    // One colour drives both the title's text and the block's painting. It is a plain field, so
    // the block has to be told to repaint.
    if (package->color != rail.packageStatus.color) {
        package->color = rail.packageStatus.color;
        setForeground(m_packageTitle, rail.packageStatus.color);
        package->update();
    }
    m_package->setAccessibleName(rail.packageHeading + QStringLiteral(": ") + rail.packageStatus.title);
}

void ParvelEvidenceRail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), evidenceShell());
    painter.fillRect(QRect(0, 0, 1, height()), shellLine());
}

} // namespace parvel
