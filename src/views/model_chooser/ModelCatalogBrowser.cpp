/*
 * Shows a searchable model library and a list of saved models, one at a time, above a shared
 * scroll area. The store holds the data; this widget keeps only the chosen list, the search text
 * and whether actions are disabled. Store changes, typing and setActionsDisabled() schedule a
 * refresh(), while switching lists refreshes at once. refresh() updates the fixed widgets and then
 * calls rebuildRows(), which replaces the rows only if their data changed. Choosing or inspecting
 * a model leaves as a signal, whereas removing a shortcut and updating the list go straight to the
 * store.
 */
#include "views/model_chooser/ModelCatalogBrowser.h"

#include "catalog/ModelCatalogStore.h"
#include "design/ParvelAccessibility.h"
#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"
#include "views/model_chooser/ChooserStyle.h"
#include "views/workspace/ElidedLabel.h"
#include "views/workspace/RefreshScheduler.h"
#include "views/workspace/pages/PageWidgets.h"
#include "views/model_chooser/DisclosureSection.h"
#include "views/model_chooser/ModelLibraryContent.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

namespace {
using ChooserStyle::Text;
} // namespace

// Creates the fixed widgets once and ends with a direct refresh(), so the browser is filled before
// it is first shown. Rows are not made here but in rebuildRows().
ModelCatalogBrowser::ModelCatalogBrowser(
    std::shared_ptr<ModelCatalogStore> catalog, QString serverHost, QWidget *parent)
    : QWidget(parent)
    , m_catalog(std::move(catalog))
    , m_serverHost(std::move(serverHost))
    , m_refresh(new RefreshScheduler([this] { refresh(); }, this))
    , m_librarySegment(new QToolButton(this))
    , m_savedSegment(new QToolButton(this))
    , m_refreshing(PageWidgets::spinner(u"Updating the model list"_s, this))
    , m_updateDetails(ChooserStyle::button(
          this, u"List updates"_s, u"catalog-update-details"_s, u"arrow.clockwise"_s))
    , m_searchBox(new QFrame(this))
    , m_search(new QLineEdit(m_searchBox))
    , m_clearSearch(new QToolButton(m_searchBox))
    , m_libraryNote(ChooserStyle::plainLabel(this, Text::calloutMuted,
          u"Browse offline. Every model needs a compatibility test on this computer."_s))
    , m_savedNote(ChooserStyle::plainLabel(this, Text::calloutMuted,
          u"Saved on this computer. Inspect and test again before using in a project."_s))
    , m_status(ChooserStyle::plainLabel(this, Text::calloutMuted))
    , m_scroll(new QScrollArea(this))
    , m_list(new QWidget)
    , m_rows(new QVBoxLayout(m_list))
    , m_popover(new QFrame(this, Qt::Popup))
    , m_popoverScope(ChooserStyle::plainLabel(m_popover, Text::body))
    , m_updateList(ChooserStyle::button(m_popover, u"Update Model List"_s, u"catalog-refresh"_s))
    , m_popoverMessage(ChooserStyle::plainLabel(m_popover, Text::bodyMuted))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(28, 18, 28, 18);
    header->setSpacing(14);
    auto *source = new QHBoxLayout;
    source->setSpacing(16);
    auto *picker = new QWidget(this);
    picker->setAccessibleName(u"Model source"_s);
    picker->setMaximumWidth(300);
    auto *segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto *group = new QButtonGroup(this);
    // Checking one segment unchecks the other, so a switch fires toggled() on both buttons. The
    // handlers below act only on the one that became checked.
    group->setExclusive(true);
    for (QToolButton *segment : { m_librarySegment, m_savedSegment }) {
        segment->setCheckable(true);
        ParvelAccessibility::setChoiceRole(segment, ParvelAccessibility::ChoiceRole::radioSegment);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(segment);
        segments->addWidget(segment);
    }
    m_librarySegment->setText(u"Library"_s);
    m_librarySegment->setObjectName(u"catalog-source-library"_s);
    // Its text is left to refresh(), because the title depends on the number of saved models.
    m_savedSegment->setObjectName(u"catalog-source-saved"_s);
    // Set before the toggled() connections exist, so it does not run setShowsSaved() on a
    // half-built widget.
    m_librarySegment->setChecked(true);
    source->addWidget(picker, 1);
    source->addStretch(0);
    source->addWidget(m_refreshing);
    source->addWidget(m_updateDetails);
    header->addLayout(source);

    auto *searchRow = new QHBoxLayout(m_searchBox);
    searchRow->setContentsMargins(10, 10, 10, 10);
    searchRow->setSpacing(8);
    auto *glass = new QLabel(m_searchBox);
    glass->setPixmap(ParvelIcons::pixmap(
        u"magnifyingglass"_s, ParvelDesign::canvasMuted(), 16, devicePixelRatioF()));
    searchRow->addWidget(glass);
    m_search->setObjectName(u"catalog-search"_s);
    m_search->setPlaceholderText(u"Search models"_s);
    m_search->setAccessibleName(u"Search models"_s);
    m_search->setAccessibleDescription(
        u"Filter the model library by name, repository, or architecture."_s);
    m_search->setFrame(false);
    QPalette searchPalette = m_search->palette();
    // The field's own background is made transparent so that the fill of the surrounding box shows
    // through.
    searchPalette.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(searchPalette);
    m_search->setFont(ChooserStyle::font(Text::body));
    searchRow->addWidget(m_search, 1);
    m_clearSearch->setAccessibleName(u"Clear search"_s);
    m_clearSearch->setToolTip(u"Clear search"_s);
    m_clearSearch->setIcon(ParvelIcons::tinted(u"xmark.circle.fill"_s, ParvelDesign::canvasMuted()));
    m_clearSearch->setAutoRaise(true);
    searchRow->addWidget(m_clearSearch);
    m_searchBox->setObjectName(u"catalog-search-box"_s);
    // The selector names this one frame because the magnifying glass label inside it is a QFrame
    // too and would otherwise get its own border.
    m_searchBox->setStyleSheet(u"QFrame#catalog-search-box { background: rgba(255,255,255,166); "
                               u"border: 1px solid rgba(17,24,20,31); border-radius: 6px; }"_s);
    header->addWidget(m_searchBox);
    for (QLabel *note : { m_libraryNote, m_savedNote }) {
        note->setWordWrap(true);
        header->addWidget(note);
    }
    m_status->setObjectName(u"catalog-status"_s);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    header->addWidget(m_status);
    layout->addLayout(header);

    auto *divider = new QHBoxLayout;
    divider->setContentsMargins(28, 0, 28, 0);
    divider->addWidget(PageWidgets::hairline(this));
    layout->addLayout(divider);

    m_scroll->setObjectName(u"model-library-list"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A bar that came and went with the length of the list would change the width of the rows and
    // wrap their texts anew.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_rows->setContentsMargins(28, 0, 28, 0);
    m_rows->setSpacing(0);
    // This stretch must stay the last item: it pushes short lists to the top, and rebuildRows()
    // inserts before it and leaves it in place when clearing.
    m_rows->addStretch(1);
    // The list widget was created without a parent; the scroll area takes ownership of it here.
    m_scroll->setWidget(m_list);
    ParvelDesign::applyCanvas(m_list);
    layout->addWidget(m_scroll, 1);

    // The update popover: it stays open while its update runs and closes only as the user
    // closes it.
    m_popover->setObjectName(u"catalog-update-popover"_s);
    m_popover->setFixedWidth(360);
    ParvelDesign::applyCanvas(m_popover);
    m_popover->setFrameShape(QFrame::StyledPanel);
    auto *popover = new QVBoxLayout(m_popover);
    popover->setContentsMargins(22, 22, 22, 22);
    popover->setSpacing(14);
    popover->addWidget(ChooserStyle::plainLabel(m_popover, Text::headline, u"Model list updates"_s));
    m_popoverScope->setWordWrap(true);
    popover->addWidget(m_popoverScope);
    auto *privacy = ChooserStyle::plainLabel(
        m_popover, Text::bodyMuted, catalogUpdatePrivacy(m_serverHost));
    privacy->setWordWrap(true);
    popover->addWidget(privacy);
    popover->addWidget(m_updateList, 0, Qt::AlignLeft);
    m_popoverMessage->setWordWrap(true);
    popover->addWidget(m_popoverMessage);
    m_popover->hide();

    connect(m_librarySegment, &QToolButton::toggled, this, [this](bool checked) {
        if (checked)
            setShowsSaved(false);
    });
    connect(m_savedSegment, &QToolButton::toggled, this, [this](bool checked) {
        if (checked)
            setShowsSaved(true);
    });
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_refresh->schedule(); });
    // Clearing the field emits textChanged(), so the list is refreshed through the connection
    // above.
    connect(m_clearSearch, &QToolButton::clicked, m_search, &QLineEdit::clear);
    connect(m_updateDetails, &QPushButton::clicked, this, &ModelCatalogBrowser::openPopover);
    // The returned task is not kept, so nothing here waits for the update. Its progress and result
    // come back through the store's state, which refresh() reads.
    connect(m_updateList, &QPushButton::clicked, this, [this] { runRefresh(m_catalog); });
    connect(m_catalog.get(), &ModelCatalogStore::changed, this, [this] { m_refresh->schedule(); });
    refresh();
}

