/*
 * Shows a candidate's details and passes the user's edits of the test limits on. The constructor
 * creates every widget and connection once; setContent() then refreshes texts, visibility and
 * enabling from a finished content value, so no widget is created or destroyed between candidates.
 * Stepper edits and the suggestion button are forwarded without being stored here, and the owner
 * is expected to answer with new content. Link buttons open the addresses saved by the latest
 * setContent().
 */
#include "views/model_chooser/CandidateDetailsView.h"

#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"
#include "views/model_chooser/ChooserStyle.h"
#include "views/model_chooser/DisclosureSection.h"
#include "views/model_chooser/LimitStepper.h"
#include "views/workspace/ElidedLabel.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

namespace {
using ChooserStyle::Text;

// A push button dressed as a text link: no frame or padding, accent colour and a hand cursor.
QPushButton *linkButton(QWidget *parent, const QString &title)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Inside a dialog, Return could otherwise press this button and open a page.
    button->setAutoDefault(false);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, ParvelDesign::accent());
    button->setPalette(palette);
    button->setFont(ChooserStyle::font(Text::callout));
    button->setStyleSheet(u"QPushButton { border: none; padding: 0; text-align: left; }"_s);
    return button;
}

// A missing address or another scheme, such as http, does nothing. QUrl keeps the scheme in lower
// case, so a plain comparison is enough.
void openAddress(const std::optional<QUrl> &address)
{
    // Only https addresses from the configuration or a valid identity ever get here.
    if (address && address->scheme() == u"https")
        QDesktopServices::openUrl(*address);
}

// Replaces the label's interaction flags, so its text can be marked and copied with mouse or
// keyboard.
void selectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}
} // namespace

