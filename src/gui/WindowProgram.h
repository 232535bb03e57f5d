#pragma once

// The desktop program: one instance per user, the window, the event loop. Returns the exit code.
int runWindowProgram(int argc, char* argv[]);
