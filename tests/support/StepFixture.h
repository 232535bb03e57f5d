#pragma once

#include "push/run/BatchStep.h"
#include "push/run/InterfaceSelector.h"
#include "support/PushEnginePeer.h"
#include "support/PushFixture.h"
#include "support/RecordingRun.h"

#include <QSignalSpy>

// The push over a temporary folder against a local peer that plays the engine: the fixture,
// the peer (listening), the interface selector, and a step whose run is only recorded.
struct StepFixture
{
    StepFixture() : listening(peer.listen()) { step.setTimeouts(2000, 2000); }

    // One step to its end: the batch sent and its answer handled, or nothing to send.
    bool runStep(int timeoutMs = 15000)
    {
        QSignalSpy finished(&step, &BatchStep::stepFinished);
        push.guard.run([this] { step.post_tijiao(); });
        return !step.isRunning() || finished.wait(timeoutMs);
    }

    PushFixture push;
    PushEnginePeer peer;
    bool listening;
    InterfaceSelector selector{push.context};
    RecordingRun run;
    BatchStep step{push.context, selector, run};
};
