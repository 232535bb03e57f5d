/*
 * Every change of period, arming or scale ends in restart(), which stops the countdown and starts
 * it afresh from the scaled period while armed. setInterval and setEnabled return early on an
 * unchanged value and so leave a running countdown alone; setScale always restarts an armed timer.
 */
#include "core/ToolkitTimer.h"

#include <algorithm>
#include <cmath>

ToolkitTimer::ToolkitTimer(int intervalMs, QObject* parent)
    : QObject(parent), m_interval(intervalMs)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ToolkitTimer::timeout);
}

void ToolkitTimer::setInterval(int intervalMs)
{
    if (intervalMs == m_interval)
        return;
    m_interval = intervalMs;
    if (m_enabled)
        restart();
}

void ToolkitTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    restart();
}

void ToolkitTimer::setScale(double scale)
{
    m_scale = scale;
    if (m_enabled)
        restart();
}

void ToolkitTimer::restart()
{
    m_timer.stop();
    if (!m_enabled || m_interval <= 0)
        return;
    // Rounded, then raised to at least 1 ms: 60000 at scale 0.001 gives 60, while 1 at scale 0.1
    // rounds to 0 and becomes 1.
    const double scaled = std::max(1.0, std::round(m_interval * m_scale));
    m_timer.start(static_cast<int>(std::min(scaled, double(INT_MAX))));
}