ModelCatalogBrowser::~ModelCatalogBrowser() = default;

// Only records the state and schedules a refresh, which then applies it to the update button and
// to the buttons of the rows.
void ModelCatalogBrowser::setActionsDisabled(bool disabled)
{
    if (m_disabled == disabled)
        return;
    m_disabled = disabled;
    m_refresh->schedule();
}

void ModelCatalogBrowser::setShowsSaved(bool saved)
{
    if (m_showSaved == saved)
        return;
    // Stored before the segment is checked, because setChecked() emits toggled(), whose handler
    // calls this method again. With setShowsSaved(true) from code, the inner call finds
    // m_showSaved already true and returns. After a user's click the segment is already checked
    // and setChecked() does nothing.
    m_showSaved = saved;
    (saved ? m_savedSegment : m_librarySegment)->setChecked(true);
    refresh();
}

// Takes the shared pointer by value, so the coroutine itself keeps the store alive until the
// update ends. It touches no member of the browser, which may be destroyed in the meantime.
QCoro::Task<> ModelCatalogBrowser::runRefresh(std::shared_ptr<ModelCatalogStore> catalog)
{
    // Not tied to the panel: closing it lets the update finish in the store.
    co_await catalog->refresh();
}

void ModelCatalogBrowser::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus the search once the panel is on screen, unless it has gone again by then.
    QTimer::singleShot(0, this, [guard = QPointer<ModelCatalogBrowser>(this)] {
        // The search box is hidden while the saved list is shown, so opening the panel on that
        // list moves no focus.
        if (guard && guard->isVisible() && guard->m_search->isVisible())
            guard->m_search->setFocus(Qt::OtherFocusReason);
    });
}

