/*
 * Lists closed projects in a dialog and lets the user reopen or forget them. The registry owns the
 * list: the row buttons call it, and its changed signal schedules a refresh that reads the paths
 * again and rebuilds the row widgets only if they differ from those shown. A successful reopen
 * closes the dialog; a failed one records the path, and the next refresh shows the warning.
 */
#include "views/workspace/RecentProjectsView.h"

#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"
#include "projects/ProjectSessionRegistry.h"
#include "views/workspace/ElidedLabel.h"
#include "views/workspace/EvidenceFormatting.h"
#include "views/workspace/RefreshScheduler.h"
#include "views/workspace/ViewUpdates.h"
#include "views/workspace/pages/PageWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace parvel {

using namespace ParvelDesign;

// Turns each path into the texts of its row, keeping the order given. For "/data/demo" the name is
// "demo", the tooltip text "Reopen /data/demo" and the remove button's accessible name "Remove
// demo from recent projects".
std::vector<RecentProjectRow> recentProjectRows(const QStringList &closedProjectPaths)
{
    std::vector<RecentProjectRow> rows;
    rows.reserve(std::size_t(closedProjectPaths.size()));
    for (const QString &path : closedProjectPaths) {
        const QString name = EvidenceFormatting::lastPathComponent(path);
        rows.push_back({ path, name, QStringLiteral("Reopen ") + path,
            QStringLiteral("Remove ") + name + QStringLiteral(" from recent projects") });
    }
    return rows;
}

namespace {

// The reopen button of a row: the folder name above its full path; the whole rectangle clicks.
QPushButton *reopenButton(const RecentProjectRow &row, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("recent-project-reopen"));
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(plainToolTip(row.reopenToolTip));
    button->setAccessibleName(row.name);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(button);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    auto *icon = new QLabel(button);
    icon->setPixmap(ParvelIcons::pixmap(QStringLiteral("folder"), canvasInk(), 14));
    title->addWidget(icon);
    auto *name = new ElidedLabel(ElidedLabel::Breaks::anywhere, 1, Qt::ElideMiddle, button);
    name->setObjectName(QStringLiteral("recent-project-name"));
    name->setFont(ParvelDesign::font(TextStyle::body, QFont::DemiBold));
    setForeground(name, canvasInk());
    name->setFullText(row.name);
    name->setTextInteractionFlags(Qt::NoTextInteraction);
    title->addWidget(name, 1);
    column->addLayout(title);
    auto *path = new ElidedLabel(ElidedLabel::Breaks::anywhere, 2, Qt::ElideMiddle, button);
    path->setObjectName(QStringLiteral("recent-project-path"));
    path->setFont(ParvelDesign::font(TextStyle::callout));
    setForeground(path, canvasMuted());
    path->setFullText(row.path);
    path->setTextInteractionFlags(Qt::NoTextInteraction);
    column->addWidget(path);
    column->addStretch(1);
    // The labels lie on top of the button and would be the target of the mouse; made transparent,
    // they let hover and clicks reach it. This must come after the last child is created, since
    // only existing children are found.
    for (QWidget *child : button->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A QPushButton computes its size hint from its own text and icon and ignores a layout placed
    // inside it, so without this minimum the two labels could be squeezed.
    button->setMinimumHeight(column->sizeHint().height() + 4);
    return button;
}

} // namespace

