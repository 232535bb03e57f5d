#include "gui/WindowProgram.h"

int main(int argc, char* argv[])
{
    // Arguments are looked at here, before the instance check and before anything of the
    // window exists, so that a command without a window can branch off.
    return runWindowProgram(argc, argv);
}
