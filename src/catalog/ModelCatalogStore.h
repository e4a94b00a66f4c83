#pragma once

#include "catalog/ModelCatalog.h"
#include "catalog/ModelCatalogTransport.h"
#include "catalog/SavedModel.h"
#include "platform/DefaultsStore.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace parvel {

class BundleResources;
struct ModelSelectionDetails;

// Downloads the signed envelope for a version and build.
using ModelCatalogFetch = std::function<QCoro::Task<ModelCatalogDownload>(QString, QString)>;

// The application's one holder of the model list in use and of the personal model library.
// It starts from the shipped list, takes a stored download over when that still verifies and is
// not older, downloads a newer list on request, and keeps up to 100 tested models. Main thread
// only; `changed()` follows every real change of `catalog`, `saved`, `refreshing` or `message`.
class ModelCatalogStore : public QObject, public std::enable_shared_from_this<ModelCatalogStore> {
    Q_OBJECT

public:
    static constexpr std::size_t maximumSavedModels = 100;
    static constexpr qsizetype maximumSavedLibraryBytes = 1'048'576;

    // The application-wide store: the application's bundle and the shared defaults.
    [[nodiscard]] static std::shared_ptr<ModelCatalogStore> shared();

    // Reads version, build, shipped list, public key and server address from `bundle`.
    ModelCatalogStore(const BundleResources &bundle, std::shared_ptr<DefaultsStore> defaults);
    // `seed` is the shipped list's bytes (unsigned); `publicKey` the raw Ed25519 key.
    ModelCatalogStore(std::optional<QByteArray> seed, QByteArray publicKey, QString version,
        QString build, std::shared_ptr<DefaultsStore> defaults, ModelCatalogFetch fetch);

    [[nodiscard]] const std::optional<ModelCatalog> &catalog() const { return m_catalog; }
    [[nodiscard]] const std::vector<SavedModel> &saved() const { return m_saved; }
    [[nodiscard]] bool refreshing() const { return m_refreshing; }
    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
    [[nodiscard]] const QString &version() const { return m_version; }
    [[nodiscard]] const QString &build() const { return m_build; }

    [[nodiscard]] QString cacheKey() const;
    [[nodiscard]] static QString savedKey() { return QStringLiteral("personal-model-library-v1"); }

    // Downloads, verifies and adopts a newer list, reporting the outcome in `message`. Returns
    // at once while another refresh runs. Never fails to its caller.
    QCoro::Task<> refresh();

    // Keeps a model that passed its compatibility test at the front of the library; anything
    // untested, without a valid identity or without a folder is ignored.
    void remember(const ModelSelectionDetails &details);
    // Removes every entry with the same model key.
    void forget(const SavedModel &model);

    static QString unavailableListMessage();
    static QString upToDateMessage();
    // A verified list was adopted, but the copy for the next start could not be stored.
    static QString notStoredMessage(const DefaultsError &error);
    // The stored library could not be read, so it is never written over in this process.
    static QString libraryUnreadMessage(const DefaultsError &error);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runRefresh(std::shared_ptr<ModelCatalogStore> keepAlive);
    void loadStoredDownload();
    void loadSavedLibrary();
    void persistSaved();
    void setCatalog(std::optional<ModelCatalog> catalog);
    void setSaved(std::vector<SavedModel> saved);
    void setRefreshing(bool refreshing);
    void setMessage(std::optional<QString> message);
    // Observers hear only of real changes.
    template<class T> void assignObserved(T &field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT changed();
    }

    std::optional<ModelCatalog> m_catalog;
    std::vector<SavedModel> m_saved;
    bool m_refreshing = false;
    std::optional<QString> m_message;
    std::shared_ptr<DefaultsStore> m_defaults;
    // Set when the stored library could not be read at start.
    DefaultsUnreadKey m_libraryUnread;
    QByteArray m_publicKey;
    QString m_version;
    QString m_build;
    ModelCatalogFetch m_fetch;
};

// Downloads the envelope from the server at `baseAddress` with a transport of its own.
[[nodiscard]] QCoro::Task<ModelCatalogDownload> fetchModelCatalog(std::optional<QUrl> baseAddress,
    QList<QSslCertificate> trustedCertificates, QString version, QString build);

} // namespace parvel
