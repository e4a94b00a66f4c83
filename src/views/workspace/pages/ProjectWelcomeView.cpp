/*
 * Builds the welcome page inside a scroll area and keeps its notice banner tied to whichever
 * workspace the registry has active. A change in the registry makes followActiveWorkspace() move
 * the store connection and record what that store had already posted. refresh() compares the store
 * with this record, so after a switch an old notice stays hidden and a new one is shown and
 * announced. Separately, eventFilter() watches the viewport and sets the side margins and heading
 * heights for its width. The store is locked for each use, so the page does not keep a workspace
 * alive.
 */
#include "views/workspace/pages/ProjectWelcomeView.h"

#include "design/ParvelIcons.h"
#include "design/ParvelSectionLabel.h"
#include "design/ParvelTag.h"
#include "projects/ProjectSessionRegistry.h"
#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/NoticeView.h"
#include "views/workspace/ReleaseDisclosureLinksView.h"
#include "views/workspace/StagePresentation.h"
#include "views/workspace/ViewUpdates.h"
#include "views/workspace/pages/GoalStarterCard.h"
#include "views/workspace/pages/PageWidgets.h"

#include <QBoxLayout>
#include <QAccessible>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace parvel {

using namespace ParvelDesign;

namespace {

// The top and bottom margin, and the smallest side margin that eventFilter() will set.
constexpr int margin = 48;
// Counts the two side margins as well: the contents themselves get at most 980 - 2 * 48 = 884.
constexpr int contentMaximumWidth = 980;
constexpr int cardRowSpacing = 24;
constexpr int cardColumnSpacing = 18;

QPushButton *largeButton(const QString &text, const QString &name, QWidget *parent)
{
    QPushButton *button = PageWidgets::button(text, name, parent);
    button->setMinimumHeight(34);
    button->setFont(ParvelDesign::font(TextStyle::body, QFont::Medium));
    return button;
}

} // namespace

// One suggested outcome: its number, title and detail under a hairline.
class ProjectWelcomeView::GoalCardView final : public QWidget {
public:
    // The stretches above and below centre the texts in a card taller than they are. The top
    // margin of 12 keeps them clear of the line drawn by paintEvent().
    GoalCardView(const GoalStarterCard &card, QWidget *parent)
        : QWidget(parent)
        , m_title(plainLabel(card.title, ParvelDesign::font(TextStyle::body, QFont::DemiBold),
              canvasInk(), this))
        , m_detail(PageWidgets::wrappedText(
              card.detail, ParvelDesign::font(TextStyle::callout), canvasMuted(), this))
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 12, 0, 0);
        column->setSpacing(8);
        column->addStretch(1);
        column->addWidget(plainLabel(card.index, instrumentLabel(), canvasSignal(), this));
        column->addWidget(m_title);
        column->addWidget(m_detail);
        column->addStretch(1);
        setMinimumHeight(82);
        setAccessibleName(card.index % u" "_s % card.title % u": "_s % card.detail);
    }

    // The card's texts on one line: the width it needs beside the other cards.
    int naturalWidth() const
    {
        // Nothing is added for margins because the card has none at its sides. The detail wraps,
        // so its one-line width comes from the font metrics and not from its size hint.
        return std::max(m_title->sizeHint().width(),
            QFontMetrics(m_detail->font()).horizontalAdvance(m_detail->text()));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width(), 1), canvasHairline());
    }

private:
    QLabel *m_title;
    QLabel *m_detail;
};

