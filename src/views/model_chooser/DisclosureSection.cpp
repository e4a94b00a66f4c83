/*
 * Builds a tool button that shows and hides the widget below it. Callers add their own widgets to
 * body(), the layout of that inner widget, so hiding it hides them all.
 */
#include "views/model_chooser/DisclosureSection.h"

#include "views/model_chooser/ChooserStyle.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace parvel {

DisclosureSection::DisclosureSection(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_toggle(new QToolButton(this))
    , m_content(new QWidget(this))
    , m_body(new QVBoxLayout(m_content))
{
    m_toggle->setText(title);
    m_toggle->setAccessibleName(title);
    m_toggle->setAutoRaise(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setArrowType(Qt::RightArrow);
    m_toggle->setFont(ChooserStyle::font(ChooserStyle::Text::callout));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toggle, 0, Qt::AlignLeft);
    m_body->setContentsMargins(0, 8, 0, 0);
    m_body->setSpacing(8);
    layout->addWidget(m_content);
    // Must agree with the right arrow set above, since setExpanded() has not run yet.
    m_content->hide();
    connect(m_toggle, &QToolButton::clicked, this, [this] { setExpanded(!isExpanded()); });
}

// Asks about visibility relative to this section, so an open section still counts as expanded
// while the page around it is hidden; isVisible() would then say false.
bool DisclosureSection::isExpanded() const { return m_content->isVisibleTo(this); }

void DisclosureSection::setExpanded(bool expanded)
{
    m_toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_content->setVisible(expanded);
}

} // namespace parvel
