/*
 * Builds the header widgets once and afterwards only changes their content. The constructor lays
 * out the labels, the badge and the divider without any text; refresh() asks sectionHero() for the
 * content that belongs to the fixed m_section and copies it into them. Nothing here listens to the
 * store, so the owner has to call refresh() once after construction and again after each change it
 * wants shown.
 */
#include "views/workspace/SectionHero.h"

#include "views/workspace/ReadinessBadge.h"
#include "views/workspace/StagePresentation.h"
#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"
#include "views/workspace/StatusTone.h"
#include "views/workspace/ViewUpdates.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace parvel {

using namespace ParvelDesign;

SectionHero::SectionHero(WorkspaceSection section, QWidget *parent)
    : QWidget(parent)
    , m_section(section)
    , m_journey(new QLabel(this))
    , m_title(new QLabel(this))
    , m_subtitle(new QLabel(this))
    , m_badge(new ReadinessBadge(this))
{
    setObjectName(QStringLiteral("section-hero"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(28);

    auto *top = new QHBoxLayout;
    top->setSpacing(24);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(9);
    m_journey->setObjectName(QStringLiteral("hero-journey"));
    // Plain text stops QLabel from guessing the format and drawing text that looks like markup as
    // rich text.
    m_journey->setTextFormat(Qt::PlainText);
    QFont journeyFont = instrumentLabel();
    journeyFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
    m_journey->setFont(journeyFont);
    // Narrow windows wrap the label rather than push the badge out of sight.
    m_journey->setWordWrap(true);
    setForeground(m_journey, canvasMuted());
    m_title->setObjectName(QStringLiteral("hero-title"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = systemFont(38, QFont::Medium);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.1);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);
    setForeground(m_title, canvasInk());
    titles->addWidget(m_journey);
    titles->addWidget(m_title);
    // Stretch 1 hands the spare width to the titles; the badge has stretch 0, keeps its own width
    // and sits on the bottom edge of the row.
    top->addLayout(titles, 1);
    top->addSpacing(8);
    top->addWidget(m_badge, 0, Qt::AlignBottom);
    column->addLayout(top);

    m_subtitle->setObjectName(QStringLiteral("hero-subtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setFont(systemFont(15));
    m_subtitle->setWordWrap(true);
    setForeground(m_subtitle, canvasMuted());
    column->addWidget(m_subtitle);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    // Both roles get the same colour, so the one-pixel row looks the same whether the frame line
    // or the filled background paints it.
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, canvasHairline());
    line.setColor(QPalette::WindowText, canvasHairline());
    divider->setPalette(line);
    column->addWidget(divider);
}

void SectionHero::refresh(const WorkspaceStore &store)
{
    const SectionHeroModel model = sectionHero(store, m_section);
    // The journey label is drawn in capitals, like every section label.
    ViewUpdates::setText(m_journey, model.journeyLabel.toUpper());
    // The accessible name keeps the label's own case; without it a screen reader would be given
    // the capitals.
    m_journey->setAccessibleName(model.journeyLabel);
    ViewUpdates::setText(m_title, model.decisionTitle);
    ViewUpdates::setText(m_subtitle, model.subtitle);
    m_badge->setModel(model.badge);
    setAccessibleName(model.accessibleName);
}

} // namespace parvel
