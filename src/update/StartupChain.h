#pragma once

#include "core/ToolkitTimer.h"

#include <QObject>

// The timers of the start-up chain: the remote configuration (timer_config), the self-update
// (timer_update), closing after an update (closes) and the usage picture and change log (down).
// Each job is started by a timer that only the job before it arms.
class StartupChain : public QObject
{
    Q_OBJECT
public:
    explicit StartupChain(QObject* parent = nullptr);

    ToolkitTimer& timer_config() { return m_timerConfig; }
    ToolkitTimer& timer_update() { return m_timerUpdate; }
    ToolkitTimer& closes() { return m_closes; }
    ToolkitTimer& down() { return m_down; }

    // Arms the first link of the chain; the configuration job follows about a second later.
    void start() { m_timerConfig.setEnabled(true); }
    void setTimerScale(double scale);

private:
    void timer_configTimer();

    ToolkitTimer m_timerConfig;
    ToolkitTimer m_timerUpdate;
    ToolkitTimer m_closes;
    ToolkitTimer m_down;
};
