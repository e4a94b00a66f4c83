/*
 * Keeps typed values in one SQLite table, each row holding a key, a type name and a value. The
 * mutex is taken before the `Locked` helpers run, because they share one connection and three
 * prepared statements. Reads and writes go through ensureOpenLocked(), so a failed open is tried
 * again by the next call. Results keep "nothing stored" apart from "could not be read", and the
 * unread-key guard at the end relies on that difference to stop a write over a value that may
 * still exist.
 */
#include "platform/DefaultsStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <sqlite3.h>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

// These names are written to the `type` column, so changing one makes the rows already saved under
// it read as absent. Two differ from their enumerators: `boolean` is stored as "bool" and `number`
// as "double".
const char *typeName(DefaultsStore::ValueType type)
{
    switch (type) {
    case DefaultsStore::ValueType::data: return "data";
    case DefaultsStore::ValueType::string: return "string";
    case DefaultsStore::ValueType::boolean: return "bool";
    case DefaultsStore::ValueType::integer: return "integer";
    case DefaultsStore::ValueType::number: return "double";
    case DefaultsStore::ValueType::date: return "date";
    }
    return "";
}

// Searches through typeName(), so both directions share one set of names. A new enumerator must
// join this list as well, or its rows could be written but not read back.
std::optional<DefaultsStore::ValueType> typeFromName(QByteArrayView name)
{
    using T = DefaultsStore::ValueType;
    for (T type : { T::data, T::string, T::boolean, T::integer, T::number, T::date }) {
        if (name == QByteArrayView(typeName(type)))
            return type;
    }
    return std::nullopt;
}

} // namespace

// One row copied out of SQLite. `storage` is the SQLite storage class of the value and tells which
// of the fields after it was filled; a NULL value leaves them at their defaults.
struct DefaultsStore::Row {
    ValueType type = ValueType::data;
    int storage = SQLITE_NULL;
    QByteArray bytes;
    qint64 integer = 0;
    double real = 0;
};

DefaultsStore::DefaultsStore(QString filePath, std::chrono::milliseconds busyTimeout)
    : m_filePath(std::move(filePath))
    , m_busyTimeout(busyTimeout)
{
    // The result is dropped because a constructor cannot return it. A failure stays available
    // through openError().
    std::lock_guard lock(m_mutex);
    (void)ensureOpenLocked();
}

DefaultsStore::~DefaultsStore()
{
    std::lock_guard lock(m_mutex);
    closeLocked();
}

std::expected<std::shared_ptr<DefaultsStore>, DefaultsError>
DefaultsStore::open(const QString &filePath, std::chrono::milliseconds busyTimeout)
{
    // On failure the only reference to the store goes away here, and the caller gets just the
    // error.
    auto store = std::make_shared<DefaultsStore>(filePath, busyTimeout);
    if (std::optional<DefaultsError> error = store->openError())
        return std::unexpected(*error);
    return store;
}

// The side files go together with the database, so an old log cannot be replayed into the new one.
// removeAll() then empties a database whose file could not be deleted. Failures of both steps are
// ignored, so a store is returned even if it could not be opened.
std::shared_ptr<DefaultsStore> DefaultsStore::openErased(const QString &filePath)
{
    // Deleting the files (not just the rows) also gets rid of a damaged suite.
    for (const char *suffix : { "", "-wal", "-shm", "-journal" })
        QFile::remove(filePath + QLatin1StringView(suffix));
    auto store = std::make_shared<DefaultsStore>(filePath);
    (void)store->removeAll();
    return store;
}

// Succeeds for an existing folder without touching its permissions. Only a folder made here is
// restricted to its owner, and parents that mkpath() creates on the way keep the default mode.
bool DefaultsStore::makePrivateFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    if (!QDir().mkpath(folder))
        return false;
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

