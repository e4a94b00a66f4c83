#include "views/workspace/EvidenceFormatting.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace parvel::EvidenceFormatting {

QString displayName(const QString &metricName)
{
    QString spaced = metricName;
    spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
    QStringList words;
    for (const QString &piece : spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.append(piece.left(1).toUpper() + piece.mid(1).toLower());
    return words.join(QLatin1Char(' '));
}

QString formattedMetric(double value, const QString &metricName, const QLocale &locale)
{
    if (metricName == QLatin1String("records")) {
        // 2^63 itself is outside the signed range; every double below it converts exactly.
        if (std::isfinite(value) && value >= 0 && value < 9223372036854775808.0
            && std::trunc(value) == value)
            return locale.toString(qint64(value));
        return QStringLiteral("Unavailable");
    }
    return locale.toString(value * 100.0, 'f', 1) + locale.percent();
}

QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

std::vector<QString> activityLines(const std::vector<QString> &messages)
{
    const std::size_t first
        = messages.size() > shownActivityLines ? messages.size() - shownActivityLines : 0;
    return std::vector<QString>(messages.begin() + std::ptrdiff_t(first), messages.end());
}

QString abbreviatedDateTime(const QDateTime &when, const QLocale &locale)
{
    // Qt has no skeleton formats: take the locale's long date, drop the weekday and shorten
    // the month name, which keeps the locale's own order and separators.
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|\\s*[,]?\\s*d{4}"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // The locale's short time, without seconds where a locale's short form has them.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.]?s{1,2}"));
    time.remove(seconds);
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), format.trimmed()) + QLatin1Char(' ')
        + locale.toString(local.time(), time.trimmed());
}

} // namespace parvel::EvidenceFormatting
