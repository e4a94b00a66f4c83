/*
 * Draws the journey column and passes a chosen stage on to the workspace store, which decides what
 * is selected. A click checks a row; its toggled handler writes the section to the store and puts
 * the row back to its last model, and the refresh scheduled by the store's changed signal then
 * moves the selection. refresh() builds one model from the store and hands each row its part, so a
 * row holds a copy and reads no store itself. The footer names the processor and shows either the
 * project buttons or the local line.
 */
#include "views/workspace/ParvelSidebar.h"

#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/RefreshScheduler.h"
#include "design/ParvelAccessibility.h"
#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"
#include "views/workspace/StatusTone.h"
#include "views/workspace/ViewUpdates.h"
#include "platform/SystemProcessor.h"
#include "workspace/WorkspaceStore.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace parvel {

using namespace ParvelDesign;

namespace {

// The widths build on each other: 208 less the 1 pixel edge line and two 8 pixel list margins
// leaves rows of 191, and 191 less two row margins leaves 171 for number, word and mark.
constexpr int sidebarWidth = 208;
constexpr int rowMargin = 10;
constexpr int numberColumn = 26;

QFont trackedLabel()
{
    QFont f = instrumentLabel();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
    return f;
}

} // namespace

SidebarRow::SidebarRow(QWidget *parent)
    : QAbstractButton(parent)
    , m_spin(new QTimer(this))
{
    setCheckable(true);
    // Which row is checked comes from the store's model, so Qt's own exclusive grouping stays off.
    setAutoExclusive(false);
    // A click gives no focus, so the outline in paintEvent() follows keyboard navigation.
    setFocusPolicy(Qt::TabFocus);
    ParvelAccessibility::setChoiceRole(this, ParvelAccessibility::ChoiceRole::pageTab);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spin->setInterval(90);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 90 ms make one turn in about 1.1 seconds; the modulo keeps
        // the angle between 0 and 330.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void SidebarRow::setModel(const SidebarRowModel &model)
{
    // An equal model is skipped, except while the text is still empty: a first model that equals
    // the default one must still set the names and the checked state.
    if (model == m_model && !text().isEmpty())
        return;
    m_model = model;
    setText(model.word);
    setObjectName(QStringLiteral("sidebar-") + model.word.toLower());
    setAccessibleName(model.word);
    setAccessibleDescription(model.accessibleValue);
    setToolTip(QString());
    // The checked state carries "selected" to accessibility and follows the store; writing it
    // here is no request to select.
    {
        const QSignalBlocker quiet(this);
        setChecked(model.selected);
    }
    const bool spins = model.mark == SidebarRowModel::Mark::spinner;
    // Starting a running QTimer restarts its interval, so refreshes arriving faster than every 90
    // ms would hold the spinner still; hence the check for an active timer.
    if (spins && !m_spin->isActive())
        m_spin->start();
    else if (!spins && m_spin->isActive())
        m_spin->stop();
    update();
}

QSize SidebarRow::sizeHint() const
{
    // Measured in the heavier of the two weights that paintEvent() uses, so the row keeps its
    // height when the selection changes.
    const QFontMetrics metrics(ParvelDesign::font(TextStyle::body, QFont::DemiBold));
    return QSize(sidebarWidth - 16, metrics.height() + 2 * rowMargin);
}

void SidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect();
    // Selection is painted from the model and not from isChecked(), so the highlight moves only
    // when the store's state comes back through setModel().
    if (m_model.selected) {
        painter.fillRect(area, withOpacity(shellAccent(), 0.08));
        painter.fillRect(QRect(area.left(), area.top(), 2, area.height()), shellAccent());
    }
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(shellAccent(), 0.6), 1));
        // drawRect() strokes one pixel beyond the given width and height; shrinking by one keeps
        // the right and bottom edges inside the row.
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
    const QRect inner = area.adjusted(rowMargin, rowMargin, -rowMargin, -rowMargin);
    painter.setFont(instrumentLabel());
    painter.setPen(shellMuted());
    painter.drawText(QRect(inner.left(), inner.top(), numberColumn, inner.height()),
        Qt::AlignLeft | Qt::AlignVCenter, m_model.number);

    const int markWidth = 14;
    const QColor text = m_model.selected ? shellText() : withOpacity(shellText(), 0.72);
    painter.setFont(ParvelDesign::font(TextStyle::body, m_model.selected ? QFont::DemiBold : QFont::Normal));
    painter.setPen(text);
    // The word gets what the number column, a gap of 7, the mark and a gap of 4 leave: 171 - 26 -
    // 7 - 14 - 4 = 120 pixels in a 191 pixel row. Longer words are elided and cannot run under the
    // mark.
    const QRect wordRect(inner.left() + numberColumn + 7, inner.top(),
        inner.width() - numberColumn - 7 - markWidth - 4, inner.height());
    painter.drawText(wordRect, Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(m_model.word, Qt::ElideRight, wordRect.width()));

    // QRect::right() is left + width - 1, hence the + 1. In a 191 pixel row the mark runs from x =
    // 167 to 179, 4 pixels after the word.
    const QRectF mark(inner.right() - markWidth + 1, inner.center().y() - markWidth / 2.0 + 1,
        markWidth - 2, markWidth - 2);
    if (m_model.mark == SidebarRowModel::Mark::checkmark) {
        QPen pen(shellAccent(), 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        // In the 12 by 12 mark the stroke runs from (1, 6) down to (4.8, 10) and up to (11, 2).
        const QPointF points[] = { { mark.left() + 1, mark.center().y() },
            { mark.left() + mark.width() * 0.4, mark.bottom() - 2 },
            { mark.right() - 1, mark.top() + 2 } };
        painter.drawPolyline(points, 3);
    } else if (m_model.mark == SidebarRowModel::Mark::spinner) {
        painter.setPen(QPen(withOpacity(shellText(), 0.2), 1.6));
        painter.drawEllipse(mark);
        painter.setPen(QPen(shellText(), 1.6));
        // drawArc() counts sixteenths of a degree, counterclockwise. The negated start angle turns
        // the quarter arc clockwise: an angle of 30 starts it at -480.
        painter.drawArc(mark, -m_angle * 16, 90 * 16);
    }
}

