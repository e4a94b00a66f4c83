/*
 * Builds and drives the modal dialog in which a base model is picked, inspected, tested and
 * applied. The constructor creates the lasting widgets and wires their signals. Handlers then call
 * the store or change m_view, and refresh() recomputes what is shown from those two sources.
 * Questions that need a yes go through confirm(), which holds one open dialog at a time and runs
 * its action only after the answer. Applying a candidate is a coroutine that may outlive the
 * dialog, so it carries its own share of the store and a guarded pointer to the view.
 */
#include "views/model_chooser/OpenModelSelectionView.h"

#include "catalog/ModelCatalogStore.h"
#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"
#include "platform/Detach.h"
#include "views/model_chooser/CandidateActionBar.h"
#include "views/model_chooser/CandidateActionsContent.h"
#include "views/model_chooser/CandidateDetailsContent.h"
#include "views/model_chooser/CandidateDetailsView.h"
#include "views/model_chooser/ChooserConfirmation.h"
#include "views/model_chooser/ChooserHeader.h"
#include "views/model_chooser/ChooserStyle.h"
#include "views/model_chooser/ModelCatalogBrowser.h"
#include "views/model_chooser/ModelDownloadProgressView.h"
#include "views/model_chooser/RepositoryForm.h"
#include "views/workspace/ElidedLabel.h"
#include "views/workspace/RefreshScheduler.h"
#include "views/workspace/pages/PageWidgets.h"
#include "workspace/WorkspaceStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

namespace {
using ChooserStyle::Text;
using ChooserStyle::button;

// Passing `owner` to the layout's constructor installs the layout on it and gives it ownership.
// `owner` must therefore have no layout yet, and callers must not delete the result.
QVBoxLayout *insetColumn(QWidget *owner, int left, int top, int right, int bottom, int spacing)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(spacing);
    return layout;
}
} // namespace

