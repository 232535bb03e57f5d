#include "gui/WindowProgram.h"

#include "core/MultInst.h"
#include "core/QuitOnSignal.h"
#include "gui/TForm1.h"

#include <QApplication>

#include <cstdio>

int runWindowProgram(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));

    MultInst instance;
    switch (instance.start()) {
    case MultInst::Role::First:
        break;
    case MultInst::Role::Later:
        return 0;
    case MultInst::Role::Unanswered:
        std::fputs("Quillory is already running but its window did not answer; not starting a "
                   "second copy.\n",
                   stderr);
        return 1;
    }

    QuitOnSignal quitOnSignal;
    TForm1 Form1;
    instance.setReplyWindow(quint64(Form1.winId()));
    QObject::connect(&instance, &MultInst::activationRequested, &Form1, &TForm1::bringToFront);
    Form1.show();
    return application.exec();
}
