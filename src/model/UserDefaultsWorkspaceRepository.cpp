#include "model/UserDefaultsWorkspaceRepository.h"

#include "model/JsonCodec.h"

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

namespace {

// The stored value as bytes, whatever its type, for the copy of an unusable value.
std::optional<QByteArray> storedBytes(const DefaultsStore &defaults, const QString &key)
{
    const std::optional<DefaultsStore::ValueType> type = defaults.typeOf(key);
    if (!type)
        return std::nullopt;
    switch (*type) {
    case DefaultsStore::ValueType::data:
        return defaults.data(key);
    case DefaultsStore::ValueType::string:
        if (const std::optional<QString> text = defaults.string(key))
            return text->toUtf8();
        return std::nullopt;
    case DefaultsStore::ValueType::boolean:
        if (const std::optional<bool> flag = defaults.boolean(key))
            return *flag ? "true"_ba : "false"_ba;
        return std::nullopt;
    case DefaultsStore::ValueType::integer:
        if (const std::optional<qint64> number = defaults.integer(key))
            return QByteArray::number(*number);
        return std::nullopt;
    case DefaultsStore::ValueType::number:
        if (const std::optional<double> number = defaults.number(key))
            return QByteArray::number(*number, 'g', 17);
        return std::nullopt;
    case DefaultsStore::ValueType::date:
        if (const std::optional<QDateTime> date = defaults.date(key))
            return date->toString(Qt::ISODateWithMs).toUtf8();
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

UserDefaultsWorkspaceRepository::UserDefaultsWorkspaceRepository(
    std::shared_ptr<DefaultsStore> defaults, QString stateKey)
    : m_defaults(std::move(defaults))
    , m_stateKey(std::move(stateKey))
{
}

std::optional<PersistedWorkspace> UserDefaultsWorkspaceRepository::load()
{
    if (!m_defaults)
        return std::nullopt;
    if (const std::optional<QByteArray> bytes = m_defaults->data(m_stateKey)) {
        std::expected<PersistedWorkspace, CodingError> state
            = codec::decodeBytes<PersistedWorkspace>(*bytes);
        if (state)
            return std::move(*state);
        keepUnreadableValue(*bytes);
        return std::nullopt;
    }
    // A value of another type is no state either, but it is kept the same way.
    if (const std::optional<QByteArray> other = storedBytes(*m_defaults, m_stateKey))
        keepUnreadableValue(*other);
    return std::nullopt;
}

std::expected<void, WorkspaceSaveError> UserDefaultsWorkspaceRepository::save(
    const PersistedWorkspace &state)
{
    std::expected<QByteArray, CodingError> bytes = codec::encodeBytes(state);
    if (!bytes)
        return std::unexpected(WorkspaceSaveError {
            u"The workspace state could not be encoded: "_s % bytes.error().describe() });
    if (!m_defaults)
        return std::unexpected(WorkspaceSaveError { u"No user defaults are available."_s });
    std::expected<void, DefaultsError> written = m_defaults->setData(m_stateKey, *bytes);
    if (!written)
        return std::unexpected(WorkspaceSaveError {
            u"The workspace state could not be saved: "_s % written.error().message });
    return {};
}

void UserDefaultsWorkspaceRepository::keepUnreadableValue(const QByteArray &bytes)
{
    // Best effort: load() has no way to report, and the original value stays in place.
    if (m_defaults->data(unreadableKey()) == bytes)
        return;
    (void)m_defaults->setData(unreadableKey(), bytes);
}

} // namespace parvel
