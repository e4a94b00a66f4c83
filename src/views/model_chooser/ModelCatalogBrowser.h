#pragma once

#include "catalog/ModelCatalog.h"
#include "catalog/SavedModel.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace parvel {

class RefreshScheduler;

class ModelCatalogStore;

// The chooser's library panel: the suggested models with a search, the user's saved models,
// and the model-list update popover. Lists, the update flag and its outcome live in the store;
// choosing and inspecting are handed to the chooser through the two signals.
class ModelCatalogBrowser final : public QWidget {
    Q_OBJECT

public:
    ModelCatalogBrowser(std::shared_ptr<ModelCatalogStore> catalog, QString serverHost,
        QWidget *parent = nullptr);
    ~ModelCatalogBrowser() override;

    // While true, nothing that starts work or changes the library can be pressed.
    void setActionsDisabled(bool disabled);
    bool showsSaved() const { return m_showSaved; }
    void setShowsSaved(bool saved);
    QLineEdit *searchField() const { return m_search; }
    QFrame *updatePopover() const { return m_popover; }

Q_SIGNALS:
    void choose(const ModelCatalogEntry &entry);
    void inspectSaved(const SavedModel &model);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void rebuildRows();
    void openPopover();
    QWidget *libraryRow(const ModelCatalogEntry &entry);
    QWidget *savedRow(const SavedModel &model);
    QWidget *emptyState(const QString &title, const QString &message);
    static QCoro::Task<> runRefresh(std::shared_ptr<ModelCatalogStore> catalog);

    std::shared_ptr<ModelCatalogStore> m_catalog;
    QString m_serverHost;
    bool m_disabled = false;
    bool m_showSaved = false;
    RefreshScheduler *m_refresh;

    QToolButton *m_librarySegment;
    QToolButton *m_savedSegment;
    QWidget *m_refreshing;
    QPushButton *m_updateDetails;
    QWidget *m_searchBox;
    QLineEdit *m_search;
    QToolButton *m_clearSearch;
    QLabel *m_libraryNote;
    QLabel *m_savedNote;
    QLabel *m_status;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    // What the rows were last built from, so they are rebuilt only when it changes.
    std::optional<std::vector<ModelCatalogEntry>> m_builtEntries;
    std::optional<std::vector<SavedModel>> m_builtSaved;
    std::vector<QPointer<QWidget>> m_actionButtons;

    QFrame *m_popover;
    QLabel *m_popoverScope;
    QPushButton *m_updateList;
    QLabel *m_popoverMessage;
};

} // namespace parvel
