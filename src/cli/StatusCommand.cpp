/*
 * Implements the read-only `status` and `history` subcommands. isStatusCommand decides from the
 * raw arguments whether main hands control here instead of starting a push. run parses the
 * options, checks the data folder, reads it through PushStatus, and prints either one summary per
 * interface line or the acceptances of one URL. Text output goes through printStatus, and JSON
 * output through PushStatus::toJson and printJsonLine. Exit statuses reuse the Push* codes of the
 * push command, so bad usage, a missing folder or unreadable interface file, and other read
 * failures stay distinguishable.
 */
#include "cli/StatusCommand.h"

#include "cli/ConsoleOutput.h"
#include "cli/PushCommand.h"
#include "core/AppDir.h"
#include "push/run/PushStatus.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimeZone>

#include <cstdio>

namespace {

// Gives the value as decimal text, or `unknown` when the optional is empty, so a count that could
// not be determined prints as a placeholder instead of looking like 0.
QString number(const std::optional<qint64>& value, const QString& unknown)
{
    return value ? QString::number(*value) : unknown;
}

void printStatus(const InterfaceStatus& status)
{
    printLine(stdout,
              QStringLiteral("%1  %2  %3").arg(status.line).arg(status.pushUrl, status.list));
    // Three cases: "-" when the line has no daily quota at all, "?" when it has one but the
    // remaining amount is unknown, otherwise the number.
    const QString remain = status.hasDailyQuota ? number(status.remainingQuota, QStringLiteral("?"))
                                                : QStringLiteral("-");
    printLine(stdout, QStringLiteral("   accepted today %1, last 7 days %2, last 30 days %3; "
                                     "remaining quota %4 (day %5)")
                          .arg(status.acceptedToday)
                          .arg(status.acceptedLast7Days)
                          .arg(status.acceptedLast30Days)
                          .arg(remain, status.today.toString(Qt::ISODate)));
    if (status.lastRun) {
        // The ": detail" suffix is added only for a non-empty detail, so an outcome without one
        // prints as just its name.
        const QString detail = status.lastRun->detail.isEmpty()
                                   ? QString()
                                   : QStringLiteral(": ") + status.lastRun->detail;
        // The end time is shown in the machine's own time zone, the same as the history listing
        // below.
        printLine(stdout, QStringLiteral("   last run ended %1, %2%3")
                              .arg(PushStatus::timeText(status.lastRun->endedAt,
                                                        QTimeZone::systemTimeZone()),
                                   PushHistory::outcomeName(status.lastRun->outcome), detail));
    } else {
        printLine(stdout, QStringLiteral("   last run: none recorded"));
    }
    printLine(stdout,
              QStringLiteral("   waiting %1").arg(number(status.waiting, QStringLiteral("?"))));
}

} // namespace

// Example: ["quillory-push", "-d", "status", "history"] skips "status" as the value of -d and
// returns true at "history". ["quillory-push", "--json", "run"] returns false at "run". Only -d,
// --dir and --interfaces consume a following word here.
bool StatusCommand::isStatusCommand(const QStringList& arguments)
{
    // The first word that is not an option names the command.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments.at(i);
        if (word == u"status" || word == u"history")
            return true;
        if (!word.startsWith(u'-'))
            return false;
        // An option's value may be a separate word: a folder named "status" is not a command.
        if (word == u"-d" || word == u"--dir" || word == u"--interfaces")
            ++i;
    }
    // Nothing but options after the program name: a push.
    return false;
}

