#include "cli/PushCommand.h"

#include "core/AppDir.h"
#include "core/AppInfo.h"
#include "core/QuilloryError.h"
#include "push/engines/PushEngines.h"
#include "push/sources/SitemapSource.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

#include <unistd.h>

namespace {

constexpr int MaxSeconds = 86400;
constexpr int MaxDays = 36500;

} // namespace

std::variant<PushOptions, int> PushCommand::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Pushes the URL lists named in 接口.txt (or interfaces.txt) to the search engine, without "
        "a window.\n"
        "Exit status: 0 all lists went through, 2 bad usage, 3 bad interface or list file,\n"
        "4 quota exhausted, 5 network or engine failure, 6 folder busy, 7 local files\n"
        "unusable (folder, lock, history or quota file), 8 interrupted.\n"
        "What was pushed: quillory-push status [--json], quillory-push history URL [--json]\n"
        "(quillory-push status --help)."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Shows the version."));
    const QCommandLineOption folder(
        {QStringLiteral("d"), QStringLiteral("dir")},
        QStringLiteral("The folder with 接口.txt and the lists (default: the program's, or "
                       "~/.local/share/quillory for an installed copy)."),
        QStringLiteral("folder"));
    const QCommandLineOption interfacesFile(
        QStringLiteral("interfaces"),
        QStringLiteral("The interface file to read instead of the folder's 接口.txt (or its "
                       "interfaces.txt, read when 接口.txt is absent); the lists stay in the "
                       "folder."),
        QStringLiteral("file"));
    const QCommandLineOption interfaceOption(
        {QStringLiteral("i"), QStringLiteral("interface")},
        QStringLiteral("An interface to push: its line number from 1, or its push URL. "
                       "Repeatable; default all."),
        QStringLiteral("line|url"));
    const QCommandLineOption rotateOption(
        QStringLiteral("forever"), QStringLiteral("Rotate through the interfaces without end "
                                                  "(for a service); default: once, for cron."));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("Seconds between two batches (default 5)."),
                                      QStringLiteral("seconds"), QStringLiteral("5"));
    const QCommandLineOption pause(QStringLiteral("pause"),
                                   QStringLiteral("Seconds to wait after a failed batch and "
                                                  "between rounds (default 60)."),
                                   QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption skipDays(
        QStringLiteral("skip-accepted-days"),
        QStringLiteral("Leave out URLs the engine accepted within the last N days (0: none)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption timeout(
        QStringLiteral("timeout"),
        QStringLiteral("Seconds a request may take in all before it counts as failed (default "
                       "60)."),
        QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption readTimeout(
        QStringLiteral("read-timeout"),
        QStringLiteral("Seconds of silence from the engine before a request counts as failed "
                       "(default 30)."),
        QStringLiteral("seconds"), QStringLiteral("30"));
    const QCommandLineOption historyDays(
        QStringLiteral("history-days"),
        QStringLiteral("Days the history keeps an accepted URL (default 90; never fewer than "
                       "--skip-accepted-days)."),
        QStringLiteral("N"), QStringLiteral("90"));
    const QCommandLineOption noHistory(
        QStringLiteral("no-history"),
        QStringLiteral("Push without the history of accepted URLs: record nothing, skip nothing."));
    const QCommandLineOption dryRun(
        QStringLiteral("dry-run"),
        QStringLiteral("Print the batches it would send (one line each) and the deletions; send "
                       "nothing."));
    const QCommandLineOption showUrls(
        QStringLiteral("show-urls"),
        QStringLiteral("With --dry-run: print every URL each batch would push or delete too."));
    const QCommandLineOption allowMassDelete(
        QStringLiteral("allow-mass-delete"),
        QStringLiteral("Send deletions also when more than a fifth of a sitemap is gone at "
                       "once (otherwise none is sent and the status is 3)."));
    const QCommandLineOption quiet(
        {QStringLiteral("q"), QStringLiteral("quiet")},
        QStringLiteral("Print only errors (on stderr) and the summary."));
    const QCommandLineOption verbose(
        {QStringLiteral("v"), QStringLiteral("verbose")},
        QStringLiteral("Log each request too: its address (secrets hidden), HTTP status and "
                       "time taken."));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("End with one JSON object per chosen interface on stdout (JSON Lines) "
                       "instead of the summary; the log goes to stderr."));
    parser.addOptions({help, version, folder, interfacesFile, interfaceOption, rotateOption,
                       interval, pause, skipDays, timeout, readTimeout, historyDays, noHistory,
                       dryRun, showUrls, allowMassDelete, quiet, verbose, json});
    if (!parser.parse(arguments)) {
        printLine(stderr, parser.errorText());
        return int(PushUsage);
    }
    if (parser.isSet(help)) {
        printLine(stdout, parser.helpText());
        return int(PushOk);
    }
    if (parser.isSet(version)) {
        printLine(stdout, AppInfo::title());
        return int(PushOk);
    }
    const auto usage = [](const QString& message) {
        printLine(stderr, message + QStringLiteral(" (see --help)"));
        return int(PushUsage);
    };
    PushOptions options;
    options.folder = parser.isSet(folder) ? parser.value(folder) : AppDir::resolve();
    if (parser.isSet(interfacesFile)) {
        options.interfaceFile = parser.value(interfacesFile);
        if (options.interfaceFile.isEmpty())
            return usage(QStringLiteral("--interfaces: the file name is empty"));
        options.interfaceFile = QFileInfo(options.interfaceFile).absoluteFilePath();
    }
    for (const QString& wanted : parser.values(interfaceOption)) {
        bool isNumber = false;
        const qlonglong line = wanted.toLongLong(&isNumber);
        if (isNumber && line < 1)
            return usage(QStringLiteral("--interface: \"%1\" is not a line number; the lines "
                                        "are numbered from 1")
                             .arg(wanted));
        // "02" is line 2.
        options.interfaces.append(isNumber ? QString::number(line) : wanted);
    }
    options.rotate = parser.isSet(rotateOption);
    options.dryRun = parser.isSet(dryRun);
    options.showUrls = parser.isSet(showUrls);
    options.allowMassDeletion = parser.isSet(allowMassDelete);
    options.history = !parser.isSet(noHistory);
    options.quiet = parser.isSet(quiet);
    options.verbose = parser.isSet(verbose);
    options.json = parser.isSet(json);
    if (options.quiet && options.verbose)
        return usage(QStringLiteral("--quiet and --verbose cannot be used together"));
    if (options.showUrls && !options.dryRun)
        return usage(QStringLiteral("--show-urls goes with --dry-run"));
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument \"%1\"")
                         .arg(parser.positionalArguments().constFirst()));
    // A request without any limit could hold the folder for ever: the timeouts are at least 1.
    struct Bounded
    {
        const QCommandLineOption& option;
        int least;
        int most;
        int scale; // the option's unit in the stored value
        int* value;
    };
    for (const Bounded& number : {
             Bounded{interval, 0, MaxSeconds, 1000, &options.intervalMs},
             Bounded{pause, 0, MaxSeconds, 1000, &options.pauseMs},
             Bounded{timeout, 1, MaxSeconds, 1000, &options.requestTimeoutMs},
             Bounded{readTimeout, 1, MaxSeconds, 1000, &options.readTimeoutMs},
             Bounded{skipDays, 0, MaxDays, 1, &options.skipAcceptedDays},
             Bounded{historyDays, 1, MaxDays, 1, &options.historyDays},
         }) {
        QString error;
        const std::optional<int> value =
            optionNumber(number.option.names().constLast(), parser.value(number.option),
                         number.least, number.most, &error);
        if (!value)
            return usage(error);
        *number.value = *value * number.scale;
    }
    return options;
}

