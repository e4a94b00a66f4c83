#pragma once

#include "catalog/ModelCatalogConfiguration.h"
#include "views/model_chooser/CandidateActionsContent.h"
#include "views/model_chooser/ModelChooserSheetContent.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace parvel {

class RefreshScheduler;

class CandidateActionBar;
class CandidateDetailsView;
class ChooserConfirmation;
class ChooserHeader;
class ElidedLabel;
class ModelCatalogBrowser;
class ModelCatalogStore;
class ModelDownloadProgressView;
class RepositoryForm;
class WorkspaceStore;

// The sheet in which the user chooses, checks and applies a project's base model. Every
// request builds a new one, so its own state starts afresh, while the store keeps the
// candidate, the error sentence and the running operation: closing the sheet mid-operation and
// opening a new one shows the same work going on.
class OpenModelSelectionView final : public QDialog {
    Q_OBJECT

public:
    OpenModelSelectionView(std::shared_ptr<WorkspaceStore> store,
        std::shared_ptr<ModelCatalogStore> catalog, ModelCatalogConfiguration configuration,
        QWidget *parent = nullptr);
    ~OpenModelSelectionView() override;

    const ModelChooserViewState &viewState() const { return m_view; }
    const std::shared_ptr<WorkspaceStore> &store() const { return m_store; }
    ModelCatalogBrowser *browser() const { return m_browser; }
    // The confirmation open over the sheet, if any.
    ChooserConfirmation *openConfirmation() const;
    // Which confirmation is open over the sheet.
    bool confirmDownload() const { return confirming(Confirmation::download); }
    bool confirmProbe() const { return confirming(Confirmation::probe); }
    bool confirmModelChange() const { return confirming(Confirmation::modelChange); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    enum class Confirmation { download, probe, modelChange };
    // The dialog open over the sheet and what it asks; nothing once it closed or was
    // answered. It closes before it is deleted, so the dialog is alive while it is held.
    struct OpenConfirmation {
        Confirmation kind;
        ChooserConfirmation *dialog;
    };

    bool confirming(Confirmation kind) const
    {
        return m_confirmation && m_confirmation->kind == kind;
    }
    void refresh();
    void refreshConfirmation();
    // The budget gives a reason against the store's memory limit, so no test can start.
    bool probeLimitBlocked() const;
    // The test confirmation for the store's limits as they are now.
    ConfirmationContent currentProbeConfirmation() const;
    void chooseLibraryEntry(const ModelCatalogEntry &entry);
    void addHuggingFaceModel();
    void sourceEdited(const QString &text);
    void revisionEdited(const QString &text);
    void chooseAnotherModel();
    void inspectRepository();
    void useThisModel();
    void confirm(Confirmation kind, const ConfirmationContent &content,
        const QString &cancelTitle, std::function<void()> action);
    void closeConfirmation();
    // After the apply step: touches the sheet only if it still exists.
    static QCoro::Task<> applyCandidate(
        std::shared_ptr<WorkspaceStore> store, QPointer<OpenModelSelectionView> view);

    std::shared_ptr<WorkspaceStore> m_store;
    std::shared_ptr<ModelCatalogStore> m_catalog;
    ModelCatalogConfiguration m_configuration;
    ModelChooserViewState m_view;
    RefreshScheduler *m_refresh;

    ChooserHeader *m_header;
    QWidget *m_errorRow;
    ElidedLabel *m_error;
    QWidget *m_operation;
    ModelDownloadProgressView *m_download;
    QWidget *m_spinnerRow;
    QLabel *m_phase;
    QPushButton *m_cancelTest;
    QStackedWidget *m_middle;
    ModelCatalogBrowser *m_browser;
    QWidget *m_libraryActions;
    QScrollArea *m_candidateArea;
    QPushButton *m_chooseAnother;
    RepositoryForm *m_form;
    CandidateDetailsView *m_details;
    CandidateActionBar *m_actions;
    std::optional<OpenConfirmation> m_confirmation;
};

} // namespace parvel
