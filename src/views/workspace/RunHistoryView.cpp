/*
 * Builds the fixed-size history sheet and keeps it in step with its history model and the
 * workspace store. Both report changes to the scheduler, which runs refresh() once for a burst;
 * refresh() then works out the sheet's state anew, shows or hides its lines and hands the records
 * and the active path to the list model. The delegate paints a button in each row instead of using
 * a real widget, so it finds presses and tooltips by geometry. Mouse and keyboard both end in
 * reveal(), which passes the run's path to the store.
 */
#include "views/workspace/RunHistoryView.h"

#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"
#include "projects/RunHistory.h"
#include "views/workspace/ElidedLabel.h"
#include "views/workspace/RefreshScheduler.h"
#include "views/workspace/RunHistoryListModel.h"
#include "views/workspace/RunHistoryPresentation.h"
#include "views/workspace/ViewUpdates.h"
#include "workspace/WorkspaceStore.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

namespace parvel {

using namespace ParvelDesign;

namespace {

constexpr int rowPadding = 15;
constexpr int lineGap = 9;

// Draws a run's three lines and its "Show in Finder" button; one delegate for every row.
class RunRowDelegate final : public QStyledItemDelegate {
public:
    explicit RunRowDelegate(RunHistoryView *sheet)
        : QStyledItemDelegate(sheet)
    {
    }

    // Receives the run's path when a row's button is clicked. While it is empty, such a click is
    // consumed without effect.
    std::function<void(const QString &)> onReveal;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), rowHeight());
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        // The view paints its rows with one painter, so the font and pen set here must be put back
        // at the end.
        painter->save();
        const QRect area = option.rect;
        if (option.state & QStyle::State_Selected)
            painter->fillRect(area, withOpacity(accent(), 0.08));
        const QRect inner = area.adjusted(0, rowPadding, -8, -rowPadding);
        const QFontMetrics statusMetrics(statusFont());
        const QFontMetrics idMetrics(idFont());