PushCommand::PushCommand(PushOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_guard(m_boxes), m_context{m_panel, m_log, m_boxes, m_guard, {}, {}, 0, {}},
      m_selector(m_context), m_step(m_context, m_selector, *this),
      m_isTerminal([] { return ::isatty(STDERR_FILENO) == 1; })
{
    m_context.appDir = m_options.folder.endsWith(u'/') ? m_options.folder : m_options.folder + u'/';
    m_context.interfaceFile = m_options.interfaceFile;
    m_selector.setRereadsInterfaceFile(false);
    // Read in other zones and by programs: the same stamp whatever the locale.
    m_log.setStampForm(ActivityLog::StampForm::Iso8601);
    if (m_options.json)
        m_logStream = stderr;
    connect(&m_log, &ActivityLog::lineAdded, this, &PushCommand::logText);
    connect(&m_step, &BatchStep::batchAnswered, this, &PushCommand::onAnswered);
    connect(&m_step, &BatchStep::stepFinished, this, &PushCommand::onStepFinished);
    connect(&m_step, &BatchStep::listEnded, this, [this](BatchStep::ListEnd how) {
        if (!m_listEnd)
            m_listEnd = how;
    });
    // Once: a run for cron ends what cannot get through; rotating, the next round tries again.
    m_step.setFailuresBeforeGivingUp(m_options.rotate ? 0 : m_options.attempts);
    m_step.setDryRun(m_options.dryRun);
    connect(&m_step, &BatchStep::wouldSend, this, &PushCommand::onWouldSend);
    m_step.setTimeouts(BatchStep::DefaultTimeoutMs, m_options.readTimeoutMs);
    NetworkSettings network; // the proxy: the environment's
    network.requestTimeoutMs = m_options.requestTimeoutMs;
    m_step.setNetworkSettings(network);
    m_context.network = network;
    if (m_options.dryRun) {
        // Deletions held back are shown too, for the operator to judge them.
        m_context.onDeletionHeld = [this](const QString& url) {
            logText(QStringLiteral("dry run: would delete, held (too many at once): %1").arg(url));
        };
        m_context.onLeftOutAsAccepted = [this](const QString& url, qint64 acceptedAt) {
            logText(
                QStringLiteral("dry run: left out, accepted %1 and not changed since: %2")
                    .arg(QDateTime::fromSecsSinceEpoch(acceptedAt, Qt::UTC).toString(Qt::ISODate),
                         url));
        };
    }
    connect(&m_step, &BatchStep::misconfigured, this, &PushCommand::onMisconfigured);
    connect(&m_step, &BatchStep::localFilesFailed, this, &PushCommand::onLocalFilesFailed);
    connect(&m_selector, &InterfaceSelector::loadFinished, this, &PushCommand::onListLoaded);
    // The rest of the list goes; the run ends with status 3 (the reason is on stderr).
    m_context.allowMassDeletion = m_options.allowMassDeletion;
    connect(&m_selector, &InterfaceSelector::massDeletionHeld, this, [this] {
        if (m_current >= 0 && m_current < m_tallies.size())
            m_tallies[m_current].outcome = PushConfiguration;
    });
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, &PushCommand::step);
    m_roundPause.setSingleShot(true);
    connect(&m_roundPause, &QTimer::timeout, this, &PushCommand::startInterface);
}

