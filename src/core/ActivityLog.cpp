#include "core/ActivityLog.h"

#include "core/LogStamp.h"

ActivityLog::ActivityLog(QObject* parent)
    : QObject(parent), m_clock([] { return QDateTime::currentDateTime(); }),
      m_locale(QLocale::system())
{
}

void ActivityLog::AddLogLine(const QString& message)
{
    emit lineAdded(LogStamp::format(m_clock(), m_locale) + message);
}
