#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace parvel {

struct DefaultsError {
    QString message;
};

// The user defaults: typed values under string keys in one SQLite file (WAL). Every write
// is its own transaction, committed before the call returns, so a crash right after a write
// loses nothing. A value stored with another type than the one asked for reads as absent.
// A file that cannot be opened or written never crashes anything: reads give nothing and
// writes return the error (opening is tried again on the next write).
class DefaultsStore {
public:
    enum class ValueType { data, string, boolean, integer, number, date };

    explicit DefaultsStore(QString filePath);
    ~DefaultsStore();
    DefaultsStore(const DefaultsStore &) = delete;
    DefaultsStore &operator=(const DefaultsStore &) = delete;

    // A store on `filePath`, or the reason it cannot be used.
    static std::expected<std::shared_ptr<DefaultsStore>, DefaultsError>
    open(const QString &filePath);
    // The test host's own suite at `filePath`: whatever an earlier process left there is
    // erased first, so every test-host process starts empty.
    static std::shared_ptr<DefaultsStore> openErased(const QString &filePath);

    // $XDG_CONFIG_HOME/quorvane-parvel (~/.config when unset, empty or relative).
    static QString standardDirectory();
    static QString standardFilePath();
    static QString testHostFilePath();

    QString filePath() const { return m_filePath; }
    // Why the file is unusable right now, if it is.
    std::optional<DefaultsError> openError() const;

    bool contains(const QString &key) const;
    std::optional<ValueType> typeOf(const QString &key) const;
    QStringList keys() const;

    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<QDateTime> date(const QString &key) const;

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
    std::expected<void, DefaultsError> ensureOpenLocked();
    void closeLocked();
    std::optional<Row> readLocked(const QString &key) const;
    // The row under `key` only when it holds a value of `type` in that SQLite storage class.
    std::optional<Row> readTyped(const QString &key, ValueType type, int storage) const;
    template<class Bind>
    std::expected<void, DefaultsError> writeLocked(const QString &key, ValueType type, Bind bind);
    DefaultsError sqliteError(const QString &what) const;

    QString m_filePath;
    mutable std::mutex m_mutex;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_select = nullptr;
    sqlite3_stmt *m_upsert = nullptr;
    sqlite3_stmt *m_delete = nullptr;
    std::optional<DefaultsError> m_openError;
};

} // namespace parvel
