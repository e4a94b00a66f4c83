/*
 * Frames one stage page and keeps the frame in step with the workspace store. The constructor
 * builds every block once and stacks them in a centred column inside a scroll area. A store change
 * goes to the scheduler, whose callback runs refresh() while the view is visible; showEvent()
 * covers what changed while it was hidden. refresh() turns the store into a StageFrameModel and
 * shows, hides or fills the blocks from it, but leaves the page's content to the page. Clicking
 * the prerequisite button writes back to the store or opens the model chooser.
 */
#include "views/workspace/SectionView.h"

#include "views/workspace/NoticeView.h"
#include "views/workspace/OperationProgressView.h"
#include "views/workspace/RefreshScheduler.h"
#include "views/workspace/SectionHero.h"
#include "views/workspace/StagePresentation.h"
#include "design/ParvelCard.h"
#include "design/ParvelDesign.h"
#include "design/ParvelDisclosure.h"
#include "design/ParvelIcons.h"
#include "views/workspace/StatusTone.h"
#include "views/workspace/ViewUpdates.h"
#include "views/workspace/pages/RefreshingPage.h"
#include "workspace/WorkspaceStore.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

namespace parvel {

using namespace ParvelDesign;

// Members are initialised in the order the class declares them, so m_context is filled before
// m_progress takes the store from it. The context parameter has been moved from by then: the body
// must use m_context. The store must not be null, because the constructor connects to it and
// refreshes from it.
SectionView::SectionView(WorkspaceSection section, StagePageContext context,
    const StagePageSlots &pages, QWidget *parent)
    : QWidget(parent)
    , m_section(section)
    , m_context(std::move(context))
    , m_scheduler(new RefreshScheduler(
          [this] {
              // A hidden page catches up when it is shown.
              if (isVisible())
                  refresh();
          },
          this))
    , m_scroll(new QScrollArea(this))
    , m_column(new QWidget)
    , m_columnLayout(new QVBoxLayout(m_column))
    , m_hero(new SectionHero(section, m_column))
    , m_notice(new NoticeView(m_column))
    , m_prerequisiteBlock(new QWidget(m_column))
    , m_prerequisiteMessage(new QLabel(m_prerequisiteBlock))
    , m_prerequisiteButton(new QPushButton(m_prerequisiteBlock))
    , m_configureLine(new QLabel(m_column))
    , m_completedProgress(nullptr)
    , m_progress(new OperationProgressView(m_context.store, m_column))
    , m_settingsApplied(new QWidget(m_column))
    , m_pageHolder(nullptr)
    , m_page(nullptr)
{
    // The id becomes a lower-case, hyphenated object name: an id of "Data Health" would give
    // "section-data-health".
    setObjectName(QStringLiteral("section-") + id(section).toLower().replace(QLatin1Char(' '), QLatin1Char('-')));
    applyCanvas(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll->setObjectName(QStringLiteral("section-scroll"));
    // The page takes focus so the keyboard can scroll it; it is named after its stage.
    m_scroll->setAccessibleName(stageWord(section));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so the wrapping labels reflow; with the horizontal
    // bar off, anything wider could not be scrolled to.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    // The column takes the whole width up to its maximum, and only the width beyond that goes
    // to the two sides, which keep it centred: a stretch on the sides while the column still
    // grows would add to its inset.
    auto *centre = new QWidget;
    centre->setObjectName(QStringLiteral("section-centre"));
    applyCanvas(centre);
    auto *centring = new QHBoxLayout(centre);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->setSpacing(0);
    centring->addStretch(0);
    // m_column was made without a parent; adding it here gives it to centre, which the scroll area
    // then owns through setWidget().
    centring->addWidget(m_column, 1);
    centring->addStretch(0);
    m_scroll->setWidget(centre);

    m_columnLayout->setSpacing(30);
    m_columnLayout->addWidget(m_hero);
    m_columnLayout->addWidget(m_notice);

    auto *prerequisiteLayout = new QVBoxLayout(m_prerequisiteBlock);
    prerequisiteLayout->setContentsMargins(0, 0, 0, 0);
    prerequisiteLayout->setSpacing(10);
    m_prerequisiteMessage->setObjectName(QStringLiteral("prerequisite-message"));
    m_prerequisiteMessage->setTextFormat(Qt::PlainText);
    m_prerequisiteMessage->setWordWrap(true);
    setForeground(m_prerequisiteMessage, canvasMuted());
    prerequisiteLayout->addWidget(m_prerequisiteMessage);
    m_prerequisiteButton->setObjectName(QStringLiteral("workflow-prerequisite"));
    m_prerequisiteButton->setAutoDefault(false);
    prerequisiteLayout->addWidget(m_prerequisiteButton, 0, Qt::AlignLeft);
    m_columnLayout->addWidget(m_prerequisiteBlock);

    m_configureLine->setObjectName(QStringLiteral("configure-readiness"));
    m_configureLine->setTextFormat(Qt::PlainText);
    m_configureLine->setWordWrap(true);
    m_configureLine->setFont(ParvelDesign::font(TextStyle::callout));
    setForeground(m_configureLine, canvasMuted());
    m_columnLayout->addWidget(m_configureLine);

    // There are two progress views: this one inside a disclosure for the collapsed state and
    // m_progress directly in the column for the full one. The disclosure has to exist before its
    // inner view, which is its child, and before the first refresh(), which uses both.
    m_completedGroup = new ParvelDisclosure(QString(), QStringLiteral("checkmark.circle.fill"), nullptr, m_column);
    m_completedGroup->setObjectName(QStringLiteral("progress-completed"));
    m_completedProgress = new OperationProgressView(m_context.store, m_completedGroup);
    m_completedGroup->contentLayout()->addWidget(m_completedProgress);
    m_columnLayout->addWidget(m_completedGroup);
    m_columnLayout->addWidget(m_progress);

    auto *appliedLayout = new QHBoxLayout(m_settingsApplied);
    appliedLayout->setContentsMargins(0, 0, 0, 0);
    appliedLayout->setSpacing(6);
    auto *appliedIcon = new QLabel(m_settingsApplied);
    appliedIcon->setPixmap(ParvelIcons::tinted(QStringLiteral("checkmark.circle"), canvasMuted()).pixmap(14, 14));
    auto *appliedText = new QLabel(QStringLiteral("Settings applied"), m_settingsApplied);
    appliedText->setFont(ParvelDesign::font(TextStyle::callout));
    setForeground(appliedText, canvasMuted());
    appliedLayout->addWidget(appliedIcon);
    appliedLayout->addWidget(appliedText);
    appliedLayout->addStretch(1);
    m_settingsApplied->setObjectName(QStringLiteral("settings-applied"));
    m_columnLayout->addWidget(m_settingsApplied);

    // m_page is the page itself, and m_pageHolder is what the column contains and refresh()
    // enables or disables. They differ only for configure, where the holder is the card around the
    // page.
    if (section == WorkspaceSection::configure) {
        auto *recipe = new ParvelCard(QStringLiteral("Training recipe"),
            QStringLiteral("Reviewed defaults with bounded expert controls"),
            QStringLiteral("slider.horizontal.3"), nullptr, m_column);
        recipe->setObjectName(QStringLiteral("training-recipe-card"));
        m_pageHolder = recipe;
        m_page = pages.stagePage(section, m_context, recipe);
        recipe->contentLayout()->addWidget(m_page);
    } else {
        m_page = pages.stagePage(section, m_context, m_column);
        m_pageHolder = m_page;
    }
    m_columnLayout->addWidget(m_pageHolder);
    m_columnLayout->addStretch(1);

    // The prerequisite is read again at the click, since the store may have changed after the
    // button was last drawn; if none is left, the click does nothing. A model prerequisite has no
    // section to go to, so it returns before sectionValue() is read.
    connect(m_prerequisiteButton, &QPushButton::clicked, this, [this] {
        const std::shared_ptr<WorkspaceStore> &store = m_context.store;
        const std::optional<WorkspacePrerequisite> prerequisite = store->prerequisite(m_section);
        if (!prerequisite)
            return;
        if (prerequisite->isModel()) {
            if (m_context.chooseModel)
                m_context.chooseModel();
            return;
        }
        store->setStateField(&PersistedWorkspace::selectedSection, prerequisite->sectionValue());
    });
    connect(m_context.store.get(), &WorkspaceStore::changed, m_scheduler, &RefreshScheduler::schedule);
    // The margins are set here because no resize event has arrived yet. The refresh that follows
    // fills the blocks before the first show; the view is not visible at that point, so it
    // announces no notice.
    updateInset();
    refresh();
}

void SectionView::refresh()
{
    const WorkspaceStore &store = *m_context.store;
    const StageFrameModel model = stageFrame(store, m_section);
    m_hero->refresh(store);

    ViewUpdates::setShown(m_notice, model.showsNotice);
    const WorkspaceNotice &notice = store.notice();
    if (model.showsNotice) {
        m_notice->setNotice(notice);
        // A new warning or error is announced to the screen reader without taking the
        // keyboard focus from what the user is doing.
        if (m_announcedNotice != notice && isVisible()) {
            QAccessibleEvent alert(m_notice, QAccessible::Alert);
            QAccessible::updateAccessibility(&alert);
        }
    }
    // The notice is remembered only while the view is visible, so one that arrived while it was
    // hidden still differs at the next show and is announced then. It is remembered even when it
    // is not displayed: if warning A is followed by a notice B that is not shown and then by A
    // again, A is announced a second time.
    if (isVisible())
        m_announcedNotice = notice;

    ViewUpdates::setShown(m_prerequisiteBlock, model.prerequisite.has_value());
    if (model.prerequisite) {
        ViewUpdates::setText(m_prerequisiteMessage, model.prerequisiteMessage);
        if (m_prerequisiteButton->text() != model.prerequisiteTitle)
            m_prerequisiteButton->setText(model.prerequisiteTitle);
        ViewUpdates::setEnabled(m_prerequisiteButton, model.prerequisiteEnabled);
    }
    ViewUpdates::setShown(m_configureLine, model.configureLine.has_value());
    if (model.configureLine)
        ViewUpdates::setText(m_configureLine, *model.configureLine);

    // At most one of the two progress views is shown; any other progress value hides both.
    ViewUpdates::setShown(m_completedGroup, model.progress == StageFrameModel::Progress::collapsed);
    ViewUpdates::setShown(m_progress, model.progress == StageFrameModel::Progress::full);
    if (model.progress == StageFrameModel::Progress::collapsed) {
        if (m_completedGroup->toggleButton()->text() != model.completedTitle)
            m_completedGroup->toggleButton()->setText(model.completedTitle);
        // Both branches dereference operationProgress, so stageFrame() may answer collapsed or
        // full only while the store holds a progress value.
        m_completedProgress->refresh(*store.state().operationProgress);
    } else if (model.progress == StageFrameModel::Progress::full) {
        m_progress->refresh(*store.state().operationProgress);
    }
    ViewUpdates::setShown(m_settingsApplied, model.showsSettingsApplied);
    ViewUpdates::setEnabled(m_pageHolder, model.pageEnabled);
}

void SectionView::pageLeft()
{
    if (auto *page = qobject_cast<RefreshingPage *>(m_page))
        page->pageLeft();
    // findChildren() searches all levels below m_page but leaves out m_page itself, so the check
    // above and this loop together tell each refreshing part exactly once.
    for (RefreshingPage *part : m_page->findChildren<RefreshingPage *>())
        part->pageLeft();
}

void SectionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The scheduler's callback drops refreshes while the view is hidden, so without this call a
    // page would reappear with old content.
    refresh();
}

void SectionView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateInset();
}