int PushCommand::run()
{
    if (!chooseInterfaces())
        return PushConfiguration;
    if (!openLocalFiles()) {
        printJsonSummary(PushLocalFiles);
        return PushLocalFiles;
    }
    m_current = 0;
    QTimer::singleShot(0, this, &PushCommand::startInterface);
    // The program's own event loop: the run is all this process does.
    connect(this, &PushCommand::finished, this, [this] { QCoreApplication::exit(m_exitCode); });
    return QCoreApplication::exec();
}

void PushCommand::logText(const QString& line)
{
    if (!m_options.quiet)
        printLine(m_logStream, line);
}

// Only once there is something to push: a folder without a usable interface is left without
// a history or a quota file.
bool PushCommand::openLocalFiles()
{
    // Batches never larger than the quota the engine said remains, remembered for the day.
    m_quota = std::make_unique<QuotaBook>(m_context.appDir);
    m_step.setQuotaBook(m_quota.get());
    // Every accepted URL is recorded; a run may leave out what was accepted lately. A dry run
    // records nothing: it reads a history that is there, and makes none.
    const bool historyThere =
        QFileInfo::exists(m_context.appDir + QString::fromLatin1(PushHistory::FileName));
    if (m_options.history && (!m_options.dryRun || historyThere)) {
        m_history = std::make_unique<PushHistory>(m_context.appDir);
        m_context.history = m_history.get();
        m_context.skipAcceptedDays = m_options.skipAcceptedDays;
    }
    return localFilesUsable();
}