// Members are initialised in the order the class declares them, whatever the order written here.
// Several use an earlier one as parent: m_providerRow for its two links, m_limits for the
// suggestion row and section, m_limitsSection for the steppers. Moving a declaration could hand a
// child an uninitialised parent.
CandidateDetailsView::CandidateDetailsView(QWidget *parent)
    : QWidget(parent)
    , m_title(ChooserStyle::plainLabel(this, Text::headline))
    , m_status(ChooserStyle::plainLabel(this, Text::calloutMuted))
    , m_facts(new QGridLayout)
    , m_source(new DisclosureSection(u"Model and source details"_s, this))
    , m_architecture(ChooserStyle::plainLabel(this, Text::callout))
    , m_revision(ChooserStyle::plainLabel(this, Text::calloutMono))
    , m_folder(ChooserStyle::plainLabel(this, Text::callout))
    , m_modelCard(linkButton(this, u"Model card and license"_s))
    , m_providerRow(new QWidget(this))
    , m_providerTerms(linkButton(m_providerRow, u"Provider Terms"_s))
    , m_providerPrivacy(linkButton(m_providerRow, u"Provider Privacy"_s))
    , m_licenseNotice(ChooserStyle::plainLabel(this, Text::calloutMuted))
    , m_limits(new QWidget(this))
    , m_suggestionRow(new QWidget(m_limits))
    , m_limitText(ChooserStyle::plainLabel(m_suggestionRow, Text::callout))
    , m_useSuggested(ChooserStyle::button(m_suggestionRow, QString(), u"model-suggest-memory"_s))
    , m_suggestedNote(
          ChooserStyle::plainLabel(m_suggestionRow, Text::calloutMuted, u"Suggested for this computer"_s))
    , m_limitsSection(new DisclosureSection(u"Test limits"_s, m_limits))
    , m_memory(new LimitStepper(m_limitsSection))
    , m_time(new LimitStepper(m_limitsSection))
    , m_limitsNote(ChooserStyle::plainLabel(m_limitsSection, Text::calloutMuted))
    , m_warning(ChooserStyle::plainLabel(m_limits, Text::calloutAlert))
    , m_technicalNote(ChooserStyle::plainLabel(this, Text::calloutMuted))
    , m_changeNote(ChooserStyle::plainLabel(this, Text::calloutMuted))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    selectable(m_title);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    m_status->setObjectName(u"model-compatibility-status"_s);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    m_facts->setHorizontalSpacing(24);
    m_facts->setVerticalSpacing(8);
    // Creates every fact row up front with empty labels; setContent() fills the ones it needs and
    // hides the rest.
    for (int row = 0; row < int(m_factRows.size()); ++row) {
        auto *label = ChooserStyle::plainLabel(this, Text::callout);
        auto *value = ChooserStyle::plainLabel(this, Text::callout);
        selectable(value);
        m_facts->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
        m_facts->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignTop);
        m_factRows[std::size_t(row)] = { label, value };
    }
    // Gives spare width to the values, so the names stay as narrow as their text.
    m_facts->setColumnStretch(1, 1);
    layout->addLayout(m_facts);

    for (QLabel *line : { m_architecture, m_revision, m_folder }) {
        line->setWordWrap(true);
        m_source->body()->addWidget(line);
    }
    selectable(m_revision);
    selectable(m_folder);
    m_source->body()->addWidget(m_modelCard, 0, Qt::AlignLeft);
    // Both provider links sit in a widget of their own, so the whole line can be hidden at once;
    // the stretch keeps them to the left.
    auto *providers = new QHBoxLayout(m_providerRow);
    providers->setContentsMargins(0, 0, 0, 0);
    providers->setSpacing(16);
    providers->addWidget(m_providerTerms);
    providers->addWidget(m_providerPrivacy);
    providers->addStretch(1);
    m_source->body()->addWidget(m_providerRow);
    layout->addWidget(m_source);

    m_licenseNotice->setWordWrap(true);
    layout->addWidget(m_licenseNotice);

    // Everything about test limits lives under m_limits, so hiding that one widget removes the
    // whole group at stages without a test.
    auto *limits = new QVBoxLayout(m_limits);
    limits->setContentsMargins(0, 0, 0, 0);
    limits->setSpacing(10);
    auto *suggestion = new QHBoxLayout(m_suggestionRow);
    suggestion->setContentsMargins(0, 0, 0, 0);
    suggestion->addWidget(m_limitText);
    // Pushes the button and the note to the right edge, where they take turns: content from
    // testLimitsContent() shows at most one of them.
    suggestion->addStretch(1);
    suggestion->addWidget(m_useSuggested);
    suggestion->addWidget(m_suggestedNote);
    limits->addWidget(m_suggestionRow);
    m_memory->setObjectName(u"model-memory-limit"_s);
    m_limitsSection->body()->addWidget(m_memory);
    m_limitsSection->body()->addWidget(m_time);
    m_limitsNote->setWordWrap(true);
    m_limitsSection->body()->addWidget(m_limitsNote);
    limits->addWidget(m_limitsSection);
    m_warningRow = new QWidget(m_limits);
    auto *warningRow = new QHBoxLayout(m_warningRow);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    auto *symbol = new QLabel(m_warningRow);
    // Rendered for the display's pixel ratio, so the 14-point symbol stays sharp on a high-density
    // screen.
    symbol->setPixmap(ParvelIcons::pixmap(
        u"exclamationmark.triangle"_s, ParvelDesign::alert(), 14, devicePixelRatioF()));
    warningRow->addWidget(symbol, 0, Qt::AlignTop);
    // The text was created under m_limits. It has to belong to the row, so that hiding the row
    // takes symbol and text away together.
    m_warning->setParent(m_warningRow);
    m_warning->setObjectName(u"model-memory-warning"_s);
    m_warning->setWordWrap(true);
    warningRow->addWidget(m_warning, 1);
    limits->addWidget(m_warningRow);
    layout->addWidget(m_limits);

    for (QLabel *note : { m_technicalNote, m_changeNote }) {
        note->setWordWrap(true);
        layout->addWidget(note);
    }

    // Edits go straight out as the view's own signals. The label, range and warning here change
    // only when the owner calls setContent() again.
    connect(m_memory, &LimitStepper::userChangedValue, this,
        &CandidateDetailsView::memoryLimitEdited);
    connect(m_time, &LimitStepper::userChangedValue, this, &CandidateDetailsView::timeoutEdited);
    connect(m_useSuggested, &QPushButton::clicked, this, &CandidateDetailsView::useSuggestedLimit);
    // These lambdas read the address members at the time of the click, so one connection serves
    // every later candidate.
    connect(m_modelCard, &QPushButton::clicked, this, [this] { openAddress(m_modelCardAddress); });
    connect(m_providerTerms, &QPushButton::clicked, this, [this] { openAddress(m_termsAddress); });
    connect(
        m_providerPrivacy, &QPushButton::clicked, this, [this] { openAddress(m_privacyAddress); });
}

