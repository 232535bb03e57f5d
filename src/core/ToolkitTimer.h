#pragma once

#include <QObject>
#include <QTimer>

// A timer with the semantics the push run relies on: arming an armed timer changes nothing,
// a new period on an armed timer restarts its countdown, the same period changes nothing, and
// a period of 0 or below never fires. While armed it fires every period.
//
// The scale multiplies every period; tests shorten minutes to milliseconds with it.
class ToolkitTimer : public QObject
{
    Q_OBJECT
public:
    explicit ToolkitTimer(int intervalMs, QObject* parent = nullptr);

    int interval() const { return m_interval; }
    void setInterval(int intervalMs);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    double scale() const { return m_scale; }
    void setScale(double scale);

    // Milliseconds left before the next firing, -1 when it will not fire.
    int remainingTime() const { return m_timer.isActive() ? m_timer.remainingTime() : -1; }

signals:
    void timeout();

private:
    void restart();

    QTimer m_timer;
    int m_interval;
    bool m_enabled = false;
    double m_scale = 1.0;
};
