/*
 * Asks for a project name and then for a folder, and hands both to the registry. Each edit of the
 * name passes through nameEdited(), which switches the location button, shows or hides the refusal
 * and adapts the sheet's height. The button leads to chooseLocation(), which opens the folder
 * panel and then closes the sheet as accepted or rejected.
 */
#include "views/workspace/pages/NewProjectView.h"

#include "design/ParvelSectionLabel.h"
#include "projects/ProjectSessionRegistry.h"
#include "views/workspace/ViewUpdates.h"
#include "views/workspace/pages/NewProjectPresentation.h"
#include "views/workspace/pages/PageWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvel {

using namespace ParvelDesign;

NewProjectView::NewProjectView(ProjectSessionRegistry &registry, QWidget *parent)
    : QDialog(parent)
    , m_registry(registry)
    , m_name(new QLineEdit(NewProjectPresentation::initialName(), this))
    , m_chooseLocation(new QPushButton(u"Choose Location…"_s, this))
    , m_refusal(PageWidgets::wrappedText(
          QString(), ParvelDesign::font(TextStyle::callout), ParvelDesign::alert(), this))
{
    setObjectName(u"new-project-sheet"_s);
    setWindowTitle(u"New Project"_s);
    applyCanvas(this);
    setMinimumWidth(440);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(22);
    column->addWidget(new ParvelSectionLabel(u"Local workspace / New experiment"_s, this));

    auto *heading = new QVBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(plainLabel(u"New Project"_s, ParvelDesign::font(TextStyle::title, QFont::Bold),
        canvasInk(), this));
    heading->addWidget(PageWidgets::wrappedText(
        u"Create a local workspace for one focused customization experiment."_s,
        ParvelDesign::font(TextStyle::body), canvasMuted(), this));
    column->addLayout(heading);
    column->addWidget(PageWidgets::hairline(this));

    m_name->setObjectName(u"new-project-name"_s);
    m_name->setPlaceholderText(u"Project name"_s);
    m_name->setAccessibleName(u"Project name"_s);
    m_name->setMinimumHeight(32);
    column->addWidget(m_name);
    // Said under the field, so the user knows why "Choose Location…" is off.
    m_refusal->setObjectName(u"new-project-name-refusal"_s);
    // An explicit hide is needed: otherwise the label would appear along with the dialog. It also
    // gives nameEdited() a defined state to compare with.
    m_refusal->hide();
    column->addWidget(m_refusal);
    column->addWidget(new PageWidgets::SymbolLabel(u"lock.shield"_s,
        u"Uses the bundled local engine. No Quorvane account required."_s,
        ParvelDesign::font(TextStyle::callout), canvasMuted(), this));
    column->addWidget(PageWidgets::hairline(this));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = PageWidgets::button(u"Cancel"_s, u"new-project-cancel"_s, this);
    buttons->addWidget(cancel);
    m_chooseLocation->setObjectName(u"new-project-choose-location"_s);
    // Makes Enter in the name field press this button; Cancel comes from PageWidgets::button(),
    // which turns auto-default off, so it does not compete for the key.
    m_chooseLocation->setDefault(true);
    ParvelDesign::applyProminent(m_chooseLocation);
    buttons->addWidget(m_chooseLocation);
    column->addLayout(buttons);

    // Escape rejects the dialog, as Cancel does.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_chooseLocation, &QPushButton::clicked, this, &NewProjectView::chooseLocation);
    connect(m_name, &QLineEdit::textChanged, this, &NewProjectView::nameEdited);
    // The field got its initial text before the connection existed, so no signal has reported it.
    // This call sets the button and the refusal for that text, and it comes before the sheet is
    // sized because a shown refusal adds to the height.
    nameEdited(m_name->text());
    // 500 wide by preference, as tall as the wrapped texts need there.
    resize(500, column->totalHeightForWidth(500));
}

void NewProjectView::nameEdited(const QString &name)
{
    ViewUpdates::setEnabled(m_chooseLocation, NewProjectPresentation::canChooseLocation(name));
    const std::optional<QString> refusal = NewProjectPresentation::nameRefusal(name);
    ViewUpdates::setText(m_refusal, refusal.value_or(QString()));
    // Puts the refusal on the field too, so assistive technology can give the reason while the
    // focus stays there; an accepted name clears it.
    m_name->setAccessibleDescription(refusal.value_or(QString()));
    // Has to be read before setShown() changes it. isHidden() reports the label's own state,
    // whereas isVisible() would be false for any label while the sheet itself is not yet on
    // screen.
    const bool wasShown = !m_refusal->isHidden();
    ViewUpdates::setShown(m_refusal, refusal.has_value());
    // The sheet grows to the sentence and back, keeping its width.
    if (wasShown != refusal.has_value() && layout())
        resize(width(), layout()->totalHeightForWidth(width()));
}

void NewProjectView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The base class handles the event first; then the field takes the focus, so typing can start
    // at once.
    m_name->setFocus(Qt::OtherFocusReason);
}

void NewProjectView::chooseLocation()
{
    // Repeats the test that enables the button, so no panel opens for a name without a usable
    // folder name.
    if (!NewProjectPresentation::canChooseLocation(m_name->text()))
        return;
    // The panel runs its own loop; the sheet may be closed meanwhile.
    const QPointer<NewProjectView> self(this);
    // Copied before the panel opens, so the name passed on is the one just tested, even if the
    // field changes meanwhile.
    const QString name = m_name->text();
    const std::optional<QUrl> parent = m_registry.filePicker()->chooseFolder(FilePickerPurpose::projectLocation, u"Create Here"_s);
    if (parent)
        m_registry.createProject(*parent, name);
    if (!self)
        return;
    // Only the choice of a folder decides between the two results; the sheet does not look at how
    // the creation went.
    if (parent)
        accept();
    else
        reject();
}

} // namespace parvel
