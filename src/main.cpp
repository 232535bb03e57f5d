#include "core/AnsiCodePage.h"
#include "core/AppInfo.h"
#include "gui/WindowProgram.h"

#include <QByteArray>
#include <QString>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <initializer_list>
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

// Whether any argument is one of the names (Qt's own options may come first).
bool hasArgument(int argc, char* argv[], std::initializer_list<const char*> names)
{
    for (int i = 1; i < argc; ++i) {
        for (const char* name : names) {
            if (std::strcmp(argv[i], name) == 0)
                return true;
        }
    }
    return false;
}

// In the locale's code page, as quillory-push writes; without QCoreApplication, which would
// otherwise have set the locale.
void printText(const QString& text)
{
    std::setlocale(LC_ALL, "");
    std::fputs(AnsiCodePage::encode(text).constData(), stdout);
}

QString helpText()
{
    return QStringLiteral(
        "Usage: quillory [Qt options]\n"
        "       quillory push [quillory-push options]\n"
        "\n"
        "Starts the Quillory window: pushes URL lists to the search engine's submission\n"
        "interface and collects a site's links. Only one window runs per user.\n"
        "\n"
        "Data files (接口.txt, the lists, quillory.ini) are kept beside the program when it\n"
        "may write its folder, else in $XDG_DATA_HOME/quillory (~/.local/share/quillory).\n"
        "\n"
        "  push        runs quillory-push, the push without a window (quillory push --help)\n"
        "  -h, --help  shows this help\n"
        "  --version   shows the version\n");
}

} // namespace

int main(int argc, char* argv[])
{
    // Arguments are looked at here, before the instance check and before anything of the
    // window exists, so that a command without a window (or without a display) can branch off.
    if (argc > 1 && std::strcmp(argv[1], "push") == 0)
        return runPushProgram(argv);
    if (hasArgument(argc, argv, {"-h", "--help"})) {
        printText(helpText());
        return 0;
    }
    if (hasArgument(argc, argv, {"--version"})) {
        printText(AppInfo::title() + u'\n');
        return 0;
    }
    return runWindowProgram(argc, argv);
}