namespace {

// SQLite's verdict that a file is not a database it can use, as opposed to busy or unreachable.
bool isDamageCode(int code)
{
    // Extended codes carry the primary code in their low byte: 779 (SQLITE_CORRUPT_INDEX) & 0xff
    // is 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

} // namespace

// Gives nothing for busy or I/O errors, since openRecovering() moves the file aside whenever an
// error is returned here.
std::optional<DefaultsError> DefaultsStore::damage() const
{
    std::lock_guard lock(m_mutex);
    // A failed open has already dropped its connection, so the code has to come from the copy made
    // before closing.
    if (auto opened = ensureOpenLocked(); !opened)
        return isDamageCode(m_openErrorCode) ? std::optional(opened.error()) : std::nullopt;
    // A truncated file can open and still miss the pages of its rows.
    sqlite3_stmt *check = nullptr;
    // The argument 1 ends the check at the first problem. A sound file yields a single row reading
    // "ok".
    if (sqlite3_prepare_v2(m_db, "PRAGMA quick_check(1)", -1, &check, nullptr) != SQLITE_OK)
        return isDamageCode(sqlite3_errcode(m_db)) ? std::optional(sqliteError(QStringLiteral("The defaults file cannot be used"))) : std::nullopt;
    std::optional<DefaultsError> found;
    const int step = sqlite3_step(check);
    if (step == SQLITE_ROW) {
        const auto *verdict = reinterpret_cast<const char *>(sqlite3_column_text(check, 0));
        if (!verdict || QByteArrayView(verdict) != "ok")
            found = DefaultsError { u"The defaults file is damaged ("_s % m_filePath % u"): "_s
                % QString::fromUtf8(verdict ? verdict : "no verdict") };
    } else if (step != SQLITE_DONE && isDamageCode(step)) {
        found = sqliteError(QStringLiteral("The defaults file is damaged"));
    }
    // Must stay after the verdict has been copied, because its text belongs to the statement.
    sqlite3_finalize(check);
    return found;
}

void DefaultsStore::setBusyTimeout(std::chrono::milliseconds busyTimeout)
{
    std::lock_guard lock(m_mutex);
    // Kept as well as applied, so that a connection opened later starts with the same time-out.
    m_busyTimeout = busyTimeout;
    if (m_db)
        sqlite3_busy_timeout(m_db, int(m_busyTimeout.count()));
}

// Ends in one of three ways: a store without further notice, a store with the error of a locked
// file, or a fresh store with the damage message and the path where the old file was kept. A
// returned store may still have failed to open, which openError() tells.
DefaultsStore::Recovering DefaultsStore::openRecovering(const QString &filePath,
                                                        std::chrono::milliseconds busyTimeout)
{
    auto store = std::make_shared<DefaultsStore>(filePath, busyTimeout);
    const std::optional<DefaultsError> damaged = store->damage();
    if (!damaged) {
        std::lock_guard lock(store->m_mutex);
        // Only a lock held elsewhere is handed on as an error. Other open failures that are not
        // damage return the store alone.
        const int primary = store->m_openErrorCode & 0xff;
        if (store->m_openError && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED))
            return { store, std::nullopt, store->m_openError };
        return { store, std::nullopt, std::nullopt };
    }
    // Closes the connection before the file is renamed; otherwise SQLite would go on using the
    // moved file and its log.
    store.reset();
    const QString keptAs = filePath % u".damaged-"_s
        % QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // QFile::rename() does not overwrite, so it also fails if a file was already kept under this
    // name within the same second. The damaged file then stays where it is and is opened again
    // with no recovery reported.
    if (!QFile::rename(filePath, keptAs))
        return { std::make_shared<DefaultsStore>(filePath, busyTimeout), std::nullopt, std::nullopt };
    // Its write-ahead log belongs to it; the shared-memory index is rebuilt from the files.
    QFile::rename(filePath + u"-wal"_s, keptAs + u"-wal"_s);
    QFile::remove(filePath + u"-shm"_s);
    // Opened last, when the old names are free, so that a new database is created and the old log
    // is not applied to it.
    return { std::make_shared<DefaultsStore>(filePath, busyTimeout), DefaultsRecovery { damaged->message, keptAs },
             std::nullopt };
}

QString DefaultsStore::standardDirectory()
{
    // A relative value counts as unset, so the location does not depend on the working directory.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/quorvane-parvel"));
}

QString DefaultsStore::standardFilePath()
{
    return standardDirectory() + QStringLiteral("/defaults.sqlite3");
}

QString DefaultsStore::testHostFilePath()
{
    return standardDirectory() + QStringLiteral("/defaults-test-host.sqlite3");
}