ParvelSidebar::ParvelSidebar(QWidget *parent)
    : QWidget(parent)
    , m_scheduler(new RefreshScheduler([this] { refresh(); }, this))
    , m_projectButtons(new QWidget(this))
    , m_localLine(nullptr)
{
    setObjectName(QStringLiteral("workflow-sidebar"));
    setFixedWidth(sidebarWidth);
    applyChrome(this, sidebarShell());
    auto *column = new QVBoxLayout(this);
    // The right margin of 1 keeps the children off the edge line that paintEvent() draws there.
    column->setContentsMargins(0, 0, 1, 0);
    column->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sidebar-stages"));
    // The rows take focus themselves; the short list needs no focus of its own to scroll.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    applyChrome(list, sidebarShell());
    auto *stages = new QVBoxLayout(list);
    stages->setContentsMargins(8, 24, 8, 24);
    stages->setSpacing(4);
    auto *header = plainLabel(QStringLiteral("WORKSPACE"), trackedLabel(), shellMuted(), list);
    header->setContentsMargins(11, 0, 11, 0);
    stages->addWidget(header);
    // Rows are stored in the order of supportedJourney; refresh() and row() index them by that
    // same order.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        auto *row = new SidebarRow(list);
        const WorkspaceSection section = supportedJourney[i];
        // However the row was checked (click, key, assistive action), that selects its stage;
        // the selected stage stays checked until another is selected.
        connect(row, &SidebarRow::toggled, this, [this, row, section](bool checked) {
            // An uncheck writes nothing and is undone below, so the selected row cannot be
            // switched off; without a store a check is undone too.
            if (checked && m_store)
                m_store->setStateField(&PersistedWorkspace::selectedSection, section);
            // Until the store's refresh, the row shows what the store has.
            const QSignalBlocker quiet(row);
            row->setChecked(row->model().selected);
        });
        stages->addWidget(row);
        m_rows[i] = row;
    }
    stages->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("sidebar-footer"));
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(16, 16, 16, 16);
    footerLayout->setSpacing(7);
    auto *line = new QWidget(footer);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, shellLine());
    line->setPalette(linePalette);
    footerLayout->addWidget(line);
    footerLayout->addWidget(plainLabel(QStringLiteral("EXECUTION"), trackedLabel(), shellMuted(), footer));
    auto *processor = plainLabel(systemProcessorName(),
        ParvelDesign::font(TextStyle::callout, QFont::DemiBold), shellText(), footer);
    processor->setObjectName(QStringLiteral("sidebar-processor"));
    // Model names run long ("Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz"): wrap within the column.
    processor->setWordWrap(true);
    footerLayout->addWidget(processor);
    // The buttons share a container so that refresh() can show or hide both with one call.
    auto *buttons = new AdaptiveRow(8, m_projectButtons);
    auto *newProject = new QPushButton(QStringLiteral("New Project…"), m_projectButtons);
    newProject->setObjectName(QStringLiteral("sidebar-new-project"));
    auto *openProject = new QPushButton(QStringLiteral("Open…"), m_projectButtons);
    openProject->setObjectName(QStringLiteral("sidebar-open-project"));
    for (QPushButton *button : { newProject, openProject }) {
        button->setAutoDefault(false);
        QFont small = button->font();
        small.setPixelSize(11);
        button->setFont(small);
        // Small controls: as wide as their titles, so both fit the column side by side.
        button->setFixedWidth(QFontMetrics(small).horizontalAdvance(button->text()) + 22);
        buttons->addWidget(button);
    }
    connect(newProject, &QPushButton::clicked, this, &ParvelSidebar::newProjectRequested);
    connect(openProject, &QPushButton::clicked, this, &ParvelSidebar::openProjectRequested);
    footerLayout->addWidget(m_projectButtons);
    m_localLine = plainLabel(QStringLiteral("Local"), instrumentCaption(), shellMuted(), footer);
    m_localLine->setObjectName(QStringLiteral("sidebar-local"));
    footerLayout->addWidget(m_localLine);
    column->addWidget(footer, 0);
}