        const QString date = index.data(RunHistoryListModel::DateRole).toString();
        painter->setFont(mutedFont());
        painter->setPen(canvasMuted());
        const int dateWidth = QFontMetrics(mutedFont()).horizontalAdvance(date);
        QRect line(inner.left(), inner.top(), inner.width(), statusMetrics.height());
        painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter, date);
        painter->setFont(statusFont());
        painter->setPen(canvasInk());
        painter->drawText(line.adjusted(0, 0, -dateWidth - 12, 0), Qt::AlignLeft | Qt::AlignVCenter,
            statusMetrics.elidedText(index.data(RunHistoryListModel::StatusRole).toString(),
                Qt::ElideRight, line.width() - dateWidth - 12));

        // QRect::bottom() is the last pixel row inside the rectangle, hence the + 1. A status line
        // at 15 with height 20 has its bottom at 34, so the id starts at 44, a full lineGap below
        // it.
        line = QRect(inner.left(), line.bottom() + 1 + lineGap, inner.width(), idMetrics.height());
        painter->setFont(idFont());
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
            idMetrics.elidedText(index.data(RunHistoryListModel::RunIDRole).toString(),
                Qt::ElideRight, line.width()));

        // Painting, clicks and tooltips all take the button's place from revealRect(), so the area
        // that reacts is the one drawn. The current-run mark shares this line, at its left end.
        const QRect buttonRect = revealRect(area);
        if (index.data(RunHistoryListModel::CurrentRole).toBool()) {
            painter->setFont(calloutFont());
            painter->setPen(accent());
            painter->drawText(QRect(inner.left(), buttonRect.top(), inner.width(), buttonRect.height()),
                Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Current workspace run"));
        }
        // The button in the font its size was measured with, whatever the lines above used.
        painter->setFont(QApplication::font());
        // No QPushButton stands behind a row, so the style learns the button's place, text, font
        // metrics and state from this option alone.
        QStyleOptionButton button;
        button.rect = buttonRect;
        button.fontMetrics = QFontMetrics(QApplication::font());
        button.text = revealText();
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        if (m_pressed == index)
            button.state |= QStyle::State_Sunken;
        // The keyboard's row shows its button focused: Return or Space presses it.
        if (option.state & QStyle::State_HasFocus)
            button.state |= QStyle::State_HasFocus;
        button.palette = option.palette;
        // The view's own style is preferred, so the drawn button matches the real ones; the
        // application's style serves when the option carries no widget.
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);

        painter->setPen(QPen(canvasHairline(), 1));
        painter->drawLine(area.bottomLeft(), area.bottomRight());
        painter->restore();
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
        const QModelIndex &index) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const bool onButton = revealRect(option.rect).contains(mouse->position().toPoint());
        if (event->type() == QEvent::MouseButtonPress) {
            // A press beside the button clears the remembered row, so a later release on the
            // button does not count as a click. Returning false reports the press as not consumed
            // by the delegate.
            m_pressed = onButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
            return false;
        }
        // A click needs press and release on the same row's button: pressed on row 2 and released
        // on row 3, it does nothing. The remembered row is cleared before the callback runs, so
        // the callback never meets a button still held down.
        const bool activate = onButton && m_pressed == index;
        m_pressed = QPersistentModelIndex();
        if (activate && onReveal)
            onReveal(index.data(RunHistoryListModel::PathRole).toString());
        return activate;
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override
    {
        // Only the button has this tooltip; the rest of the row falls through to the base class.
        // Both the event position and the row's rectangle are in viewport coordinates, so they
        // compare directly.
        if (event->type() == QEvent::ToolTip && revealRect(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(),
                QStringLiteral("Open saved state, metrics and adapter files"), view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    // Must add up the same parts that paint() stacks. With text heights of 20 for the status and
    // 16 for the id and a button of 28, a row is 15 + 20 + 9 + 16 + 9 + 28 + 15 = 112 high. No row
    // data enters, so the height is the same for every run.
    static int rowHeight()
    {
        return rowPadding + QFontMetrics(statusFont()).height() + lineGap
            + QFontMetrics(idFont()).height() + lineGap + buttonHeight() + rowPadding;
    }

    // Measures the button from the row's lower right corner. In a row of height 112 starting at 0,
    // bottom() is 111, so a button of 28 starts at 111 - 15 - 28 + 1 = 69, which is just where
    // paint()'s two text lines and their gaps end.
    static QRect revealRect(const QRect &row)
    {
        const int width = QFontMetrics(QApplication::font()).horizontalAdvance(revealText()) + 28;
        return QRect(row.right() - 8 - width, row.bottom() - rowPadding - buttonHeight() + 1, width,
            buttonHeight());
    }

private:
    static QString revealText() { return QStringLiteral("Show in Folder"); }
    static int buttonHeight() { return QFontMetrics(QApplication::font()).height() + 10; }
    static QFont statusFont() { return ParvelDesign::font(TextStyle::body, QFont::DemiBold); }
    static QFont mutedFont() { return ParvelDesign::font(TextStyle::body); }
    static QFont idFont()
    {
        return ParvelDesign::font(TextStyle::callout, std::nullopt, Design::monospaced);
    }
    static QFont calloutFont() { return ParvelDesign::font(TextStyle::callout); }

    // Persistent, because the model can be reset between press and release. The reset makes this
    // index invalid, so the release matches no row and cannot reveal a different run that has
    // taken the same place.
    QPersistentModelIndex m_pressed;
};

} // namespace

RunHistoryView::RunHistoryView(std::shared_ptr<RunHistoryModel> model, QWidget *parent)
    : QDialog(parent)
    , m_model(std::move(model))
    , m_scheduler(new RefreshScheduler([this] { refresh(); }, this))
    , m_rows(new RunHistoryListModel(QLocale(), this))
{
    setObjectName(QStringLiteral("training-history"));
    setWindowTitle(QStringLiteral("Training History"));
    setFixedSize(630, 580);
    applyCanvas(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    column->addWidget(plainLabel(QStringLiteral("Training History"),
        ParvelDesign::font(TextStyle::title2, QFont::DemiBold), canvasInk(), this));
    m_project = plainLabel(QString(), ParvelDesign::font(TextStyle::headline), canvasInk(), this);
    m_project->setObjectName(QStringLiteral("history-project"));
    m_project->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_project);
    auto *intro = plainLabel(QStringLiteral("Saved training attempts, newest update first. "
                                            "Reviewing history does not replace your current "
                                            "model, comparison or training run."),
        ParvelDesign::font(TextStyle::body), canvasMuted(), this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    m_error = plainLabel(QString(), ParvelDesign::font(TextStyle::body), alert(), this);
    m_error->setObjectName(QStringLiteral("history-error"));
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    m_busy = plainLabel(
        QStringLiteral("This project is working. Refresh history when the operation finishes."),
        ParvelDesign::font(TextStyle::body), canvasMuted(), this);
    m_busy->setObjectName(QStringLiteral("history-busy"));
    m_busy->setWordWrap(true);
    column->addWidget(m_busy);

    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("history-loading"));
    auto *progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 24, 0, 24);
    auto *spinner = new QProgressBar(m_progress);
    // An empty range makes the bar show activity without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 6);
    progressRow->addWidget(spinner);
    progressRow->addWidget(plainLabel(QStringLiteral("Reading saved runs…"),
        ParvelDesign::font(TextStyle::body), canvasMuted(), m_progress));
    progressRow->addStretch(1);
    column->addWidget(m_progress);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("history-empty"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(0, 24, 0, 24);
    emptyColumn->setSpacing(8);
    emptyColumn->addWidget(plainLabel(QStringLiteral("No saved training runs yet."),
        ParvelDesign::font(TextStyle::headline), canvasInk(), m_empty));
    auto *emptyHint = plainLabel(
        QStringLiteral("Your first training attempt will appear here, including stopped or failed runs."),
        ParvelDesign::font(TextStyle::body), canvasMuted(), m_empty);
    emptyHint->setWordWrap(true);
    emptyColumn->addWidget(emptyHint);
    column->addWidget(m_empty);

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("training-history-list"));
    m_list->setModel(m_rows);
    // Lets the view measure one row and use that size for all; this holds only while the
    // delegate's row height does not depend on the run.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMouseTracking(true);
    // Item views fill their background with the Base colour, so setting it to the canvas colour
    // makes the list blend into the sheet.
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, canvas());
    m_list->setPalette(listPalette);
    // A view does not take ownership of its delegate; the sheet owns it as its parent.
    auto *delegate = new RunRowDelegate(this);
    delegate->onReveal = [this](const QString &path) { reveal(path); };
    m_list->setItemDelegate(delegate);
    // The only widget with stretch, so it takes the height that hidden lines give up in the
    // fixed-size sheet.
    column->addWidget(m_list, 1);
    // The keyboard presses the current row's "Show in Folder" with Return, Enter or Space.
    m_list->setAccessibleName(QStringLiteral("Training runs"));
    m_list->setAccessibleDescription(
        QStringLiteral("Return or Space shows the selected run in its folder."));
    for (const QKeySequence &key :
        { QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Space) }) {
        auto *press = new QShortcut(key, m_list);
        // Active only while the list itself has focus, so Space and Return keep their usual effect
        // on the buttons below.
        press->setContext(Qt::WidgetShortcut);
        connect(press, &QShortcut::activated, this, [this] {
            const QModelIndex current = m_list->currentIndex();
            if (current.isValid())
                reveal(current.data(RunHistoryListModel::PathRole).toString());
        });
    }
    // The run id of the selected row can be copied.
    auto *copy = new QShortcut(QKeySequence::Copy, m_list);
    copy->setContext(Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, [this] {
        const QModelIndex current = m_list->currentIndex();
        if (current.isValid())
            QApplication::clipboard()->setText(current.data(RunHistoryListModel::RunIDRole).toString());
    });

    m_skipped = plainLabel(QString(), ParvelDesign::font(TextStyle::callout), alert(), this);
    m_skipped->setObjectName(QStringLiteral("history-skipped"));
    column->addWidget(m_skipped);
    auto *snapshotNote = plainLabel(
        QStringLiteral("States are recorded snapshots, not live process checks. Only runs in this "
                       "project's .quorvane/runs folder are listed; custom CLI run locations remain "
                       "available in your file manager."),
        ParvelDesign::font(TextStyle::callout), canvasMuted(), this);
    snapshotNote->setWordWrap(true);
    column->addWidget(snapshotNote);

    auto *bar = new QHBoxLayout;
    m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("history-refresh"));
    m_openFolder = new QPushButton(QStringLiteral("Open Run Folder"), this);
    m_openFolder->setObjectName(QStringLiteral("history-open-folder"));
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setObjectName(QStringLiteral("history-done"));
    for (QPushButton *button : { m_refresh, m_openFolder, m_done }) {
        // Push buttons in a dialog are auto-default unless told otherwise, and Return would then
        // press one of them. With both flags off, Return in the list is left to the shortcuts
        // above.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    bar->addWidget(m_refresh);
    bar->addWidget(m_openFolder);
    bar->addStretch(1);
    bar->addWidget(m_done);
    column->addLayout(bar);

    connect(m_refresh, &QPushButton::clicked, this, [this] { m_model->load(); });
    connect(m_openFolder, &QPushButton::clicked, this, [this] {
        // Worked out again at the click, so the folder belongs to the store's project at that
        // moment. Without a project the click does nothing.
        const RunHistorySheetModel sheet = runHistorySheet(*m_model);
        if (sheet.runFolder)
            m_model->store()->revealInFinder(*sheet.runFolder);
    });
    // Escape rejects the dialog, like "Done".
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    // QDialog emits finished for accept and reject alike, so each of these ways of closing ends
    // the history read.
    connect(this, &QDialog::finished, this, [this] { m_model->close(); });
    connect(m_model.get(), &RunHistoryModel::changed, m_scheduler, &RefreshScheduler::schedule);
    connect(m_model->store().get(), &WorkspaceStore::changed, m_scheduler, &RefreshScheduler::schedule);
    // Called directly, not through the scheduler, so the sheet is filled before it is first shown.
    // It must come last, since it touches widgets built throughout the constructor.
    refresh();
}

