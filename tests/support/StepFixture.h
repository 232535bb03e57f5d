#pragma once

#include "push/run/BatchStep.h"
#include "push/run/InterfaceSelector.h"
#include "support/PushEnginePeer.h"
#include "support/PushFixture.h"
#include "support/RecordingRun.h"

#include <QObject>
#include <QSignalSpy>

#include <memory>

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

// A test class whose test functions each start with a StepFixture of their own: init() calls
// makeSteps(), cleanup() resets m_steps.
class StepTest : public QObject
{
protected:
    // A new fixture, and the parts of it; false when its peer does not listen.
    [[nodiscard]] bool makeSteps()
    {
        m_steps = std::make_unique<StepFixture>();
        m_fixture = &m_steps->push;
        m_peer = &m_steps->peer;
        m_selector = &m_steps->selector;
        m_run = &m_steps->run;
        m_step = &m_steps->step;
        return m_steps->listening;
    }

    std::unique_ptr<StepFixture> m_steps;
    // Parts of m_steps.
    PushFixture* m_fixture = nullptr;
    PushEnginePeer* m_peer = nullptr;
    InterfaceSelector* m_selector = nullptr;
    RecordingRun* m_run = nullptr;
    BatchStep* m_step = nullptr;
};
