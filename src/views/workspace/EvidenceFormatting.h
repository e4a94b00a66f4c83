#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <vector>

namespace parvel::EvidenceFormatting {

// A metric name for people: "_" read as a space, empty pieces dropped, each word with its
// first letter upper case and the rest lower case ("exact_match" → "Exact Match").
QString displayName(const QString &metricName);

// A metric value: "records" as a grouped whole number ("Unavailable" when it is not a
// whole number from 0 within 64 bits), every other metric as a percentage with one fraction
// digit. Both in `locale`.
QString formattedMetric(double value, const QString &metricName, const QLocale &locale = QLocale());

// The last component of a file path; a trailing "/" does not make it empty.
QString lastPathComponent(const QString &path);

// The activity lines shown: the last 12 messages, oldest first.
std::vector<QString> activityLines(const std::vector<QString> &messages);
inline constexpr std::size_t shownActivityLines = 12;

// A date in the locale's own order with the month abbreviated and no weekday
// ("Mar 1, 2026", "1. März 2026"), then the locale's short time, in local time.
QString abbreviatedDateTime(const QDateTime &when, const QLocale &locale = QLocale());

} // namespace parvel::EvidenceFormatting
