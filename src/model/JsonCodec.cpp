/*
 * Turns dates into seconds from a fixed reference date and back, words type errors, and holds the
 * parts of the object writer and reader that need no template. The encode and decode templates
 * call the date functions and turn an empty result into a coding error. The reader's constructor
 * stores a non-object as its first error, so later reads are skipped and finish() returns it.
 */
#include "model/JsonCodec.h"

#include <QTimeZone>

#include <cmath>

namespace parvel::codec {

namespace {
// QDateTime's own range is far larger; this keeps the millisecond arithmetic exact and
// still covers every date anyone will store (about ±285,000 years).
constexpr double maximumMSecsMagnitude = 9.0e15;
} // namespace

std::optional<double> secondsSinceReferenceDate(const QDateTime &date)
{
    if (!date.isValid())
        return std::nullopt;
    return double(date.toMSecsSinceEpoch() - referenceDateMSecsSinceEpoch) / 1000.0;
}

std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    // Rounds to the nearest millisecond: 1.0006 seconds gives 1000.6 and is kept as 1001.
    const double msecs = std::round(seconds * 1000.0);
    // Must come before the cast to qint64, because converting a double outside that range is
    // undefined behaviour.
    if (!(std::fabs(msecs) <= maximumMSecsMagnitude))
        return std::nullopt;
    QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(msecs) + referenceDateMSecsSinceEpoch,
                                                    QTimeZone::utc());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString kindName(const JSONValue &value)
{
    switch (value.kind()) {
    case JSONValue::Kind::object: return QStringLiteral("an object");
    case JSONValue::Kind::array: return QStringLiteral("an array");
    case JSONValue::Kind::string: return QStringLiteral("a string");
    case JSONValue::Kind::number: return QStringLiteral("a number");
    case JSONValue::Kind::bool_: return QStringLiteral("a boolean");
    case JSONValue::Kind::null: return QStringLiteral("null");
    }
    return {};
}

CodingError typeMismatch(const QString &expected, const JSONValue &found)
{
    return { u"Expected " % expected % u" but found " % kindName(found), {} };
}

// Moves the error or the object out, so it needs an rvalue and the writer is spent afterwards.
std::expected<JSONValue, CodingError> ObjectWriter::finish() &&
{
    if (m_error)
        return std::unexpected(std::move(*m_error));
    return JSONValue(std::move(m_object));
}

ObjectReader::ObjectReader(const JSONValue &json)
    : m_json(json)
{
    if (!json.isObject())
        m_error = typeMismatch(QStringLiteral("an object"), json);
}

} // namespace parvel::codec
