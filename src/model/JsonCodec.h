#pragma once

// The one way our records are written to and read from JSON.
//
// Rules every record follows: an object keyed by field names; a present field is always
// written and an absent optional is left out (never null); decoding requires every
// non-optional key, reads a missing or null optional key as absent, ignores keys it does
// not know and defaults nothing; an enumeration is its exact text value and any other text
// fails the whole record; a date is a number of seconds since 2001-01-01 00:00:00 UTC.
//
// A record writes
//     std::expected<JSONValue, CodingError> toJson() const {
//         codec::ObjectWriter w;
//         w.write(u"phase"_s, phase);          // required
//         w.write(u"completed"_s, completed);  // std::optional: left out when absent
//         return std::move(w).finish();
//     }
//     static std::expected<Record, CodingError> fromJson(const JSONValue &json) {
//         codec::ObjectReader r(json);
//         Record record { .phase = r.required<QString>(u"phase"_s),
//                         .completed = r.optional<qint64>(u"completed"_s) };
//         return r.finish(std::move(record));
//     }

#include "model/JSONValue.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <array>
#include <concepts>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace parvel {

// Enumerations stored by a text value specialise this with
//     static constexpr std::array<std::pair<E, std::u16string_view>, N> entries { ... };
// listing every case in declaration order.
template<class E>
struct RawValueTable;

template<class E>
concept RawValueEnum = std::is_enum_v<E> && requires { RawValueTable<E>::entries; };

// The text value of a case.
template<RawValueEnum E>
QString rawValue(E value)
{
    for (const auto &[item, text] : RawValueTable<E>::entries) {
        if (item == value)
            return QString::fromUtf16(text.data(), qsizetype(text.size()));
    }
    return {};
}

// The case whose text value is exactly `text` (case-sensitive, untrimmed), else nothing.
template<RawValueEnum E>
std::optional<E> fromRawValue(QStringView text)
{
    for (const auto &[item, raw] : RawValueTable<E>::entries) {
        if (text == QStringView(raw.data(), qsizetype(raw.size())))
            return item;
    }
    return std::nullopt;
}

// Every case, in declaration order.
template<RawValueEnum E>
constexpr auto allCases()
{
    constexpr auto &entries = RawValueTable<E>::entries;
    std::array<E, entries.size()> cases {};
    for (std::size_t i = 0; i < entries.size(); ++i)
        cases[i] = entries[i].first;
    return cases;
}

namespace codec {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
inline constexpr qint64 referenceDateMSecsSinceEpoch = 978'307'200'000;

// Seconds (with fraction) since the reference date; nothing for an invalid date.
std::optional<double> secondsSinceReferenceDate(const QDateTime &date);
// The UTC date at that many seconds; nothing for non-finite or unrepresentable values.
// Dates keep millisecond precision.
std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds);

template<class T>
concept DecodableRecord = requires(const JSONValue &json) {
    { T::fromJson(json) } -> std::same_as<std::expected<T, CodingError>>;
};

template<class T>
concept EncodableRecord = requires(const T &value) {
    { value.toJson() };
} && (std::same_as<decltype(std::declval<const T &>().toJson()), JSONValue>
      || std::same_as<decltype(std::declval<const T &>().toJson()),
                      std::expected<JSONValue, CodingError>>);

template<class T>
struct IsVector : std::false_type { };
template<class T>
struct IsVector<std::vector<T>> : std::true_type { };
template<class T>
struct IsStringMap : std::false_type { };
template<class T>
struct IsStringMap<std::map<QString, T>> : std::true_type { };

QString kindName(const JSONValue &value);
CodingError typeMismatch(const QString &expected, const JSONValue &found);