void SectionView::updateInset()
{
    // Measured against the whole content area, so a scroll bar does not change the inset.
    const int inset = stageFrameInset(width());
    const QMargins margins(inset, inset, inset, inset);
    if (m_columnLayout->contentsMargins() != margins)
        m_columnLayout->setContentsMargins(margins);
    // The maximum includes both side margins, so the content between them can reach
    // stageFrameMaximumWidth: an inset of 40 raises the column's limit by 80.
    m_column->setMaximumWidth(stageFrameMaximumWidth + 2 * inset);
}

void SectionView::focusPage()
{
    // Refreshing first matters because the checks below depend on what is visible and enabled now.
    refresh();
    // isVisible() and isEnabled() also take the ancestors into account. When refresh() has
    // disabled m_pageHolder, no control in the page qualifies and the search falls through to the
    // prerequisite button.
    const auto reachable = [](const QWidget *widget) {
        return widget && (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible()
            && widget->isEnabled();
    };
    if (m_page) {
        // The first control in Tab order that is not a text field (a text field keeps Return).
        for (QWidget *widget = m_page->nextInFocusChain(); widget && widget != m_page;
             widget = widget->nextInFocusChain()) {
            // The focus chain is a ring through the whole window, so widgets outside the page are
            // skipped, and the loop ends when it comes back round to m_page.
            if (!m_page->isAncestorOf(widget))
                continue;
            if (reachable(widget) && !qobject_cast<QLineEdit *>(widget)
                && !qobject_cast<QAbstractSpinBox *>(widget) && !qobject_cast<QTextEdit *>(widget)) {
                widget->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    if (reachable(m_prerequisiteButton)) {
        m_prerequisiteButton->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The last resort is focused without a check, so the keyboard can at least scroll the page.
    m_scroll->setFocus(Qt::OtherFocusReason);
}

} // namespace parvel