void ModelCatalogBrowser::openPopover()
{
    // The position below uses the popover's size, so it has to be settled first; the texts may
    // have changed since the last opening.
    m_popover->adjustSize();
    // Lines up the right edges: for a button 130 wide and the popover 360 wide, x is -230 from the
    // button's left edge. The popover starts 4 pixels below the button.
    const QPoint anchor = m_updateDetails->mapToGlobal(
        QPoint(m_updateDetails->width() - m_popover->width(), m_updateDetails->height() + 4));
    m_popover->move(anchor);
    m_popover->show();
}

// Can run at any time and any number of times, since it derives everything from the store, the
// search text, m_showSaved and m_disabled.
void ModelCatalogBrowser::refresh()
{
    const QString savedTitle = savedModelsSegmentTitle(m_catalog->saved().size());
    if (m_savedSegment->text() != savedTitle)
        m_savedSegment->setText(savedTitle);
    m_refreshing->setVisible(m_catalog->refreshing());
    m_searchBox->setVisible(!m_showSaved);
    m_libraryNote->setVisible(!m_showSaved);
    m_savedNote->setVisible(m_showSaved);
    m_clearSearch->setVisible(!m_search->text().isEmpty());
    // One message serves two places, the status line and the popover, so an update's outcome can
    // be read in either.
    const std::optional<QString> &message = m_catalog->message();
    m_status->setVisible(message.has_value());
    ChooserStyle::setText(m_status, message.value_or(QString()));
    m_scroll->setAccessibleName(m_showSaved ? u"Saved models"_s : u"Model library"_s);

    ChooserStyle::setText(
        m_popoverScope, catalogUpdateScope(m_catalog->version(), m_catalog->build()));
    // Stays off while an update runs, so a second one cannot be started from here.
    m_updateList->setEnabled(!m_disabled && !m_catalog->refreshing());
    m_popoverMessage->setVisible(message.has_value());
    ChooserStyle::setText(m_popoverMessage, message.value_or(QString()));

    rebuildRows();
    // Needed even though new rows set their own state: when the data is unchanged, rebuildRows()
    // keeps the old buttons, and this loop is what enables or disables them. The guarded pointers
    // turn null if a button has been deleted.
    for (const QPointer<QWidget> &button : m_actionButtons) {
        if (button)
            button->setEnabled(!m_disabled);
    }
}

