#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace parvel {

struct DefaultsError {
    QString message;

    friend bool operator==(const DefaultsError &, const DefaultsError &) = default;
};

// What opening the application's defaults did with a file that was not a usable store.
struct DefaultsRecovery {
    // Why the file could not be used.
    QString reason;
    // Where the damaged file was kept.
    QString keptAs;
};

// A read: the value, nothing when none of that type is stored, or why the file could not be
// read. "Could not read" is never "absent": a caller that took it so would write over the
// real value.
template<class T> using DefaultsRead = std::expected<std::optional<T>, DefaultsError>;

// The user defaults: typed values under string keys in one SQLite file (WAL). Every write
// is its own transaction, committed before the call returns, so a crash right after a write
// loses nothing. A value stored with another type than the one asked for reads as absent.
// A file that cannot be opened, read or written never crashes anything: every call returns
// the error, and the next call of any kind tries opening again.
class DefaultsStore {
public:
    enum class ValueType { data, string, boolean, integer, number, date };

    // How long a call waits for another connection's lock before it fails.
    static constexpr std::chrono::milliseconds defaultBusyTimeout { 5000 };

    explicit DefaultsStore(QString filePath, std::chrono::milliseconds busyTimeout = defaultBusyTimeout);
    ~DefaultsStore();
    DefaultsStore(const DefaultsStore &) = delete;
    DefaultsStore &operator=(const DefaultsStore &) = delete;

    // A store on `filePath`, or the reason it cannot be used.
    static std::expected<std::shared_ptr<DefaultsStore>, DefaultsError>
    open(const QString &filePath, std::chrono::milliseconds busyTimeout = defaultBusyTimeout);
    // The test host's own suite at `filePath`: whatever an earlier process left there is
    // erased first, so every test-host process starts empty.
    static std::shared_ptr<DefaultsStore> openErased(const QString &filePath);
    // The store at `filePath`. A file there that is not a usable store (another file's bytes, a
    // damaged or truncated database) is moved aside under a new name, never deleted, and a
    // fresh file takes its place; the recovery says so. A file that is only busy is left alone.
    struct Recovering {
        std::shared_ptr<DefaultsStore> store;
        std::optional<DefaultsRecovery> recovery;
        // Another program held the file, so it could not be opened (yet).
        std::optional<DefaultsError> busy;
    };
    static Recovering openRecovering(const QString &filePath,
                                     std::chrono::milliseconds busyTimeout = defaultBusyTimeout);

    // Creates `folder` (and its parents) when it is missing, readable by its owner only, as the
    // desktop's base-directory rules ask of configuration folders.
    static bool makePrivateFolder(const QString &folder);

    // $XDG_CONFIG_HOME/quorvane-parvel (~/.config when unset, empty or relative).
    static QString standardDirectory();
    static QString standardFilePath();
    static QString testHostFilePath();

    QString filePath() const { return m_filePath; }
    // Changes how long later calls wait for another connection's lock.
    void setBusyTimeout(std::chrono::milliseconds busyTimeout);
    // Why the file is unusable right now, if it is.
    std::optional<DefaultsError> openError() const;

    std::expected<bool, DefaultsError> contains(const QString &key) const;
    DefaultsRead<ValueType> typeOf(const QString &key) const;
    std::expected<QStringList, DefaultsError> keys() const;

    DefaultsRead<QByteArray> data(const QString &key) const;
    DefaultsRead<QString> string(const QString &key) const;
    DefaultsRead<bool> boolean(const QString &key) const;
    DefaultsRead<qint64> integer(const QString &key) const;
    DefaultsRead<double> number(const QString &key) const;
    DefaultsRead<QDateTime> date(const QString &key) const;

    [[nodiscard]] std::expected<void, DefaultsError> setData(const QString &key,
                                                             const QByteArray &value);
    [[nodiscard]] std::expected<void, DefaultsError> setString(const QString &key,
                                                               const QString &value);
    [[nodiscard]] std::expected<void, DefaultsError> setBoolean(const QString &key, bool value);
    [[nodiscard]] std::expected<void, DefaultsError> setInteger(const QString &key, qint64 value);
    // NaN is refused: SQLite would keep it as NULL and the value would read back as absent.
    [[nodiscard]] std::expected<void, DefaultsError> setNumber(const QString &key, double value);
    // Millisecond precision; an invalid date is refused.
    [[nodiscard]] std::expected<void, DefaultsError> setDate(const QString &key,
                                                             const QDateTime &value);

    [[nodiscard]] std::expected<void, DefaultsError> remove(const QString &key);
    // Empties the whole suite.
    [[nodiscard]] std::expected<void, DefaultsError> removeAll();

private:
    struct Row;
    // Reads open the file too, so these are const; the connection is the mutable part.
    std::expected<void, DefaultsError> ensureOpenLocked() const;
    void closeLocked() const;
    DefaultsRead<Row> readLocked(const QString &key) const;
    // The row under `key` only when it holds a value of `type` in that SQLite storage class.
    DefaultsRead<Row> readTyped(const QString &key, ValueType type, int storage) const;
    // A read of one type, mapped to its value; absence and failure pass through.
    template<class T, class Map> static DefaultsRead<T> mapRow(DefaultsRead<Row> &&row, Map map);
    template<class Bind>
    std::expected<void, DefaultsError> writeLocked(const QString &key, ValueType type, Bind bind);
    DefaultsError sqliteError(const QString &what) const;
    // Why the file is not a usable store, when it is damaged rather than busy or unreachable.
    std::optional<DefaultsError> damage() const;

    QString m_filePath;
    std::chrono::milliseconds m_busyTimeout;
    mutable std::mutex m_mutex;
    mutable sqlite3 *m_db = nullptr;
    mutable sqlite3_stmt *m_select = nullptr;
    mutable sqlite3_stmt *m_upsert = nullptr;
    mutable sqlite3_stmt *m_delete = nullptr;
    mutable std::optional<DefaultsError> m_openError;
    // The SQLite result of the failed open, to tell a damaged file from a busy one.
    mutable int m_openErrorCode = 0;
};

// Keeps a key whose read failed from being written over, since its value may well still be
// there. Writing is allowed again once the key reads as empty.
class DefaultsUnreadKey {
public:
    struct Refusal {
        // Why not: the read that failed just now, or the first failure while a value is stored.
        DefaultsError error;
        // A value is still stored under the key.
        bool stored = false;
    };

    void readFailed(DefaultsError error) { m_error = std::move(error); }
    void readSucceeded() { m_error.reset(); }

    // Nothing when `key` may be written now; otherwise why it may not.
    std::optional<Refusal> refusesWrite(const DefaultsStore &defaults, const QString &key);

private:
    std::optional<DefaultsError> m_error;
};

} // namespace parvel