// Can be called again for the same or another candidate. Each call must set both states of every
// optional part, since widgets keep what the previous content left in them.
void CandidateDetailsView::setContent(const CandidateDetailsContent &content)
{
    ChooserStyle::setText(m_title, content.title);
    ChooserStyle::setText(m_status, content.status);
    // Applied on each call, so the success colour of a tested candidate does not linger on the
    // next one.
    ChooserStyle::apply(m_status,
        content.statusTone == CandidateStatusTone::success ? Text::calloutSuccess
                                                           : Text::calloutMuted);

    // With the license as the sole fact, row 0 is filled and the others are hidden with their old
    // text. Facts beyond the last row are not shown, so a longer list needs a larger m_factRows.
    for (std::size_t row = 0; row < m_factRows.size(); ++row) {
        const bool shown = row < content.facts.size();
        auto [label, value] = m_factRows[row];
        label->setVisible(shown);
        value->setVisible(shown);
        if (shown) {
            ChooserStyle::setText(label, content.facts[row].first);
            ChooserStyle::setText(value, content.facts[row].second);
        }
    }

    ChooserStyle::setText(m_architecture, content.architectureLine);
    ChooserStyle::setText(m_revision, content.revisionLine);
    m_folder->setVisible(content.folderLine.has_value());
    ChooserStyle::setText(m_folder, content.folderLine.value_or(QString()));
    // Saved before the visibility lines below, which read these members, and kept for the click
    // handlers.
    m_modelCardAddress = content.modelCardAddress;
    m_termsAddress = content.providerTermsAddress;
    m_privacyAddress = content.providerPrivacyAddress;
    m_modelCard->setVisible(m_modelCardAddress.has_value());
    m_modelCard->setToolTip(plainToolTip(m_modelCardAddress ? m_modelCardAddress->toString() : QString()));
    m_providerTerms->setVisible(m_termsAddress.has_value());
    m_providerPrivacy->setVisible(m_privacyAddress.has_value());
    // Visible if either link is; without this, an empty row would still take up space in the
    // section.
    m_providerRow->setVisible(m_termsAddress || m_privacyAddress);

    m_licenseNotice->setVisible(content.licenseNotice.has_value());
    ChooserStyle::setText(m_licenseNotice, content.licenseNotice.value_or(QString()));

    m_limits->setVisible(content.testLimits.has_value());
    // Without limits the hidden widgets are left as they are; the next content that has limits
    // overwrites them.
    if (content.testLimits) {
        const TestLimitsContent &limits = *content.testLimits;
        m_suggestionRow->setVisible(limits.limitText.has_value());
        ChooserStyle::setText(m_limitText, limits.limitText.value_or(QString()));
        m_useSuggested->setVisible(limits.suggestionButtonTitle.has_value());
        // With no title the hidden button keeps its old caption.
        if (limits.suggestionButtonTitle && m_useSuggested->text() != *limits.suggestionButtonTitle)
            m_useSuggested->setText(*limits.suggestionButtonTitle);
        // The button sits in the suggestion row, outside m_limitsSection, so disabling the section
        // would not reach it.
        m_useSuggested->setEnabled(limits.enabled);
        m_suggestedNote->setVisible(limits.suggestedForThisMac);
        m_limitsSection->setEnabled(limits.enabled);
        // Hidden when there is no suggestion to build a range from; the time stepper below is
        // filled in either way.
        m_memory->setVisible(limits.memoryStepper.has_value());
        if (limits.memoryStepper) {
            const LimitStepperContent &memory = *limits.memoryStepper;
            m_memory->setContent(
                memory.label, memory.value, memory.minimum, memory.maximum, memory.step);
        }
        const LimitStepperContent &time = limits.timeStepper;
        m_time->setContent(time.label, time.value, time.minimum, time.maximum, time.step);
        ChooserStyle::setText(m_limitsNote, limits.note);
        // Hides the row rather than the label, as the symbol would otherwise stay behind without
        // its text.
        m_warningRow->setVisible(limits.warning.has_value());
        ChooserStyle::setText(m_warning, limits.warning.value_or(QString()));
    }

    // Both notes lie outside m_limits, so they can appear at stages that have no test limits, such
    // as `use`.
    m_technicalNote->setVisible(content.technicalNote.has_value());
    ChooserStyle::setText(m_technicalNote, content.technicalNote.value_or(QString()));
    m_changeNote->setVisible(content.changeNote.has_value());
    ChooserStyle::setText(m_changeNote, content.changeNote.value_or(QString()));
}

} // namespace parvel