// What the run keeps must be readable and writable before anything is sent: a history that
// cannot record would have every URL sent again tomorrow.
bool PushCommand::localFilesUsable()
{
    if (m_history && !m_history->isUsable()) {
        printLine(stderr, QStringLiteral("the push history %1 cannot be used: %2 (it is left as "
                                         "it is; --no-history pushes without one)")
                              .arg(m_history->path(), m_history->errorText()));
        return false;
    }
    // The history keeps what it needs, not every URL for ever.
    if (m_history && !m_options.dryRun &&
        !m_history->forgetOlderThan(std::max(m_options.historyDays, m_options.skipAcceptedDays))) {
        printLine(stderr, QStringLiteral("the push history %1 cannot be written: %2")
                              .arg(m_history->path(), m_history->errorText()));
        return false;
    }
    if (!m_quota->isUsable()) {
        printLine(stderr, QStringLiteral("the quota file %1 cannot be read: %2")
                              .arg(m_quota->path(), m_quota->errorText()));
        return false;
    }
    return true;
}

// Retrying cannot help: the list is given up at once, and the whole run ends with status 3.
void PushCommand::onMisconfigured(const QString& reason)
{
    printLine(stderr, QStringLiteral("%1: %2").arg(m_tallies[m_current].url, reason));
}

// The batch was answered but what it taught cannot be kept: going on would lose it.
void PushCommand::onLocalFilesFailed()
{
    m_wait.stop();
    finish(PushLocalFiles);
}

bool PushCommand::chooseInterfaces()
{
    // Said apart: a file named by the operator may be mistyped.
    const QString path = m_selector.interfaceFilePath();
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        printLine(stderr, QStringLiteral("the interface file %1 cannot be read: %2")
                              .arg(path, !info.exists() ? QStringLiteral("it does not exist")
                                         : info.isDir() ? QStringLiteral("it is a folder")
                                                        : file.errorString()));
        return false;
    }
    file.close();
    bool ok = true;
    m_guard.run([this] { m_selector.jiazaijiekou(); });
    const InterfaceTable& table = m_context.interfaces;
    const int count = m_panel.interfaceItemCount();
    if (count == 0) {
        printLine(stderr, QStringLiteral("no usable interface in %1").arg(path));
        return false;
    }
    const QStringList wanted = m_options.interfaces;
    for (int i = 0; i < count; ++i) {
        const bool chosen = wanted.isEmpty() || wanted.contains(QString::number(i + 1)) ||
                            wanted.contains(table.url(i), Qt::CaseInsensitive);
        if (chosen) {
            m_chosen.append(i);
            Tally tally;
            tally.line = i + 1;
            const PushEngine& engine = m_context.engineFor(i);
            tally.url = engine.masked(table.url(i));
            tally.quotaKey = engine.key();
            tally.quotaZone = engine.quotaZone();
            tally.maxBatch = std::max<qsizetype>(1, engine.maxBatch());
            tally.hasDailyQuota = engine.hasDailyQuota();
            if (!engine.hasDailyQuota())
                tally.remain = QStringLiteral("-");
            // A sitemap's address may carry a password or the line's own secrets.
            tally.list = InterfaceSelector::shownList(engine, table.entry(i));
            m_tallies.append(tally);
        }
    }
    for (const QString& name : wanted) {
        bool isNumber = false;
        const int line = name.toInt(&isNumber);
        if ((isNumber && (line < 1 || line > count)) ||
            (!isNumber && !m_panel.items.contains(name, Qt::CaseInsensitive))) {
            printLine(
                stderr,
                QStringLiteral("no such interface: %1").arg(PushEngines::maskedPushUrl(name)));
            ok = false;
        }
    }
    return ok && !m_chosen.isEmpty();
}

