/*
 * Lets the user edit a copy of the store's settings in a dialog and hands it to the store only on
 * Apply. The scope given at construction decides whether the training or the evaluation fields are
 * built. Input handlers store the change in the draft, and for text fields also the raw text, then
 * call refresh(), which derives all messages and the Apply state anew through settingsEditor().
 * Changes in the store reach the same refresh() through the scheduler. The settings read at
 * opening are kept beside the draft as the point of comparison.
 */
#include "views/workspace/WorkspaceSettingsEditor.h"

#include "design/ParvelAccessibility.h"
#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"
#include "views/workspace/RefreshScheduler.h"
#include "views/workspace/StatusTone.h"
#include "views/workspace/ViewUpdates.h"
#include "views/workspace/pages/PageWidgets.h"
#include "workspace/WorkspaceStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace parvel {

using namespace ParvelDesign;

namespace {

// Wrapping matters here: the dialog has a fixed width and the form no horizontal scroll bar, so a
// long single line would be cut off.
QLabel *note(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, ParvelDesign::font(TextStyle::callout), canvasMuted(), parent);
    label->setWordWrap(true);
    return label;
}



} // namespace

// The members build on each other: m_original is read through m_store, and m_draft and m_texts
// start from m_original. C++ initialises members in the order the class declares them, not in the
// order of this list, so that order has to be kept in the class. `store` has been moved from, so
// the body uses m_store.
WorkspaceSettingsEditor::WorkspaceSettingsEditor(
    std::shared_ptr<WorkspaceStore> store, SettingsScope scope, QWidget *parent)
    : QDialog(parent)
    , m_store(std::move(store))
    , m_scope(scope)
    , m_original(m_store->settingsDraft())
    , m_draft(m_original)
    , m_texts(initialTexts(m_original))
    , m_scheduler(new RefreshScheduler([this] { refresh(); }, this))
{
    setObjectName(QStringLiteral("settings-editor"));
    const bool training = scope == SettingsScope::training;
    setWindowTitle(training ? QStringLiteral("Training recipe") : QStringLiteral("Evaluation settings"));
    setFixedSize(590, 550);
    applyCanvas(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    // The visible heading is read back from the window title, so setWindowTitle() has to come
    // first.
    column->addWidget(plainLabel(windowTitle(), ParvelDesign::font(TextStyle::title2, QFont::DemiBold),
        canvasInk(), this));
    m_model = plainLabel(QString(), ParvelDesign::font(TextStyle::body), canvasMuted(), this);
    m_model->setObjectName(QStringLiteral("settings-model"));
    column->addWidget(m_model);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settings-scroll"));
    scroll->setAccessibleName(QStringLiteral("Settings"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the form follow the viewport's width, which the wrapped notes need to break their
    // lines; its height may grow and scroll.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent yet; the scroll area takes ownership in setWidget() below.
    auto *form = new QWidget;
    applyCanvas(form);
    auto *items = new QVBoxLayout(form);
    items->setContentsMargins(0, 2, 0, 2);
    items->setSpacing(16);

    if (training) {
        auto *modeRow = new QHBoxLayout;
        modeRow->addWidget(plainLabel(QStringLiteral("Configuration"), ParvelDesign::font(TextStyle::body),
            canvasInk(), form));
        auto *group = new QButtonGroup(this);
        group->setExclusive(true);
        auto *guided = new QPushButton(QStringLiteral("Guided"), form);
        auto *expert = new QPushButton(QStringLiteral("Expert"), form);
        guided->setObjectName(QStringLiteral("settings-mode-guided"));
        expert->setObjectName(QStringLiteral("settings-mode-expert"));
        for (QPushButton *segment : { guided, expert }) {
            segment->setCheckable(true);
            // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a text
            // field could then press a segment and switch the mode.
            segment->setAutoDefault(false);
            ParvelAccessibility::setChoiceRole(segment, ParvelAccessibility::ChoiceRole::radioSegment);
            group->addButton(segment);
            modeRow->addWidget(segment);
        }
        modeRow->addStretch(1);
        // The starting segment is checked before the signal is connected. Otherwise the handler
        // would run refresh() while labels and buttons created further down do not exist yet.
        m_guided = guided;
        m_expert = expert;
        (m_draft.mode == ConfigurationMode::expert ? expert : guided)->setChecked(true);
        items->addLayout(modeRow);
        // However a segment was checked (click, key, assistive action), that is the mode.
        connect(group, &QButtonGroup::buttonToggled, this, [this](QAbstractButton *button, bool checked) {
            // Switching in an exclusive group emits twice, once for the segment released and once
            // for the one checked. Only the second sets the mode.
            if (!checked)
                return;
            m_draft.mode = button == m_expert ? ConfigurationMode::expert : ConfigurationMode::guided;
            refresh();
        });

        m_training = addBudgetField(items, QStringLiteral("Training sequence budget"),
            QStringLiteral("Tokens per example"), "training-sequence-budget", m_texts.training);
        // textEdited reports typing by the user and not setText(), so filling the field from code
        // does not run this handler.
        connect(m_training, &QLineEdit::textEdited, this, [this](const QString &text) {
            m_texts.training = text;
            // The raw text is always kept, but the draft takes a number only when the text parses.
            // Until then it holds the last number that did, which is why refresh() passes both the
            // texts and the draft to settingsEditor().
            if (const auto value = SettingsParsing::wholeNumber(text))
                m_draft.trainingTokens = *value;
            refresh();
        });
        items->addWidget(note(QStringLiteral("Includes the model's template and answer. Longer "
                                             "examples stop with an explanation; they are never "
                                             "silently cut."),
            form));

        // Learning rate and iterations share one box, so refresh() can show or hide them together.
        // Returning to Guided only hides them; the draft keeps their values.
        m_expertBox = new QWidget(form);
        auto *expertColumn = new QVBoxLayout(m_expertBox);
        expertColumn->setContentsMargins(0, 0, 0, 0);
        expertColumn->setSpacing(16);
        m_learningRate = addBudgetField(expertColumn, QStringLiteral("Learning rate"),
            QStringLiteral("Learning rate"), "learning-rate", m_texts.learningRate);
        connect(m_learningRate, &QLineEdit::textEdited, this, [this](const QString &text) {
            m_texts.learningRate = text;
            if (const auto value = SettingsParsing::decimal(text))
                m_draft.learningRate = *value;
            refresh();
        });
        m_iterations = new QSpinBox(m_expertBox);
        m_iterations->setObjectName(QStringLiteral("iterations"));
        m_iterations->setAccessibleName(QStringLiteral("Iterations"));
        // The range has to be set before the value: a new QSpinBox stops at 99 and would cut a
        // larger count down to that.
        m_iterations->setRange(10, 2000);
        m_iterations->setSingleStep(10);
        m_iterations->setPrefix(QStringLiteral("Iterations: "));
        // Clamping happens in 64 bits before the cast, so a huge stored count cannot wrap in the
        // narrower int: 5 is shown as 10 and 5000 as 2000.
        m_iterations->setValue(int(std::clamp<qint64>(m_draft.iterations, 10, 2000)));
        m_iterations->setFixedWidth(180);
        expertColumn->addWidget(m_iterations);
        // Unlike textEdited, valueChanged also fires for changes made from code, so it is
        // connected after setValue() to keep refresh() from running during construction.
        connect(m_iterations, &QSpinBox::valueChanged, this, [this](int value) {
            m_draft.iterations = value;
            refresh();
        });
        items->addWidget(m_expertBox);
        m_guidedNote = note(QString(), form);
        m_guidedNote->setObjectName(QStringLiteral("settings-guided-note"));
        items->addWidget(m_guidedNote);
    } else {
        m_response = addBudgetField(items, QStringLiteral("Response token budget"),
            QStringLiteral("Maximum generated tokens"), "generation-token-budget", m_texts.response);
        connect(m_response, &QLineEdit::textEdited, this, [this](const QString &text) {
            m_texts.response = text;
            if (const auto value = SettingsParsing::wholeNumber(text))
                m_draft.responseTokens = *value;
            refresh();
        });
        m_limitsInput = new QCheckBox(QStringLiteral("Set a smaller input budget"), form);
        m_limitsInput->setObjectName(QStringLiteral("input-budget-toggle"));
        // Set before the connection below, so that the opening state does not run refresh() too
        // early.
        m_limitsInput->setChecked(m_draft.limitsInput);
        items->addWidget(m_limitsInput);
        // Only the flag changes. The input budget typed earlier stays in the draft and reappears
        // when the box is checked again.
        connect(m_limitsInput, &QCheckBox::toggled, this, [this](bool on) {
            m_draft.limitsInput = on;
            refresh();
        });
        // This box and m_inputNote take turns: refresh() shows the field when a limit is set and
        // the note when it is not.
        m_inputBox = new QWidget(form);
        auto *inputColumn = new QVBoxLayout(m_inputBox);
        inputColumn->setContentsMargins(0, 0, 0, 0);
        m_input = addBudgetField(inputColumn, QStringLiteral("Input token budget"),
            QStringLiteral("Maximum input tokens"), "input-token-budget", m_texts.input);
        connect(m_input, &QLineEdit::textEdited, this, [this](const QString &text) {
            m_texts.input = text;
            if (const auto value = SettingsParsing::wholeNumber(text))
                m_draft.inputTokens = *value;
            refresh();
        });
        items->addWidget(m_inputBox);
        m_inputNote = note(QStringLiteral("Input uses the context remaining after the response budget."), form);
        items->addWidget(m_inputNote);
    }

    // From here on the widgets are common to both scopes. Their texts start empty and are filled
    // by refresh().
    m_context = note(QString(), form);
    m_context->setObjectName(QStringLiteral("settings-context"));
    items->addWidget(m_context);
    items->addWidget(PageWidgets::hairline(form));
    items->addWidget(plainLabel(QStringLiteral("Before you apply"), ParvelDesign::font(TextStyle::headline),
        canvasInk(), form));
    m_impact = plainLabel(QString(), ParvelDesign::font(TextStyle::callout), canvasInk(), form);
    m_impact->setObjectName(QStringLiteral("settings-impact"));
    m_impact->setWordWrap(true);
    items->addWidget(m_impact);
    // Holds the icon and the message, so hiding this one widget removes both and their spacing.
    m_messageBox = new QWidget(form);
    auto *messageRow = new QHBoxLayout(m_messageBox);
    messageRow->setContentsMargins(0, 0, 0, 0);
    messageRow->setSpacing(6);
    const QColor orange = toneColor(Tone::orange);
    auto *warningIcon = new QLabel(m_messageBox);
    warningIcon->setPixmap(ParvelIcons::pixmap(QStringLiteral("exclamationmark.triangle"), orange, 14));
    messageRow->addWidget(warningIcon, 0, Qt::AlignTop);
    m_message = plainLabel(QString(), ParvelDesign::font(TextStyle::body), orange, m_messageBox);
    m_message->setObjectName(QStringLiteral("settings-message"));
    m_message->setWordWrap(true);
    messageRow->addWidget(m_message, 1);
    items->addWidget(m_messageBox);
    items->addStretch(1);
    // The form's layout is already in place here; QScrollArea needs it before setWidget() for the
    // form to be sized and shown.
    scroll->setWidget(form);
    column->addWidget(scroll, 1);

    auto *bar = new QHBoxLayout;
    bar->addWidget(note(QStringLiteral("Changes are saved only when you apply."), this), 1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("settings-cancel"));
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setObjectName(QStringLiteral("settings-apply"));
    for (QPushButton *button : { m_cancel, m_apply }) {
        // With neither button as default, Enter in a field presses nothing, so settings are not
        // applied by accident while typing. Escape still closes the dialog as Cancel does.
        button->setAutoDefault(false);
        button->setDefault(false);
        bar->addWidget(button);
    }
    applyProminent(m_apply);
    column->addLayout(bar);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &WorkspaceSettingsEditor::applyDraft);
    // The scheduler is the receiver and a child of the dialog, so the connection ends with the
    // dialog.
    connect(m_store.get(), &WorkspaceStore::changed, m_scheduler, &RefreshScheduler::schedule);
    // Comes last because refresh() writes to widgets created throughout the constructor.
    refresh();
}

// `column` must already belong to a widget, as the label and the field take that widget as their
// parent. The visible label doubles as the accessible name, because the field itself shows only a
// number and a placeholder. The object name is read as Latin-1.
QLineEdit *WorkspaceSettingsEditor::addBudgetField(QVBoxLayout *column, const QString &label,
    const QString &placeholder, const char *name, const QString &text)
{
    auto *row = new QHBoxLayout;
    QWidget *owner = column->parentWidget();
    row->addWidget(plainLabel(label, ParvelDesign::font(TextStyle::body), canvasInk(), owner), 1);
    auto *field = new QLineEdit(text, owner);
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(placeholder);
    field->setFixedWidth(140);
    field->setAccessibleName(label);
    row->addWidget(field);
    column->addLayout(row);
    return field;
}

// Recomputes everything from the draft, the texts, the last error and the store, so it can be
// called at any time after construction and in any order. The draft and the original are not
// reloaded: a change in the store can alter the model title, the context limit or whether Apply is
// enabled, but not what the user has typed.
void WorkspaceSettingsEditor::refresh()
{
    const SettingsEditorModel model = settingsEditor(m_scope, m_draft, m_original, m_texts, m_error,
        m_store->execution().isIdle(), m_store->modelContextLimit());
    ViewUpdates::setText(m_model, m_store->selectedModel().title);
    // The expert box and the input box each exist for one scope only, so the blocks below test
    // them before use.
    if (m_expertBox) {
        const bool expert = m_draft.mode == ConfigurationMode::expert;
        ViewUpdates::setShown(m_expertBox, expert);
        ViewUpdates::setShown(m_guidedNote, !expert);
        ViewUpdates::setText(m_guidedNote, model.guidedNote);
    }
    if (m_inputBox) {
        ViewUpdates::setShown(m_inputBox, m_draft.limitsInput);
        ViewUpdates::setShown(m_inputNote, !m_draft.limitsInput);
    }
    // The label is hidden when there is no note and its old text stays; the optional is read only
    // when it has a value. The message below works the same way.
    ViewUpdates::setShown(m_context, model.contextNote.has_value());
    if (model.contextNote)
        ViewUpdates::setText(m_context, *model.contextNote);
    ViewUpdates::setText(m_impact, model.impact);
    ViewUpdates::setShown(m_messageBox, model.message.has_value());
    if (model.message)
        ViewUpdates::setText(m_message, *model.message);
    ViewUpdates::setEnabled(m_apply, model.applyEnabled);
}

// An empty result from applySettings() means success and closes the dialog as accepted. Otherwise
// the dialog stays open with the draft intact, and refresh() passes the error on to
// settingsEditor(). The error is kept across later refreshes until the next Apply replaces it.
void WorkspaceSettingsEditor::applyDraft()
{
    m_error = m_store->applySettings(m_draft, m_original, m_scope);
    if (!m_error) {
        accept();
        return;
    }
    refresh();
}

} // namespace parvel