// The registry is held by reference, so it must outlive the page.
ProjectWelcomeView::ProjectWelcomeView(ProjectSessionRegistry &registry, QWidget *parent)
    : RefreshingPage(parent)
    , m_registry(registry)
    , m_scroll(new QScrollArea(this))
    , m_content(new QWidget(m_scroll))
    , m_notice(new NoticeView(m_content))
{
    setObjectName(u"welcome-page"_s);
    applyCanvas(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    m_scroll->setAccessibleName(u"Welcome"_s);
    // The content follows the viewport's width, and with the horizontal bar switched off it has to
    // fit by wrapping or restacking.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport is watched rather than the page because its width is what the content really
    // gets, without the vertical scroll bar.
    m_scroll->viewport()->installEventFilter(this);
    applyCanvas(m_content);

    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(28);
    m_notice->hide();
    column->addWidget(m_notice);

    column->addWidget(new ParvelTag(u"Private and local"_s, success(), m_content), 0, Qt::AlignLeft);

    auto *heading = new QVBoxLayout;
    heading->setSpacing(12);
    QFont headline = ParvelDesign::systemFont(42, QFont::DemiBold);
    headline.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    m_title = PageWidgets::wrappedText(
        u"What should your model become?"_s, headline, canvasInk(), m_content);
    heading->addWidget(m_title);
    m_subtitle = PageWidgets::wrappedText(
        u"Bring one focused task and a set of examples. Parvel measures the starting point, "
        u"trains locally, and records what changed."_s,
        ParvelDesign::systemFont(18), canvasMuted(), m_content);
    // eventFilter() uses the same 690 to compute this label's height; if the two differ, the fixed
    // height no longer matches the wrapped lines.
    m_subtitle->setMaximumWidth(690);
    heading->addWidget(m_subtitle);
    column->addLayout(heading);

    auto *actions = new AdaptiveRow(12);
    auto *start = largeButton(u"Start a Project"_s, u"welcome-new-project"_s, m_content);
    ParvelDesign::applyProminent(start);
    auto *open = largeButton(u"Open Existing…"_s, u"welcome-open-project"_s, m_content);
    actions->addWidget(start);
    actions->addWidget(open);
    column->addLayout(actions);

    m_recent = PageWidgets::button(u"Recent Projects…"_s, u"welcome-recent-projects"_s, m_content);
    m_recent->setIcon(ParvelIcons::icon(u"clock.arrow.circlepath"_s));
    column->addWidget(m_recent, 0, Qt::AlignLeft);

    auto *outcomes = new QVBoxLayout;
    outcomes->setSpacing(13);
    outcomes->addWidget(new ParvelSectionLabel(u"Start with an outcome"_s, m_content));
    // Side by side, 24 apart, when the three fit their texts on one line; else stacked, 18 apart.
    m_cards = new AdaptiveBox(cardRowSpacing, cardColumnSpacing);
    for (const GoalStarterCard &card : GoalStarterCard::goalCards()) {
        auto *view = new GoalCardView(card, m_content);
        // The box gets the width through a callback, so it can ask again later, for example after
        // a font change.
        m_cards->addWidget(view, 1, Qt::AlignTop, [view] { return view->naturalWidth(); });
    }
    outcomes->addLayout(m_cards);
    column->addLayout(outcomes);

    auto *promises = new QHBoxLayout;
    promises->setSpacing(24);
    const QFont callout = ParvelDesign::font(TextStyle::callout);
    promises->addWidget(new PageWidgets::SymbolLabel(
        u"person.crop.circle.badge.xmark"_s, u"No account"_s, callout, canvasMuted(), m_content));
    promises->addWidget(new PageWidgets::SymbolLabel(
        u"desktopcomputer"_s, u"Local compute"_s, callout, canvasMuted(), m_content));
    promises->addWidget(new PageWidgets::SymbolLabel(
        u"shippingbox"_s, u"Portable evidence"_s, callout, canvasMuted(), m_content));
    promises->addStretch(1);
    column->addLayout(promises);

    auto *review = new QVBoxLayout;
    review->setSpacing(8);
    review->addWidget(PageWidgets::wrappedText(
        u"Review compatibility, privacy, and license terms before starting."_s, callout,
        canvasMuted(), m_content));
    review->addWidget(new ReleaseDisclosureLinksView(
        ReleaseDisclosureLinks::Context::firstRun, LegalLinks::shared(), m_content));
    column->addLayout(review);
    column->addStretch(1);
    // QScrollArea needs the content's layout to be installed before this call; set afterwards, the
    // content would not become visible.
    m_scroll->setWidget(m_content);

    connect(start, &QPushButton::clicked, this, [this] { m_registry.setPresentNewProject(true); });
    connect(open, &QPushButton::clicked, this, [this] { m_registry.chooseProject(); });
    connect(m_recent, &QPushButton::clicked, this,
        [this] { m_registry.setPresentRecentProjects(true); });
    watch(&m_registry, &ProjectSessionRegistry::changed);
    // A second connection to the same signal: watch() covers the page's refresh, while this one
    // updates the followed store within the signal itself.
    connect(&m_registry, &ProjectSessionRegistry::changed, this,
        &ProjectWelcomeView::followActiveWorkspace);
    // Picks up the workspace that is active already, since no signal announces it. With no earlier
    // connection, a notice it already holds counts as new.
    followActiveWorkspace();
}

bool ProjectWelcomeView::showsCardsInRow() const { return m_cards->showsRow(); }

void ProjectWelcomeView::followActiveWorkspace()
{
    // The welcome store's, or that of a project whose folder is still being made or could
    // not be made: the page stands in for both. Followed at once, not on the next refresh, so
    // that a refusal posted in the same turn as the switch counts as new.
    const std::shared_ptr<WorkspaceStore> store = m_registry.activeWorkspace();
    // The registry also signals changes that do not switch the workspace. Going on would record
    // the current notice as already seen and so hide one that was posted just before.
    if (store == m_store.lock())
        return;
    // True while no live store connection exists: on the first store, after a spell without one,
    // or once the followed store is destroyed. It must be read before disconnect(), which clears
    // the connection.
    const bool first = !m_storeConnection;
    disconnect(m_storeConnection);
    m_store = store;
    // An empty value makes refresh() treat whatever notice the store holds as new. When moving
    // over from a connected store, the present notice becomes the baseline and stays hidden until
    // something is posted.
    m_noticeBefore = first || !store ? std::nullopt : std::optional(store->notice());
    // The count catches a notice posted again with the same content: with 4 entries recorded here,
    // a fifth makes it new although the notice compares equal.
    m_activityBefore = store ? store->activity().size() : 0;
    m_storeConnection = store
        ? connect(store.get(), &WorkspaceStore::changed, this, &ProjectWelcomeView::scheduleRefresh)
        : QMetaObject::Connection();
    scheduleRefresh();
}

void ProjectWelcomeView::refresh()
{
    // The button appears only while the registry lists closed projects to return to.
    ViewUpdates::setShown(m_recent, !m_registry.closedProjectPaths().isEmpty());

    const std::shared_ptr<WorkspaceStore> store = m_store.lock();
    // False without a store, which is also what keeps the later uses of `store` from dereferencing
    // null. A difference from the baseline is enough here; showsNoticeBanner() still decides
    // whether the notice earns a banner.
    const bool posted = store
        && (!m_noticeBefore || *m_noticeBefore != store->notice()
            || store->activity().size() > m_activityBefore);
    const bool shows = posted && showsNoticeBanner(store->notice());
    // Has to be worked out before the banner is shown and filled, since both change what it tests.
    // A refresh for some other reason finds the same notice already visible and does not read it
    // out again.
    const bool announce = shows && (m_notice->isHidden() || m_notice->notice() != store->notice());
    ViewUpdates::setShown(m_notice, shows);
    // The hidden banner keeps its last notice. That is why `announce` also tests isHidden(): the
    // same notice coming back is read out again.
    if (!shows)
        return;
    m_notice->setNotice(store->notice());
    if (announce) {
        // Read out without taking the keyboard focus, as on the stage pages.
        QAccessibleEvent alert(m_notice, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

bool ProjectWelcomeView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        // At most 980 wide, centred: the side margins grow with the viewport.
        const int available = m_scroll->viewport()->width();
        // A viewport 1400 wide gives (1400 - 980) / 2 + 48 = 258 on each side and leaves 884 for
        // the content. At 800 the sum is negative, -42, so the margin stays 48 and 704 is left.
        const int side = std::max(margin, (available - contentMaximumWidth) / 2 + margin);
        QMargins margins = m_content->layout()->contentsMargins();
        if (margins.left() != side) {
            margins.setLeft(side);
            margins.setRight(side);
            m_content->layout()->setContentsMargins(margins);
        }
        // The heights below are set on each resize, even when the margins did not change: in a
        // narrow window the side stays 48 while the inner width still varies.
        const int inner = available - 2 * side;
        // The heading's lines are fixed for the width: a wrapped label left to the layout can
        // be given the height of its narrowest form and stand apart from what follows.
        m_title->setFixedHeight(m_title->heightForWidth(inner));
        // The subtitle stops growing at 690, so its height is taken for that width once the page
        // is wider.
        m_subtitle->setFixedHeight(m_subtitle->heightForWidth(std::min(inner, 690)));
    }
    // The resize is observed, not consumed here; the base class decides the result for this and
    // other events.
    return RefreshingPage::eventFilter(watched, event);
}

} // namespace parvel