void PushCommand::startInterface()
{
    if (m_exitCode >= 0)
        return; // ended meanwhile (a signal while a sitemap was fetched)
    if (m_current >= m_chosen.size()) {
        if (!m_options.rotate) {
            finish(PushOk);
            return;
        }
        m_current = 0; // the next round, after the pause
        m_newRound = true;
        m_roundPause.start(m_options.pauseMs);
        return;
    }
    // The interface file once a round: what the operator changed counts from the next one.
    if (m_newRound)
        m_guard.run([this] { m_selector.jiazaijiekou(); });
    m_newRound = false;
    m_context.currentIndex = m_chosen.at(m_current);
    m_tallies[m_current].ended = false;
    m_tallies[m_current].batchesDone = 0;
    m_log.AddLogLine(tr(" 当前选择的接口序号为:") + QString::number(m_context.currentIndex));
    bool loaded = false;
    m_guard.run([this, &loaded] {
        m_selector.xiala();
        loaded = true;
    });
    if (!loaded) {
        endInterface(PushConfiguration);
        return;
    }
    if (m_selector.isLoading()) {
        m_awaitingList = true; // a sitemap: the run goes on when it has arrived
        return;
    }
    step();
}

void PushCommand::onListLoaded(bool loaded)
{
    if (m_exitCode >= 0)
        return;
    if (m_awaitingList) {
        m_awaitingList = false;
        if (loaded)
            step();
        else
            endInterface(PushConfiguration);
        return;
    }
    // The list read again after a lost connection (the step put the failed batch next).
    if (!loaded) {
        m_wait.stop();
        m_stepWhenLoaded = false;
        endInterface(PushFailure);
        return;
    }
    if (std::exchange(m_stepWhenLoaded, false))
        step();
}

// The same batches the run would send, one after another without a wait: one line each, for
// a list file as for a sitemap; the deletions among them (or, asked, every URL) apart.
void PushCommand::onWouldSend(qsizetype begin, qsizetype end, qsizetype urls)
{
    Tally& tally = m_tallies[m_current];
    logText(QStringLiteral("dry run: %1 would get URLs %2 to %3 (%4)")
                .arg(tally.url)
                .arg(begin + 1)
                .arg(end)
                .arg(urls));
    const UrlList& list = m_context.pushList;
    for (qsizetype i = begin; i < end && i < list.count(); ++i) {
        if (list.utf8At(i).isEmpty())
            continue;
        if (list.isDeletion(i))
            logText(QStringLiteral("dry run: would delete %1").arg(list.at(i)));
        else if (m_options.showUrls)
            logText(QStringLiteral("dry run: would push %1").arg(list.at(i)));
    }
    tally.sent += urls;
    m_batchThisStep = true;
}

void PushCommand::step()
{
    if (m_exitCode >= 0)
        return;
    if (m_selector.isLoading()) {
        m_stepWhenLoaded = true;
        return;
    }
    m_next = Next::None;
    m_listEnd.reset();
    m_slowDownPauseMs = 0;
    m_batchThisStep = false;
    m_guard.run([this] { m_step.post_tijiao(); });
    if (!m_step.isRunning())
        onStepFinished(); // nothing went out: the list is finished, or a dry run goes on
}

