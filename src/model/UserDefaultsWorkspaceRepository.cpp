/*
 * Loads and saves one project's workspace state as encoded bytes under a single key of the user
 * defaults. A load separates three outcomes: a usable state, no usable state, and a failed read.
 * It records in m_unread whether the read worked, and a save asks that record before it writes, so
 * the two must go through the same object. Stored values that cannot be used are turned into bytes
 * and copied to a second key.
 */
#include "model/UserDefaultsWorkspaceRepository.h"

#include "model/JsonCodec.h"

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

namespace {

// The stored value as bytes, whatever its type, for the copy of an unusable value.
DefaultsRead<QByteArray> storedBytes(const DefaultsStore &defaults, const QString &key)
{
    const DefaultsRead<DefaultsStore::ValueType> type = defaults.typeOf(key);
    if (!type)
        return std::unexpected(type.error());
    if (!*type)
        return std::nullopt;
    // Passes a read error and an absent value through unchanged and converts only a value that is
    // there, so the cases below need to say no more than how their type becomes bytes.
    auto asBytes = [](auto read, auto toBytes) -> DefaultsRead<QByteArray> {
        if (!read)
            return std::unexpected(read.error());
        if (!*read)
            return std::nullopt;
        return toBytes(**read);
    };
    switch (**type) {
    case DefaultsStore::ValueType::data:
        return defaults.data(key);
    case DefaultsStore::ValueType::string:
        return asBytes(defaults.string(key), [](const QString &text) { return text.toUtf8(); });
    case DefaultsStore::ValueType::boolean:
        return asBytes(defaults.boolean(key), [](bool flag) { return flag ? "true"_ba : "false"_ba; });
    case DefaultsStore::ValueType::integer:
        return asBytes(defaults.integer(key), [](qint64 number) { return QByteArray::number(number); });
    case DefaultsStore::ValueType::number:
        // Seventeen significant digits are enough to get the same double back; 0.1 is kept as
        // 0.10000000000000001.
        return asBytes(defaults.number(key),
            [](double number) { return QByteArray::number(number, 'g', 17); });
    case DefaultsStore::ValueType::date:
        return asBytes(defaults.date(key),
            [](const QDateTime &date) { return date.toString(Qt::ISODateWithMs).toUtf8(); });
    }
    // Each case above returns, so only a type not listed there gets here, and it counts as nothing
    // stored.
    return std::nullopt;
}

} // namespace

UserDefaultsWorkspaceRepository::UserDefaultsWorkspaceRepository(
    std::shared_ptr<DefaultsStore> defaults, QString stateKey)
    : m_defaults(std::move(defaults))
    , m_stateKey(std::move(stateKey))
{
}

WorkspaceLoad UserDefaultsWorkspaceRepository::load()
{
    // Without a store a load reports no state, while a save reports an error.
    if (!m_defaults)
        return std::nullopt;
    const DefaultsRead<QByteArray> bytes = m_defaults->data(m_stateKey);
    if (!bytes) {
        // This has to be noted before returning, since the later save has no other way to know
        // that the stored value was not seen.
        m_unread.readFailed(bytes.error());
        return std::unexpected(WorkspaceLoadError { bytes.error().message });
    }
    // The read counts as a success even when the bytes turn out to be missing or do not decode.
    // Those cases are handled by the copy, not by refusing saves.
    m_unread.readSucceeded();
    if (*bytes) {
        std::expected<PersistedWorkspace, CodingError> state
            = codec::decodeBytes<PersistedWorkspace>(**bytes);
        if (state)
            return std::move(*state);
        keepUnreadableValue(**bytes);
        return std::nullopt;
    }
    // A value of another type is no state either, but it is kept the same way.
    if (const DefaultsRead<QByteArray> other = storedBytes(*m_defaults, m_stateKey); other && *other)
        keepUnreadableValue(**other);
    return std::nullopt;
}

std::expected<void, WorkspaceSaveError> UserDefaultsWorkspaceRepository::save(
    const PersistedWorkspace &state)
{
    // Encoding comes first, so a state that cannot be encoded leaves the store untouched.
    std::expected<QByteArray, CodingError> bytes = codec::encodeBytes(state);
    if (!bytes)
        return std::unexpected(WorkspaceSaveError {
            u"The workspace state could not be encoded: "_s % bytes.error().describe() });
    if (!m_defaults)
        return std::unexpected(WorkspaceSaveError { u"No user defaults are available."_s });
    // Must stay ahead of the write, or a state that could not be read would be replaced. The flag
    // in the refusal only chooses which message the user gets.
    if (const auto refusal = m_unread.refusesWrite(*m_defaults, m_stateKey))
        return std::unexpected(WorkspaceSaveError { refusal->stored
                ? u"The saved state could not be read when the project opened and is left as "
                  u"it was. Reopen the project to continue from it."_s
                : u"The saved state could not be read, so it is left as it was: "_s
                    % refusal->error.message });
    std::expected<void, DefaultsError> written = m_defaults->setData(m_stateKey, *bytes);
    if (!written)
        return std::unexpected(WorkspaceSaveError {
            u"The workspace state could not be saved: "_s % written.error().message });
    return {};
}

// Called only from load(), after its null check, so m_defaults is set here.
void UserDefaultsWorkspaceRepository::keepUnreadableValue(const QByteArray &bytes)
{
    // Best effort: the original value stays in place either way.
    const DefaultsRead<QByteArray> kept = m_defaults->data(unreadableKey());
    // Equal bytes are already kept; the unusable value stays in place, so without this test each
    // load would write the copy again. An absent copy compares unequal and is written. If the
    // second key cannot be read, it is left alone. A different earlier copy is replaced.
    if (!kept || *kept == bytes)
        return;
    (void)m_defaults->setData(unreadableKey(), bytes);
}

} // namespace parvel
