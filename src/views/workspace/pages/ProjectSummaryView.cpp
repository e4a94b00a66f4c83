/*
 * Builds the project page once, with its changing texts left empty, and fills it from the store
 * afterwards. The constructor creates the widgets, wires the buttons and starts watching the
 * store's changed signal. refresh() then derives one ProjectSummaryPresentation and uses it to
 * show, hide and fill the parts, so they all reflect the same reading of the store. The buttons do
 * not touch the page's widgets: the continue button writes the selected section to the store, and
 * the others call the session registry.
 */
#include "views/workspace/pages/ProjectSummaryView.h"

#include "design/ParvelCard.h"
#include "design/ParvelDisclosure.h"
#include "design/ParvelIcons.h"
#include "design/ParvelSectionLabel.h"
#include "projects/ProjectSessionRegistry.h"
#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/EvidenceComponents.h"
#include "views/workspace/PathSummary.h"
#include "views/workspace/ViewUpdates.h"
#include "views/workspace/pages/PageWidgets.h"
#include "views/model_chooser/ProjectModelCard.h"
#include "views/workspace/pages/ProjectSummaryPresentation.h"
#include "workspace/WorkspaceStore.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace parvel {

using namespace ParvelDesign;

// One answered question: its symbol, the question and the answer.
class ProjectSummaryView::AnswerCardView final : public QWidget {
public:
    // The labels start empty and are filled by setCard(). The left and right margins of 12 are
    // counted again in naturalWidth(), so the two must change together.
    explicit AnswerCardView(QWidget *parent)
        : QWidget(parent)
        , m_symbol(new QLabel(this))
        , m_question(plainLabel(QString(), ParvelDesign::font(TextStyle::subheadline, QFont::DemiBold),
              canvasInk(), this))
        , m_answer(PageWidgets::wrappedText(
              QString(), ParvelDesign::font(TextStyle::callout), canvasMuted(), this))
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(10);
        column->addWidget(m_symbol);
        column->addWidget(m_question);
        column->addWidget(m_answer);
        // The trailing stretch takes up spare height, which keeps the symbol and texts at the top
        // when the card is taller than its contents.
        column->addStretch(1);
        setMinimumHeight(72);
    }

    void setCard(const ProjectAnswerCard &card)
    {
        // refresh() passes the card again on each run, so an unchanged one returns here before the
        // symbol is rendered anew. A new view holds an empty card, which is also what its blank
        // labels show.
        if (m_card == card)
            return;
        m_card = card;
        m_symbol->setPixmap(ParvelIcons::pixmap(card.symbol, accent(), 18, devicePixelRatioF()));
        m_question->setText(card.question);
        m_answer->setText(card.answer);
        // Gives the card one spoken name made of both texts, such as "Is my data usable? Dataset
        // revision ready".
        setAccessibleName(card.question % u" "_s % card.answer);
    }

    // The width of its texts on one line: what it needs to stand beside the others.
    int naturalWidth() const
    {
        // 24 is the left and right margin together. The answer wraps, so its size hint need not be
        // its one-line width and the text is measured with the font instead. A question 120 wide
        // with an answer 150 wide gives 24 + 150 = 174.
        return 24 + std::max(m_question->sizeHint().width(),
                   QFontMetrics(m_answer->font()).horizontalAdvance(m_answer->text()));
    }

private:
    QLabel *m_symbol;
    QLabel *m_question;
    QLabel *m_answer;
    // The card last shown, against which setCard() compares the next one.
    ProjectAnswerCard m_card;
};

