#include "gui/WindowProgram.h"

#include "core/AppDir.h"
#include "core/AppInfo.h"
#include "core/MultInst.h"
#include "core/QuitOnSignal.h"
#include "core/UiLanguage.h"
#include "gui/TForm1.h"
#include "gui/WidgetMessageBoxes.h"
#include "update/ReleaseStart.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

int runWindowProgram(int argc, char* argv[])
{
    // The collector's browser (loaded later) shares OpenGL contexts with the window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    // The desktop entry the package installs: its name and icon for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillory.Quillory"));
    UiLanguage::install(
        UiLanguage::forDataFolder(AppDir::dataFolderFor(QCoreApplication::applicationDirPath())));

    MultInst instance;
    switch (instance.start()) {
    case MultInst::Role::First:
        break;
    case MultInst::Role::Later:
        return 0;
    case MultInst::Role::Unanswered: {
        std::fputs("Quillory is already running but its window did not answer; not starting a "
                   "second copy.\n",
                   stderr);
        // Started from a desktop, nobody reads stderr.
        QuitOnSignal quitOnSignal;
        WidgetMessageBoxes boxes(nullptr);
        boxes.showMessage({QCoreApplication::translate("WindowProgram",
                                                       "Quillory 已经在运行,但它的窗口没有响应。"
                                                       "请先关闭正在运行的 Quillory,再重新启动。"),
                           AppInfo::title(), MessageIcon::Error});
        // The box is the only window: closing it (or a signal) ends the program.
        application.exec();
        return 1;
    }
    }

    QuitOnSignal quitOnSignal;
    WindowOptions options;
    options.fitScreen = true;
    TForm1 Form1(options);
    instance.setReplyWindow(quint64(Form1.winId()));
    QObject::connect(&instance, &MultInst::activationRequested, &Form1, &TForm1::bringToFront);
    Form1.show();
    const int exitCode = application.exec();
    // An update: this copy has closed its window; it lets go of the instance lock before the
    // new program starts, so that the new one becomes the running instance.
    if (!Form1.restartProgram().isEmpty()) {
        instance.release();
        if (!ReleaseStart::start(Form1.restartProgram(), QCoreApplication::applicationFilePath()))
            std::fputs("Quillory: the new version could not be started\n", stderr);
    }
    return exitCode;
}