void PushCommand::onAnswered(const BatchStep::Report& report)
{
    Tally& tally = m_tallies[m_current];
    if (m_options.verbose) {
        const HttpResult& result = report.result;
        m_log.AddLogLine(QStringLiteral(" request %1: %2, %3 ms")
                             .arg(report.address,
                                  result.responseCode >= 0
                                      ? QStringLiteral("HTTP %1").arg(result.responseCode)
                                      : QStringLiteral("no answer (%1)").arg(result.errorText),
                                  QString::number(report.elapsedMs)));
    }
    if (report.preflight) {
        if (!report.result.ok)
            printLine(stderr, QStringLiteral("push to %1 failed before its batch, at %2: %3")
                                  .arg(tally.url, report.address, report.result.errorText));
        return;
    }
    const EngineOutcome& outcome = report.outcome;
    tally.sent += report.sent;
    tally.accepted += outcome.accepted;
    tally.refused += outcome.refusedUrls.size() + report.leftOut;
    if (outcome.kind == EngineOutcome::Kind::OverQuota)
        tally.overQuota += report.sent;
    if (outcome.kind == EngineOutcome::Kind::Accepted)
        m_batchThisStep = true;
    if (!report.hasDailyQuota)
        tally.remain = QStringLiteral("-");
    else if (!outcome.remainText.isEmpty())
        tally.remain = outcome.remainText;
    if (!report.result.ok)
        printLine(stderr,
                  QStringLiteral("push to %1 failed: %2").arg(tally.url, report.result.errorText));
}

void PushCommand::onStepFinished()
{
    if (m_exitCode >= 0)
        return;
    if (std::exchange(m_batchThisStep, false)) {
        ++m_tallies[m_current].batchesDone;
        showProgress();
    }
    if (m_listEnd) {
        m_wait.stop();
        switch (*m_listEnd) {
        case BatchStep::ListEnd::Done:
            endInterface(PushOk);
            return;
        case BatchStep::ListEnd::OverQuota:
            endInterface(PushQuotaExhausted);
            return;
        case BatchStep::ListEnd::Misconfigured:
            endInterface(PushConfiguration);
            return;
        case BatchStep::ListEnd::Failed:
            endInterface(PushFailure);
            return;
        }
    }
    if (m_next == Next::Batch) {
        m_unreadAnswers = 0;
        m_wait.start(m_options.dryRun ? 0 : m_options.intervalMs);
        return;
    }
    // A dry run that could not make what comes before a batch (the site's key file) is done.
    if (m_options.dryRun) {
        if (m_next == Next::Pause)
            endInterface(PushFailure);
        return;
    }
    // A failed batch: the same batch again after the pause.
    if (m_next == Next::Pause) {
        m_unreadAnswers = 0;
        m_wait.start(m_slowDownPauseMs > 0 ? m_slowDownPauseMs : m_options.pauseMs);
        return;
    }
    // The step ended in an error (said on stderr: an answer that could not be read, a list
    // that could not be read again). No one is there to read a box and press start again: the
    // same batch after the pause, and a list given up as failed when it keeps happening.
    if (++m_unreadAnswers >= m_options.attempts && !m_options.rotate) {
        endInterface(PushFailure);
        return;
    }
    m_wait.start(m_options.pauseMs);
}

void PushCommand::endInterface(PushExit outcome)
{
    // A list still being read belongs to the interface that ends here.
    m_selector.abortSourceRead();
    m_awaitingList = false;
    m_stepWhenLoaded = false;
    m_listEnd.reset();
    m_unreadAnswers = 0;
    if (m_current < m_tallies.size()) {
        if (m_tallies[m_current].outcome == PushOk)
            m_tallies[m_current].outcome = outcome;
        m_tallies[m_current].ended = true;
    }
    ++m_current;
    QTimer::singleShot(0, this, &PushCommand::startInterface);
}

void PushCommand::interrupt()
{
    m_selector.abortSourceRead();
    m_wait.stop();
    m_roundPause.stop();
    m_step.noteInterrupted(); // the statistics show how the line's list ended
    // A request still out is dropped, its answer never handled; it did reach the engine.
    if (m_current >= 0 && m_current < m_tallies.size())
        m_tallies[m_current].sent += m_step.abandon();
    else
        m_step.abandon();
    finish(PushInterrupted);
}

