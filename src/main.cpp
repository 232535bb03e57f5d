#include "gui/WindowProgram.h"

#include <QByteArray>

#include <cstring>
#include <libgen.h>
#include <unistd.h>

namespace {

// "quillory push …" runs the companion program quillory-push beside this one, which needs no
// window and no display.
int runPushProgram(char* argv[])
{
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 2;
    QByteArray program(::dirname(self));
    program.append("/quillory-push");
    argv[1] = const_cast<char*>(program.constData());
    ::execv(program.constData(), argv + 1);
    return 2; // not there
}

} // namespace

int main(int argc, char* argv[])
{
    // Arguments are looked at here, before the instance check and before anything of the
    // window exists, so that a command without a window can branch off.
    if (argc > 1 && std::strcmp(argv[1], "push") == 0)
        return runPushProgram(argv);
    return runWindowProgram(argc, argv);
}
