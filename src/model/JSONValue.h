#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <concepts>
#include <cstddef>
#include <expected>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace parvel {

// A failure to read or write one of our JSON forms. `path` names where it happened
// ("operationProgress.status", "[3]"), empty for the top level.
struct CodingError {
    QString message;
    QString path;

    // "path: message", or the message alone at the top level.
    QString describe() const;
    // The same error seen from the enclosing value: `component` is prefixed to the path.
    CodingError nested(const QString &component) const;

    friend bool operator==(const CodingError &, const CodingError &) = default;
};

namespace detail {

// Members of JSON objects come and go by the thousand when a large document is read and
// dropped; their tree nodes are recycled by the thread that frees them, up to a bound,
// instead of going back to the general heap each time.
void *takeRecycledObjectNode(std::size_t bytes) noexcept;
bool recycleObjectNode(void *node, std::size_t bytes) noexcept;

template<typename T>
struct ObjectNodeAllocator {
    using value_type = T;
    ObjectNodeAllocator() noexcept = default;
    template<typename U>
    ObjectNodeAllocator(const ObjectNodeAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t count)
    {
        if (count == 1) {
            if (void *node = takeRecycledObjectNode(sizeof(T)))
                return static_cast<T *>(node);
        }
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T *node, std::size_t count) noexcept
    {
        if (count == 1 && recycleObjectNode(node, sizeof(T)))
            return;
        std::allocator<T>().deallocate(node, count);
    }
    friend bool operator==(const ObjectNodeAllocator &, const ObjectNodeAllocator &) noexcept
    {
        return true;
    }
};

} // namespace detail

// Any JSON value. Numbers are doubles and always finite: a non-finite double never becomes
// a JSON number (it cannot be written as JSON, so letting it in would turn into `null` or an
// invalid document somewhere downstream). Copies are cheap: containers are shared and
// copied on write.
class JSONValue {
public:
    enum class Kind { object, array, string, number, bool_, null };

    using Object = std::map<QString, JSONValue, std::less<QString>,
        detail::ObjectNodeAllocator<std::pair<const QString, JSONValue>>>;
    using Array = std::vector<JSONValue>;

    // Deepest nesting accepted from outside input; deeper documents fail to decode instead
    // of exhausting the stack.
    static constexpr int maximumDepth = 512;

    JSONValue() noexcept = default; // null
    JSONValue(std::nullptr_t) noexcept { }
    JSONValue(bool value) noexcept
        : m_value(value)
    {
    }
    // A non-finite `value` gives null, never a number; use `number()` to see the difference.
    JSONValue(double value) noexcept;
    template<std::integral T>
        requires(!std::same_as<T, bool>)
    JSONValue(T value) noexcept
        : JSONValue(static_cast<double>(value))
    {
    }
    JSONValue(const QString &value)
        : m_value(value)
    {
    }
    JSONValue(QString &&value) noexcept
        : m_value(std::move(value))
    {
    }
    // UTF-8 text; here so that a string literal never silently turns into a bool.
    JSONValue(const char *utf8)
        : m_value(QString::fromUtf8(utf8))
    {
    }
    JSONValue(Object object);
    JSONValue(Array array);

    // A number when `value` is finite, otherwise nothing: for callers that treat a computed
    // non-finite value as absent.
    static std::optional<JSONValue> number(double value);

    Kind kind() const noexcept { return static_cast<Kind>(m_value.index()); }
    bool isObject() const noexcept { return kind() == Kind::object; }
    bool isArray() const noexcept { return kind() == Kind::array; }
    bool isString() const noexcept { return kind() == Kind::string; }
    bool isNumber() const noexcept { return kind() == Kind::number; }
    bool isBool() const noexcept { return kind() == Kind::bool_; }
    bool isNull() const noexcept { return kind() == Kind::null; }

    // Payload access; nothing (or nullptr) when the value is of another kind.
    const Object *asObject() const noexcept;
    const Array *asArray() const noexcept;
    const QString *asString() const noexcept;
    std::optional<double> asNumber() const noexcept;
    std::optional<bool> asBool() const noexcept;
    // The number as an integer, only when it is integral and lies in the signed 64-bit range.
    std::optional<qint64> asInteger() const noexcept;

    // Member lookup: the member under `key` of an object (a JSON null member is present and
    // comes back as null); nullptr for a missing key or when this is not an object.
    const JSONValue *member(const QString &key) const;
    const JSONValue *operator[](const QString &key) const { return member(key); }
    // Typed member reads, lenient: a missing member or one of another kind gives nothing.
    std::optional<QString> stringMember(const QString &key) const;
    std::optional<double> numberMember(const QString &key) const;
    std::optional<qint64> integerMember(const QString &key) const;
    std::optional<bool> boolMember(const QString &key) const;
    const Object *objectMember(const QString &key) const;
    const Array *arrayMember(const QString &key) const;

    // Builders on objects: sets (or replaces) a member, turning a non-object into an empty
    // object first. Copies elsewhere are not affected.
    JSONValue &insert(const QString &key, JSONValue value);
    // Removes a member of an object; true when it was there.
    bool remove(const QString &key);
    // Appends to an array, turning a non-array into an empty array first.
    JSONValue &append(JSONValue value);

    // Structural equality: objects by key set and members, arrays in order, strings by
    // canonical equivalence, numbers by value (0 == -0).
    friend bool operator==(const JSONValue &lhs, const JSONValue &rhs);

    // Parses exactly one JSON value (surrounding white space allowed) from UTF-8 bytes.
    // Strict: invalid UTF-8, lone surrogate escapes, numbers beyond the double range and
    // nesting deeper than `maximumDepth` fail. Of duplicate object keys the last one wins.
    static std::expected<JSONValue, CodingError> fromJsonBytes(QByteArrayView bytes);
    // Compact UTF-8 JSON. Integral numbers are written without a fraction ("1", not "1.0").
    QByteArray toJsonBytes() const;
    // A canonical encoding: keys sorted, strings in NFC, -0 written as 0. Equal values give
    // equal bytes, so it is what hashes are computed from.
    QByteArray canonicalJsonBytes() const;
    // A hash consistent with ==.
    std::size_t hash(std::size_t seed = 0) const;

    // Bridges to Qt's JSON types. Qt's undefined value maps to null; a non-finite Qt double
    // (which Qt can hold) fails.
    static std::expected<JSONValue, CodingError> fromQJsonValue(const QJsonValue &value);
    QJsonValue toQJsonValue() const;

private:
    // Containers also remember their encoded form once written, so a large engine result
    // kept in the saved state is not re-encoded on every save.
    struct ObjectNode;
    struct ArrayNode;
    friend struct JSONValueAccess;
    using Storage = std::variant<std::shared_ptr<const ObjectNode>, std::shared_ptr<const ArrayNode>,
                                 QString, double, bool, std::monostate>;
    Storage m_value = std::monostate {};
};

std::size_t qHash(const JSONValue &value, std::size_t seed = 0);

// Text in Unicode normalisation form C, and equality under canonical equivalence: the rules by
// which JSON values compare their strings, for other texts that must treat such forms as one.
[[nodiscard]] QString nfcForm(const QString &text);
[[nodiscard]] bool canonicallyEquivalent(const QString &lhs, const QString &rhs);

// Readable values in test failure messages (found by GoogleTest's printer).
void PrintTo(const JSONValue &value, std::ostream *os);
void PrintTo(const CodingError &error, std::ostream *os);

} // namespace parvel

template<>
struct std::hash<parvel::JSONValue> {
    std::size_t operator()(const parvel::JSONValue &value) const { return value.hash(); }
};
