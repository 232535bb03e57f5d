#pragma once

#include "core/ToolkitTimer.h"
#include "push/run/BatchStep.h"
#include "push/run/RunControl.h"

#include <QObject>

#include <climits>

class InterfaceSelector;
struct PushContext;

// The control around the push step: the start button, the stop box, the interval, the click
// timer (wait before a step) and the deng timer (one-minute pause).
class PushRun : public QObject, public RunControl
{
    Q_OBJECT
public:
    static constexpr int ClickPeriodMs = 5000;
    static constexpr int PausePeriodMs = 60000;
    static constexpr int MaxIntervalSeconds = INT_MAX / 1000;

    PushRun(PushContext& context, InterfaceSelector& selector, QObject* parent = nullptr);

    BatchStep& step() { return m_step; }
    ToolkitTimer& click() { return m_click; }
    ToolkitTimer& deng() { return m_deng; }

    // The handlers keep their names of old on purpose: the start button's press, the click
    // timer's firing (the wait before a step) and the deng (等, wait) timer's (the pause).
    void Button1Click();
    void clickTimer();
    void dengTimer();
    // Disarms both timers and abandons a step that waits for its answer.
    void stop();
    // A timer is armed or a step waits for its answer: the run goes on by itself.
    bool isActive() const
    {
        return m_click.isEnabled() || m_deng.isEnabled() || m_step.isRunning() ||
               m_resumeWhenLoaded;
    }

    void pressStart() override { Button1Click(); }
    void armPause() override { m_deng.setEnabled(true); }
    void armSlowDownPause(int consecutive) override;

signals:
    // The run came to its end (the stop box, a list done outside unattended mode, an error).
    void ended();

private:
    // jian in milliseconds; throws QuilloryError when it is not a whole number of seconds >= 1.
    int intervalMs() const;
    void emitIfEnded();
    // A timer of the run came while a list is being read: the run goes on once it is.
    bool deferWhileLoading();
    void onListLoaded();

    PushContext& m_context;
    InterfaceSelector& m_selector;
    BatchStep m_step;
    ToolkitTimer m_click;
    ToolkitTimer m_deng;
    bool m_resumeWhenLoaded = false; // the run waits for the list being read
};
