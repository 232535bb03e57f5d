#pragma once

#include "push/run/RunControl.h"

#include <QStringList>

// The run around a step, as plain records of what the step asked for.
struct RecordingRun : RunControl
{
    void pressStart() override { calls.append(QStringLiteral("press")); }
    void armPause() override { calls.append(QStringLiteral("pause")); }
    void armSlowDownPause(int consecutive) override
    {
        calls.append(QStringLiteral("slow down %1").arg(consecutive));
    }
    bool pressed() const { return calls.contains(QStringLiteral("press")); }
    QStringList calls;
};
