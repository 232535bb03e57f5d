#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace LogStamp {

// The user's short date, then (unless the time is exactly midnight) a blank and the long
// time format without a time-zone name.
QString format(const QDateTime& when, const QLocale& locale);

// A time format with every unquoted time-zone field ("t") and the blanks around it removed.
QString withoutTimeZone(const QString& timeFormat);

} // namespace LogStamp