// `registry` may be null: the page still works, and the three buttons that need it then do
// nothing. The store is shared, so it lives at least as long as the page holds it.
ProjectSummaryView::ProjectSummaryView(std::shared_ptr<WorkspaceStore> store,
    ProjectSessionRegistry *registry, std::function<void()> chooseModel, QWidget *parent)
    : RefreshingPage(parent)
    , m_store(std::move(store))
    , m_registry(registry)
{
    setObjectName(u"project-page"_s);
    auto *column = PageWidgets::column(this, 20);
    // `store` was moved from in the initialiser list, so the body has to use m_store.
    column->addWidget(new ProjectModelCard(m_store, std::move(chooseModel), this));

    // The next-step strip.
    m_strip = new QWidget(this);
    m_strip->setObjectName(u"project-next-step"_s);
    auto *strip = new QVBoxLayout(m_strip);
    strip->setContentsMargins(0, 0, 0, 20);
    strip->setSpacing(10);
    strip->addWidget(PageWidgets::hairline(m_strip));
    strip->addSpacing(10);
    strip->addWidget(new ParvelSectionLabel(u"Next"_s, m_strip));
    // This title, the subtitle and the continue button get their texts in refresh(), once the next
    // stage is known.
    m_stripTitle = PageWidgets::wrappedText(QString(),
        ParvelDesign::systemFont(23, QFont::DemiBold), canvasInk(), m_strip);
    strip->addWidget(m_stripTitle);
    m_stripSubtitle = PageWidgets::wrappedText(
        QString(), ParvelDesign::font(TextStyle::subheadline), canvasMuted(), m_strip);
    strip->addWidget(m_stripSubtitle);
    strip->addSpacing(4);
    m_continue = PageWidgets::button(QString(), u"project-next-step-continue"_s, m_strip);
    ParvelDesign::applyProminent(m_continue);
    strip->addWidget(m_continue, 0, Qt::AlignLeft);
    column->addWidget(m_strip);

    m_completion = new ParvelCard(u"This experiment is ready"_s,
        u"The supported journey has complete evidence through export"_s,
        u"checkmark.seal.fill"_s, nullptr, this);
    m_completion->contentLayout()->addWidget(PageWidgets::wrappedText(
        u"Start another focused project or review any stage to understand how the result was "
        u"produced."_s,
        ParvelDesign::font(TextStyle::body), canvasMuted(), m_completion));
    column->addWidget(m_completion);

    // The results row.
    m_results = new QWidget(this);
    auto *results = PageWidgets::column(m_results, 12);
    results->addWidget(new ParvelSectionLabel(u"Results so far"_s, m_results));
    results->addWidget(PageWidgets::hairline(m_results));
    // The shown cards side by side when their texts fit on one line each, else one under another.
    m_answers = new AdaptiveBox(0, 0);
    // `card` refers to the array element, so assigning it below fills m_answerCards in index
    // order. A view stays hidden until refresh() finds an answer for that index. The box has no
    // spacing of its own; the cards' margins of 12 keep neighbouring texts 24 apart.
    for (AnswerCardView *&card : m_answerCards) {
        auto *view = new AnswerCardView(m_results);
        card = view;
        view->hide();
        // The width is passed as a callback because the texts are still empty here and change with
        // setCard().
        m_answers->addWidget(view, 1, Qt::AlignTop, [view] { return view->naturalWidth(); });
    }
    results->addLayout(m_answers);
    column->addWidget(m_results);

    QPushButton *history
        = PageWidgets::button(u"Training History…"_s, u"project-training-history"_s, this);
    history->setIcon(ParvelIcons::icon(u"clock.arrow.circlepath"_s));
    history->setToolTip(u"Review saved training attempts without changing this workspace"_s);
    column->addWidget(history, 0, Qt::AlignLeft);

    auto *details = new ParvelDisclosure(
        u"Project & engine details"_s, u"folder.badge.gearshape"_s, nullptr, this);
    details->setObjectName(u"project-details"_s);
    QVBoxLayout *detailsBody = details->contentLayout();
    detailsBody->setSpacing(14);
    m_projectPath = new PathSummary(QString(), details);
    detailsBody->addWidget(m_projectPath);
    auto *identity = new AdaptiveRow(28);
    m_model = new KeyValue(u"Model"_s, QString(), details);
    identity->addWidget(m_model);
    identity->addWidget(new KeyValue(u"Engine"_s, u"Local protocol v1"_s, details));
    detailsBody->addLayout(identity);
    auto *projects = new AdaptiveRow(8);
    auto *open = PageWidgets::button(u"Open Another Project…"_s, u"project-open-another"_s, details);
    auto *create = PageWidgets::button(u"New Project…"_s, u"project-new"_s, details);
    projects->addWidget(open);
    projects->addWidget(create);
    detailsBody->addLayout(projects);
    column->addWidget(details);
    column->addStretch(1);

    // The next stage is worked out again at the click rather than remembered from the last
    // refresh, so a store that has changed since cannot send the user to an outdated stage. The
    // check of nextStep matters because nextSection is also set when no strip is offered.
    connect(m_continue, &QPushButton::clicked, this, [this] {
        const ProjectSummaryPresentation page = ProjectSummaryPresentation::of(*m_store);
        if (page.nextStep == ProjectSummaryPresentation::NextStep::strip && page.nextSection)
            m_store->setStateField(&PersistedWorkspace::selectedSection, *page.nextSection);
    });
    connect(history, &QPushButton::clicked, this, [this] {
        if (m_registry)
            m_registry->setPresentRunHistory(true);
    });
    connect(open, &QPushButton::clicked, this, [this] {
        if (m_registry)
            m_registry->chooseProject();
    });
    connect(create, &QPushButton::clicked, this, [this] {
        if (m_registry)
            m_registry->setPresentNewProject(true);
    });
    // Comes last because refresh() uses the widgets created above without checking them for null.
    watch(m_store.get(), &WorkspaceStore::changed);
}

void ProjectSummaryView::refresh()
{
    using NextStep = ProjectSummaryPresentation::NextStep;
    const ProjectSummaryPresentation page = ProjectSummaryPresentation::of(*m_store);
    ViewUpdates::setShown(m_strip, page.nextStep == NextStep::strip);
    ViewUpdates::setShown(m_completion, page.nextStep == NextStep::completionCard);
    // Without strip texts the old ones stay in the labels, unseen because the strip is then
    // hidden. For the data stage the button reads "Continue to Data".
    if (page.strip) {
        ViewUpdates::setText(m_stripTitle, page.strip->title);
        ViewUpdates::setText(m_stripSubtitle, page.strip->subtitle);
        const QString label = u"Continue to "_s % page.strip->shortName;
        if (m_continue->text() != label)
            m_continue->setText(label);
    }
    ViewUpdates::setShown(m_results, page.showsResults);
    // Both arrays have three entries in the same order. A card whose answer is gone is hidden and
    // keeps its last content, so the same answer coming back needs no new drawing.
    for (std::size_t i = 0; i < m_answerCards.size(); ++i) {
        ViewUpdates::setShown(m_answerCards[i], page.answerCards[i].has_value());
        if (page.answerCards[i])
            m_answerCards[i]->setCard(*page.answerCards[i]);
    }
    ViewUpdates::setShown(m_projectPath, page.projectPath.has_value());
    // The round trip through QUrl gives the path with forward slashes, so on Windows C:\work\demo
    // is passed on as C:/work/demo.
    if (page.projectPath)
        m_projectPath->setPath(QUrl::fromLocalFile(*page.projectPath).toLocalFile());
    m_model->setValue(page.modelTitle);
}

} // namespace parvel