int StatusCommand::run(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "status: per interface line, what was accepted today, in 7 and in 30 days, the quota\n"
        "that remains, how the last run ended and how many URLs of its list wait.\n"
        "history URL: each time the URL was accepted, and for which engine key.\n"
        "Both only read the folder; exit status 0, 2 bad usage, 3 interface file unreadable,\n"
        "7 history or quota file unreadable."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption folder({QStringLiteral("d"), QStringLiteral("dir")},
                                    QStringLiteral("The data folder (as for a push)."),
                                    QStringLiteral("folder"));
    const QCommandLineOption interfaces(QStringLiteral("interfaces"),
                                        QStringLiteral("Another interface file than 接口.txt."),
                                        QStringLiteral("file"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("One JSON object per line instead of text."));
    const QCommandLineOption skipDays(
        QStringLiteral("skip-accepted-days"),
        QStringLiteral("Count as waiting the URLs not accepted within N days (default: not "
                       "accepted as far as the history knows)."),
        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOptions({help, folder, interfaces, json, skipDays});
    parser.addPositionalArgument(QStringLiteral("status|history"), QStringLiteral("The command."));
    parser.addPositionalArgument(QStringLiteral("URL"), QStringLiteral("history: the URL."));
    // parse, not process, so that a bad option yields exit status PushUsage instead of Qt ending
    // the program.
    if (!parser.parse(arguments)) {
        printLine(stderr, parser.errorText());
        return PushUsage;
    }
    // Help is answered before the positional words are checked, so `status --help extra` still
    // prints help.
    if (parser.isSet(help)) {
        printLine(stdout, parser.helpText());
        return PushOk;
    }
    const QStringList words = parser.positionalArguments();
    // Examples: ["history"] fails with "history: give one URL" (size 1, not 2); ["status", "x"]
    // fails with "status takes no other argument". An empty list also gets the status message,
    // since history is then false.
    const bool history = !words.isEmpty() && words.first() == u"history";
    if (words.isEmpty() || (history && words.size() != 2) || (!history && words.size() != 1)) {
        printLine(stderr, history ? QStringLiteral("history: give one URL")
                                  : QStringLiteral("status takes no other argument"));
        return PushUsage;
    }
    PushStatus::Options options;
    QString error;
    // The option's long name, "skip-accepted-days", labels any error text; the value must lie in
    // 0..36500, and the default "0" passes.
    const std::optional<int> skip =
        optionNumber(skipDays.names().constLast(), parser.value(skipDays), 0, 36500, &error);
    if (!skip) {
        printLine(stderr, error);
        return PushUsage;
    }
    options.skipAcceptedDays = *skip;
    QString dir = parser.isSet(folder) ? parser.value(folder) : AppDir::resolve();
    if (!QFileInfo(dir).isDir()) {
        printLine(stderr, QStringLiteral("the folder %1 does not exist").arg(dir));
        return PushConfiguration;
    }
    // The folder is handed on with a trailing slash, so "data" becomes "data/".
    if (!dir.endsWith(u'/'))
        dir += u'/';
    PushStatus status(dir, parser.value(interfaces));
    // The history alone answers a URL's search; the lines name the keys it found.
    options.countWaiting = !history;
    if (!status.read(options)) {
        printLine(stderr, status.errorText());
        // An unreadable interface file counts as a configuration error; any other read failure
        // counts as a local file error.
        return status.interfaceFileFailed() ? PushConfiguration : PushLocalFiles;
    }
    if (history) {
        const QString url = words.at(1);
        const std::vector<PushHistory::Acceptance> found = status.acceptancesOf(url);
        // With --json, a URL that was never accepted prints nothing at all rather than a message.
        if (!parser.isSet(json) && found.empty())
            printLine(stdout, QStringLiteral("never accepted: %1").arg(url));
        for (const PushHistory::Acceptance& acceptance : found) {
            // The lines of the interface file that push under this key now.
            QStringList lines;
            for (const InterfaceStatus& line : status.interfaces()) {
                // Each push URL is listed once per acceptance, even when several interface lines
                // share it and the engine key.
                if (line.engineKey == acceptance.key && !lines.contains(line.pushUrl))
                    lines.append(line.pushUrl);
            }
            if (parser.isSet(json)) {
                QJsonObject object = PushStatus::toJson(url, acceptance);
                object.insert(QStringLiteral("push_urls"), QJsonArray::fromStringList(lines));
                printJsonLine(object);
                continue;
            }
            printLine(stdout, QStringLiteral("%1  %2  %3")
                                  .arg(PushStatus::timeText(acceptance.acceptedAt,
                                                            QTimeZone::systemTimeZone()),
                                       acceptance.key, lines.join(QStringLiteral(", "))));
        }
        return PushOk;
    }
    // One text block or one JSON line per interface line, in the order interfaces() returns them.
    for (const InterfaceStatus& line : status.interfaces()) {
        if (parser.isSet(json))
            printJsonLine(PushStatus::toJson(line));
        else
            printStatus(line);
    }
    return PushOk;
}
