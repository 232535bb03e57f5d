/*
 * Drives a push run with two timers around a BatchStep. The start press arms the click timer with
 * the jian interval, and the click timer's firing starts a step. The deng timer's pause ends in
 * another start press. A timer that fires while the selector reads a list sets a flag instead, and
 * loadFinished resumes the run. Each handler runs under the context's guard and then emits ended
 * once no timer, step or flag keeps the run going.
 */
#include "push/run/PushRun.h"

#include "core/ActivityLog.h"
#include "core/HandlerGuard.h"
#include "core/IntegerText.h"
#include "core/QuilloryError.h"
#include "push/run/InterfaceSelector.h"
#include "push/run/PushContext.h"
#include "push/run/PushPanel.h"

PushRun::PushRun(PushContext& context, InterfaceSelector& selector, QObject* parent)
    : QObject(parent), m_context(context), m_selector(selector), m_step(context, selector, *this),
      m_click(ClickPeriodMs, this), m_deng(PausePeriodMs, this)
{
    m_click.setObjectName(QStringLiteral("click"));
    m_deng.setObjectName(QStringLiteral("deng"));
    connect(&m_click, &ToolkitTimer::timeout, this, [this] {
        m_context.guard.run([this] { clickTimer(); });
        emitIfEnded();
    });
    connect(&m_deng, &ToolkitTimer::timeout, this, [this] {
        m_context.guard.run([this] { dengTimer(); });
        emitIfEnded();
    });
    connect(&m_step, &BatchStep::stepFinished, this, &PushRun::emitIfEnded);
    connect(&m_selector, &InterfaceSelector::loadFinished, this, &PushRun::onListLoaded);
}

void PushRun::emitIfEnded()
{
    if (!isActive())
        emit ended();
}

int PushRun::intervalMs() const
{
    const QString text = m_context.panel.boxText(CounterBox::Jian);
    const int seconds = IntegerText::toInt(text);
    // Capping at MaxIntervalSeconds keeps seconds * 1000 within int. For example, 0 is refused and
    // 5 gives 5000.
    if (seconds < 1 || seconds > MaxIntervalSeconds)
        throw QuilloryError(
            tr("间隔时间必须是1到%1之间的整数秒,当前为'%2'").arg(MaxIntervalSeconds).arg(text));
    return seconds * 1000;
}

void PushRun::Button1Click()
{
    if (m_context.panel.isStopChecked()) {
        m_context.log.AddLogLine(tr(" 您已经停止推送,想要恢复请取消停止推送!"));
        return;
    }
    // While a step waits for its answer, its own end decides what comes next.
    if (m_step.isRunning())
        return;
    // Nothing is pushed before the chosen list has arrived.
    if (m_selector.isLoading()) {
        m_context.log.AddLogLine(tr(" 正在读取站点地图,读取完成前不能开始推送!"));
        return;
    }
    m_click.setInterval(intervalMs());
    m_click.setEnabled(true);
}

void PushRun::clickTimer()
{
    // The timer is disarmed first, so it fires once per arming. The interval is read again before
    // the step, so a changed jian box takes effect at the next arming.
    m_click.setEnabled(false);
    if (m_step.isRunning() || deferWhileLoading())
        return;
    m_click.setInterval(intervalMs());
    m_step.post_tijiao();
}

bool PushRun::deferWhileLoading()
{
    if (!m_selector.isLoading())
        return false;
    // The message is logged only on the first deferral of a wait; later firings just keep the flag
    // set.
    if (!m_resumeWhenLoaded)
        m_context.log.AddLogLine(tr(" 正在读取站点地图,读取完成后继续推送!"));
    m_resumeWhenLoaded = true;
    return true;
}

void PushRun::onListLoaded()
{
    if (!m_resumeWhenLoaded)
        return;
    m_resumeWhenLoaded = false;
    m_context.guard.run([this] { Button1Click(); });
    emitIfEnded();
}

void PushRun::armSlowDownPause(int consecutive)
{
    // Disarming before setting the new interval restarts the pause from now. For example, the
    // third slow-down in a row waits 60000 doubled twice, which is 240000 ms.
    m_deng.setEnabled(false);
    m_deng.setInterval(slowDownPauseMs(PausePeriodMs, consecutive));
    m_deng.setEnabled(true);
}

void PushRun::dengTimer()
{
    m_deng.setEnabled(false);
    // A slow-down pause may have lengthened the interval, and armPause only re-enables the timer,
    // so the one-minute period is restored here.
    m_deng.setInterval(PausePeriodMs);
    if (deferWhileLoading())
        return;
    Button1Click();
}

void PushRun::stop()
{
    m_click.setEnabled(false);
    m_deng.setEnabled(false);
    m_resumeWhenLoaded = false;
    m_step.abandon();
}