// Decoding of one value of type T (strict: a value of another JSON type fails).
template<class T>
std::expected<T, CodingError> decode(const JSONValue &json)
{
    if constexpr (std::same_as<T, JSONValue>) {
        return json;
    } else if constexpr (std::same_as<T, QString>) {
        if (const QString *text = json.asString())
            return *text;
        return std::unexpected(typeMismatch(QStringLiteral("a string"), json));
    } else if constexpr (std::same_as<T, bool>) {
        if (const std::optional<bool> flag = json.asBool())
            return *flag;
        return std::unexpected(typeMismatch(QStringLiteral("a boolean"), json));
    } else if constexpr (std::same_as<T, double>) {
        if (const std::optional<double> number = json.asNumber())
            return *number;
        return std::unexpected(typeMismatch(QStringLiteral("a number"), json));
    } else if constexpr (std::integral<T>) {
        if (!json.isNumber())
            return std::unexpected(typeMismatch(QStringLiteral("an integer"), json));
        const std::optional<qint64> integer = json.asInteger();
        bool fits = integer.has_value();
        if (fits && std::is_signed_v<T>)
            fits = *integer >= qint64(std::numeric_limits<T>::min())
                && *integer <= qint64(std::numeric_limits<T>::max());
        else if (fits)
            fits = *integer >= 0
                && (sizeof(T) >= sizeof(qint64)
                    || quint64(*integer) <= quint64(std::numeric_limits<T>::max()));
        if (!fits)
            return std::unexpected(CodingError {
                QStringLiteral("The number is not an integer of the expected range"), {} });
        return static_cast<T>(*integer);
    } else if constexpr (std::same_as<T, QDateTime>) {
        const std::optional<double> seconds = json.asNumber();
        if (!seconds)
            return std::unexpected(typeMismatch(QStringLiteral("a date number"), json));
        if (std::optional<QDateTime> date = dateFromSecondsSinceReferenceDate(*seconds))
            return *date;
        return std::unexpected(CodingError { QStringLiteral("The date is out of range"), {} });
    } else if constexpr (RawValueEnum<T>) {
        const QString *text = json.asString();
        if (!text)
            return std::unexpected(typeMismatch(QStringLiteral("a string"), json));
        if (const std::optional<T> value = fromRawValue<T>(*text))
            return *value;
        return std::unexpected(CodingError {
            QStringLiteral("\"") % *text % QStringLiteral("\" is not one of the accepted values"), {} });
    } else if constexpr (IsVector<T>::value) {
        const JSONValue::Array *array = json.asArray();
        if (!array)
            return std::unexpected(typeMismatch(QStringLiteral("an array"), json));
        T result;
        result.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            auto item = decode<typename T::value_type>((*array)[i]);
            if (!item)
                return std::unexpected(item.error().nested(u'[' % QString::number(i) % u']'));
            result.push_back(std::move(*item));
        }
        return result;
    } else if constexpr (IsStringMap<T>::value) {
        const JSONValue::Object *object = json.asObject();
        if (!object)
            return std::unexpected(typeMismatch(QStringLiteral("an object"), json));
        T result;
        for (const auto &[key, member] : *object) {
            auto item = decode<typename T::mapped_type>(member);
            if (!item)
                return std::unexpected(item.error().nested(key));
            result.emplace(key, std::move(*item));
        }
        return result;
    } else {
        static_assert(DecodableRecord<T>, "no JSON decoding for this type");
        return T::fromJson(json);
    }
}