// The widget pointers have no initial value until they are assigned below, so refresh() must not
// run before the last of them is set. That is why it is the closing call here.
OpenModelSelectionView::OpenModelSelectionView(std::shared_ptr<WorkspaceStore> store,
    std::shared_ptr<ModelCatalogStore> catalog, ModelCatalogConfiguration configuration,
    QWidget *parent)
    : QDialog(parent)
    , m_store(std::move(store))
    , m_catalog(std::move(catalog))
    , m_configuration(std::move(configuration))
    , m_refresh(new RefreshScheduler([this] { refresh(); }, this))
{
    setObjectName(u"model-chooser"_s);
    setWindowTitle(u"Choose a model"_s);
    // Window modality blocks the parent window but leaves unrelated top-level windows usable while
    // the sheet is open.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(620, 520);
    setMaximumSize(820, 750);
    resize(760, 680);
    ParvelDesign::applyCanvas(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new ChooserHeader(this);
    layout->addWidget(m_header);

    // Error line
    m_errorRow = new QWidget(this);
    auto *errorRow = new QHBoxLayout(m_errorRow);
    errorRow->setContentsMargins(28, 12, 28, 12);
    errorRow->setSpacing(8);
    auto *warning = new QLabel(m_errorRow);
    warning->setPixmap(ParvelIcons::pixmap(
        u"exclamationmark.triangle"_s, ParvelDesign::alert(), 16, devicePixelRatioF()));
    errorRow->addWidget(warning, 0, Qt::AlignTop);
    m_error = new ElidedLabel(ElidedLabel::Breaks::atWords, 4, Qt::ElideRight, m_errorRow);
    ChooserStyle::apply(m_error, Text::calloutAlert);
    m_error->setObjectName(u"model-selection-error"_s);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    errorRow->addWidget(m_error, 1);
    layout->addWidget(m_errorRow);

    // Operation line
    m_operation = new QWidget(this);
    auto *operation = insetColumn(m_operation, 28, 12, 28, 12, 8);
    m_download = new ModelDownloadProgressView(m_operation);
    operation->addWidget(m_download);
    m_spinnerRow = new QWidget(m_operation);
    auto *spinner = new QHBoxLayout(m_spinnerRow);
    spinner->setContentsMargins(0, 0, 0, 0);
    auto *busy = new QProgressBar(m_spinnerRow);
    // An empty range of 0 to 0 makes QProgressBar show a moving busy bar instead of a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(32, 6);
    busy->setAccessibleName(u"Working"_s);
    spinner->addWidget(busy);
    m_phase = ChooserStyle::plainLabel(m_spinnerRow, Text::body);
    m_phase->setWordWrap(true);
    spinner->addWidget(m_phase, 1);
    m_cancelTest = button(m_spinnerRow, u"Cancel Test"_s, u"model-cancel-probe"_s);
    spinner->addWidget(m_cancelTest);
    operation->addWidget(m_spinnerRow);
    // The note belongs to the operation area itself, not to the spinner row, so it appears with
    // the download progress as well as with the spinner.
    auto *note = ChooserStyle::plainLabel(m_operation, Text::calloutMuted,
        u"Keep Parvel open. You can close this panel and return from your project\u2019s model "
        u"button."_s);
    note->setWordWrap(true);
    operation->addWidget(note);
    layout->addWidget(m_operation);

    // Middle: the library, or the candidate area.
    m_middle = new QStackedWidget(this);
    auto *library = new QWidget(m_middle);
    auto *libraryLayout = insetColumn(library, 0, 0, 0, 0, 0);
    // Without a configured address there is no host to name, so the browser is given a general
    // phrase instead.
    const std::optional<QUrl> &server = m_configuration.baseAddress();
    m_browser = new ModelCatalogBrowser(
        m_catalog, server ? server->host() : u"The model-list server"_s, library);
    libraryLayout->addWidget(m_browser, 1);
    libraryLayout->addWidget(PageWidgets::hairline(library));
    m_libraryActions = new QWidget(library);
    auto *libraryActions = new QHBoxLayout(m_libraryActions);
    libraryActions->setContentsMargins(28, 18, 28, 18);
    libraryActions->setSpacing(12);
    auto *addRemote
        = button(m_libraryActions, u"Add Hugging Face Model…"_s, u"model-add-remote"_s, u"plus"_s);
    auto *local = button(
        m_libraryActions, u"Choose Local Folder…"_s, u"model-local"_s, u"folder"_s);
    libraryActions->addWidget(addRemote);
    libraryActions->addWidget(local);
    libraryActions->addStretch(1);
    libraryLayout->addWidget(m_libraryActions);
    // The library must be added first: refresh() picks pages by number, 0 for the library and 1
    // for the candidate area.
    m_middle->addWidget(library);

    m_candidateArea = new QScrollArea(m_middle);
    m_candidateArea->setAccessibleName(u"Model details"_s);
    m_candidateArea->setWidgetResizable(true);
    m_candidateArea->setFrameShape(QFrame::NoFrame);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto *candidate = new QWidget;
    ParvelDesign::applyCanvas(candidate);
    auto *candidateLayout = insetColumn(candidate, 28, 28, 28, 28, 24);
    m_chooseAnother = button(
        candidate, u"Choose Another Model"_s, u"model-choose-another"_s, u"arrow.left"_s);
    candidateLayout->addWidget(m_chooseAnother, 0, Qt::AlignLeft);

    m_form = new RepositoryForm(candidate);
    candidateLayout->addWidget(m_form);

    m_details = new CandidateDetailsView(candidate);
    candidateLayout->addWidget(m_details);
    // The stretch takes the spare height, so what remains visible stays at the top when the form
    // or the details are hidden.
    candidateLayout->addStretch(1);
    m_candidateArea->setWidget(candidate);
    m_middle->addWidget(m_candidateArea);
    layout->addWidget(m_middle, 1);

    m_actions = new CandidateActionBar(this);
    layout->addWidget(m_actions);

    // Wiring
    connect(m_header->dismiss(), &QPushButton::clicked, this, &QDialog::reject);
    connect(m_cancelTest, &QPushButton::clicked, this, [this] {
        // Nothing cancellable is the store's to report.
        detach(m_store->cancelTraining());
    });
    connect(m_browser, &ModelCatalogBrowser::choose, this,
        &OpenModelSelectionView::chooseLibraryEntry);
    connect(m_browser, &ModelCatalogBrowser::inspectSaved, this,
        [this](const SavedModel &saved) { detach(m_store->inspectSavedModel(saved)); });
    connect(addRemote, &QPushButton::clicked, this, &OpenModelSelectionView::addHuggingFaceModel);
    connect(local, &QPushButton::clicked, this, [this] { m_store->chooseLocalModel(); });
    connect(m_chooseAnother, &QPushButton::clicked, this,
        &OpenModelSelectionView::chooseAnotherModel);
    connect(m_form, &RepositoryForm::sourceEdited, this, &OpenModelSelectionView::sourceEdited);
    connect(m_form, &RepositoryForm::revisionEdited, this, &OpenModelSelectionView::revisionEdited);
    connect(m_form, &RepositoryForm::inspect, this, &OpenModelSelectionView::inspectRepository);
    connect(m_details, &CandidateDetailsView::memoryLimitEdited, this,
        [this](qint64 mib) { m_store->setModelProbeMemoryMiB(mib); });
    connect(m_details, &CandidateDetailsView::timeoutEdited, this,
        [this](qint64 seconds) { m_store->setModelProbeTimeout(seconds); });
    connect(m_details, &CandidateDetailsView::useSuggestedLimit, this,
        [this] { m_store->useSuggestedModelProbeBudget(); });
    connect(m_actions, &CandidateActionBar::download, this, [this] {
        confirm(Confirmation::download,
            downloadConfirmation(m_store->modelCandidate()), u"Cancel"_s,
            [this] { detach(m_store->downloadCandidate()); });
    });
    connect(m_actions, &CandidateActionBar::probe, this, [this] {
        confirm(Confirmation::probe, currentProbeConfirmation(), u"Cancel"_s,
            [this] { detach(m_store->probeCandidate()); });
    });
    connect(m_actions, &CandidateActionBar::accept, this, &OpenModelSelectionView::useThisModel);
    // The store is shared and can outlive the sheet. Naming `this` as the context object drops the
    // connection when the sheet is destroyed, so the lambda cannot run on a dead view.
    connect(m_store.get(), &WorkspaceStore::changed, this, [this] { m_refresh->schedule(); });

    // The store reports only changes, so the first display has to be filled in here. An operation
    // already running is then shown from the start.
    refresh();
}

OpenModelSelectionView::~OpenModelSelectionView() = default;

// The pointer is borrowed and null when nothing is open. Don't keep it, since the dialog deletes
// itself after closing.
ChooserConfirmation *OpenModelSelectionView::openConfirmation() const
{
    return m_confirmation ? m_confirmation->dialog : nullptr;
}

// Qt also sends show events when a minimised window is restored, so this can run more than once
// for one sheet and has to stay repeatable.
void OpenModelSelectionView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A model applied through this workspace is remembered in this library.
    m_store->setModelLibrary(m_catalog);
    // applyCandidate() reads this flag once the store has answered, to help decide whether the
    // sheet should close itself.
    m_view.isPresented = true;
}

