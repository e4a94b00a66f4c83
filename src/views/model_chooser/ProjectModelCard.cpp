/*
 * Shows a card with a title, an explanation, one or two buttons and a status line, all filled from
 * the workspace store. The constructor creates the widgets once, and each change in the store
 * schedules refresh(), which has projectModelCardContent() work out the content and copies it into
 * them. The main button runs a callback supplied by the owner, while the second one switches the
 * workspace's section through the store.
 */
#include "views/model_chooser/ProjectModelCard.h"

#include "design/ParvelDesign.h"
#include "design/ParvelSectionLabel.h"
#include "views/model_chooser/ChooserStyle.h"
#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/RefreshScheduler.h"
#include "workspace/WorkspaceStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

// Members are initialised in the order the class declares them. m_buttons has to stay declared
// before m_primary and m_prepareData, which take it as their parent.
ProjectModelCard::ProjectModelCard(
    std::shared_ptr<WorkspaceStore> store, std::function<void()> chooseModel, QWidget *parent)
    : QFrame(parent)
    , m_store(std::move(store))
    , m_chooseModel(std::move(chooseModel))
    , m_refresh(new RefreshScheduler([this] { refresh(); }, this))
    , m_title(ChooserStyle::plainLabel(this, ChooserStyle::Text::cardTitle))
    , m_subtitle(ChooserStyle::plainLabel(this, ChooserStyle::Text::bodyMuted))
    , m_buttons(new QWidget(this))
    , m_primary(new QPushButton(m_buttons))
    , m_prepareData(new QPushButton(u"Prepare Data First"_s, m_buttons))
    , m_status(ChooserStyle::plainLabel(this, ChooserStyle::Text::calloutMuted))
{
    setObjectName(u"project-model-card"_s);
    setAccessibleName(u"Base model"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(new ParvelSectionLabel(u"Base model"_s, this));
    for (QLabel *text : { m_title, m_subtitle }) {
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    auto *buttons = new AdaptiveRow(8, m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(m_primary);
    buttons->addWidget(m_prepareData);
    m_prepareData->setObjectName(u"project-prepare-data"_s);
    for (QPushButton *button : { m_primary, m_prepareData })
        button->setAutoDefault(false);
    layout->addWidget(m_buttons);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    connect(m_primary, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (m_chooseModel)
            m_chooseModel();
    });
    connect(m_prepareData, &QPushButton::clicked, this, [this] {
        m_store->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::dataHealth);
    });
    connect(m_store.get(), &WorkspaceStore::changed, this, [this] { m_refresh->schedule(); });
    refresh();
}

void ProjectModelCard::refresh()
{
    const ProjectModelCardContent content
        = projectModelCardContent(ProjectModelCardInputs::of(*m_store));
    ChooserStyle::setText(m_title, content.title);
    ChooserStyle::setText(m_subtitle, content.subtitle);
    // front() needs at least one button, and each branch of projectModelCardContent() supplies
    // one.
    const ProjectModelCardButton &primary = content.buttons.front();
    if (m_primary->text() != primary.title)
        m_primary->setText(primary.title);
    // The first two titles carry no identifier of their own.
    m_primary->setObjectName(primary.accessibilityIdentifier.isEmpty()
            ? u"project-model-card-action"_s
            : primary.accessibilityIdentifier);
    // The palette is touched only when the style changes; the flag starts false to match a new,
    // plain button. Going from "Choose Model…" to "Change Model…" turns it from true to false, and
    // the empty palette lets the button inherit its colours again.
    if (primary.prominent != m_primaryProminent) {
        m_primaryProminent = primary.prominent;
        if (primary.prominent)
            ParvelDesign::applyProminent(m_primary);
        else
            m_primary->setPalette(QPalette());
    }
    // This button's title is fixed in the constructor, so only the number of entries counts here:
    // two show it, one hides it.
    m_prepareData->setVisible(content.buttons.size() > 1);
    m_buttons->setEnabled(content.buttonsEnabled);
    m_status->setVisible(content.statusLine.has_value());
    ChooserStyle::setText(m_status, content.statusLine.value_or(QString()));
}

void ProjectModelCard::paintEvent(QPaintEvent *event)
{
    // Qt paints child widgets after their parent, so the fill below lies behind the labels and
    // buttons.
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen one unit wide reaches half a unit to either side of its path. On a card 300 wide the
    // path runs from 0.5 to 299.5 and the line covers 0 to 1 and 299 to 300; without the inset,
    // its outer half would be cut off.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, 8, 8);
    painter.fillPath(shape, ParvelDesign::withOpacity(ParvelDesign::canvasInk(), 0.035));
    painter.setPen(QPen(ParvelDesign::canvasHairline(), 1));
    painter.drawPath(shape);
}

} // namespace parvel