std::optional<DefaultsError> DefaultsStore::openError() const
{
    // Tells how the latest attempt to open went. A read or write that fails on an open connection
    // does not change it.
    std::lock_guard lock(m_mutex);
    return m_openError;
}

// Call this straight after the failing call and before closing: the detail is the connection's
// latest error, which another SQLite call may replace.
DefaultsError DefaultsStore::sqliteError(const QString &what) const
{
    const QString detail = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                : QStringLiteral("no database connection");
    return { what % u" (" % m_filePath % u"): " % detail };
}

// Also works on a half-opened store, as finalising a null statement does nothing. Statements go
// before the connection, which would otherwise linger until they are finalised. Clearing the
// pointers makes a second call harmless and lets ensureOpenLocked() start over.
void DefaultsStore::closeLocked() const
{
    sqlite3_finalize(m_select);
    sqlite3_finalize(m_upsert);
    sqlite3_finalize(m_delete);
    m_select = m_upsert = m_delete = nullptr;
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

std::expected<void, DefaultsError> DefaultsStore::ensureOpenLocked() const
{
    // An open connection stands for a complete setup. Each failure below closes it again, so the
    // table and the three statements can be relied on here.
    if (m_db)
        return {};
    auto failure = [this](DefaultsError error) -> std::expected<void, DefaultsError> {
        // The code is read before closeLocked() drops the connection. A folder failure has no
        // connection and stores 0, which damage() does not count as damage.
        m_openErrorCode = m_db ? sqlite3_errcode(m_db) : 0;
        closeLocked();
        m_openError = error;
        return std::unexpected(std::move(error));
    };

    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!makePrivateFolder(folder))
        return failure({ u"The defaults folder cannot be created: " % folder });

    // With O_EXCL the call fails on an existing file, which keeps its content and mode. A newly
    // made empty file is a valid start for SQLite.
    const QByteArray path = QFile::encodeName(m_filePath);
    // Created private to its owner; SQLite gives its side files the database file's mode.
    if (const int created = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); created >= 0)
        ::close(created);
    // NOMUTEX switches off SQLite's own locking for this connection, so m_mutex alone keeps
    // threads apart on it.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.constData(), &m_db, flags, nullptr) != SQLITE_OK)
        return failure(sqliteError(QStringLiteral("The defaults file cannot be opened")));
    // From here on error codes may carry extended bits, hence the masking with 0xff before they
    // are compared with primary codes.
    sqlite3_extended_result_codes(m_db, 1);
    // Set before the setup statements, because changing the journal mode and creating the table
    // may have to wait for a lock.
    sqlite3_busy_timeout(m_db, int(m_busyTimeout.count()));

    // WAL with NORMAL sync: a committed write survives a crash of this process; only a
    // power cut may lose the last writes, never corrupt the file.
    const char *setup = "PRAGMA journal_mode=WAL;"
                        "PRAGMA synchronous=NORMAL;"
                        "CREATE TABLE IF NOT EXISTS defaults ("
                        " key TEXT PRIMARY KEY NOT NULL,"
                        " type TEXT NOT NULL,"
                        " value);";
    // `value` is declared without a type, so SQLite keeps the storage class each value was bound
    // with. readTyped() depends on that.
    if (sqlite3_exec(m_db, setup, nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure(sqliteError(QStringLiteral("The defaults file cannot be used")));

    auto prepare = [this](const char *sql, sqlite3_stmt **statement) {
        return sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr)
            == SQLITE_OK;
    };
    // Saving under an existing key replaces type and value together, so a key can change its type.
    if (!prepare("SELECT type, value FROM defaults WHERE key = ?1", &m_select)
        || !prepare("INSERT INTO defaults (key, type, value) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value",
                    &m_upsert)
        || !prepare("DELETE FROM defaults WHERE key = ?1", &m_delete))
        return failure(sqliteError(QStringLiteral("The defaults file cannot be used")));

    // Clears what an earlier failed attempt left behind, so openError() matches the working
    // connection.
    m_openError.reset();
    m_openErrorCode = 0;
    return {};
}