void OpenModelSelectionView::hideEvent(QHideEvent *event)
{
    m_view.isPresented = false;
    QDialog::hideEvent(event);
}

// Sets every part to its current value instead of toggling it, so it can run at any time and any
// number of times. It reads the store and m_view but changes neither of them directly.
void OpenModelSelectionView::refresh()
{
    const ModelChooserSheetContent content
        = modelChooserSheetContent(ModelChooserInputs::of(*m_store), m_view);
    // One flag locks the browser, the library buttons, the form and the action bar together.
    // "Cancel Test" follows its own flags, because it is needed just when the others are locked.
    const bool idle = content.controlsEnabled;

    m_header->setContent(content);

    m_errorRow->setVisible(content.errorLine.has_value());
    // The text is emptied along with hiding the row, so an old sentence doesn't linger in the
    // label.
    m_error->setFullText(content.errorLine.value_or(QString()));

    // The outer area shows for either kind of operation, and the inner rows exclude each other.
    // With `spinner`, the area and m_spinnerRow are visible while m_download is hidden; with
    // `none`, all three are hidden.
    m_operation->setVisible(content.operationLine != ModelChooserOperationLine::none);
    m_download->setVisible(content.operationLine == ModelChooserOperationLine::downloadProgress);
    if (content.operationLine == ModelChooserOperationLine::downloadProgress)
        m_download->setProgress(m_store->state().operationProgress);
    m_spinnerRow->setVisible(content.operationLine == ModelChooserOperationLine::spinner);
    ChooserStyle::setText(m_phase, content.operationPhase);
    m_cancelTest->setVisible(content.cancelTestVisible);
    m_cancelTest->setEnabled(content.cancelTestEnabled);

    m_middle->setCurrentIndex(content.middle == ModelChooserMiddle::library ? 0 : 1);
    m_browser->setActionsDisabled(!idle);
    m_libraryActions->setEnabled(idle);
    m_chooseAnother->setEnabled(idle);

    m_form->setOpen(content.formVisible);
    // Writes the remembered texts back into the fields. This is how a change made to m_view in
    // code reaches the form, and why each edit must be stored in m_view before a refresh.
    m_form->setContent(m_view.source, m_view.revision, idle);

    m_details->setVisible(content.detailsVisible);
    m_actions->setVisible(content.actionRowVisible);
    // Without a candidate there is nothing to fill in, so both widgets keep their last content and
    // the two visibility flags above decide whether it is seen.
    if (const std::optional<ModelSelectionDetails> &candidate = m_store->modelCandidate()) {
        m_details->setContent(candidateDetailsContent(*candidate,
            CandidateDetailsInputs::of(*m_store, m_view.source), m_configuration.modelHubPages()));
        m_actions->setRow(candidateActionRow(content.stage, probeLimitBlocked()));
    }
    // Disabling the bar disables its child buttons too, whatever setRow() chose for them.
    m_actions->setEnabled(idle);
    refreshConfirmation();
}

