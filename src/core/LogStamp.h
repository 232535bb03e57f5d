#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace LogStamp {

// The user's short date, then (unless the time is exactly midnight) a blank and the long
// time format without a time-zone name.
QString format(const QDateTime& when, const QLocale& locale);

// ISO 8601 to the second with the offset from UTC, whatever the locale:
// 2026-12-14T10:54:14+08:00 (+00:00 in UTC, never "Z").
QString iso8601(const QDateTime& when);

// A time format with every unquoted time-zone field ("t") and the blanks around it removed.
QString withoutTimeZone(const QString& timeFormat);

} // namespace LogStamp