// Gives a row, nothing or an error. A row whose type name is unknown counts as nothing.
DefaultsRead<DefaultsStore::Row> DefaultsStore::readLocked(const QString &key) const
{
    if (auto opened = ensureOpenLocked(); !opened)
        return std::unexpected(opened.error());
    const QByteArray utf8Key = key.toUtf8();
    sqlite3_reset(m_select);
    // SQLITE_STATIC lets SQLite use this buffer without copying it, so `utf8Key` must live until
    // the bindings are cleared below.
    sqlite3_bind_text(m_select, 1, utf8Key.constData(), int(utf8Key.size()), SQLITE_STATIC);
    DefaultsRead<Row> outcome { std::nullopt };
    const int step = sqlite3_step(m_select);
    if (step == SQLITE_ROW) {
        const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(m_select, 0));
        const std::optional<ValueType> parsed = typeFromName(type ? QByteArrayView(type) : QByteArrayView());
        if (parsed) {
            Row row;
            row.type = *parsed;
            row.storage = sqlite3_column_type(m_select, 1);
            switch (row.storage) {
            case SQLITE_BLOB:
            case SQLITE_TEXT: {
                const void *bytes = row.storage == SQLITE_BLOB ? sqlite3_column_blob(m_select, 1)
                                                               : sqlite3_column_text(m_select, 1);
                // Asked after the pointer was fetched, since fetching may convert the value. The
                // explicit size keeps zero bytes inside the data.
                const int size = sqlite3_column_bytes(m_select, 1);
                row.bytes = QByteArray(static_cast<const char *>(bytes), size);
                // SQLite returns a null pointer for a zero-length blob. The replacement is empty
                // but not null, so a stored empty value does not look like a missing one.
                if (row.bytes.isNull())
                    row.bytes = QByteArray("");
                break;
            }
            case SQLITE_INTEGER: row.integer = sqlite3_column_int64(m_select, 1); break;
            case SQLITE_FLOAT: row.real = sqlite3_column_double(m_select, 1); break;
            default: break;
            }
            outcome = std::move(row);
        }
    } else if (step != SQLITE_DONE) {
        // Busy past the time-out, an I/O error, a damaged file: the value may well be there.
        outcome = std::unexpected(sqliteError(u"The value for \"" % key % u"\" cannot be read"));
    }
    // Ends the read, which would otherwise keep its snapshot of the database open. It comes after
    // the error message has been taken.
    sqlite3_reset(m_select);
    sqlite3_clear_bindings(m_select);
    return outcome;
}

// `bind` fills parameter 3 and runs between reset and step. The setters bind their buffers without
// a copy, so those must outlive this call.
template<class Bind>
std::expected<void, DefaultsError> DefaultsStore::writeLocked(const QString &key, ValueType type,
                                                              Bind bind)
{
    if (auto opened = ensureOpenLocked(); !opened)
        return opened;
    const QByteArray utf8Key = key.toUtf8();
    sqlite3_reset(m_upsert);
    sqlite3_bind_text(m_upsert, 1, utf8Key.constData(), int(utf8Key.size()), SQLITE_STATIC);
    sqlite3_bind_text(m_upsert, 2, typeName(type), -1, SQLITE_STATIC);
    bind(m_upsert, 3);
    // An upsert returns no rows, so any result but SQLITE_DONE is a failure. Without an explicit
    // transaction, each successful step commits by itself.
    const int result = sqlite3_step(m_upsert);
    std::expected<void, DefaultsError> outcome;
    if (result != SQLITE_DONE)
        outcome = std::unexpected(sqliteError(u"The value for \"" % key % u"\" cannot be saved"));
    sqlite3_reset(m_upsert);
    sqlite3_clear_bindings(m_upsert);
    return outcome;
}

// Passes an error and an absent row through unchanged, so `map` sees only real rows. It may still
// answer with nothing, as date() does for an invalid date.
template<class T, class Map>
DefaultsRead<T> DefaultsStore::mapRow(DefaultsRead<Row> &&row, Map map)
{
    if (!row)
        return std::unexpected(std::move(row.error()));
    if (!*row)
        return std::nullopt;
    return map(**row);
}

// True for a row of any known type, so a key saved as an integer is contained even though string()
// gives nothing for it.
std::expected<bool, DefaultsError> DefaultsStore::contains(const QString &key) const
{
    const DefaultsRead<ValueType> type = typeOf(key);
    if (!type)
        return std::unexpected(type.error());
    return type->has_value();
}

