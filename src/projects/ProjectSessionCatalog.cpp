/*
 * Converts the project catalog to and from JSON and keeps it as bytes under one defaults key.
 * load() and save() share the unread mark: a failed read sets it, and save() consults it before
 * writing, so a list that could not be read is not replaced by a shorter one. Without a defaults
 * store, load() finds nothing and save() does nothing.
 */
#include "projects/ProjectSessionCatalog.h"

#include "model/JsonCodec.h"

using namespace Qt::StringLiterals;

namespace parvel {

const QString UserDefaultsProjectSessionCatalogRepository::defaultKey
    = u"project-session-catalog-v1"_s;

std::expected<JSONValue, CodingError> ProjectSessionCatalog::toJson() const
{
    codec::ObjectWriter writer;
    writer.write(u"openProjectPaths"_s, openProjectPaths);
    writer.write(u"selectedProjectPath"_s, selectedProjectPath);
    writer.write(u"recentProjectPaths"_s, recentProjectPaths);
    return std::move(writer).finish();
}

std::expected<ProjectSessionCatalog, CodingError> ProjectSessionCatalog::fromJson(
    const JSONValue &json)
{
    if (!json.isObject())
        return std::unexpected(codec::typeMismatch(u"an object"_s, json));
    codec::ObjectReader reader(json);
    ProjectSessionCatalog catalog {
        .openProjectPaths = reader.required<std::vector<QString>>(u"openProjectPaths"_s),
        .selectedProjectPath = reader.optional<QString>(u"selectedProjectPath"_s),
        .recentProjectPaths = reader.optional<std::vector<QString>>(u"recentProjectPaths"_s),
    };
    return reader.finish(std::move(catalog));
}

UserDefaultsProjectSessionCatalogRepository::UserDefaultsProjectSessionCatalogRepository(
    std::shared_ptr<DefaultsStore> defaults, QString key)
    : m_defaults(std::move(defaults))
    , m_key(std::move(key))
{
}

ProjectSessionCatalogLoad UserDefaultsProjectSessionCatalogRepository::load()
{
    if (!m_defaults)
        return std::nullopt;
    const DefaultsRead<QByteArray> read = m_defaults->data(m_key);
    if (!read) {
        m_unread.readFailed(read.error());
        return std::unexpected(read.error());
    }
    // The mark covers reading only. It is cleared before the bytes are decoded, so stored bytes
    // that turn out to be no catalog do not block the next save.
    m_unread.readSucceeded();
    if (!*read)
        return std::nullopt;
    std::expected<ProjectSessionCatalog, CodingError> catalog
        = codec::decodeBytes<ProjectSessionCatalog>(**read);
    // Undecodable bytes count as no catalog rather than as an error, which lets the caller start
    // afresh.
    if (!catalog)
        return std::nullopt;
    return std::move(*catalog);
}

void UserDefaultsProjectSessionCatalogRepository::save(const ProjectSessionCatalog &catalog)
{
    if (!m_defaults)
        return;
    // The catalog that could not be read may still be there: write only over nothing.
    if (m_unread.refusesWrite(*m_defaults, m_key))
        return;
    const std::expected<QByteArray, CodingError> bytes = codec::encodeBytes(catalog);
    // A catalog that cannot be encoded leaves the stored bytes untouched.
    if (!bytes)
        return;
    // A failed write keeps the previous catalog; the next change writes it again.
    (void)m_defaults->setData(m_key, *bytes);
}

} // namespace parvel
