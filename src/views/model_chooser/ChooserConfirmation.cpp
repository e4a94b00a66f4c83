/*
 * Builds a window-modal dialog with a title, a message and two buttons, then fits its height to
 * the text. The constructor creates the widgets and their connections once and hands the texts to
 * setContent(), which can be called again while the dialog is open. The cancel button rejects; the
 * action button announces the confirmation and then accepts.
 */
#include "views/model_chooser/ChooserConfirmation.h"

#include "design/ParvelDesign.h"
#include "views/model_chooser/ChooserStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

ChooserConfirmation::ChooserConfirmation(
    const ConfirmationContent &content, const QString &cancelTitle, QWidget *parent)
    : QDialog(parent)
    , m_title(ChooserStyle::plainLabel(this, ChooserStyle::Text::confirmationTitle))
    , m_message(ChooserStyle::plainLabel(this, ChooserStyle::Text::body))
    , m_cancel(new QPushButton(cancelTitle, this))
    , m_action(new QPushButton(this))
{
    setWindowModality(Qt::WindowModal);
    ParvelDesign::applyCanvas(this);
    setFixedWidth(480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_message);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_action);
    layout->addLayout(buttons);
    m_cancel->setObjectName(u"confirmation-cancel"_s);
    m_action->setObjectName(u"confirmation-action"_s);
    // Qt makes a push button inside a dialog auto-default, so both flags have to be cleared on
    // both buttons; otherwise Return would press one of them.
    for (QPushButton *button : { m_cancel, m_action }) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    ParvelDesign::applyProminent(m_action);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A directly connected listener runs before accept() closes the dialog, so it still finds the
    // dialog open.
    connect(m_action, &QPushButton::clicked, this, [this] {
        Q_EMIT confirmed();
        accept();
    });
    // Comes last because the height is measured from the layout, which must already hold the
    // labels and the buttons.
    setContent(content);
}

void ChooserConfirmation::setContent(const ConfirmationContent &content)
{
    setWindowTitle(content.title);
    setAccessibleName(content.title);
    ChooserStyle::setText(m_title, content.title);
    ChooserStyle::setText(m_message, content.message);
    if (m_action->text() != content.actionTitle)
        m_action->setText(content.actionTitle);
    m_action->setEnabled(content.actionEnabled);
    // Wrapped text in a window of fixed width: the window is as tall as its text needs there.
    setFixedHeight(layout()->totalHeightForWidth(width()));
}

} // namespace parvel