void ModelCatalogBrowser::rebuildRows()
{
    // Exactly one of the two is set below, so the pair records both which list is shown and what
    // is in it. Switching between two empty lists therefore still counts as a change, because an
    // unset optional differs from one that holds an empty vector.
    std::optional<std::vector<ModelCatalogEntry>> entries;
    std::optional<std::vector<SavedModel>> saved;
    if (m_showSaved)
        saved = m_catalog->saved();
    else
        entries = matchingCatalogEntries(m_catalog->catalog(), m_search->text());
    // Leaving the rows alone keeps opened details, keyboard focus and scroll position when only
    // the status or the disabled state changed.
    if (entries == m_builtEntries && saved == m_builtSaved)
        return;
    m_builtEntries = entries;
    m_builtSaved = saved;

    // The old buttons are about to go, so their entries are dropped before the new rows add
    // theirs.
    m_actionButtons.clear();
    // Stops at one item, the trailing stretch.
    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        if (QWidget *widget = item->widget()) {
            // Gone from sight at once; deleted when control returns to the event loop.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item to the caller. Deleting the item does not delete its
        // widget, which is dealt with separately above.
        delete item;
    }
    // Index count() - 1 is that of the stretch, so each widget lands just before it and the calls
    // keep their order. Two entries give row, line, row, line, stretch.
    const auto add = [this](QWidget *widget) { m_rows->insertWidget(m_rows->count() - 1, widget); };
    if (entries) {
        for (const ModelCatalogEntry &entry : *entries) {
            add(libraryRow(entry));
            add(PageWidgets::hairline(m_list));
        }
        if (entries->empty()) {
            const LibraryEmptyState empty = noMatchingModelsState();
            add(emptyState(empty.title, empty.message));
        }
    } else {
        if (saved->empty()) {
            const LibraryEmptyState empty = noSavedModelsState();
            add(emptyState(empty.title, empty.message));
        }
        for (const SavedModel &model : *saved) {
            add(savedRow(model));
            add(PageWidgets::hairline(m_list));
        }
        // The footnote speaks of removing shortcuts, so it appears only when there are rows to
        // remove.
        if (!saved->empty()) {
            // The space above and below is the holder's layout margin: the label's own contents
            // margins do not survive into the laid-out list.
            auto *holder = new QWidget(m_list);
            auto *column = new QVBoxLayout(holder);
            column->setContentsMargins(0, 16, 0, 16);
            auto *footnote = ChooserStyle::plainLabel(holder, Text::calloutMuted,
                u"Removing a shortcut never deletes model files or changes projects."_s);
            footnote->setObjectName(u"saved-models-footnote"_s);
            footnote->setWordWrap(true);
            column->addWidget(footnote);
            add(holder);
        }
    }
}

