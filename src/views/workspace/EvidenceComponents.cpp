/*
 * Builds the widgets that present evaluation evidence and engine activity: framed cards, single
 * figures, labelled values, an empty notice and a list of activity lines. EvaluationEvidenceCard
 * combines several of them, filling an EvidenceCard's body with a row of EvidenceStat, an ID line
 * and the path actions. Constructors set up the labels and layouts, and later updates change texts
 * and visibility in place where they can. Where a value and its caption are separate labels, the
 * widget joins them into one accessible name.
 */
#include "views/workspace/EvidenceComponents.h"

#include "views/workspace/ElidedLabel.h"
#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/EvidenceFormatting.h"
#include "views/workspace/PathActionsView.h"
#include "design/ParvelCard.h"
#include "design/ParvelDesign.h"
#include "design/ParvelDisclosure.h"
#include "design/ParvelSectionLabel.h"
#include "design/ParvelIcons.h"
#include "views/workspace/StatusTone.h"
#include "views/workspace/ViewUpdates.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace parvel {

using namespace ParvelDesign;

// The outer layout holds only the ParvelCard. m_body points at that card's own content layout, so
// what is added to it lands inside the card.
EvidenceCard::EvidenceCard(const QString &title, const QString &symbolName, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *shown = new ParvelCard(title, std::nullopt, symbolName, nullptr, this);
    layout->addWidget(shown);
    m_body = shown->contentLayout();
    m_body->setSpacing(10);
}

