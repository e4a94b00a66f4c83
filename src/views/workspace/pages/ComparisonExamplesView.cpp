/*
 * Shows one evaluated example at a time: prompt, expected answer, and baseline beside candidate,
 * with a start block in its place while no example is loaded. Clicks only send a request or a
 * clear to the store; what is visible changes when `refresh` reads the store again through the
 * presentation and passes a page to `showPage`. `m_offset` links the two directions, since refresh
 * records the displayed offset and the paging buttons step from it. `m_shown` remembers the last
 * page put on screen, so repeated refreshes with equal data leave the answers alone.
 */
#include "views/workspace/pages/ComparisonExamplesView.h"

#include "design/ParvelCard.h"
#include "design/ParvelDisclosure.h"
#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/ViewUpdates.h"
#include "views/workspace/pages/ComparisonExamplesPresentation.h"
#include "views/workspace/pages/PageWidgets.h"
#include "workspace/WorkspaceStore.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace parvel {

using namespace ParvelDesign;

namespace {

constexpr int paneSpacing = 16;
// Side by side, two panes and their gap take at least 230 + 16 + 230 = 476.
constexpr int paneMinimumWidth = 230;

} // namespace

// One answer on a softly filled rounded block: its title, the match mark when it has one,
// the answer verbatim and the shortening note.
class ComparisonExamplesView::AnswerPane final : public PageWidgets::FilledBlock {
public:
    // Without `hasMark` no mark widget exists, and `m_mark` is null for the pane's whole life. The
    // expected answer and both original responses are built that way because they have no match
    // value; baseline and candidate get a mark whose symbol, text and colour are replaced by
    // `setAnswer`.
    AnswerPane(const QString &title, bool hasMark, QWidget *parent)
        : FilledBlock(canvasMuted(), parent)
        , m_mark(hasMark
                  ? new PageWidgets::SymbolLabel(u"minus.circle"_s, QString(),
                        ParvelDesign::font(TextStyle::callout), canvasMuted(), this)
                  : nullptr)
        , m_text(new PageWidgets::VerbatimText(TextStyle::callout, this))
        , m_note(PageWidgets::wrappedText(
              u"Display shortened to 4,000 characters. The evidence file is unchanged."_s,
              ParvelDesign::font(TextStyle::callout), canvasMuted(), this))
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        column->addWidget(plainLabel(title, ParvelDesign::font(TextStyle::body, QFont::DemiBold),
            canvasInk(), this));
        if (m_mark)
            column->addWidget(m_mark);
        // The title is a separate label, so its text is repeated as the accessible name; assistive
        // tools can then tell whose answer they are reading.
        m_text->setAccessibleName(title);
        column->addWidget(m_text);
        column->addWidget(m_note);
    }

    // Fills the pane in place, so the same widgets serve one example after another. For a match
    // value of false the mark reads "Differs from expected" in the muted tone; an empty answer
    // shows the placeholder from `answerText`.
    void setAnswer(const ExampleAnswer &answer, std::optional<bool> matches)
    {
        if (m_mark) {
            if (const std::optional<AnswerMark> mark = answerMark(matches)) {
                m_mark->setSymbol(mark->symbol);
                m_mark->setText(mark->text);
                m_mark->setColor(PageWidgets::toneColor(mark->tone));
            }
        }
        m_text->setVerbatim(answerText(answer));
        ViewUpdates::setShown(m_note, answer.truncated);
    }

private:
    PageWidgets::SymbolLabel *m_mark;
    PageWidgets::VerbatimText *m_text;
    QLabel *m_note;
};