void PushCommand::finish(int code)
{
    if (m_exitCode >= 0)
        return;
    printSummary();
    // A whole run reports its worst list: configuration, then failure, then quota.
    const auto severity = [](int outcome) {
        switch (outcome) {
        case PushConfiguration:
            return 3;
        case PushFailure:
            return 2;
        case PushQuotaExhausted:
            return 1;
        default:
            return 0;
        }
    };
    if (code == PushOk) {
        for (const Tally& tally : std::as_const(m_tallies)) {
            if (severity(tally.outcome) > severity(code))
                code = tally.outcome;
        }
    }
    m_exitCode = code;
    printJsonSummary(code);
    emit finished();
}

// Where the list stands, on a terminal only: a log file would keep a line per batch.
void PushCommand::showProgress()
{
    if (m_options.quiet || !m_isTerminal || !m_isTerminal())
        return;
    const Tally& tally = m_tallies[m_current];
    const RunProgress& progress = m_context.progress;
    const qint64 left = std::max<qint64>(0, progress.zong - progress.jin);
    const qint64 batches = tally.batchesDone + (left + tally.maxBatch - 1) / tally.maxBatch;
    showProgressLine(QStringLiteral("batch %1/%2, %3/%4 URLs")
                         .arg(tally.batchesDone)
                         .arg(batches)
                         .arg(std::min(progress.jin, progress.zong))
                         .arg(progress.zong));
}

void PushCommand::printSummary()
{
    if (m_options.json)
        return; // the JSON objects are the summary
    printLine(stdout, QStringLiteral("summary:"));
    for (const Tally& tally : std::as_const(m_tallies)) {
        if (m_options.dryRun) {
            printLine(stdout, QStringLiteral("  %1  would send %2").arg(tally.url).arg(tally.sent));
            continue;
        }
        // What the quota file knows now, else what the engine last said.
        const qint64 known = m_quota->limit(tally.quotaKey, tally.quotaZone);
        printLine(stdout, QStringLiteral("  %1  sent %2, accepted %3, refused %4, over quota %5, "
                                         "remaining quota %6")
                              .arg(tally.url)
                              .arg(tally.sent)
                              .arg(tally.accepted)
                              .arg(tally.refused)
                              .arg(tally.overQuota)
                              .arg(known >= 0 ? QString::number(known) : tally.remain));
    }
}

// One object a line per chosen interface, for monitoring; the field names are shared with
// `quillory-push status --json`.
void PushCommand::printJsonSummary(int code)
{
    if (!m_options.json)
        return;
    clearProgressLine();
    for (const Tally& tally : std::as_const(m_tallies)) {
        // A list that did not come to its end shares the run's end.
        int status = tally.outcome;
        if (!tally.ended && status == PushOk)
            status = code;
        QString outcome;
        switch (status) {
        case PushOk:
            outcome = m_options.dryRun ? QStringLiteral("dry-run") : QStringLiteral("accepted");
            break;
        case PushQuotaExhausted:
            outcome = QStringLiteral("over-quota");
            break;
        case PushConfiguration:
            outcome = QStringLiteral("misconfigured");
            break;
        case PushInterrupted:
            outcome = QStringLiteral("interrupted");
            break;
        default:
            outcome = QStringLiteral("failed");
            break;
        }
        QJsonValue remaining = QJsonValue::Null;
        if (tally.hasDailyQuota) {
            const qint64 known = m_quota ? m_quota->limit(tally.quotaKey, tally.quotaZone) : -1;
            bool said = false;
            const qint64 lastSaid = tally.remain.toLongLong(&said);
            if (known >= 0)
                remaining = known;
            else if (said && lastSaid >= 0)
                remaining = lastSaid;
        }
        const QJsonObject object{
            {QStringLiteral("line"), tally.line},
            {QStringLiteral("push_url"), tally.url},
            {QStringLiteral("list"), tally.list},
            {QStringLiteral("engine_key"), tally.quotaKey},
            {QStringLiteral("sent"), tally.sent},
            {QStringLiteral("accepted"), tally.accepted},
            {QStringLiteral("refused"), tally.refused},
            {QStringLiteral("over_quota"), tally.overQuota},
            {QStringLiteral("remaining_quota"), remaining},
            {QStringLiteral("outcome"), outcome},
            {QStringLiteral("exit_status"), status},
        };
        printJsonLine(object);
    }
}
