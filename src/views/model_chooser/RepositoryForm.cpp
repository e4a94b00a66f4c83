/*
 * Lets the user enter a repository and an optional revision, and ask for an inspection. Edits and
 * the click leave as signals, and the owner keeps the texts and writes them back through
 * setContent(). setOpen() shows or hides the form and folds the revision section at each new
 * opening.
 */
#include "views/model_chooser/RepositoryForm.h"

#include "design/ParvelDesign.h"
#include "views/model_chooser/ChooserStyle.h"
#include "views/model_chooser/DisclosureSection.h"
#include "views/model_chooser/ModelChooserSheetContent.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

using ChooserStyle::Text;

namespace {

// Writes `text` into `field` without echoing it back as an edit.
void showText(QLineEdit *field, const QString &text)
{
    // setText() moves the cursor to the end and drops the selection, so rewriting equal text on a
    // refresh would disturb someone typing in the middle.
    if (field->text() == text)
        return;
    const QSignalBlocker blocker(field);
    field->setText(text);
}

} // namespace

RepositoryForm::RepositoryForm(QWidget *parent)
    : QWidget(parent)
{
    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    form->addWidget(ChooserStyle::plainLabel(this, Text::headline, u"Hugging Face repository"_s));
    m_source = new QLineEdit(this);
    m_source->setObjectName(u"model-source"_s);
    m_source->setPlaceholderText(u"Hugging Face ID or URL"_s);
    m_source->setAccessibleName(u"Hugging Face ID or URL"_s);
    form->addWidget(m_source);
    m_revisionSection = new DisclosureSection(u"Revision (optional)"_s, this);
    m_revision = new QLineEdit(m_revisionSection);
    m_revision->setObjectName(u"model-revision"_s);
    m_revision->setPlaceholderText(u"Branch, tag or commit"_s);
    m_revision->setAccessibleName(u"Branch, tag or commit"_s);
    m_revisionSection->body()->addWidget(m_revision);
    form->addWidget(m_revisionSection);
    m_inspect = ChooserStyle::button(this, u"Inspect Repository"_s, u"model-resolve"_s);
    ParvelDesign::applyProminent(m_inspect);
    form->addWidget(m_inspect, 0, Qt::AlignLeft);
    auto *note = ChooserStyle::plainLabel(this, Text::calloutMuted,
        u"Repository inspection contacts Hugging Face for metadata. Your project data stays on "
        u"this computer."_s);
    note->setWordWrap(true);
    form->addWidget(note);

    // textEdited fires for the user's edits but not for setText(), unlike textChanged, so texts
    // written by the owner don't return as edits.
    connect(m_source, &QLineEdit::textEdited, this, &RepositoryForm::sourceEdited);
    connect(m_revision, &QLineEdit::textEdited, this, &RepositoryForm::revisionEdited);
    connect(m_inspect, &QPushButton::clicked, this, &RepositoryForm::inspect);
}

void RepositoryForm::setOpen(bool open)
{
    setVisible(open);
    // Folds only on the step from closed to open. The owner calls this on each refresh, so folding
    // on every call would shut the section while a revision is being typed. Calls of true, true,
    // false, true, starting closed, fold it at the first and the fourth.
    if (open && !m_open)
        m_revisionSection->setExpanded(false);
    m_open = open;
}

void RepositoryForm::setContent(const QString &source, const QString &revision, bool idle)
{
    setEnabled(idle);
    showText(m_source, source);
    showText(m_revision, revision);
    // Stricter than the form's own state: the button also depends on the source text, so it can be
    // off while the fields accept typing.
    m_inspect->setEnabled(canInspectRepository(source, idle));
}

void RepositoryForm::focusSource() { m_source->setFocus(Qt::OtherFocusReason); }

} // namespace parvel