// Encoding of one value of type T. Fails for a non-finite number and an invalid date,
// which JSON cannot hold.
template<class T>
std::expected<JSONValue, CodingError> encode(const T &value)
{
    if constexpr (std::same_as<T, JSONValue>) {
        return value;
    } else if constexpr (std::same_as<T, QString> || std::same_as<T, bool>) {
        return JSONValue(value);
    } else if constexpr (std::same_as<T, double> || std::same_as<T, float>) {
        if (std::optional<JSONValue> number = JSONValue::number(double(value)))
            return std::move(*number);
        return std::unexpected(CodingError { QStringLiteral("The number is not finite"), {} });
    } else if constexpr (std::integral<T>) {
        return JSONValue(value);
    } else if constexpr (std::same_as<T, QDateTime>) {
        if (const std::optional<double> seconds = secondsSinceReferenceDate(value))
            return JSONValue(*seconds);
        return std::unexpected(CodingError { QStringLiteral("The date is invalid"), {} });
    } else if constexpr (RawValueEnum<T>) {
        return JSONValue(rawValue(value));
    } else if constexpr (IsVector<T>::value) {
        JSONValue::Array array;
        array.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto item = encode(value[i]);
            if (!item)
                return std::unexpected(item.error().nested(u'[' % QString::number(i) % u']'));
            array.push_back(std::move(*item));
        }
        return JSONValue(std::move(array));
    } else if constexpr (IsStringMap<T>::value) {
        JSONValue::Object object;
        for (const auto &[key, member] : value) {
            auto item = encode(member);
            if (!item)
                return std::unexpected(item.error().nested(key));
            object.emplace(key, std::move(*item));
        }
        return JSONValue(std::move(object));
    } else {
        static_assert(EncodableRecord<T>, "no JSON encoding for this type");
        return value.toJson();
    }
}

// Writes the fields of one record object; the first failure sticks and is what finish()
// returns.
class ObjectWriter {
public:
    template<class T>
    void write(const QString &key, const T &value)
    {
        if (m_error)
            return;
        std::expected<JSONValue, CodingError> encoded = encode(value);
        if (!encoded) {
            m_error = encoded.error().nested(key);
            return;
        }
        m_object.insert_or_assign(key, std::move(*encoded));
    }

    // An absent optional is left out, never written as null.
    template<class T>
    void write(const QString &key, const std::optional<T> &value)
    {
        if (value)
            write(key, *value);
    }

    std::expected<JSONValue, CodingError> finish() &&;

private:
    JSONValue::Object m_object;
    std::optional<CodingError> m_error;
};

// Reads the fields of one record object. Reads after the first failure return placeholders;
// finish() then returns that failure instead of the record.
class ObjectReader {
public:
    explicit ObjectReader(const JSONValue &json);

    // A required field: missing, or null or another type where T cannot hold it, fails.
    template<class T>
    T required(const QString &key)
    {
        if (m_error)
            return T {};
        const JSONValue *member = m_json.member(key);
        if (!member) {
            m_error = CodingError { QStringLiteral("The required key is missing"), key };
            return T {};
        }
        // Null is handed on: a type that holds any JSON value (a model identity) takes it.
        std::expected<T, CodingError> value = decode<T>(*member);
        if (!value) {
            m_error = member->isNull()
                ? CodingError { QStringLiteral("The required value is null"), key }
                : value.error().nested(key);
            return T {};
        }
        return std::move(*value);
    }

    // An optional field: missing or null gives nothing; another type fails.
    template<class T>
    std::optional<T> optional(const QString &key)
    {
        if (m_error)
            return std::nullopt;
        const JSONValue *member = m_json.member(key);
        if (!member || member->isNull())
            return std::nullopt;
        std::expected<T, CodingError> value = decode<T>(*member);
        if (!value) {
            m_error = value.error().nested(key);
            return std::nullopt;
        }
        return std::move(*value);
    }

    template<class R>
    std::expected<R, CodingError> finish(R record) const
    {
        if (m_error)
            return std::unexpected(*m_error);
        return record;
    }

private:
    JSONValue m_json;
    std::optional<CodingError> m_error;
};

// Whole documents: UTF-8 JSON bytes to a value of T and back.
template<class T>
std::expected<T, CodingError> decodeBytes(QByteArrayView bytes)
{
    std::expected<JSONValue, CodingError> json = JSONValue::fromJsonBytes(bytes);
    if (!json)
        return std::unexpected(json.error());
    return decode<T>(*json);
}

template<class T>
std::expected<QByteArray, CodingError> encodeBytes(const T &value)
{
    std::expected<JSONValue, CodingError> json = encode(value);
    if (!json)
        return std::unexpected(json.error());
    return json->toJsonBytes();
}

} // namespace codec
} // namespace parvel