// Called at the end of each refresh(). The model-change question is left alone, as its text is
// built without any input from the store.
void OpenModelSelectionView::refreshConfirmation()
{
    // An open confirmation follows the store: the download's sizes are the current
    // candidate's, and an operation that started or a limit that became unusable disables
    // "Run Test".
    if (confirmDownload())
        m_confirmation->dialog->setContent(downloadConfirmation(m_store->modelCandidate()));
    if (confirmProbe())
        m_confirmation->dialog->setContent(currentProbeConfirmation());
}

// Computed afresh on each call and shared by the action row and the test confirmation, so within
// one refresh both judge the same limit in the same way.
bool OpenModelSelectionView::probeLimitBlocked() const
{
    return m_store->modelProbeBudget().blockingReason(m_store->modelProbeMemoryMiB()).has_value();
}

ConfirmationContent OpenModelSelectionView::currentProbeConfirmation() const
{
    return probeConfirmation(m_store->modelProbeMemoryMiB(), m_store->modelProbeTimeout(),
        m_store->execution().isIdle(), probeLimitBlocked());
}

// Returns before the user answers; `action` runs later from a signal. It must therefore own what
// it captures or reach it through `this`, not refer to the caller's locals.
void OpenModelSelectionView::confirm(Confirmation kind, const ConfirmationContent &content,
    const QString &cancelTitle, std::function<void()> action)
{
    // Closing the earlier dialog first empties m_confirmation through that dialog's own release,
    // before the new one is stored.
    closeConfirmation();
    auto *dialog = new ChooserConfirmation(content, cancelTitle, this);
    // The dialog deletes itself after closing, so the raw pointer in m_confirmation has to be
    // dropped when `finished` arrives.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation = OpenConfirmation { kind, dialog };
    // The confirmation is let go before the operation starts, however the dialog closes.
    const auto release = [this, dialog] {
        // Comparing the pointers lets release run twice, or late, without harm. If dialog A was
        // replaced by B, a signal from A finds B held and leaves it; after a yes, the later
        // `finished` finds nothing left to clear.
        if (m_confirmation && m_confirmation->dialog == dialog)
            m_confirmation.reset();
    };
    connect(dialog, &QDialog::finished, this, release);
    connect(dialog, &ChooserConfirmation::confirmed, this, [release, action] {
        // The action may change the store, and a refresh that follows must not find this answered
        // dialog still recorded as open.
        release();
        action();
    });
    // open() returns at once, unlike exec(), so no nested event loop runs inside the click
    // handler.
    dialog->open();
}

