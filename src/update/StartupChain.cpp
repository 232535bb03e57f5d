#include "update/StartupChain.h"

StartupChain::StartupChain(QObject* parent)
    : QObject(parent), m_timerConfig(1000, this), m_timerUpdate(1000, this), m_closes(500, this),
      m_down(5000, this)
{
    m_timerConfig.setObjectName(QStringLiteral("timer_config"));
    m_timerUpdate.setObjectName(QStringLiteral("timer_update"));
    m_closes.setObjectName(QStringLiteral("closes"));
    m_down.setObjectName(QStringLiteral("down"));
    connect(&m_timerConfig, &ToolkitTimer::timeout, this, &StartupChain::timer_configTimer);
}

void StartupChain::setTimerScale(double scale)
{
    for (ToolkitTimer* timer : {&m_timerConfig, &m_timerUpdate, &m_closes, &m_down})
        timer->setScale(scale);
}

void StartupChain::timer_configTimer()
{
    m_timerConfig.setEnabled(false);
}