ComparisonExamplesView::ComparisonExamplesView(std::shared_ptr<WorkspaceStore> store, QWidget *parent)
    : RefreshingPage(parent)
    , m_store(std::move(store))
{
    setObjectName(u"comparison-examples-view"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new ParvelCard(u"Example answers"_s,
        u"The same held-out example, before and after training"_s, u"text.alignleft"_s, nullptr,
        this);
    outer->addWidget(card);
    QVBoxLayout *body = card->contentLayout();
    body->setSpacing(14);
    const QFont callout = ParvelDesign::font(TextStyle::callout);

    // Without a page: the review button, and while loading a spinner with "Hide".
    m_start = new QWidget(card);
    auto *start = PageWidgets::column(m_start, 10);
    auto *startRow = new QHBoxLayout;
    startRow->setSpacing(8);
    m_review = PageWidgets::button(u"Review Example Answers"_s, u"comparison-examples"_s, m_start);
    startRow->addWidget(m_review);
    m_spinner = PageWidgets::spinner(u"Loading example"_s, m_start);
    startRow->addWidget(m_spinner);
    m_loadingHide = PageWidgets::button(u"Hide"_s, u"comparison-examples-hide-loading"_s, m_start);
    startRow->addWidget(m_loadingHide);
    startRow->addStretch(1);
    start->addLayout(startRow);
    m_explanation = PageWidgets::wrappedText(QString(), callout, canvasMuted(), m_start);
    start->addWidget(m_explanation);
    body->addWidget(m_start);

    // With a page.
    m_page = new QWidget(card);
    auto *page = PageWidgets::column(m_page, 14);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_header = plainLabel(QString(), ParvelDesign::font(TextStyle::headline), canvasInk(), m_page);
    header->addWidget(m_header);
    header->addStretch(1);
    m_previous = PageWidgets::button(u"Previous"_s, u"comparison-example-previous"_s, m_page);
    m_next = PageWidgets::button(u"Next"_s, u"comparison-example-next"_s, m_page);
    m_pageHide = PageWidgets::button(u"Hide"_s, u"comparison-examples-hide"_s, m_page);
    header->addWidget(m_previous);
    header->addWidget(m_next);
    header->addWidget(m_pageHide);
    page->addLayout(header);
    m_reference = new PageWidgets::VerbatimText(TextStyle::callout, m_page);
    m_reference->setObjectName(u"comparison-example-prompt"_s);
    m_reference->setAccessibleName(u"Prompt"_s);
    page->addWidget(m_reference);
    m_expected = new AnswerPane(u"Expected answer"_s, false, m_page);
    page->addWidget(m_expected);
    // Side by side while both panes can have their minimum width, else one under the other.
    m_panes = new AdaptiveBox(paneSpacing, paneSpacing);
    m_baseline = new AnswerPane(u"Baseline"_s, true, m_page);
    m_candidate = new AnswerPane(u"After training"_s, true, m_page);
    const auto minimumWidth = [] { return paneMinimumWidth; };
    m_panes->addWidget(m_baseline, 1, Qt::AlignTop, minimumWidth);
    m_panes->addWidget(m_candidate, 1, Qt::AlignTop, minimumWidth);
    page->addLayout(m_panes);
    m_originals = new ParvelDisclosure(u"Original model responses"_s, u"text.alignleft"_s, nullptr, m_page);
    m_baselineRaw = new AnswerPane(u"Baseline · original"_s, false, m_originals);
    m_candidateRaw = new AnswerPane(u"After training · original"_s, false, m_originals);
    m_originals->contentLayout()->addWidget(m_baselineRaw);
    m_originals->contentLayout()->addWidget(m_candidateRaw);
    page->addWidget(m_originals);
    page->addWidget(PageWidgets::wrappedText(
        u"Match means exact equality of the evaluated answer, not a judgment of usefulness. "
        u"JSON and reasoning wrappers may be normalized for scoring; original responses are "
        u"shown separately when available."_s,
        callout, canvasMuted(), m_page));
    body->addWidget(m_page);

    m_error = PageWidgets::wrappedText(QString(), callout, alert(), card);
    m_error->setObjectName(u"comparison-examples-error"_s);
    body->addWidget(m_error);

    new PageWidgets::FocusReturn(m_previous, m_next);
    new PageWidgets::FocusReturn(m_next, m_previous);
    // Kept in a member, unlike the two above, because `refresh` hands focus on from it once a page
    // replaces the start block.
    m_reviewFocus = new PageWidgets::FocusReturn(m_review);
    connect(m_review, &QPushButton::clicked, this, [this] { request(0); });
    // Stepping back from offset 0 would give -1; `refresh` turns this button off there, so that
    // click can't arrive.
    connect(m_previous, &QPushButton::clicked, this, [this] { request(m_offset - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { request(m_offset + 1); });
    // Both Hide buttons clear the store's example: this one during a load, the other with a page
    // on screen.
    connect(m_loadingHide, &QPushButton::clicked, this, [this] { m_store->clearComparisonExample(); });
    connect(m_pageHide, &QPushButton::clicked, this, [this] { m_store->clearComparisonExample(); });
    // Comes last because `refresh` dereferences the widgets created above.
    watch(m_store.get(), &WorkspaceStore::changed);
}

void ComparisonExamplesView::request(qint64 offset)
{
    // The store keeps the request's token; a reply after Hide or a newer request is dropped.
    m_store->reviewComparisonExample(offset);
}

void ComparisonExamplesView::refresh()
{
    const ComparisonExamplesPresentation review = ComparisonExamplesPresentation::of(*m_store);
    const bool hasPage = review.page.has_value();
    // Exactly one of the two blocks is shown, decided by whether the store holds a page. A load
    // without a page stays in the start block, with its spinner.
    ViewUpdates::setShown(m_start, !hasPage);
    ViewUpdates::setShown(m_page, hasPage);
    if (hasPage) {
        // Taken from the page that arrived, not from the click: Next at offset 4 requests 5, and
        // `m_offset` stays 4 until a refresh sees the new page.
        m_offset = review.page->offset;
        ViewUpdates::setText(m_header, review.header);
        ViewUpdates::setEnabled(m_previous, review.paging.previousEnabled);
        ViewUpdates::setEnabled(m_next, review.paging.nextEnabled);
        showPage(*review.page);
        // The review button the keyboard pressed has gone: paging takes its place.
        m_reviewFocus->handOver(m_next->isEnabled() ? m_next : m_previous);
    } else {
        ViewUpdates::setEnabled(m_review, review.reviewEnabled);
        // One flag drives both the spinner and Hide, so a load can be abandoned while it runs; the
        // same flag has already turned the review button off.
        ViewUpdates::setShown(m_spinner, review.showsLoading);
        ViewUpdates::setShown(m_loadingHide, review.showsLoading);
        ViewUpdates::setText(m_explanation, review.explanation);
    }
    // An error is independent of the two blocks and can stand below either of them.
    ViewUpdates::setText(m_error, review.error.value_or(QString()));
    ViewUpdates::setShown(m_error, review.error.has_value());
}

void ComparisonExamplesView::showPage(const ComparisonExample &page)
{
    // A store change that has nothing to do with the example ends here, so the answers aren't set
    // again and an opened disclosure stays open.
    if (m_shown == page)
        return;
    // Must be worked out before `m_shown` is overwritten, since it compares with the previous
    // offset. From offset 4 to 5 the originals fold up again; new content at the same offset
    // leaves them as the user had them.
    const bool newExample = !m_shown || m_shown->offset != page.offset;
    m_shown = page;
    m_reference->setVerbatim(page.reference.text);
    m_expected->setAnswer(page.expected, std::nullopt);
    m_baseline->setAnswer(page.baseline, page.baselineMatch);
    m_candidate->setAnswer(page.candidate, page.candidateMatch);
    // One recorded original is enough to show the section; the pane of a missing one is hidden.
    const bool originals = page.baselineRaw.has_value() || page.candidateRaw.has_value();
    ViewUpdates::setShown(m_originals, originals);
    if (newExample)
        m_originals->setExpanded(false);
    ViewUpdates::setShown(m_baselineRaw, page.baselineRaw.has_value());
    ViewUpdates::setShown(m_candidateRaw, page.candidateRaw.has_value());
    // Each original is dereferenced only when present, as reading an empty optional is undefined
    // behaviour.
    if (page.baselineRaw)
        m_baselineRaw->setAnswer(*page.baselineRaw, std::nullopt);
    if (page.candidateRaw)
        m_candidateRaw->setAnswer(*page.candidateRaw, std::nullopt);
}

} // namespace parvel