void ParvelSidebar::setStore(std::shared_ptr<WorkspaceStore> store)
{
    if (store == m_store)
        return;
    // The old connection goes first, or the previous store, if others still hold it, would keep
    // scheduling refreshes here. On the first call the connection is empty and disconnecting it
    // does nothing.
    disconnect(m_storeConnection);
    m_store = std::move(store);
    // Changes go through the scheduler, while the new store's present state is shown at once by
    // the direct refresh() below.
    if (m_store)
        m_storeConnection = connect(
            m_store.get(), &WorkspaceStore::changed, m_scheduler, &RefreshScheduler::schedule);
    refresh();
}

void ParvelSidebar::refresh()
{
    if (!m_store)
        return;
    const SidebarModel model = sidebar(*m_store);
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setModel(model.rows[i]);
    // Exactly one of the two is asked to show: the buttons when the model offers projects,
    // otherwise the local line.
    ViewUpdates::setShown(m_projectButtons, model.offersProjects);
    ViewUpdates::setShown(m_localLine, !model.offersProjects);
    ViewUpdates::setText(m_localLine, model.localLine);
}

SidebarRow *ParvelSidebar::row(WorkspaceSection section) const
{
    // Positions count from 1, so position 3 is m_rows[2]; zero or less means that the section has
    // no row, and callers must expect a null pointer.
    const int position = journeyPosition(section);
    return position > 0 ? m_rows[std::size_t(position - 1)] : nullptr;
}

void ParvelSidebar::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), shellLine());
}

} // namespace parvel