// The registry is kept by reference and must outlive the dialog.
RecentProjectsView::RecentProjectsView(ProjectSessionRegistry &registry, QWidget *parent)
    : QDialog(parent)
    , m_registry(registry)
    , m_scheduler(new RefreshScheduler([this] { refresh(); }, this))
{
    setObjectName(QStringLiteral("recent-projects"));
    setWindowTitle(QStringLiteral("Recent Projects"));
    setFixedSize(590, 460);
    applyCanvas(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addWidget(plainLabel(QStringLiteral("Recent Projects"),
        ParvelDesign::font(TextStyle::title2, QFont::DemiBold), canvasInk(), this));
    QLabel *explanation = plainLabel(
        QStringLiteral("Reopen a closed project with its saved workspace. Removing an entry only "
                       "removes this shortcut; files and results stay on disk."),
        ParvelDesign::font(TextStyle::body), canvasMuted(), this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    m_unavailable = new QWidget(this);
    m_unavailable->setObjectName(QStringLiteral("recent-project-unavailable"));
    auto *warning = new QHBoxLayout(m_unavailable);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    auto *warningIcon = new QLabel(m_unavailable);
    warningIcon->setPixmap(ParvelIcons::pixmap(QStringLiteral("exclamationmark.triangle"), alert(), 14));
    warning->addWidget(warningIcon, 0, Qt::AlignTop);
    QLabel *warningText = plainLabel(QStringLiteral("Project unavailable. Reconnect its drive or use "
                                                    "Open Project to locate the folder."),
        ParvelDesign::font(TextStyle::body), alert(), m_unavailable);
    warningText->setWordWrap(true);
    warning->addWidget(warningText, 1);
    // A hidden widget takes no room in the layout, so the list has this space until a reopen
    // fails.
    m_unavailable->setVisible(false);
    column->addWidget(m_unavailable);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("recent-projects-list"));
    scroll->setAccessibleName(QStringLiteral("Recent projects"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list gets no parent here; setWidget() below hands it to the scroll area, which then owns
    // it.
    m_list = new QWidget;
    applyCanvas(m_list);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_empty = plainLabel(QStringLiteral("No recently closed projects."),
        ParvelDesign::font(TextStyle::body), canvasMuted(), m_list);
    m_empty->setObjectName(QStringLiteral("recent-projects-empty"));
    m_empty->setContentsMargins(0, 24, 0, 24);
    m_listLayout->addWidget(m_empty);
    // The stretch stays the last item, so a short list sits at the top; rebuildRows() inserts its
    // rows before it.
    m_listLayout->addStretch(1);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);

    auto *bar = new QHBoxLayout;
    auto *open = new QPushButton(QStringLiteral("Open Project…"), this);
    open->setObjectName(QStringLiteral("recent-projects-open"));
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("recent-projects-done"));
    for (QPushButton *button : { open, done }) {
        // Push buttons in a QDialog are auto-default unless told otherwise; switched off, Return
        // does not press one that the user did not choose.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    bar->addWidget(open);
    bar->addStretch(1);
    bar->addWidget(done);
    column->addLayout(bar);

    connect(open, &QPushButton::clicked, this, [this] { m_registry.chooseProject(); });
    // Done ends with reject() and a successful reopen with accept(), so the dialog's result tells
    // the two apart.
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_registry, &ProjectSessionRegistry::changed, m_scheduler, &RefreshScheduler::schedule);
    // Fills the list for the first showing, as the changed signal reports only later changes.
    refresh();
}

// Brings the dialog in line with the registry. It may be called at any time after construction,
// and repeated calls with the same paths leave the row widgets alone.
void RecentProjectsView::refresh()
{
    const std::vector<RecentProjectRow> rows = recentProjectRows(m_registry.closedProjectPaths());
    // Keeping unchanged rows also keeps keyboard focus on them, which deleting and recreating the
    // widgets would lose.
    if (rows != m_shownRows)
        rebuildRows(rows);
    ViewUpdates::setShown(m_empty, rows.empty());
    // The warning depends only on a recorded path, so it stays up through refreshes caused by
    // other changes in the registry.
    ViewUpdates::setShown(m_unavailable, m_unavailablePath.has_value());
}

// Replaces the row widgets with ones for the given models. Old rows are found by object name among
// the direct children, which spares the empty-state label, and are deleted at once, so their
// layout items are gone before the new positions are counted.
void RecentProjectsView::rebuildRows(const std::vector<RecentProjectRow> &rows)
{
    // The list holds at most a dozen short rows; it is rebuilt only when its paths change.
    for (QWidget *row : m_list->findChildren<QWidget *>(QStringLiteral("recent-project-row"), Qt::FindDirectChildrenOnly))
        delete row;
    int position = 1; // after the empty-state text
    for (const RecentProjectRow &rowModel : rows) {
        auto *row = new QWidget(m_list);
        row->setObjectName(QStringLiteral("recent-project-row"));
        auto *layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 14, 0, 14);
        line->setSpacing(16);
        QPushButton *reopenRow = reopenButton(rowModel, row);
        line->addWidget(reopenRow, 1);
        auto *remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("recent-project-remove"));
        remove->setAutoRaise(true);
        remove->setIcon(ParvelIcons::tinted(QStringLiteral("minus.circle"), canvasMuted()));
        remove->setText(QStringLiteral("Remove"));
        remove->setToolButtonStyle(Qt::ToolButtonIconOnly);
        remove->setToolTip(QStringLiteral("Remove shortcut only; keep project files"));
        // Only the icon is drawn, so a screen reader needs this name to tell which project the
        // button removes.
        remove->setAccessibleName(rowModel.removeAccessibleName);
        line->addWidget(remove, 0, Qt::AlignVCenter);
        layout->addLayout(line);
        layout->addWidget(PageWidgets::hairline(row));
        // Index 0 holds the empty-state text, so three rows take 1, 2 and 3 and push the stretch
        // to 4.
        m_listLayout->insertWidget(position++, row);
        // The handlers capture their own copy of the path, because the row model they are built
        // from does not outlive the refresh.
        const QString path = rowModel.path;
        connect(reopenRow, &QPushButton::clicked, this, [this, path] { reopen(path); });
        // Forgetting touches no widget here; the row goes when the registry's changed signal leads
        // to a refresh.
        connect(remove, &QToolButton::clicked, this, [this, path] { m_registry.forgetRecentProject(path); });
    }
    m_shownRows = rows;
}

// Asks the registry to open the project and closes the dialog only if that succeeds. On failure
// the dialog stays open, so the user can read the warning and choose another entry or Open
// Project.
void RecentProjectsView::reopen(const QString &path)
{
    if (m_registry.openProject(QUrl::fromLocalFile(path))) {
        accept();
        return;
    }
    // The path has to be recorded before refresh(), which reads it to decide whether the warning
    // shows; a later failure replaces it.
    m_unavailablePath = path;
    refresh();
}

} // namespace parvel
