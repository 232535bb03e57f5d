#pragma once

// What a push step asks of the run around it.
class RunControl
{
public:
    virtual ~RunControl() = default;
    // Presses the start button, as the operator would.
    virtual void pressStart() = 0;
    // Arms the one-minute pause.
    virtual void armPause() = 0;
};
