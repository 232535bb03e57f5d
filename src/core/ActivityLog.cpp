/*
 * Puts a stamp of the clock's current time in front of each message and emits the finished line.
 */
#include "core/ActivityLog.h"

#include "core/LogStamp.h"

ActivityLog::ActivityLog(QObject* parent)
    : QObject(parent), m_clock([] { return QDateTime::currentDateTime(); }),
      m_locale(QLocale::system())
{
}

void ActivityLog::AddLogLine(const QString& message)
{
    // The time comes from m_clock, which setClock can replace, for example with one that returns a
    // fixed time.
    const QDateTime now = m_clock();
    emit lineAdded((m_stampForm == StampForm::Iso8601 ? LogStamp::iso8601(now)
                                                      : LogStamp::format(now, m_locale)) +
                   message);
}