// Covers a sheet that is deleted without being finished, when the connection to QDialog::finished
// never runs. The model is shared and may outlive the sheet, so dropping the pointer alone would
// not stop it.
RunHistoryView::~RunHistoryView()
{
    // However the sheet goes, its history forgets the read in flight.
    m_model->close();
}

// Can be called at any time, as it reads the whole state again and does not depend on what
// changed.
void RunHistoryView::refresh()
{
    const RunHistorySheetModel sheet = runHistorySheet(*m_model);
    ViewUpdates::setText(m_project, sheet.projectName);
    // The text is replaced only when there is an error; otherwise the hidden label may keep an old
    // one, which nobody sees. The skipped note below works the same way.
    ViewUpdates::setShown(m_error, sheet.errorLine.has_value());
    if (sheet.errorLine)
        ViewUpdates::setText(m_error, *sheet.errorLine);
    ViewUpdates::setShown(m_busy, sheet.showsBusy);
    ViewUpdates::setShown(m_progress, sheet.showsProgress);
    ViewUpdates::setShown(m_empty, sheet.showsEmpty);
    // Records go in before the active path, so that the change signals for the mark refer to rows
    // of the new list. When the records are equal there is no reset, and the selected run stays
    // selected through a refresh caused by the store.
    m_rows->setRecords(m_model->records());
    m_rows->setActiveRunPath(m_model->store()->state().activeRunPath);
    ViewUpdates::setShown(m_skipped, sheet.skippedNote.has_value());
    if (sheet.skippedNote)
        ViewUpdates::setText(m_skipped, *sheet.skippedNote);
    ViewUpdates::setEnabled(m_refresh, sheet.refreshEnabled);
}

void RunHistoryView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events come again when a window is restored or reopened, so only the first one may
    // start a read. A model that arrives already loaded is shown as it is.
    if (m_appeared)
        return;
    m_appeared = true;
    if (!m_model->hasLoaded())
        m_model->load();
}

// Shared by the drawn button and the list's key shortcuts, so both send the same signal.
void RunHistoryView::reveal(const QString &path)
{
    m_model->store()->revealInFinder(path);
    Q_EMIT runRevealed(path);
}

} // namespace parvel
