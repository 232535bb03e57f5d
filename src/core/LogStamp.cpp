/*
 * Builds the log's timestamps: a locale-formatted one for people and a fixed ISO 8601 one.
 */
#include "core/LogStamp.h"

#include <cstdlib>

QString LogStamp::withoutTimeZone(const QString& timeFormat)
{
    QString result;
    bool quoted = false;
    for (const QChar c : timeFormat) {
        if (c == u'\'')
            quoted = !quoted;
        // Quote marks are copied as they are, so quoted text keeps its quotes for QLocale, and a
        // "t" inside them survives.
        if (!quoted && c == u't') {
            while (result.endsWith(u' '))
                result.chop(1);
            continue;
        }
        result += c;
    }
    return result.trimmed();
}

QString LogStamp::format(const QDateTime& when, const QLocale& locale)
{
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    // Only a time of exactly 00:00:00.000 shows the date alone.
    if (when.time() == QTime(0, 0))
        return date;
    const QString timeFormat = withoutTimeZone(locale.timeFormat(QLocale::LongFormat));
    return date + u' ' + locale.toString(when.time(), timeFormat);
}

QString LogStamp::iso8601(const QDateTime& when)
{
    const int offset = when.offsetFromUtc();
    // The offset is taken in whole minutes with the sign kept apart: 19800 seconds gives "+05:30",
    // and -12600 gives "-03:30".
    const int minutes = std::abs(offset) / 60;
    return QLocale::c().toString(when, QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
