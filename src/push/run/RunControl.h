#pragma once

#include <QtGlobal>

#include <algorithm>

// What a push step asks of the run around it.
class RunControl
{
public:
    virtual ~RunControl() = default;
    // Presses the start button, as the operator would.
    virtual void pressStart() = 0;
    // Arms the one-minute pause.
    virtual void armPause() = 0;
    // Arms a pause after the engine asked to slow down for the `consecutive`-th time in a row:
    // the pause doubles each time, up to SlowDownPauseCapMs.
    virtual void armSlowDownPause(int consecutive)
    {
        (void)consecutive;
        armPause();
    }
    static constexpr int SlowDownPauseCapMs = 3600 * 1000;
    static int slowDownPauseMs(int basePauseMs, int consecutive)
    {
        qint64 pause = basePauseMs;
        for (int i = 1; i < consecutive && pause < SlowDownPauseCapMs; ++i)
            pause *= 2;
        return int(std::min<qint64>(pause, SlowDownPauseCapMs));
    }
};