EvidenceStat::EvidenceStat(const QString &label, const QString &value, QWidget *parent)
    : QWidget(parent)
    , m_value(plainLabel({}, ParvelDesign::font(TextStyle::title2, QFont::Bold), canvasInk(), this))
    , m_label(plainLabel({}, ParvelDesign::font(TextStyle::callout), canvasMuted(), this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_value->setObjectName(QStringLiteral("stat-value"));
    m_label->setObjectName(QStringLiteral("stat-label"));
    column->addWidget(m_value);
    column->addWidget(m_label);
    m_value->setText(value);
    m_label->setText(label);
    updateAccessibleName();
}

void EvidenceStat::setLabel(const QString &label)
{
    ViewUpdates::setText(m_label, label);
    updateAccessibleName();
}

void EvidenceStat::setValue(const QString &value)
{
    ViewUpdates::setText(m_value, value);
    updateAccessibleName();
}

// Reads both labels back, so it has to run after their texts are set: the value 12 over the label
// Steps gives the name "12 Steps".
void EvidenceStat::updateAccessibleName()
{
    setAccessibleName(m_value->text() + QLatin1Char(' ') + m_label->text());
}

EvidenceEmptyView::EvidenceEmptyView(const QString &message, QWidget *parent)
    : QWidget(parent)
    , m_message(plainLabel({}, ParvelDesign::font(TextStyle::subheadline), canvasMuted(), this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setPixmap(ParvelIcons::tinted(QStringLiteral("tray"), canvasMuted()).pixmap(14, 14));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    m_message->setObjectName(QStringLiteral("empty-message"));
    m_message->setWordWrap(true);
    row->addWidget(m_message, 1);
    setMessage(message);
}

void EvidenceEmptyView::setMessage(const QString &message)
{
    ViewUpdates::setText(m_message, message);
    setAccessibleName(message);
}

// The label is fixed from here on; m_label keeps its text because setValue() needs it for the
// accessible name.
KeyValue::KeyValue(const QString &label, const QString &value, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_value(new ElidedLabel(ElidedLabel::Breaks::atWords, 2, Qt::ElideRight, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new ParvelSectionLabel(label, this));
    m_value->setObjectName(QStringLiteral("key-value"));
    m_value->setFont(ParvelDesign::font(TextStyle::subheadline, QFont::Medium));
    column->addWidget(m_value);
    setValue(value);
}

// The ElidedLabel may cut the value to two lines, but the accessible name carries it whole, as in
// "Seed: 42".
void KeyValue::setValue(const QString &value)
{
    m_value->setFullText(value);
    setAccessibleName(m_label + QStringLiteral(": ") + value);
}

// Passing m_statsBox to the AdaptiveRow installs it as that widget's layout. The statistics are
// left to setEvidence(): m_statViews is still empty then, so the first metrics get their views
// there.
EvaluationEvidenceCard::EvaluationEvidenceCard(const QString &title,
    const EvaluationEvidenceSummary &evidence, std::weak_ptr<WorkspaceStore> store, QWidget *parent)
    : QWidget(parent)
    , m_statsBox(new QWidget(this))
    , m_stats(new AdaptiveRow(24, m_statsBox))
    , m_idRow(new QWidget(this))
    , m_id(plainLabel({}, ParvelDesign::font(TextStyle::callout, std::nullopt, Design::monospaced),
          canvasInk(), m_idRow))
    , m_path(new PathActionsView(QStringLiteral("Evidence"), evidence.path, std::move(store), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *cardView = new EvidenceCard(title, QStringLiteral("chart.bar.fill"), this);
    layout->addWidget(cardView);
    cardView->body()->addWidget(m_statsBox);
    auto *idLayout = new QHBoxLayout(m_idRow);
    idLayout->setContentsMargins(0, 0, 0, 0);
    auto *idLabel = plainLabel(QStringLiteral("Evidence ID"), ParvelDesign::font(TextStyle::callout),
        canvasMuted(), m_idRow);
    idLayout->addWidget(idLabel);
    m_id->setObjectName(QStringLiteral("evidence-id"));
    m_id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    idLayout->addWidget(m_id, 1);
    cardView->body()->addWidget(m_idRow);
    cardView->body()->addWidget(m_path);
    setEvidence(evidence);
}

// Compares the new metrics with the stored ones by name and position: going from a, b to b, a
// rebuilds the views, while new numbers under a, b only change the texts.
void EvaluationEvidenceCard::setEvidence(const EvaluationEvidenceSummary &evidence)
{
    const bool sameNames = m_evidence.metrics.size() == evidence.metrics.size()
        && std::equal(m_evidence.metrics.begin(), m_evidence.metrics.end(),
            evidence.metrics.begin(),
            [](const MetricSummary &a, const MetricSummary &b) { return a.name == b.name; });
    // The second test keeps one view for each metric, which the loop below relies on when it
    // indexes m_statViews.
    if (!sameNames || m_statViews.size() != evidence.metrics.size()) {
        // Only a different set of metrics rebuilds the statistics; new values update in place.
        for (EvidenceStat *stat : m_statViews)
            delete stat;
        // Deleting a view also makes Qt drop its item from m_stats, but the pointers here would
        // dangle, so the list is emptied before it is filled again.
        m_statViews.clear();
        for (const MetricSummary &metric : evidence.metrics) {
            auto *stat = new EvidenceStat(EvidenceFormatting::displayName(metric.name),
                QString(), m_statsBox);
            m_stats->addWidget(stat);
            m_statViews.push_back(stat);
        }
    }
    for (std::size_t i = 0; i < evidence.metrics.size(); ++i) {
        const MetricSummary &metric = evidence.metrics[i];
        m_statViews[i]->setValue(EvidenceFormatting::formattedMetric(metric.value, metric.name));
    }
    ViewUpdates::setShown(m_statsBox, !evidence.metrics.empty());
    ViewUpdates::setShown(m_idRow, evidence.evaluationID.has_value());
    // Without an ID the label is emptied as well as hidden, so it does not keep the former one.
    ViewUpdates::setText(m_id, evidence.evaluationID.value_or(QString()));
    m_path->setPath(evidence.path);
    // Stored last, because the comparison above needs the previous evidence.
    m_evidence = evidence;
}

ActivityView::ActivityView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *shown = new ParvelDisclosure(
        QStringLiteral("Engine activity"), QStringLiteral("waveform.path.ecg"), nullptr, this);
    shown->setObjectName(QStringLiteral("engine-activity"));
    layout->addWidget(shown);
    // A fixed set of labels is made once and starts hidden; setMessages() fills and shows as many
    // as it needs.
    for (std::size_t i = 0; i < EvidenceFormatting::shownActivityLines; ++i) {
        auto *line = plainLabel({}, ParvelDesign::font(TextStyle::callout, std::nullopt, Design::monospaced),
            canvasInk(), this);
        line->setObjectName(QStringLiteral("activity-line"));
        line->setWordWrap(true);
        line->setVisible(false);
        shown->contentLayout()->addWidget(line);
        m_lines.push_back(line);
    }
}

// Lines beyond the labels available are left out. A label gets its text before it is shown, so it
// does not appear with an old one; a label no longer used keeps its text and is only hidden.
void ActivityView::setMessages(const std::vector<QString> &messages)
{
    const std::vector<QString> shown = EvidenceFormatting::activityLines(messages);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const bool used = i < shown.size();
        if (used)
            ViewUpdates::setText(m_lines[i], shown[i]);
        ViewUpdates::setShown(m_lines[i], used);
    }
}

std::vector<QString> ActivityView::shownLines() const
{
    std::vector<QString> texts;
    for (const QLabel *line : m_lines) {
        // isHidden() looks at the label's own state. isVisible() would also be false while a
        // parent is hidden, and the result would then be empty.
        if (!line->isHidden())
            texts.push_back(line->text());
    }
    return texts;
}

} // namespace parvel