void OpenModelSelectionView::closeConfirmation()
{
    // reject() emits `finished` before it returns, so m_confirmation is already empty when this
    // method ends.
    if (m_confirmation)
        m_confirmation->dialog->reject();
}

void OpenModelSelectionView::chooseLibraryEntry(const ModelCatalogEntry &entry)
{
    ModelChooserSteps::chooseLibraryEntry(m_view, *m_store, entry);
    // Changes to m_view send no signal, so the handler refreshes by itself instead of relying on
    // the store to report something.
    refresh();
}

void OpenModelSelectionView::addHuggingFaceModel()
{
    m_view.showAddModel = true;
    refresh();
    // Focus comes after refresh(), which opens the form; a hidden field could not take the
    // keyboard focus right away.
    m_form->focusSource();
}

void OpenModelSelectionView::sourceEdited(const QString &text)
{
    // Must be stored before any refresh: refresh() writes m_view.source back into the field, and
    // an old value there would undo what was just typed.
    m_view.source = text;
    ModelChooserSteps::typedTextChanged(*m_store);
    // Scheduled even if the store has nothing to report, because the Inspect button depends on the
    // typed text.
    m_refresh->schedule();
}

void OpenModelSelectionView::revisionEdited(const QString &text)
{
    // Stored first for the same reason as in sourceEdited().
    m_view.revision = text;
    ModelChooserSteps::typedTextChanged(*m_store);
    m_refresh->schedule();
}

void OpenModelSelectionView::chooseAnotherModel()
{
    ModelChooserSteps::reset(m_view, *m_store);
    refresh();
}

void OpenModelSelectionView::inspectRepository()
{
    // The store trims both texts and leaves out an empty revision.
    detach(m_store->inspectRemoteModel(m_view.source, m_view.revision));
}

void OpenModelSelectionView::useThisModel()
{
    // Both branches end in the same task. With a question open, nothing is applied until the user
    // confirms, and cancelling starts no task.
    if (m_store->modelChangeRequiresConfirmation()) {
        confirm(Confirmation::modelChange, modelChangeConfirmation(),
            keepCurrentModelTitle(), [this] { detach(applyCandidate(m_store, this)); });
        return;
    }
    detach(applyCandidate(m_store, this));
}

// Static, with parameters by value, because they are copied into the coroutine's frame and survive
// the wait. A reference or an implicit `this` could dangle if the sheet were destroyed meanwhile.
QCoro::Task<> OpenModelSelectionView::applyCandidate(
    std::shared_ptr<WorkspaceStore> store, QPointer<OpenModelSelectionView> view)
{
    co_await store->acceptModelCandidate();
    // The sheet may have been closed, or destroyed, while the engine answered.
    if (!view)
        co_return;
    // These facts are read after the wait, not before, since the apply step can change the
    // candidate and the error, and the user can hide the sheet in the meantime.
    if (dismissAfterApply(view->m_view.isPresented, store->modelCandidate().has_value(),
            store->modelSelectionError().has_value()))
        view->accept();
}

} // namespace parvel
