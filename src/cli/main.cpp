/*
 * Entry point of the windowless push. Arguments that name `status` or `history` go to
 * StatusCommand. All other arguments go to PushCommand::parse, which yields either a finished exit
 * status or PushOptions. Before a push runs, main checks the folder, installs the log language for
 * it, and takes the folder lock unless the run is a dry run. It then runs the command, with a
 * received signal connected to interrupt.
 */
#include "cli/PushCommand.h"
#include "cli/StatusCommand.h"
#include "core/QuitOnSignal.h"
#include "core/UiLanguage.h"
#include "push/run/FolderPushLock.h"

#include <QCoreApplication>
#include <QFileInfo>

// quillory-push: the push without a window, for cron and systemd.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillory-push"));
    if (StatusCommand::isStatusCommand(QCoreApplication::arguments()))
        return StatusCommand::run(QCoreApplication::arguments());
    const auto parsed = PushCommand::parse(QCoreApplication::arguments());
    // An int means parsing ended without a push, and its value is the exit status to return.
    if (const int* exitCode = std::get_if<int>(&parsed))
        return *exitCode;
    const PushOptions& options = std::get<PushOptions>(parsed);

    if (!QFileInfo(options.folder).isDir()) {
        printLine(stderr, QStringLiteral("the folder %1 does not exist").arg(options.folder));
        return PushConfiguration;
    }
    // The log follows the window's language; the summary and the errors stay English.
    UiLanguage::install(UiLanguage::forDataFolder(
        options.folder.endsWith(u'/') ? options.folder : options.folder + u'/'));
    FolderPushLock lock(options.folder);
    // A dry run proceeds without the lock. Otherwise, a lock held by another process gives
    // PushFolderBusy, and any other lock failure gives PushLocalFiles with the reason.
    if (!options.dryRun && !lock.tryLock()) {
        if (lock.isHeldElsewhere()) {
            printLine(stderr,
                      QStringLiteral("another push of %1 is running; not starting a second one")
                          .arg(options.folder));
            return PushFolderBusy;
        }
        printLine(stderr, QStringLiteral("cannot lock the folder %1 (%2): %3")
                              .arg(options.folder, lock.path(), lock.failureReason()));
        return PushLocalFiles;
    }
    PushCommand command(options);
    // Tests decide whether stderr counts as a terminal (the progress line): 1 or 0.
    const QByteArray terminal = qgetenv("QUILLORY_PUSH_STDERR_IS_TERMINAL");
    // Unset or empty leaves the command's own terminal check. "1" forces true, and any other
    // non-empty value forces false.
    if (!terminal.isEmpty())
        command.setTerminalCheck([isTerminal = terminal == "1"] { return isTerminal; });
    QuitOnSignal onSignal(nullptr, false);
    QObject::connect(&onSignal, &QuitOnSignal::received, &command, &PushCommand::interrupt);
    return command.run();
}