QWidget *ModelCatalogBrowser::libraryRow(const ModelCatalogEntry &entry)
{
    auto *row = new QWidget(m_list);
    row->setObjectName(u"catalog-row-"_s + entry.repository);
    row->setAccessibleName(entry.title);
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 18, 0, 18);
    layout->setSpacing(9);
    auto *top = new QHBoxLayout;
    top->setSpacing(20);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *title = ChooserStyle::plainLabel(row, Text::rowTitle, entry.title);
    title->setWordWrap(true);
    texts->addWidget(title);
    auto *facts = ChooserStyle::plainLabel(row, Text::calloutMuted, catalogEntryFacts(entry));
    facts->setWordWrap(true);
    texts->addWidget(facts);
    top->addLayout(texts, 1);
    auto *choose = ChooserStyle::button(row, u"Choose"_s, u"model-recommendation"_s);
    // Every row's button reads "Choose", so the model's title is added for users who hear the
    // button without seeing its row.
    choose->setAccessibleName(u"Choose "_s + entry.title);
    choose->setEnabled(!m_disabled);
    // The entry is captured by value because the vector it comes from is local to rebuildRows()
    // and gone by the time of a click. `this->` is required: the local button named choose hides
    // the signal of the same name.
    connect(choose, &QPushButton::clicked, this, [this, entry] { Q_EMIT this->choose(entry); });
    m_actionButtons.emplace_back(choose);
    top->addWidget(choose, 0, Qt::AlignVCenter);
    layout->addLayout(top);
    // The section belongs to the row, so it starts collapsed again whenever the rows are rebuilt.
    auto *details = new DisclosureSection(u"Model details"_s, row);
    details->toggle()->setAccessibleName(u"Model details for "_s + entry.title);
    for (const QString &text : { entry.summary, catalogEvidenceSentence(entry.evidence) }) {
        auto *line = ChooserStyle::plainLabel(details, Text::bodyMuted, text);
        line->setWordWrap(true);
        details->body()->addWidget(line);
    }
    layout->addWidget(details);
    return row;
}

QWidget *ModelCatalogBrowser::savedRow(const SavedModel &model)
{
    auto *row = new QWidget(m_list);
    row->setObjectName(u"saved-row-"_s + model.id());
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 18, 0, 18);
    layout->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->addWidget(ChooserStyle::plainLabel(row, Text::rowTitle, savedModelName(model)), 1);
    auto *inspect = ChooserStyle::button(row, u"Inspect…"_s, u"saved-inspect"_s);
    inspect->setEnabled(!m_disabled);
    // Captures a copy of the model, since the reference does not outlive the rebuild.
    connect(inspect, &QPushButton::clicked, this, [this, model] { Q_EMIT inspectSaved(model); });
    m_actionButtons.emplace_back(inspect);
    top->addWidget(inspect);
    layout->addLayout(top);
    // A folder path may have no spaces to wrap at, so breaks are allowed at any character.
    auto *folder = new ElidedLabel(ElidedLabel::Breaks::anywhere, 2, Qt::ElideRight, row);
    ChooserStyle::apply(folder, Text::calloutMuted);
    folder->setFullText(model.folder);
    layout->addWidget(folder);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(
        ChooserStyle::plainLabel(row, Text::calloutMuted, u"License: "_s + model.license), 1);
    auto *remove = ChooserStyle::button(row, u"Remove Shortcut"_s, u"saved-remove"_s);
    remove->setEnabled(!m_disabled);
    // Works on a copy of the button's palette, so its other colours stay as they were.
    QPalette palette = remove->palette();
    palette.setColor(QPalette::ButtonText, ParvelDesign::alert());
    remove->setPalette(palette);
    // Removing changes only the library; no file or project is touched, so it asks nothing.
    connect(remove, &QPushButton::clicked, this, [this, model] { m_catalog->forget(model); });
    m_actionButtons.emplace_back(remove);
    bottom->addWidget(remove);
    layout->addLayout(bottom);
    return row;
}

// Returns a single widget that is added like a row, so the next rebuild clears it in the same way.
QWidget *ModelCatalogBrowser::emptyState(const QString &title, const QString &message)
{
    auto *state = new QWidget(m_list);
    state->setObjectName(u"catalog-empty"_s);
    auto *layout = new QVBoxLayout(state);
    layout->setContentsMargins(0, 32, 0, 32);
    layout->setSpacing(8);
    layout->addWidget(ChooserStyle::plainLabel(state, Text::headline, title));
    auto *text = ChooserStyle::plainLabel(state, Text::bodyMuted, message);
    text->setWordWrap(true);
    layout->addWidget(text);
    return state;
}

} // namespace parvel