DefaultsRead<DefaultsStore::ValueType> DefaultsStore::typeOf(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return mapRow<ValueType>(readLocked(key), [](Row &row) { return std::optional(row.type); });
}

// Includes rows with an unknown type name, which contains() reports as missing. The order is
// SQLite's default byte order, so "Z" comes before "a".
std::expected<QStringList, DefaultsError> DefaultsStore::keys() const
{
    std::lock_guard lock(m_mutex);
    if (auto opened = ensureOpenLocked(); !opened)
        return std::unexpected(opened.error());
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT key FROM defaults ORDER BY key", -1, &statement, nullptr)
        != SQLITE_OK)
        return std::unexpected(sqliteError(QStringLiteral("The keys cannot be listed")));
    QStringList result;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        result.append(QString::fromUtf8(text, sqlite3_column_bytes(statement, 0)));
    }
    std::expected<QStringList, DefaultsError> outcome = std::move(result);
    // The loop also stops on an error. The keys gathered so far are then discarded, so a partial
    // list is not taken for the full one.
    if (step != SQLITE_DONE)
        outcome = std::unexpected(sqliteError(QStringLiteral("The keys cannot be listed")));
    sqlite3_finalize(statement);
    return outcome;
}

// Type name and storage class must both match, and no value is converted. Booleans, integers and
// dates share SQLITE_INTEGER, so only the type name tells them apart. A mismatch reads as nothing,
// while a read error is passed on.
DefaultsRead<DefaultsStore::Row> DefaultsStore::readTyped(const QString &key, ValueType type,
                                                        int storage) const
{
    std::lock_guard lock(m_mutex);
    DefaultsRead<Row> row = readLocked(key);
    if (row && *row && ((*row)->type != type || (*row)->storage != storage))
        return std::nullopt;
    return row;
}

DefaultsRead<QByteArray> DefaultsStore::data(const QString &key) const
{
    return mapRow<QByteArray>(readTyped(key, ValueType::data, SQLITE_BLOB),
                              [](Row &row) { return std::optional(std::move(row.bytes)); });
}

DefaultsRead<QString> DefaultsStore::string(const QString &key) const
{
    return mapRow<QString>(readTyped(key, ValueType::string, SQLITE_TEXT),
                           [](Row &row) { return std::optional(QString::fromUtf8(row.bytes)); });
}

DefaultsRead<bool> DefaultsStore::boolean(const QString &key) const
{
    return mapRow<bool>(readTyped(key, ValueType::boolean, SQLITE_INTEGER),
                        [](Row &row) { return std::optional(row.integer != 0); });
}

DefaultsRead<qint64> DefaultsStore::integer(const QString &key) const
{
    return mapRow<qint64>(readTyped(key, ValueType::integer, SQLITE_INTEGER),
                          [](Row &row) { return std::optional(row.integer); });
}

DefaultsRead<double> DefaultsStore::number(const QString &key) const
{
    return mapRow<double>(readTyped(key, ValueType::number, SQLITE_FLOAT),
                          [](Row &row) { return std::optional(row.real); });
}

DefaultsRead<QDateTime> DefaultsStore::date(const QString &key) const
{
    return mapRow<QDateTime>(readTyped(key, ValueType::date, SQLITE_INTEGER), [](Row &row) {
        // The date comes back in UTC: the stored number marks the moment but not the time zone it
        // was given in.
        QDateTime date = QDateTime::fromMSecsSinceEpoch(row.integer, QTimeZone::utc());
        return date.isValid() ? std::optional(date) : std::nullopt;
    });
}

std::expected<void, DefaultsError> DefaultsStore::setData(const QString &key,
                                                          const QByteArray &value)
{
    std::lock_guard lock(m_mutex);
    return writeLocked(key, ValueType::data, [&](sqlite3_stmt *s, int index) {
        // A zero-length blob still has to be a blob, not NULL.
        sqlite3_bind_blob64(s, index, value.isEmpty() ? "" : value.constData(),
                            sqlite3_uint64(value.size()), SQLITE_STATIC);
    });
}

