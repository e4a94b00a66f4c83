#include "catalog/ModelCatalogStore.h"

#include "catalog/ModelCatalogConfiguration.h"
#include "model/JsonCodec.h"
#include "model/ModelSelectionDetails.h"
#include "model/ParvelAppContext.h"
#include "platform/BundleResources.h"
#include "platform/DefaultsStore.h"

#include <QFile>
#include <QSet>

namespace parvel {

namespace {

std::optional<QByteArray> readResource(
    const BundleResources &bundle, const QString &name, const QString &extension)
{
    const std::optional<QString> path = bundle.resourcePath(name, extension);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The key resource is UTF-8 text holding standard base64 of the raw key, with any white space
// or line break (Unicode's, not only ASCII's) around it; anything else leaves the key empty, so
// every download then fails its signature check. Bytes that are not UTF-8 become U+FFFD, which
// no base64 text holds.
QByteArray publicKeyFrom(const std::optional<QByteArray> &resource)
{
    if (!resource)
        return {};
    return decodeStrictBase64(QString::fromUtf8(*resource).trimmed().toUtf8())
        .value_or(QByteArray());
}

// Keeps, in stored order, entries with a valid identity, an absolute folder and a model key
// not seen before, up to the library's size.
std::vector<SavedModel> usableEntries(std::vector<SavedModel> stored)
{
    std::vector<SavedModel> kept;
    QSet<QString> keys;
    for (SavedModel &model : stored) {
        if (kept.size() == ModelCatalogStore::maximumSavedModels)
            break;
        if (!model.identity.isValid() || !model.folder.startsWith(u'/'))
            continue;
        const QString key = model.id();
        if (keys.contains(key))
            continue;
        keys.insert(key);
        kept.push_back(std::move(model));
    }
    return kept;
}

// A verified list takes over when there is none yet, when it is newer, or when it is the list
// in use; never an older one, nor another one of the same generation.
bool takesOver(const ModelCatalog &candidate, const std::optional<ModelCatalog> &current)
{
    return !current || candidate.generation > current->generation || candidate == *current;
}

} // namespace

std::shared_ptr<ModelCatalogStore> ModelCatalogStore::shared()
{
    static const std::shared_ptr<ModelCatalogStore> store = std::make_shared<ModelCatalogStore>(
        BundleResources::forApplication(), ParvelAppContext::defaults());
    return store;
}

ModelCatalogStore::ModelCatalogStore(
    const BundleResources &bundle, std::shared_ptr<DefaultsStore> defaults)
    : ModelCatalogStore(
        readResource(bundle, QStringLiteral("model-catalog"), QStringLiteral("json")),
        publicKeyFrom(readResource(
            bundle, QStringLiteral("model-catalog-public-key"), QStringLiteral("txt"))),
        BundleResources::infoValue(QStringLiteral("CFBundleShortVersionString"))
            .value_or(QStringLiteral("unknown")),
        BundleResources::infoValue(QStringLiteral("CFBundleVersion"))
            .value_or(QStringLiteral("unknown")),
        std::move(defaults), {})
{
    const std::optional<QString> configuration
        = bundle.resourcePath(QStringLiteral("parvel-config"), QStringLiteral("json"));
    const std::optional<QUrl> baseAddress = configuration
        ? ModelCatalogConfiguration::fromFile(*configuration).baseAddress()
        : std::nullopt;
    // Not a coroutine itself: it only hands its copies to one.
    m_fetch = [baseAddress](QString version, QString build) {
        return fetchModelCatalog(baseAddress, {}, std::move(version), std::move(build));
    };
}

ModelCatalogStore::ModelCatalogStore(std::optional<QByteArray> seed, QByteArray publicKey,
    QString version, QString build, std::shared_ptr<DefaultsStore> defaults,
    ModelCatalogFetch fetch)
    : m_defaults(std::move(defaults))
    , m_publicKey(std::move(publicKey))
    , m_version(std::move(version))
    , m_build(std::move(build))
    , m_fetch(std::move(fetch))
{
    // The shipped list is not signed; it is trusted as part of the application.
    if (seed) {
        if (auto decoded = ModelCatalog::decode(*seed)) {
            if (auto valid = decoded->validated(m_version, m_build))
                m_catalog = std::move(*valid);
        }
    }
    loadStoredDownload();
    if (!m_catalog)
        m_message = unavailableListMessage();
    loadSavedLibrary();
}

QString ModelCatalogStore::cacheKey() const
{
    return u"model-catalog-v1-" % m_version % u'-' % m_build;
}

QString ModelCatalogStore::unavailableListMessage()
{
    return QStringLiteral("The bundled list is unavailable. You can still add a model manually.");
}

QString ModelCatalogStore::upToDateMessage()
{
    return QStringLiteral(
        "Model list is up to date. Your projects and downloaded models are unchanged.");
}

void ModelCatalogStore::loadStoredDownload()
{
    if (!m_defaults)
        return;
    // A download that cannot be read is as good as none: the shipped list stays, and the
    // next refresh stores a fresh copy.
    const DefaultsRead<QByteArray> read = m_defaults->data(cacheKey());
    if (!read || !*read)
        return;
    const std::optional<QByteArray> &stored = *read;
    // A stored download is checked as strictly as a fresh one; a failure leaves it in place.
    auto verified = SignedModelCatalog::verify(*stored, m_publicKey, m_version, m_build);
    if (!verified)
        return;
    if (takesOver(*verified, m_catalog))
        m_catalog = std::move(*verified);
}

void ModelCatalogStore::loadSavedLibrary()
{
    if (!m_defaults)
        return;
    const DefaultsRead<QByteArray> read = m_defaults->data(savedKey());
    if (!read) {
        // The library may well be there: until it is read, nothing is written over it.
        m_libraryUnread.readFailed(read.error());
        m_message = libraryUnreadMessage(read.error());
        return;
    }
    const std::optional<QByteArray> &stored = *read;
    if (!stored || stored->size() > maximumSavedLibraryBytes)
        return;
    auto decoded = codec::decodeBytes<std::vector<SavedModel>>(*stored);
    if (!decoded)
        return;
    m_saved = usableEntries(std::move(*decoded));
}

QCoro::Task<> ModelCatalogStore::refresh()
{
    return runRefresh(weak_from_this().lock());
}

QCoro::Task<> ModelCatalogStore::runRefresh(std::shared_ptr<ModelCatalogStore> keepAlive)
{
    Q_UNUSED(keepAlive); // holds the store until the refresh has ended
    if (m_refreshing)
        co_return;
    setRefreshing(true);
    setMessage(std::nullopt);

    ModelCatalogDownload download { std::unexpected(ModelCatalogError::unavailable) };
    if (m_fetch)
        download = co_await m_fetch(m_version, m_build);

    std::optional<ModelCatalogFailure> failure;
    std::optional<ModelCatalog> received;
    if (!download.bytes) {
        failure = download.bytes.error();
    } else if (auto verified
               = SignedModelCatalog::verify(*download.bytes, m_publicKey, m_version, m_build);
               !verified) {
        failure = verified.error();
    } else if (!takesOver(*verified, m_catalog)) {
        failure = ModelCatalogError::rollback;
    } else {
        received = std::move(*verified);
    }

    if (received) {
        std::expected<void, DefaultsError> stored;
        if (m_defaults)
            stored = m_defaults->setData(cacheKey(), *download.bytes);
        setCatalog(std::move(received));
        setMessage(stored ? upToDateMessage() : notStoredMessage(stored.error()));
    } else {
        setMessage(userSentence(*failure));
    }
    setRefreshing(false);
}

void ModelCatalogStore::remember(const ModelSelectionDetails &details)
{
    if (!details.runtimeTested() || !details.identity.isValid() || !details.folder)
        return;
    const QString key = modelKey(details.identity);
    std::vector<SavedModel> library;
    library.reserve(m_saved.size() + 1);
    library.push_back(SavedModel { details.identity, *details.folder, details.license() });
    for (const SavedModel &model : m_saved) {
        if (model.id() != key)
            library.push_back(model);
    }
    if (library.size() > maximumSavedModels)
        library.resize(maximumSavedModels);
    setSaved(std::move(library));
    persistSaved();
}

void ModelCatalogStore::forget(const SavedModel &model)
{
    const QString key = model.id();
    std::vector<SavedModel> library;
    library.reserve(m_saved.size());
    for (const SavedModel &entry : m_saved) {
        if (entry.id() != key)
            library.push_back(entry);
    }
    setSaved(std::move(library));
    persistSaved();
}

void ModelCatalogStore::persistSaved()
{
    if (!m_defaults)
        return;
    if (const auto refusal = m_libraryUnread.refusesWrite(*m_defaults, savedKey())) {
        setMessage(libraryUnreadMessage(refusal->error));
        return;
    }
    auto encoded = codec::encodeBytes(m_saved);
    if (!encoded)
        return;
    if (auto written = m_defaults->setData(savedKey(), *encoded); !written)
        setMessage(u"Your model library could not be saved: " % written.error().message
            % u" Changes to it last until Parvel quits.");
}

QString ModelCatalogStore::notStoredMessage(const DefaultsError &error)
{
    return u"The new model list is in use but could not be saved: " % error.message
        % u" It is downloaded again next time.";
}

QString ModelCatalogStore::libraryUnreadMessage(const DefaultsError &error)
{
    return u"Your model library could not be read, so it is left as it was: " % error.message
        % u" Changes to it last until Parvel quits.";
}

void ModelCatalogStore::setCatalog(std::optional<ModelCatalog> catalog)
{
    assignObserved(m_catalog, std::move(catalog));
}

void ModelCatalogStore::setSaved(std::vector<SavedModel> saved)
{
    assignObserved(m_saved, std::move(saved));
}

void ModelCatalogStore::setRefreshing(bool refreshing)
{
    assignObserved(m_refreshing, refreshing);
}

void ModelCatalogStore::setMessage(std::optional<QString> message)
{
    assignObserved(m_message, std::move(message));
}

QCoro::Task<ModelCatalogDownload> fetchModelCatalog(std::optional<QUrl> baseAddress,
    QList<QSslCertificate> trustedCertificates, QString version, QString build)
{
    // A fresh transport per download; this frame keeps it alive until the download has ended.
    const auto transport = std::make_shared<ModelCatalogTransport>(
        std::move(baseAddress), std::move(trustedCertificates));
    co_return co_await transport->fetch(std::move(version), std::move(build));
}

} // namespace parvel
