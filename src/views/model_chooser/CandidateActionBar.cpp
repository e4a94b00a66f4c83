/*
 * Builds the chooser's four action buttons once, then shows or hides them to match a row
 * description. The row comes from outside through setRow(), which takes visibility and enabling
 * from it; captions and identifiers are fixed in the constructor. Clicks leave as the signals
 * download(), probe() and accept().
 */
#include "views/model_chooser/CandidateActionBar.h"

#include "design/ParvelDesign.h"
#include "views/model_chooser/ChooserStyle.h"
#include "views/workspace/pages/PageWidgets.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

CandidateActionBar::CandidateActionBar(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(PageWidgets::hairline(this));
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(28, 18, 28, 18);
    m_testAgain = ChooserStyle::button(this, u"Test Again…"_s, u"model-probe"_s);
    actions->addWidget(m_testAgain);
    actions->addStretch(1);
    m_download = ChooserStyle::button(this, u"Download…"_s, u"model-download-candidate"_s);
    m_test = ChooserStyle::button(this, u"Test Compatibility…"_s, u"model-probe"_s);
    m_accept = ChooserStyle::button(this, u"Use This Model"_s, u"model-accept"_s);
    // All three share the right-hand end. A row's right side holds a single action, so setRow()
    // leaves at most one of them visible.
    for (QPushButton *prominent : { m_download, m_test, m_accept }) {
        ParvelDesign::applyProminent(prominent);
        actions->addWidget(prominent);
    }
    column->addLayout(actions);

    connect(m_download, &QPushButton::clicked, this, &CandidateActionBar::download);
    connect(m_test, &QPushButton::clicked, this, &CandidateActionBar::probe);
    // Both test buttons emit the same signal, so a receiver cannot tell a first test from a
    // repeat.
    connect(m_testAgain, &QPushButton::clicked, this, &CandidateActionBar::probe);
    connect(m_accept, &QPushButton::clicked, this, &CandidateActionBar::accept);
}

void CandidateActionBar::setRow(const CandidateActionRow &row)
{
    // m_row starts empty, so the first call gets past this even for a row without buttons, which
    // still has to hide all four.
    if (m_row == row)
        return;
    m_row = row;
    m_testAgain->setVisible(row.left.has_value());
    if (row.left)
        m_testAgain->setEnabled(row.left->enabled);
    const auto offers = [&row](CandidateAction action) {
        return row.right.has_value() && row.right->action == action;
    };
    m_download->setVisible(offers(CandidateAction::download));
    m_test->setVisible(offers(CandidateAction::probe));
    m_accept->setVisible(offers(CandidateAction::accept));
    // The other two right-hand buttons need no such step, as candidateActionRow() always gives
    // them as enabled.
    if (offers(CandidateAction::probe))
        m_test->setEnabled(row.right->enabled);
}

} // namespace parvel