std::expected<void, DefaultsError> DefaultsStore::setString(const QString &key,
                                                            const QString &value)
{
    // Needs no lock, so it is done before taking one. The buffer has to last until writeLocked()
    // returns.
    const QByteArray utf8 = value.toUtf8();
    std::lock_guard lock(m_mutex);
    return writeLocked(key, ValueType::string, [&](sqlite3_stmt *s, int index) {
        // Null and empty strings are both saved as zero-length text. A null pointer would store
        // NULL, which string() would report as nothing.
        sqlite3_bind_text64(s, index, utf8.isEmpty() ? "" : utf8.constData(),
                            sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8);
    });
}

std::expected<void, DefaultsError> DefaultsStore::setBoolean(const QString &key, bool value)
{
    std::lock_guard lock(m_mutex);
    return writeLocked(key, ValueType::boolean,
                       [&](sqlite3_stmt *s, int index) { sqlite3_bind_int64(s, index, value); });
}

std::expected<void, DefaultsError> DefaultsStore::setInteger(const QString &key, qint64 value)
{
    std::lock_guard lock(m_mutex);
    return writeLocked(key, ValueType::integer,
                       [&](sqlite3_stmt *s, int index) { sqlite3_bind_int64(s, index, value); });
}

std::expected<void, DefaultsError> DefaultsStore::setNumber(const QString &key, double value)
{
    // SQLite turns a NaN into NULL, so number() would later find nothing. Infinities are accepted.
    if (std::isnan(value))
        return std::unexpected(DefaultsError { u"The value for \"" % key % u"\" is not a number" });
    std::lock_guard lock(m_mutex);
    return writeLocked(key, ValueType::number,
                       [&](sqlite3_stmt *s, int index) { sqlite3_bind_double(s, index, value); });
}

std::expected<void, DefaultsError> DefaultsStore::setDate(const QString &key,
                                                          const QDateTime &value)
{
    if (!value.isValid())
        return std::unexpected(DefaultsError { u"The date for \"" % key % u"\" is invalid" });
    // Whole milliseconds since the epoch, the form that date() reads back.
    const qint64 msecs = value.toMSecsSinceEpoch();
    std::lock_guard lock(m_mutex);
    return writeLocked(key, ValueType::date,
                       [&](sqlite3_stmt *s, int index) { sqlite3_bind_int64(s, index, msecs); });
}

// Removing a key that is not there succeeds, because a DELETE that matches no row also ends in
// SQLITE_DONE.
std::expected<void, DefaultsError> DefaultsStore::remove(const QString &key)
{
    std::lock_guard lock(m_mutex);
    if (auto opened = ensureOpenLocked(); !opened)
        return opened;
    const QByteArray utf8Key = key.toUtf8();
    sqlite3_reset(m_delete);
    sqlite3_bind_text(m_delete, 1, utf8Key.constData(), int(utf8Key.size()), SQLITE_STATIC);
    const int result = sqlite3_step(m_delete);
    std::expected<void, DefaultsError> outcome;
    if (result != SQLITE_DONE)
        outcome = std::unexpected(sqliteError(u"The value for \"" % key % u"\" cannot be removed"));
    sqlite3_reset(m_delete);
    sqlite3_clear_bindings(m_delete);
    return outcome;
}

std::expected<void, DefaultsError> DefaultsStore::removeAll()
{
    std::lock_guard lock(m_mutex);
    if (auto opened = ensureOpenLocked(); !opened)
        return opened;
    // Only the rows go. The table and the connection stay, so the prepared statements remain
    // usable.
    if (sqlite3_exec(m_db, "DELETE FROM defaults", nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(sqliteError(QStringLiteral("The defaults cannot be removed")));
    return {};
}

// Guards a key whose earlier read failed by asking the store again. If the key is still
// unreadable, the write is refused with the new error. If a value turns out to be there, it is
// refused with the earlier error, since writing would replace a value that was not read. If
// nothing is stored, the write may go ahead.
std::optional<DefaultsUnreadKey::Refusal> DefaultsUnreadKey::refusesWrite(
    const DefaultsStore &defaults, const QString &key)
{
    if (!m_error)
        return std::nullopt;
    const DefaultsRead<DefaultsStore::ValueType> type = defaults.typeOf(key);
    if (!type)
        return Refusal { type.error(), false };
    if (*type)
        return Refusal { *m_error, true };
    // Nothing is left to protect, so the guard is lifted and later calls return at the first
    // check.
    m_error.reset();
    return std::nullopt;
}

} // namespace parvel
