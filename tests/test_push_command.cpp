/*
 * End-to-end tests of the quillory-push program as a child process. Each test writes interface and
 * list files into a fresh temporary folder, aims the program at a PushEnginePeer listening
 * locally, and checks its exit status, stdout, stderr, the requests the peer recorded, and the
 * files left behind. init builds the default three-line interface file before every test, and
 * cleanup discards it. start and startOnSmallDisk launch the program with fast fixed options.
 * Every launch must be awaited with finish: it keeps the event loop turning so the in-process peer
 * can answer, and it fills m_out and m_err.
 */
#include "cli/PushCommand.h"
#include "core/AnsiCodePage.h"
#include "core/TextFile.h"
#include "push/engines/PushEngines.h"
#include "push/records/PushHistory.h"
#include "push/run/FolderPushLock.h"
#include "push/run/InterfaceSelector.h"
#include "push/run/InterfaceTable.h"
#include "support/HostilePeer.h"
#include "support/PushEnginePeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Lets PeerAnswer values travel in QTest data columns.
Q_DECLARE_METATYPE(PeerAnswer)

// quillory-push as cron and systemd run it: a real process against the local engine peer.
class TestPushCommand : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void run_data();
    void run();
    void dryRun_sendsNothing();
    void folderBusy_secondRunRefused();
    void signalMidRequest_endsWithSummary();
    void tricklingEngine_givenUpInTime_folderFreeAgain();
    void unusableLocalFiles_data();
    void unusableLocalFiles();
    void smallDisk_data();
    void smallDisk();
    void binaryList_refusedNothingSent();
    void engineRefusal_data();
    void engineRefusal();
    void pushUrlTypo_isAConfigurationErrorAtOnce_data();
    void pushUrlTypo_isAConfigurationErrorAtOnce();
    void dryRun_indexNow_checksOnlyTheKeyFile_data();
    void dryRun_indexNow_checksOnlyTheKeyFile();
    void dryRun_showsTheBatchesTheRunSends_data();
    void dryRun_showsTheBatchesTheRunSends();
    void sitemapDeletions_data();
    void sitemapDeletions();
    void badValues_data();
    void badValues();
    void json_oneObjectPerInterface_data();
    void json_oneObjectPerInterface();
    void json_interruptedRun();
    void quietAndVerbose_data();
    void quietAndVerbose();
    void dryRun_sameFormForListsAndSitemaps_data();
    void dryRun_sameFormForListsAndSitemaps();
    void interfaceFile_data();
    void interfaceFile();
    void progressLine_onATerminalOnly_data();
    void progressLine_onATerminalOnly();
    void noUsableInterface_createsNoFiles_data();
    void noUsableInterface_createsNoFiles();

private:
    // environment: added to this process's own.
    std::unique_ptr<QProcess> start(const QStringList& arguments,
                                    const QHash<QString, QString>& environment = {});
    // Runs on a tmpfs of its own (a private mount namespace) holding a copy of the folder;
    // `prepare` is shell run on it first ($D names it). Its output ends with a line
    // "quota file: " and the quota file as it was left. Null when this machine cannot.
    std::unique_ptr<QProcess> startOnSmallDisk(int sizeKib, const QString& prepare,
                                               const QStringList& arguments);
    int finish(QProcess& process);

    // The data folder passed as --dir, made anew for each test.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The local engine: it answers each request with its routes or default answer and appends it
    // to requests.
    std::unique_ptr<PushEnginePeer> m_peer;
    // The tmpfs mount point of startOnSmallDisk, held as a member so it outlives the call while
    // the child still uses it.
    std::unique_ptr<QTemporaryDir> m_disk;
    // What the last process awaited by finish wrote to stdout and to stderr.
    QByteArray m_out;
    QByteArray m_err;
};

void TestPushCommand::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_peer = std::make_unique<PushEnginePeer>();
    QVERIFY(m_peer->listen());
    QStringList interfaces;
    for (const char* path : {"urls", "update", "del"}) {
        const QString list = QString::fromLatin1(path) + QStringLiteral(".txt");
        // Each interface line is the push URL, a bar, then the list file's name inside the folder.
        interfaces << m_peer->pushUrl(QString::fromLatin1(path)) + u'|' + list;
        QStringList urls;
        for (int i = 0; i < 3; ++i)
            urls << QStringLiteral("https://www.example.com/%1/%2.html")
                        .arg(QString::fromLatin1(path))
                        .arg(i);
        TextFile::writeLines(m_dir->filePath(list), urls);
    }
    // 接口.txt is the interface file the program looks for first; interfaceFile covers the other
    // names.
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")), interfaces);
}

void TestPushCommand::cleanup()
{
    // Dropping both here gives the next test a peer with no recorded requests or routes and an
    // empty folder.
    m_peer.reset();
    m_dir.reset();
}

std::unique_ptr<QProcess> TestPushCommand::start(const QStringList& arguments,
                                                 const QHash<QString, QString>& environment)
{
    auto process = std::make_unique<QProcess>();
    // With no extra variables the child inherits this process's environment; otherwise the whole
    // system environment is copied and the given entries added or overwritten.
    if (!environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.begin(); it != environment.end(); ++it)
            env.insert(it.key(), it.value());
        process->setProcessEnvironment(env);
    }
    // Every run gets --dir for the test folder and a zero interval and pause, so batches go out
    // without waiting; the test's own arguments follow these. QUILLORY_PUSH_PROGRAM is a string
    // macro naming the program under test.
    process->start(QStringLiteral(QUILLORY_PUSH_PROGRAM),
                   QStringList{QStringLiteral("--dir"), m_dir->path(), QStringLiteral("--interval"),
                               QStringLiteral("0"), QStringLiteral("--pause"),
                               QStringLiteral("0")} +
                       arguments);
    // This waits only for the start; the caller must use finish to wait for the end.
    process->waitForStarted();
    return process;
}

std::unique_ptr<QProcess> TestPushCommand::startOnSmallDisk(int sizeKib, const QString& prepare,
                                                            const QStringList& arguments)
{
    // A probe: when an unprivileged user namespace with its own mounts cannot mount a tmpfs here,
    // the caller gets null and skips.
    if (QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("mount -t tmpfs tmpfs /mnt")}) != 0)
        return nullptr;
    m_disk = std::make_unique<QTemporaryDir>();
    // The script mounts a tmpfs of sizeKib KiB at the new folder, copies the test folder into it
    // and runs prepare, all aborting on failure under set -e. It then turns set -e off so the
    // program's exit status is kept in s, prints the quota file on one line after a marker, and
    // exits with s.
    const QString script =
        QStringLiteral("set -e; D=%1; mount -t tmpfs -o size=%2k tmpfs \"$D\"; "
                       "cp -a %3/. \"$D\"/; %4; set +e; \"$@\"; s=$?; "
                       "printf '\\nquota file: '; tr -d '\\n' < \"$D/quillory-quota.json\"; "
                       "echo; exit $s")
            .arg(m_disk->path())
            .arg(sizeKib)
            .arg(m_dir->path(), prepare.isEmpty() ? QStringLiteral(":") : prepare);
    auto process = std::make_unique<QProcess>();
    // The word after the script becomes $0 inside sh, so the program and its options arrive as
    // "$@".
    process->start(QStringLiteral("unshare"),
                   QStringList{QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                               script, QStringLiteral("sh"), QStringLiteral(QUILLORY_PUSH_PROGRAM),
                               QStringLiteral("--dir"), m_disk->path(),
                               QStringLiteral("--interval"), QStringLiteral("0"),
                               QStringLiteral("--pause"), QStringLiteral("0")} +
                       arguments);
    process->waitForStarted();
    return process;
}

// The peer answers on this thread: wait with the event loop running.
int TestPushCommand::finish(QProcess& process)
{
    // Thirty seconds is above the 20 s the slowest check allows; qFatal ends the whole test
    // program rather than leave a child running on.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000))
        qFatal("quillory-push did not end");
    m_out = process.readAllStandardOutput();
    m_err = process.readAllStandardError();
    return process.exitCode();
}

// An empty summaryLine marks rows that end before any summary: a missing line number (exit 3) or
// bad usage (exit 2).
void TestPushCommand::run_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<PeerAnswer>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QByteArray>("summaryLine"); // one of the summary's lines holds this
    QTest::newRow("all three lists, once")
        << QStringList{} << PeerAnswer::accepted(3, 7) << 0 << 3
        << QByteArray("sent 3, accepted 3, refused 0, over quota 0, remaining quota 7");
    QTest::newRow("one interface by line number")
        << QStringList{"-i", "2"} << PeerAnswer::accepted(3, 7) << 0 << 1 << QByteArray("update?");
    QTest::newRow("a line number with a leading zero")
        << QStringList{"-i", "02"} << PeerAnswer::accepted(3, 7) << 0 << 1 << QByteArray("update?");
    // Quota-aware: the batch of 3 refused whole, then 1 refused: nothing left today.
    QTest::newRow("quota exhausted")
        << QStringList{"-i", "1"}
        << PeerAnswer::json("{\"error\":400,\"message\":\"over quota\"}", 400, "Bad Request") << 4
        << 2 << QByteArray("sent 4, accepted 0, refused 0, over quota 4, remaining quota 0");
    // Three tries of the three-URL batch: 3 requests, 9 URLs counted as sent, exit 5.
    QTest::newRow("engine failing: given up after three tries")
        << QStringList{"-i", "1"}
        << PeerAnswer::json("{\"error\":500,\"message\":\"internal error\"}", 500,
                            "Internal Server Error")
        << 5 << 3 << QByteArray("sent 9, accepted 0");
    QTest::newRow("connection dropped: the same batch again, never the whole list")
        << QStringList{"-i", "1"} << PeerAnswer::closeConnection() << 5 << 3
        << QByteArray("sent 9");
    // Slower than the window's 6 s, well within the default silence limit: waited for, not sent
    // (and counted by the engine) a second time.
    QTest::newRow("slow engine: one request")
        << QStringList{"-i", "1"} << PeerAnswer::delayed(PeerAnswer::accepted(3, 7), 7000) << 0 << 1
        << QByteArray("sent 3, accepted 3, refused 0");
    // Two of three taken: the third named as of another site.
    QTest::newRow("refused URLs counted as the engine names them")
        << QStringList{"-i", "1"}
        << PeerAnswer::json("{\"remain\":5,\"success\":2,\"not_same_site\":"
                            "[\"https://www.example.com/urls/2.html\"]}")
        << 0 << 1 << QByteArray("sent 3, accepted 2, refused 1, over quota 0, remaining quota 5");
    QTest::newRow("no such interface")
        << QStringList{"-i", "9"} << PeerAnswer::accepted(3, 7) << 3 << 0 << QByteArray();
    QTest::newRow("bad usage") << QStringList{"--interval", "soon"} << PeerAnswer::accepted(3, 7)
                               << 2 << 0 << QByteArray();
}

void TestPushCommand::run()
{
    QFETCH(QStringList, arguments);
    QFETCH(PeerAnswer, answer);
    QFETCH(int, exitCode);
    QFETCH(int, requests);
    QFETCH(QByteArray, summaryLine);
    // The default answer serves every request of the run.
    m_peer->setDefaultAnswer(answer);
    const auto process = start(arguments);
    QCOMPARE(finish(*process), exitCode);
    // The exact number of requests the peer saw: 2 for the quota row, 3 for three tries of a
    // failing engine.
    QCOMPARE(m_peer->requests.size(), requests);
    if (!summaryLine.isEmpty()) {
        QVERIFY2(m_out.contains("summary:"), m_out.constData());
        QVERIFY2(m_out.contains(summaryLine), m_out.constData());
        QVERIFY(!m_out.contains("Ab12Cd34Ef56Gh78")); // the token never shows
    }
}

void TestPushCommand::dryRun_sendsNothing()
{
    // init's three lists hold three URLs each, so each of the three interfaces shows one batch for
    // URLs 1 to 3.
    const auto process = start({QStringLiteral("--dry-run")});
    QCOMPARE(finish(*process), 0);
    QVERIFY(m_peer->requests.isEmpty());
    QCOMPARE(m_out.count("would get URLs 1 to 3 (3)"), 3);
}

void TestPushCommand::folderBusy_secondRunRefused()
{
    FolderPushLock window(m_dir->path()); // the window, or another run, is pushing this folder
    QVERIFY(window.tryLock());
    const auto process = start({});
    // 6 is the exit status for a folder already locked; window keeps the lock until it goes out of
    // scope at the end.
    QCOMPARE(finish(*process), 6);
    QVERIFY(m_peer->requests.isEmpty());
}

void TestPushCommand::signalMidRequest_endsWithSummary()
{
    // The stalled answer keeps the first request open; waiting until the peer records it makes the
    // signal land mid-request.
    m_peer->setDefaultAnswer(PeerAnswer::stall());
    const auto process = start({});
    QVERIFY(QTest::qWaitFor([this] { return !m_peer->requests.isEmpty(); }, 10000));
    ::kill(pid_t(process->processId()), SIGTERM);
    // SIGTERM gives exit 8, and the summary still comes: the three URLs of the open batch count as
    // sent, though no answer came.
    QCOMPARE(finish(*process), 8);
    QVERIFY2(m_out.contains("summary:"), m_out.constData());
    QVERIFY2(m_out.contains("sent 3, accepted 0"), m_out.constData()); // it went out
    QCOMPARE(m_peer->requests.size(), 1);
    // The statistics say how the line's list ended.
    {
        PushHistory history(m_dir->path());
        const std::optional<PushHistory::RunEnd> end =
            history.lastRunEnd(InterfaceSelector::recordName(
                {m_peer->pushUrl(QStringLiteral("urls")), QStringLiteral("urls.txt")}));
        QVERIFY(end);
        QCOMPARE(end->outcome, PushHistory::RunOutcome::Interrupted);
    }
    // The folder is free again for the next run.
    FolderPushLock next(m_dir->path());
    QVERIFY(next.tryLock());
}

// An engine that answers a byte at a time and never ends: each request is cut at its overall
// limit, the list is given up after three tries, and the folder is free for the next run.
void TestPushCommand::tricklingEngine_givenUpInTime_folderFreeAgain()
{
    HostilePeer engine;
    QVERIFY(engine.listen());
    // The interface file is then rewritten with one line aimed at this peer instead of init's
    // three.
    engine.setScript(HostilePeer::trickling(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"remain\":", "9", 200));
    TextFile::writeLines(
        m_dir->filePath(QStringLiteral("接口.txt")),
        {engine.url(QStringLiteral("/urls?site=https://www.example.com&token=Ab12Cd34Ef56Gh78"))
             .toString() +
         QStringLiteral("|urls.txt")});
    QElapsedTimer clock;
    clock.start();
    // --timeout 2 caps each request at 2 s, so three tries take at least 6 s; staying under 20 s
    // shows the trickle did not keep a request alive past its limit.
    const auto process = start({QStringLiteral("--timeout"), QStringLiteral("2")});
    QCOMPARE(finish(*process), 5);
    QCOMPARE(engine.requests(), 3);
    QVERIFY2(clock.elapsed() >= 3 * 2000 && clock.elapsed() < 20000,
             qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(m_err.contains("timed out"), m_err.constData());

    // The same peer now answers properly, with a Content-Length so the body ends; a fourth request
    // and exit 0 show the list and the folder were left usable.
    const QByteArray accepted = "{\"remain\":7,\"success\":3}";
    HostilePeer::Script answer;
    answer.head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(accepted.size()) +
                  "\r\n\r\n" + accepted;
    engine.setScript(answer);
    const auto next = start({});
    QCOMPARE(finish(*next), 0);
    QCOMPARE(engine.requests(), 4);
}

void TestPushCommand::unusableLocalFiles_data()
{
    // history and quota say how each file is spoiled: empty leaves it absent, "bytes" or
    // "truncated" replace the history's contents, "folder" puts a directory in the file's place.
    QTest::addColumn<QString>("history"); // what quillory-history.sqlite is
    QTest::addColumn<QString>("quota");   // what quillory-quota.json is
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said"); // on stderr
    // This --dir follows the one start adds; the run reports this second folder as missing and
    // exits 3.
    QTest::newRow("no such folder") << ""
                                    << "" << QStringList{"--dir", "/nonexistent/quillory"} << 3
                                    << QByteArray("/nonexistent/quillory does not exist");
    QTest::newRow("history of random bytes")
        << "bytes"
        << "" << QStringList{} << 7 << QByteArray("quillory-history.sqlite");
    QTest::newRow("history cut short")
        << "truncated"
        << "" << QStringList{} << 7 << QByteArray("quillory-history.sqlite");
    QTest::newRow("history is a folder")
        << "folder"
        << "" << QStringList{} << 7 << QByteArray("quillory-history.sqlite");
    // With --no-history a spoiled history is no obstacle: the run pushes and exits 0, yet the file
    // must still be left as it was.
    QTest::newRow("without history, a broken one is no matter")
        << "bytes"
        << "" << QStringList{"--no-history"} << 0 << QByteArray();
    QTest::newRow("quota file is a folder")
        << ""
        << "folder" << QStringList{} << 7 << QByteArray("quillory-quota.json");
}

// A history or quota file that cannot be used stops the run before anything is sent, and is
// left as it was.
void TestPushCommand::unusableLocalFiles()
{
    QFETCH(QString, history);
    QFETCH(QString, quota);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    const QString historyPath = m_dir->filePath(QStringLiteral("quillory-history.sqlite"));
    QByteArray historyBytes;
    if (history == u"bytes") {
        // 3000 bytes from a fixed formula, the same on every run, kept for the comparison
        // afterwards.
        for (int i = 0; i < 3000; ++i)
            historyBytes.append(char((i * 7919 + 13) % 251));
    } else if (history == u"truncated") {
        { // a real history, then cut in the middle of its pages
            // Two recorded URLs give a real history file; closing it at the end of the block lets
            // the test read it.
            PushHistory real(m_dir->path());
            QVERIFY(real.recordAccepted(QStringLiteral("k|"), {"https://a/1", "https://a/2"}));
        }
        // The -wal and -shm files beside the history are removed so that the cut main file is all
        // there is of it.
        QFile::remove(historyPath + QStringLiteral("-wal"));
        QFile::remove(historyPath + QStringLiteral("-shm"));
        QFile file(historyPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Its first 5000 bytes are kept: a cut inside its pages.
        historyBytes = file.readAll().left(5000);
    }
    if (!historyBytes.isEmpty()) {
        QFile file(historyPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(historyBytes);
    }
    if (history == u"folder")
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("quillory-history.sqlite")));
    if (quota == u"folder")
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("quillory-quota.json")));
    m_peer->setDefaultAnswer(PeerAnswer::accepted(3, 7));
    const auto process = start(arguments);
    QCOMPARE(finish(*process), exitCode);
    QVERIFY2(m_err.contains(said), m_err.constData());
    // Requests are empty exactly when the run failed: each failing row stops before sending, and
    // the --no-history row, exit 0, sends.
    QCOMPARE(m_peer->requests.isEmpty(), exitCode != 0);
    // A spoiled history must be byte-identical after the run: neither repaired nor rewritten.
    if (!historyBytes.isEmpty()) {
        QFile file(historyPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), historyBytes);
    }
}

void TestPushCommand::smallDisk_data()
{
    // roomKib is added to the folder's own size, so the tmpfs holds the copied files plus this
    // much; maxRequests caps what may reach the peer before the failure.
    QTest::addColumn<int>("roomKib"); // the disk's room beyond the files of the folder
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<QByteArray>("said"); // the system's reason follows, in the locale's words
    QTest::addColumn<int>("maxRequests");
    QTest::newRow("read-only folder")
        << 1024 << "mount -o remount,ro \"$D\"" << QByteArray("cannot lock the folder") << 0;
    // dd writes until the disk is full; "|| true" keeps set -e from aborting the script, and no
    // room is left for the lock.
    QTest::newRow("full when the lock is made")
        << 1024 << "dd if=/dev/zero of=\"$D/fill\" bs=4k 2>/dev/null || true"
        << QByteArray("cannot lock the folder") << 0;
    // A history this run may read but not write: found out before anything is sent.
    QTest::newRow("read-only history")
        << 4096
        << "mount --bind \"$D/quillory-history.sqlite\" \"$D/quillory-history.sqlite\" && "
           "mount -o remount,ro,bind \"$D/quillory-history.sqlite\""
        << QByteArray("quillory-history.sqlite cannot be used: the file cannot be written") << 0;
    // Room for the history's first batches (a few pages each), not for all ten.
    QTest::newRow("full while recording") << 160 << "" << QByteArray("could not be written") << 9;
}

// The disk fails: the run says what failed and why, exits 7, never goes on unrecorded, and
// the files it keeps are what they were before the failed write.
void TestPushCommand::smallDisk()
{
    QFETCH(int, roomKib);
    QFETCH(QString, prepare);
    QFETCH(QByteArray, said);
    QFETCH(int, maxRequests);
    // One list of 20,000 long URLs: ten batches, each a large record.
    QStringList urls;
    // Twenty thousand URLs at 2000 a batch make ten batches; the long path part makes each
    // recorded batch large, which is why the last row allows at most 9 requests.
    for (int i = 0; i < 20000; ++i)
        urls << QStringLiteral("https://www.example.com/%1/%2.html").arg(QString(120, u'p')).arg(i);
    TextFile::writeLines(m_dir->filePath(QStringLiteral("urls.txt")), urls);
    { // a history that exists already
        // Opening a PushHistory here creates the history file before the copy, so its size counts
        // in sizeKib and the read-only row has a file to bind-mount.
        PushHistory history(m_dir->path());
        QVERIFY(history.isUsable());
    }
    int sizeKib = roomKib;
    for (const QFileInfo& file : QDir(m_dir->path()).entryInfoList(QDir::Files))
        sizeKib += int((file.size() + 4095) / 4096 * 4);
    // Each batch is answered as 2000 accepted with quota to spare, so only the disk can stop the
    // run.
    m_peer->setDefaultAnswer(PeerAnswer::accepted(2000, 100000));
    const auto process =
        startOnSmallDisk(sizeKib, prepare, {QStringLiteral("-i"), QStringLiteral("1")});
    // Null means private mounts are not possible on this machine.
    if (!process)
        QSKIP("no private mounts on this machine");
    QCOMPARE(finish(*process), 7);
    QVERIFY2(m_err.contains(said), m_err.constData());
    QVERIFY(m_peer->requests.size() <= maxRequests);
    // Stopped at the batch it could not record, and the quota file was never replaced by a
    // failed write (it holds what the engine said, or is not there).
    QVERIFY(!m_peer->requests.isEmpty() || maxRequests == 0);
    // The text after the last "quota file: " marker, 12 characters long, is the quota file as the
    // script printed it.
    const QByteArray quotaFile = m_out.mid(m_out.lastIndexOf("quota file: ") + 12).trimmed();
    QVERIFY2(quotaFile.isEmpty() || quotaFile.contains("\"remain\""), m_out.constData());
}

// A program or picture named as a list by mistake: refused as not a text file, nothing sent.
void TestPushCommand::binaryList_refusedNothingSent()
{
    QFile list(m_dir->filePath(QStringLiteral("urls.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The size 40 is given because the bytes contain NULs, which would end a plain C string early;
    // a URL follows so the file also holds something list-like.
    list.write(QByteArray("\x7f"
                          "ELF\x02\x01\x01\0\0\0https://www.example.com/1.html\n",
                          40));
    list.close();
    const auto process = start({QStringLiteral("-i"), QStringLiteral("1")});
    // Exit 3 and no request: the list is refused before any batch.
    QCOMPARE(finish(*process), 3);
    QVERIFY2(m_err.contains("Not a text file"), m_err.constData());
    QVERIFY(m_peer->requests.isEmpty());
}

void TestPushCommand::engineRefusal_data()
{
    QTest::addColumn<PeerAnswer>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");
    // Builds an error body with the status; 400 carries the Bad Request reason and any other
    // status Unauthorized.
    const auto refusal = [](int status, const QByteArray& message) {
        return PeerAnswer::json("{\"error\":" + QByteArray::number(status) + ",\"message\":\"" +
                                    message + "\"}",
                                status, status == 400 ? "Bad Request" : "Unauthorized");
    };
    // Only this refusal counts as quota, exit 4 and nothing to match; the others are configuration
    // errors, exit 3, with the engine's message repeated on stderr.
    QTest::newRow("over quota") << refusal(400, "over quota") << 4 << QByteArray();
    QTest::newRow("token") << refusal(401, "token is not valid") << 3
                           << QByteArray("token is not valid");
    QTest::newRow("site") << refusal(400, "site error") << 3 << QByteArray("site error");
    QTest::newRow("site init") << refusal(400, "site init fail") << 3
                               << QByteArray("site init fail");
    // Accepted in words the program cannot count: said, tried again, given up as a failure.
    QTest::newRow("an answer that cannot be read")
        << PeerAnswer::json("success") << 5 << QByteArray("List index out of bounds");
}

// The engine's refusal said as it said it: only "over quota" is the quota.
void TestPushCommand::engineRefusal()
{
    QFETCH(PeerAnswer, answer);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    m_peer->setDefaultAnswer(answer);
    const auto process = start({QStringLiteral("-i"), QStringLiteral("1")});
    QCOMPARE(finish(*process), exitCode);
    QVERIFY2(m_err.contains(said), m_err.constData());
    // No error text may carry the push URL's token.
    QVERIFY(!m_err.contains("Ab12Cd34Ef56Gh78"));
}

void TestPushCommand::pushUrlTypo_isAConfigurationErrorAtOnce_data()
{
    QTest::addColumn<QString>("pushUrl"); // %1: the peer's port
    QTest::addColumn<int>("requests");
    QTest::addColumn<QByteArray>("said");
    // The path /url is one the peer does not route, so its 404 default answers the single request;
    // a 404 is not retried.
    QTest::newRow("a path the engine does not know")
        << "http://127.0.0.1:%1/url?site=https://www.example.com&token=Ab12Cd34Ef56Gh78" << 1
        << QByteArray("answered \"HTTP/1.1 404 Not Found\"");
    // These two are refused before any connection, so the peer records nothing.
    QTest::newRow("a scheme that is not http")
        << "htp://127.0.0.1:%1/urls?site=https://www.example.com&token=Ab12Cd34Ef56Gh78" << 0
        << QByteArray("cannot be used (Unsupported URL: htp://127.0.0.1:");
    QTest::newRow("a malformed address")
        << "http://127.0.0.1:%1:80/urls?site=https://www.example.com&token=Ab12Cd34Ef56Gh78" << 0
        << QByteArray("cannot be used (");
}

// Retrying a wrong address cannot help: the list is given up at once, as a configuration error
// (a service would otherwise be restarted every quarter of an hour, for ever).
void TestPushCommand::pushUrlTypo_isAConfigurationErrorAtOnce()
{
    QFETCH(QString, pushUrl);
    QFETCH(int, requests);
    QFETCH(QByteArray, said);
    m_peer->setDefaultAnswer(PeerAnswer::json("not here", 404, "Not Found"));
    // Replaces init's interface file with one line: the row's URL with the peer's port filled in.
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")),
                         {pushUrl.arg(m_peer->port()) + QStringLiteral("|urls.txt")});
    const auto process = start({});
    QCOMPARE(finish(*process), 3);
    QCOMPARE(m_peer->requests.size(), requests);
    QVERIFY2(m_err.contains(said), m_err.constData());
    QVERIFY(!m_err.contains("Ab12Cd34Ef56Gh78"));
}

void TestPushCommand::dryRun_indexNow_checksOnlyTheKeyFile_data()
{
    QTest::addColumn<PeerAnswer>("keyFile"); // %1: the key
    QTest::addColumn<int>("exitCode");
    // On stderr, each part apart ("|"); %1: the key file's address.
    QTest::addColumn<QByteArray>("said");
    // The key file is served with the key as its body and status 200.
    QTest::newRow("key file there")
        << PeerAnswer::json("0123456789abcdef", 200) << 0 << QByteArray();
    QTest::newRow("key file missing") << PeerAnswer::json("not here", 404, "Not Found") << 3
                                      << QByteArray("the site's key file %1 was not found");
    QTest::newRow("the site busy")
        << PeerAnswer::json("busy", 503, "Service Unavailable") << 5
        << QByteArray("failed before its batch, at |/01****ef.txt: HTTP/1.1 503 Service "
                      "Unavailable"); // the key hidden, as everywhere
}

// A dry run asks the operator's own site for the key file, as the run would, and nothing else;
// what went wrong there is said on stderr.
void TestPushCommand::dryRun_indexNow_checksOnlyTheKeyFile()
{
    QFETCH(PeerAnswer, keyFile);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    // The key the interface line carries; the peer serves its file at /<key>.txt.
    const QString key = QStringLiteral("0123456789abcdef");
    const QString keyFileAddress = m_peer->url(u'/' + key + u".txt").toString();
    m_peer->route("/" + key.toUtf8() + ".txt", keyFile);
    // Any request other than the key file gets a 404.
    m_peer->setDefaultAnswer(PeerAnswer::json("not here", 404, "Not Found"));
    QStringList urls;
    // 2500 URLs on the peer's own host; one batch holds them all in the dry run.
    for (int i = 0; i < 2500; ++i)
        urls.append(QStringLiteral("http://127.0.0.1:%1/%2.html").arg(m_peer->port()).arg(i));
    TextFile::writeLines(m_dir->filePath(QStringLiteral("site.txt")), urls);
    // The IndexNow line: the peer's /indexnow path with the key and the key file's address as its
    // query, then the list.
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")),
                         {m_peer->url(QStringLiteral("/indexnow")).toString() +
                          QStringLiteral("?key=") + key + QStringLiteral("&keyLocation=") +
                          keyFileAddress + QStringLiteral("|site.txt")});
    const auto process = start({QStringLiteral("--dry-run")});
    QCOMPARE(finish(*process), exitCode);
    // Every recorded request must be a GET: a dry run fetches only the key file.
    for (const RecordedRequest& request : std::as_const(m_peer->requests))
        QCOMPARE(request.method, QByteArray("GET")); // the key file, nothing submitted
    if (exitCode == 0) {
        // Exactly one request, the key file, then the single batch line.
        QCOMPARE(m_peer->requests.size(), 1);
        QVERIFY2(m_out.contains("would get URLs 1 to 2500 (2500)"), m_out.constData());
        return;
    }
    // Each |-separated part must appear on stderr after %1 is replaced by the key file's address;
    // the parts are checked apart, so the text between them need not match.
    for (const QByteArray& part : said.split('|'))
        QVERIFY2(m_err.contains(QString::fromUtf8(part).arg(keyFileAddress).toUtf8()),
                 m_err.constData());
    // A failed key file check ends the dry run before any batch is shown.
    QVERIFY(!m_out.contains("would get"));
}

void TestPushCommand::dryRun_showsTheBatchesTheRunSends_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("urls");
    QTest::addColumn<QList<int>>("batches");
    // 4500 URLs make batches of 2000, 2000 and 500 on the Baidu line; 12001 make 10000 and 2001 on
    // IndexNow.
    QTest::newRow("Baidu") << "baidu" << 4500 << QList<int>{2000, 2000, 500};
    QTest::newRow("IndexNow") << "indexnow" << 12001 << QList<int>{10000, 2001};
}

// The dry run forms its batches as the run does, with each engine's own size: what it shows is
// what is sent.
void TestPushCommand::dryRun_showsTheBatchesTheRunSends()
{
    QFETCH(QString, engine);
    QFETCH(int, urls);
    QFETCH(QList<int>, batches);
    const QString key = QStringLiteral("0123456789abcdef");
    QString pushUrl = m_peer->pushUrl(QStringLiteral("urls"));
    m_peer->setDefaultAnswer(PeerAnswer::accepted(1, 1000000));
    // For IndexNow the key file is served, submissions get an empty 200, and the push URL is
    // rebuilt as an IndexNow line.
    if (engine == u"indexnow") {
        m_peer->route("/" + key.toUtf8() + ".txt", PeerAnswer::json(key.toUtf8(), 200));
        m_peer->setDefaultAnswer(PeerAnswer::json("", 200));
        pushUrl = m_peer->url(QStringLiteral("/indexnow")).toString() + QStringLiteral("?key=") +
                  key + QStringLiteral("&keyLocation=") +
                  m_peer->url(u'/' + key + u".txt").toString();
    }
    QStringList list;
    for (int i = 0; i < urls; ++i)
        list.append(QStringLiteral("http://127.0.0.1:%1/%2.html").arg(m_peer->port()).arg(i));
    TextFile::writeLines(m_dir->filePath(QStringLiteral("site.txt")), list);
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")),
                         {pushUrl + QStringLiteral("|site.txt")});

    const auto dry = start({QStringLiteral("--dry-run")});
    QCOMPARE(finish(*dry), 0);
    QList<int> shown;
    // Captures the count in brackets of each batch line the dry run prints.
    static const QRegularExpression wouldGet(
        QStringLiteral("would get URLs \\d+ to \\d+ \\((\\d+)\\)"));
    for (auto it = wouldGet.globalMatch(QString::fromUtf8(m_out)); it.hasNext();)
        shown.append(it.next().captured(1).toInt());
    QCOMPARE(shown, batches);

    // The dry run's requests are dropped so only the real run's are counted.
    m_peer->requests.clear();
    const auto real = start({});
    QCOMPARE(finish(*real), 0);
    QList<int> sent;
    for (const RecordedRequest& request : std::as_const(m_peer->requests)) {
        if (request.method != "POST")
            continue; // the key file
        // An IndexNow submission holds its URLs in the JSON urlList array; the other engine's body
        // holds one URL per line.
        sent.append(engine == u"indexnow" ? int(QJsonDocument::fromJson(request.body)
                                                    .object()
                                                    .value(QStringLiteral("urlList"))
                                                    .toArray()
                                                    .size())
                                          : int(request.bodyLines().size()));
    }
    QCOMPARE(sent, batches);
}

void TestPushCommand::sitemapDeletions_data()
{
    QTest::addColumn<QString>("engine"); // "indexnow", "del" (Baidu's delete line), "urls"
    QTest::addColumn<int>("lost");       // of the sitemap's 50 pages, between the two runs
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode"); // of the second run
    QTest::addColumn<int>("deleted");  // of the lost pages sent in the second run
    QTest::addColumn<int>("others");   // other URLs sent in the second run
    // --skip-accepted-days 30 keeps pages accepted in the first run from going again, so the
    // IndexNow rows send only deletions.
    const QStringList skip{QStringLiteral("--skip-accepted-days"), QStringLiteral("30")};
    QTest::newRow("IndexNow: the pages gone, with what is new")
        << "indexnow" << 3 << skip << 0 << 3 << 0;
    QTest::newRow("Baidu's delete line: only the pages gone")
        << "del" << 3 << QStringList{} << 0 << 3 << 0;
    // The plain push line sends no deletions; with no skip, it sends the 47 remaining pages again.
    QTest::newRow("Baidu's push line: no deletion") << "urls" << 3 << QStringList{} << 0 << 0 << 47;
    // Losing 40 of 50 at once is too many: nothing is sent and the run exits 3 unless
    // --allow-mass-delete is given.
    QTest::newRow("most of the sitemap gone: none sent, said")
        << "indexnow" << 40 << skip << 3 << 0 << 0;
    QTest::newRow("most of it gone, allowed")
        << "indexnow" << 40 << skip + QStringList{QStringLiteral("--allow-mass-delete")} << 0 << 40
        << 0;
    QTest::newRow("a delete line with most gone sends nothing")
        << "del" << 40 << QStringList{} << 3 << 0 << 0;
}

// Pages the sitemap gave when its list last went through and gives no more are deletions for
// the engines told of them; a sitemap that loses most of itself at once deletes nothing.
void TestPushCommand::sitemapDeletions()
{
    QFETCH(QString, engine);
    QFETCH(int, lost);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(int, deleted);
    QFETCH(int, others);
    const QString key = QStringLiteral("0123456789abcdef");
    // Page n's address; the same lambda names pages in the sitemap and in the checks.
    const auto page = [this](int n) {
        return QStringLiteral("http://127.0.0.1:%1/p%2.html").arg(m_peer->port()).arg(n);
    };
    // Serves a sitemap of pages 0 to count - 1 at /sitemap.xml with an XML content type; the
    // latest call is what the next run reads.
    const auto publish = [&](int count) {
        QByteArray xml = "<?xml version=\"1.0\"?><urlset "
                         "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
        for (int n = 0; n < count; ++n)
            xml += "<url><loc>" + page(n).toUtf8() + "</loc></url>";
        PeerAnswer answer = PeerAnswer::json(xml + "</urlset>", 200);
        answer.contentType = "application/xml";
        m_peer->route("/sitemap.xml", answer);
    };
    m_peer->route("/" + key.toUtf8() + ".txt", PeerAnswer::json(key.toUtf8(), 200));
    // IndexNow submissions get an empty 200; the other lines get a counted acceptance with quota
    // to spare.
    m_peer->setDefaultAnswer(engine == u"indexnow" ? PeerAnswer::json("", 200)
                                                   : PeerAnswer::accepted(1, 100000));
    const QString pushUrl =
        engine == u"indexnow"
            ? m_peer->url(QStringLiteral("/indexnow")).toString() + QStringLiteral("?key=") + key +
                  QStringLiteral("&keyLocation=") + m_peer->url(u'/' + key + u".txt").toString()
            : m_peer->pushUrl(engine);
    // The list on the interface line is the sitemap's URL, not a file, so each run reads the pages
    // the peer serves at that moment.
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")),
                         {pushUrl + u'|' + m_peer->url(QStringLiteral("/sitemap.xml")).toString()});
    // What the engine got, URL by URL, in submissions (not the sitemap or the key file).
    const auto submitted = [this, &engine] {
        QStringList urls;
        for (const RecordedRequest& request : std::as_const(m_peer->requests)) {
            if (request.method != "POST")
                continue;
            if (engine == u"indexnow") {
                for (const QJsonValue& url : QJsonDocument::fromJson(request.body)
                                                 .object()
                                                 .value(QStringLiteral("urlList"))
                                                 .toArray())
                    urls.append(url.toString());
            } else {
                for (const QByteArray& url : request.bodyLines())
                    urls.append(QString::fromUtf8(url));
            }
        }
        return urls;
    };

    // First run over 50 pages: a delete line has nothing gone yet and sends none, the others send
    // all 50.
    publish(50);
    const auto first = start(arguments);
    QCOMPARE(finish(*first), 0);
    QCOMPARE(submitted().size(), engine == u"del" ? 0 : 50); // a delete line: nothing yet

    m_peer->requests.clear();
    // Pages 50 - lost to 49 drop out; with lost 3 those are pages 47, 48 and 49.
    publish(50 - lost);
    const auto second = start(arguments);
    QCOMPARE(finish(*second), exitCode);
    const QStringList sent = submitted();
    int sentDeleted = 0;
    // Counts the dropped pages that were submitted; everything else submitted counts as others.
    for (int n = 50 - lost; n < 50; ++n)
        sentDeleted += sent.count(page(n));
    QCOMPARE(sentDeleted, deleted);
    QCOMPARE(sent.size() - sentDeleted, others);
    if (exitCode == 3) {
        QVERIFY2(m_err.contains(QByteArray(QByteArray::number(lost) + " of the 50 URLs")),
                 m_err.constData());
        // The dry run shows what is held, for the operator to judge.
        const auto dry = start(arguments + QStringList{QStringLiteral("--dry-run")});
        QCOMPARE(finish(*dry), 3);
        QCOMPARE(m_out.count("would delete, held (too many at once): "), qsizetype(lost));
    }

    // Deletions sent are not sent again; held ones are held again.
    m_peer->requests.clear();
    // Third run, sitemap unchanged: page 49, always among the dropped, must not be submitted,
    // whether it went out before or was held.
    const auto third = start(arguments);
    QCOMPARE(finish(*third), exitCode);
    int againDeleted = 0;
    for (const QString& url : submitted())
        againDeleted += url == page(49) ? 1 : 0;
    QCOMPARE(againDeleted, 0);

    // Pages told as deleted that come back are new again, however lately they were accepted.
    if (engine != u"indexnow" || exitCode != 0)
        return;
    // Only an IndexNow row that sent its deletions gets here. Republishing all 50 must send
    // exactly the lost pages, page 49 among them, and none of those that never left.
    m_peer->requests.clear();
    publish(50);
    const auto fourth = start(arguments);
    QCOMPARE(finish(*fourth), 0);
    QCOMPARE(submitted().size(), lost);
    QVERIFY(submitted().contains(page(49)));
}

void TestPushCommand::badValues_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said"); // on stderr
    QTest::newRow("interval not a number")
        << QStringList{"--interval", "x"} << 2 << QByteArray("--interval: \"x\" is not a number");
    QTest::newRow("pause below 0")
        << QStringList{"--pause", "-1"} << 2 << QByteArray("--pause: \"-1\" must be at least 0");
    // 86400 seconds is a day, the highest interval taken.
    QTest::newRow("interval beyond a day") << QStringList{"--interval", "86401"} << 2
                                           << QByteArray("--interval: \"86401\" must be at most "
                                                         "86400");
    QTest::newRow("no time for a request")
        << QStringList{"--timeout", "0"} << 2 << QByteArray("--timeout: \"0\" must be at least 1");
    QTest::newRow("read timeout in words") << QStringList{"--read-timeout", "half a minute"} << 2
                                           << QByteArray("--read-timeout: \"half a minute\" is "
                                                         "not a number");
    QTest::newRow("history kept no day") << QStringList{"--history-days", "0"} << 2
                                         << QByteArray("--history-days: \"0\" must be at least 1");
    QTest::newRow("skipped days below 0")
        << QStringList{"--skip-accepted-days", "-2"} << 2
        << QByteArray("--skip-accepted-days: \"-2\" must be at least 0");
    // Line numbers start at 1, so 0 gets its own message.
    QTest::newRow("line 0") << QStringList{"-i", "0"} << 2
                            << QByteArray("--interface: \"0\" is not a line number; the lines are "
                                          "numbered from 1");
    QTest::newRow("line -3") << QStringList{"-i", "-3"} << 2 << QByteArray("\"-3\" is not a line");
    QTest::newRow("quiet and verbose") << QStringList{"--quiet", "-v"} << 2
                                       << QByteArray("--quiet and --verbose cannot be used "
                                                     "together");
    QTest::newRow("every URL without a dry run")
        << QStringList{"--show-urls"} << 2 << QByteArray("--show-urls goes with --dry-run");
    QTest::newRow("unknown option: Qt's words")
        << QStringList{"--intervall", "5"} << 2 << QByteArray("Unknown option 'intervall'.");
    QTest::newRow("an argument of its own")
        << QStringList{"urls.txt"} << 2 << QByteArray("unexpected argument \"urls.txt\"");
    // A line beyond the file is the file's matter, not the command's.
    QTest::newRow("line 7 of 3") << QStringList{"-i", "7"} << 3
                                 << QByteArray("no such interface: 7");
}

// A bad value says which option and what was wrong with it, and nothing is sent or made.
void TestPushCommand::badValues()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    const auto process = start(arguments);
    QCOMPARE(finish(*process), exitCode);
    QVERIFY2(m_err.contains(said), m_err.constData());
    QVERIFY(m_peer->requests.isEmpty());
    // Errors go to stderr only: stdout stays empty.
    QVERIFY(m_out.isEmpty());
    // A refused command line creates neither the history nor the quota file.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("quillory-history.sqlite"))));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("quillory-quota.json"))));
}

void TestPushCommand::json_oneObjectPerInterface_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<PeerAnswer>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<QString>("outcome"); // of each
    QTest::addColumn<int>("exitStatus");  // of each
    QTest::addColumn<int>("sent");        // by each
    QTest::addColumn<int>("accepted");
    QTest::addColumn<int>("overQuota");
    // Expected quota left; a row leaving it undefined expects JSON null.
    QTest::addColumn<QJsonValue>("remaining");
    QTest::newRow("every list accepted")
        << QStringList{} << PeerAnswer::accepted(3, 7) << 0 << QList<int>{1, 2, 3} << "accepted"
        << 0 << 3 << 3 << 0 << QJsonValue(7);
    QTest::newRow("quota exhausted")
        << QStringList{"-i", "2"}
        << PeerAnswer::json("{\"error\":400,\"message\":\"over quota\"}", 400, "Bad Request") << 4
        << QList<int>{2} << "over-quota" << 4 << 4 << 0 << 4 << QJsonValue(0);
    // Lines given as 3 then 1 come out in line order, 1 then 3, each with outcome misconfigured.
    QTest::newRow("the token refused")
        << QStringList{"-i", "3", "-i", "1"}
        << PeerAnswer::json("{\"error\":401,\"message\":\"token is not valid\"}", 401,
                            "Unauthorized")
        << 3 << QList<int>{1, 3} << "misconfigured" << 3 << 3 << 0 << 0 << QJsonValue();
    QTest::newRow("engine failing")
        << QStringList{"-i", "1"}
        << PeerAnswer::json("{\"error\":500,\"message\":\"internal error\"}", 500,
                            "Internal Server Error")
        << 5 << QList<int>{1} << "failed" << 5 << 9 << 0 << 0 << QJsonValue();
    // A dry run counts the 3 URLs it would send as sent, with dry-run as its outcome.
    QTest::newRow("dry run") << QStringList{"--dry-run", "-i", "1"} << PeerAnswer::accepted(3, 7)
                             << 0 << QList<int>{1} << "dry-run" << 0 << 3 << 0 << 0 << QJsonValue();
}

// --json: stdout holds one object per chosen interface and nothing else; the log is on stderr.
void TestPushCommand::json_oneObjectPerInterface()
{
    QFETCH(QStringList, arguments);
    QFETCH(PeerAnswer, answer);
    QFETCH(int, exitCode);
    QFETCH(QList<int>, lines);
    QFETCH(QString, outcome);
    QFETCH(int, exitStatus);
    QFETCH(int, sent);
    QFETCH(int, accepted);
    QFETCH(int, overQuota);
    QFETCH(QJsonValue, remaining);
    m_peer->setDefaultAnswer(answer);
    const auto process = start(arguments + QStringList{QStringLiteral("--json")});
    QCOMPARE(finish(*process), exitCode);
    // The output must end in a newline; dropping it before the split avoids an empty last entry.
    QVERIFY2(m_out.endsWith('\n'), m_out.constData());
    const QList<QByteArray> objects = m_out.chopped(1).split('\n');
    QCOMPARE(objects.size(), lines.size());
    // Each object must have exactly these eleven keys, compared as sorted lists so their order is
    // free.
    const QStringList fields{"line",       "push_url", "list",       "engine_key",      "sent",
                             "accepted",   "refused",  "over_quota", "remaining_quota", "outcome",
                             "exit_status"};
    const QStringList paths{"urls", "update", "del"};
    for (qsizetype i = 0; i < objects.size(); ++i) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(objects.at(i), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(),
                 objects.at(i).constData());
        const QJsonObject object = document.object();
        QStringList keys = object.keys();
        QStringList expectedKeys = fields;
        keys.sort();
        expectedKeys.sort();
        QCOMPARE(keys, expectedKeys);
        const int line = lines.at(i);
        const QString path = paths.at(line - 1);
        QCOMPARE(object.value(u"line").toInt(), line);
        // As the summary shows it.
        QCOMPARE(object.value(u"push_url").toString(),
                 PushEngines::maskedPushUrl(m_peer->pushUrl(path)));
        QCOMPARE(object.value(u"list").toString(), path + QStringLiteral(".txt"));
        QVERIFY(!object.value(u"engine_key").toString().isEmpty());
        QCOMPARE(object.value(u"sent").toInteger(), sent);
        QCOMPARE(object.value(u"accepted").toInteger(), accepted);
        QCOMPARE(object.value(u"refused").toInteger(), 0);
        QCOMPARE(object.value(u"over_quota").toInteger(), overQuota);
        // An unknown remaining quota is written as JSON null, not left out.
        QCOMPARE(object.value(u"remaining_quota"),
                 remaining.isUndefined() ? QJsonValue::Null : remaining);
        QCOMPARE(object.value(u"outcome").toString(), outcome);
        QCOMPARE(object.value(u"exit_status").toInt(), exitStatus);
    }
    QVERIFY(!m_out.contains("Ab12Cd34Ef56Gh78"));
    // The log went to stderr, stamped.
    static const QRegularExpression stamped(
        QStringLiteral("(^|\\n)\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d "));
    QVERIFY2(stamped.match(QString::fromLocal8Bit(m_err)).hasMatch(), m_err.constData());
    // With --json no summary is written, not even to stderr.
    QVERIFY(!m_err.contains("summary:"));
}

// A signal mid-request: the list out and those not reached are "interrupted", with the run's 8.
void TestPushCommand::json_interruptedRun()
{
    m_peer->setDefaultAnswer(PeerAnswer::stall());
    const auto process = start({QStringLiteral("--json")});
    QVERIFY(QTest::qWaitFor([this] { return !m_peer->requests.isEmpty(); }, 10000));
    ::kill(pid_t(process->processId()), SIGTERM);
    QCOMPARE(finish(*process), 8);
    // trimmed drops the final newline; there is one object per line of init's file, the lines not
    // reached included.
    const QList<QByteArray> objects = m_out.trimmed().split('\n');
    QCOMPARE(objects.size(), 3);
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const QJsonObject object = QJsonDocument::fromJson(objects.at(i)).object();
        // Objects come in line order, 1 to 3.
        QCOMPARE(object.value(u"line").toInt(), i + 1);
        QCOMPARE(object.value(u"outcome").toString(), QStringLiteral("interrupted"));
        QCOMPARE(object.value(u"exit_status").toInt(), 8);
        QCOMPARE(object.value(u"sent").toInteger(), i == 0 ? 3 : 0); // it went out
    }
}

void TestPushCommand::quietAndVerbose_data()
{
    QTest::addColumn<QString>("option");
    // An empty option means the default level of logging.
    QTest::newRow("default") << "";
    QTest::newRow("quiet") << "--quiet";
    QTest::newRow("-q") << "-q";
    QTest::newRow("verbose") << "--verbose";
}

// --quiet leaves the summary; --verbose adds each request, its address masked. Every log line
// is stamped in ISO 8601 with the offset, whatever the locale.
void TestPushCommand::quietAndVerbose()
{
    QFETCH(QString, option);
    m_peer->setDefaultAnswer(PeerAnswer::accepted(3, 7));
    // LC_ALL and TZ fix locale and time zone, so each stamp must end in +08:00 whatever this
    // machine's settings.
    const auto process = start(option.isEmpty() ? QStringList{} : QStringList{option},
                               {{QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8")},
                                {QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai")}});
    QCOMPARE(finish(*process), 0);
    QCOMPARE(m_peer->requests.size(), 3);
    const QStringList out = QString::fromLocal8Bit(m_out).split(u'\n', Qt::SkipEmptyParts);
    // The line equal to "summary:" divides the log above from the summary below.
    const qsizetype summaryAt = out.indexOf(QStringLiteral("summary:"));
    QVERIFY2(summaryAt >= 0, m_out.constData());
    QCOMPARE(out.size() - summaryAt, 4); // its title and a line per interface
    // Everything before the summary is log, and each line of it must be stamped.
    const QStringList log = out.first(summaryAt);
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+08:00 "));
    for (const QString& line : log)
        QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
    // A verbose request line: stamp, the push URL with its token masked by asterisks, status and
    // time taken.
    static const QRegularExpression request(QStringLiteral(
        "^\\S+ request http://127\\.0\\.0\\.1:\\d+/\\w+\\?site=https://www\\.example\\.com&"
        "token=Ab\\*+78: HTTP 200, \\d+ ms$"));
    const qsizetype requests = log.filter(request).size();
    // --quiet leaves only the summary: no log before it and nothing on stderr.
    if (option == u"--quiet" || option == u"-q") {
        QVERIFY2(log.isEmpty(), m_out.constData());
        QVERIFY2(m_err.isEmpty(), m_err.constData());
    } else {
        QVERIFY(!log.isEmpty());
        // Without --verbose there is a log but no request lines; with it, one per interface.
        QCOMPARE(requests, option == u"--verbose" ? 3 : 0);
    }
    QVERIFY(!m_out.contains("Ab12Cd34Ef56Gh78"));
}

void TestPushCommand::dryRun_sameFormForListsAndSitemaps_data()
{
    QTest::addColumn<bool>("sitemap");
    QTest::addColumn<bool>("showUrls");
    QTest::newRow("list") << false << false;
    QTest::newRow("sitemap") << true << false;
    QTest::newRow("list, every URL") << false << true;
    QTest::newRow("sitemap, every URL") << true << true;
}

// A line per batch for a list file and a sitemap alike; every URL when asked.
void TestPushCommand::dryRun_sameFormForListsAndSitemaps()
{
    QFETCH(bool, sitemap);
    QFETCH(bool, showUrls);
    // 2500 URLs make two batches, 2000 and 500; the same pages are served as a sitemap and written
    // as site.txt, and the row picks which one the interface line names.
    const int count = 2500;
    QStringList urls;
    QByteArray xml = "<?xml version=\"1.0\"?><urlset "
                     "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    for (int i = 0; i < count; ++i) {
        urls.append(QStringLiteral("https://www.example.com/p%1.html").arg(i));
        xml += "<url><loc>" + urls.constLast().toUtf8() + "</loc></url>";
    }
    PeerAnswer answer = PeerAnswer::json(xml + "</urlset>", 200);
    answer.contentType = "application/xml";
    m_peer->route("/sitemap.xml", answer);
    TextFile::writeLines(m_dir->filePath(QStringLiteral("site.txt")), urls);
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")),
                         {m_peer->pushUrl(QStringLiteral("urls")) + u'|' +
                          (sitemap ? m_peer->url(QStringLiteral("/sitemap.xml")).toString()
                                   : QStringLiteral("site.txt"))});
    QStringList arguments{QStringLiteral("--dry-run")};
    if (showUrls)
        arguments << QStringLiteral("--show-urls");
    const auto process = start(arguments);
    QCOMPARE(finish(*process), 0);
    for (const RecordedRequest& request : std::as_const(m_peer->requests))
        QCOMPARE(request.method, QByteArray("GET")); // the sitemap, nothing submitted
    QCOMPARE(m_out.count("would get URLs 1 to 2000 (2000)"), 1);
    QCOMPARE(m_out.count("would get URLs 2001 to 2500 (500)"), 1);
    QCOMPARE(m_out.count("would get URLs"), 2);
    // --show-urls adds a line per URL, 2500 in all, the last one for p2499.html.
    QCOMPARE(m_out.count("dry run: would push "), showUrls ? count : 0);
    if (showUrls)
        QVERIFY(m_out.contains("dry run: would push https://www.example.com/p2499.html\n"));
    QVERIFY2(m_out.contains("would send 2500"), m_out.constData());
}

void TestPushCommand::interfaceFile_data()
{
    QTest::addColumn<QString>("standard"); // what 接口.txt holds: "" absent, else its lines' paths
    QTest::addColumn<QString>("ascii");    // interfaces.txt
    QTest::addColumn<QString>("named");    // --interfaces: "", a file name, or "folder"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("pushedTo"); // the path of the one request, when 0
    QTest::addColumn<QByteArray>("said");     // on stderr
    // interfaces.txt is read when 接口.txt is absent: the request goes to /update.
    QTest::newRow("interfaces.txt where 接口.txt is absent")
        << ""
        << "update"
        << "" << 0 << QByteArray("/update") << QByteArray();
    // With both files present, 接口.txt wins and the push goes to /urls.
    QTest::newRow("接口.txt first") << "urls"
                                    << "update"
                                    << "" << 0 << QByteArray("/urls") << QByteArray();
    // --interfaces overrides both: mine.txt's line pushes to /del.
    QTest::newRow("--interfaces over both")
        << "urls"
        << "update"
        << "mine.txt" << 0 << QByteArray("/del") << QByteArray();
    // ./mine.txt is resolved from the working folder, elsewhere, not from the data folder.
    QTest::newRow("--interfaces relative to the working folder")
        << "urls"
        << ""
        << "./mine.txt" << 0 << QByteArray("/del") << QByteArray();
    QTest::newRow("--interfaces missing")
        << "urls"
        << ""
        << "missing.txt" << 3 << QByteArray()
        << QByteArray("missing.txt cannot be read: it does not exist");
    QTest::newRow("--interfaces a folder")
        << "urls"
        << ""
        << "folder" << 3 << QByteArray() << QByteArray("cannot be read: it is a folder");
    // With neither file, the error names 接口.txt.
    QTest::newRow("neither file") << ""
                                  << ""
                                  << "" << 3 << QByteArray()
                                  << QByteArray("接口.txt cannot be read: it does not exist");
}

// The interface file may be named, or be interfaces.txt for an operator without a Chinese
// input method; the lists stay in the folder.
void TestPushCommand::interfaceFile()
{
    QFETCH(QString, standard);
    QFETCH(QString, ascii);
    QFETCH(QString, named);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, pushedTo);
    QFETCH(QByteArray, said);
    m_peer->setDefaultAnswer(PeerAnswer::accepted(3, 7));
    const auto line = [this](const QString& path) {
        return QStringList{m_peer->pushUrl(path) + u'|' + path + QStringLiteral(".txt")};
    };
    // init's interface file is removed so each row starts with neither file present.
    QFile::remove(m_dir->filePath(QStringLiteral("接口.txt")));
    if (!standard.isEmpty())
        TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")), line(standard));
    if (!ascii.isEmpty())
        TextFile::writeLines(m_dir->filePath(QStringLiteral("interfaces.txt")), line(ascii));
    QTemporaryDir elsewhere; // the operator's own folder, not the data folder
    QVERIFY(QDir(elsewhere.path()).mkdir(QStringLiteral("folder")));
    TextFile::writeLines(elsewhere.filePath(QStringLiteral("mine.txt")),
                         line(QStringLiteral("del")));
    QStringList arguments;
    if (!named.isEmpty())
        arguments << QStringLiteral("--interfaces")
                  << (named.startsWith(u"./") ? named : elsewhere.filePath(named));
    // Started directly rather than by start, so the working folder can be set; --pause is left at
    // its default here.
    auto process = std::make_unique<QProcess>();
    process->setWorkingDirectory(elsewhere.path());
    process->start(QStringLiteral(QUILLORY_PUSH_PROGRAM),
                   QStringList{QStringLiteral("--dir"), m_dir->path(), QStringLiteral("--interval"),
                               QStringLiteral("0")} +
                       arguments);
    QCOMPARE(finish(*process), exitCode);
    // The expected words go through AnsiCodePage::encode before matching, so a Chinese file name
    // is compared in the bytes the program writes.
    QVERIFY2(m_err.contains(AnsiCodePage::encode(QString::fromUtf8(said))), m_err.constData());
    QCOMPARE(m_peer->requests.size(), exitCode == 0 ? 1 : 0);
    // On success the one request's target must start with the row's path and a '?'.
    if (exitCode == 0)
        QVERIFY2(m_peer->requests.constFirst().target.startsWith(QByteArray(pushedTo + '?')),
                 m_peer->requests.constFirst().target.constData());
    else
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("quillory-history.sqlite"))));
}

void TestPushCommand::progressLine_onATerminalOnly_data()
{
    QTest::addColumn<QString>("terminal"); // QUILLORY_PUSH_STDERR_IS_TERMINAL; "" unset (a pipe)
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("shown");
    QTest::newRow("a terminal") << "1" << QStringList{} << true;
    QTest::newRow("a terminal, dry run") << "1" << QStringList{"--dry-run"} << true;
    // --quiet hides the progress line even on a terminal.
    QTest::newRow("a terminal, quiet") << "1" << QStringList{"--quiet"} << false;
    QTest::newRow("not a terminal") << "0" << QStringList{} << false;
    // With the variable unset, stderr is the pipe QProcess gives it, so no progress line.
    QTest::newRow("a pipe, as cron's") << "" << QStringList{} << false;
}

// On a terminal the list's progress is one line on stderr, rewritten in place; a log file
// gets none of it.
void TestPushCommand::progressLine_onATerminalOnly()
{
    QFETCH(QString, terminal);
    QFETCH(QStringList, arguments);
    QFETCH(bool, shown);
    QStringList urls;
    // 4500 URLs at 2000 a batch: three batches, ending at 2000, 4000 and 4500 URLs.
    for (int i = 0; i < 4500; ++i)
        urls.append(QStringLiteral("https://www.example.com/p%1.html").arg(i));
    TextFile::writeLines(m_dir->filePath(QStringLiteral("site.txt")), urls);
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")),
                         {m_peer->pushUrl(QStringLiteral("urls")) + QStringLiteral("|site.txt")});
    // Each answer accepts 2000 with plenty of quota, so all three batches go out.
    m_peer->setDefaultAnswer(PeerAnswer::accepted(2000, 100000));
    QHash<QString, QString> environment;
    if (!terminal.isEmpty())
        environment.insert(QStringLiteral("QUILLORY_PUSH_STDERR_IS_TERMINAL"), terminal);
    const auto process = start(arguments, environment);
    QCOMPARE(finish(*process), 0);
    // Progress never goes to stdout.
    QVERIFY(!m_out.contains("batch "));
    if (!shown) {
        QVERIFY2(!m_err.contains("batch ") && !m_err.contains('\r'), m_err.constData());
        return;
    }
    // Each update starts with a carriage return and ends with the erase-to-end-of-line escape, so
    // it overwrites the last one on the same line.
    QVERIFY2(m_err.contains("\rbatch 1/3, 2000/4500 URLs\x1b[K"), m_err.constData());
    QVERIFY2(m_err.contains("\rbatch 2/3, 4000/4500 URLs\x1b[K"), m_err.constData());
    QVERIFY2(m_err.contains("\rbatch 3/3, 4500/4500 URLs\x1b[K"), m_err.constData());
    QVERIFY(!m_err.contains('\n')); // never a line of its own
}

void TestPushCommand::noUsableInterface_createsNoFiles_data()
{
    QTest::addColumn<QStringList>("interfaces"); // 接口.txt's lines; empty: no file
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("no interface file") << QStringList{} << QStringList{} << 3;
    QTest::newRow("an empty interface file") << QStringList{""} << QStringList{} << 3;
    // A line in the form of the sample line is not an interface.
    QTest::newRow("only the sample line")
        << QStringList{"接口1|list.txt   这是接口的格式\u3000#配置后请删除此行!"} << QStringList{}
        << 3;
    // A push URL with no bar and no list is not usable.
    QTest::newRow("a line without its list")
        << QStringList{"http://127.0.0.1:1/urls"} << QStringList{} << 3;
    // A dry run of a usable folder exits 0 and also leaves no files.
    QTest::newRow("a dry run of a good folder")
        << QStringList{"good"} << QStringList{"--dry-run"} << 0;
}

// Nothing to push, or nothing pushed: no history and no quota file are left behind.
void TestPushCommand::noUsableInterface_createsNoFiles()
{
    QFETCH(QStringList, interfaces);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFile::remove(m_dir->filePath(QStringLiteral("接口.txt")));
    // "good" stands for a real line pushing urls.txt to the peer.
    if (interfaces == QStringList{QStringLiteral("good")})
        interfaces = {m_peer->pushUrl(QStringLiteral("urls")) + QStringLiteral("|urls.txt")};
    // {""} means an interface file that exists but is empty, made by opening it for writing.
    if (interfaces == QStringList{QString()}) {
        QFile empty(m_dir->filePath(QStringLiteral("接口.txt")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
    } else if (!interfaces.isEmpty()) {
        TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")), interfaces);
    }
    const auto process = start(
        arguments + QStringList{QStringLiteral("--skip-accepted-days"), QStringLiteral("30")});
    QCOMPARE(finish(*process), exitCode);
    // A failed run names 接口.txt on stderr, in the form AnsiCodePage::encode gives it.
    if (exitCode != 0)
        QVERIFY2(m_err.contains(AnsiCodePage::encode(QStringLiteral("接口.txt"))),
                 m_err.constData());
    QVERIFY(m_peer->requests.isEmpty());
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("quillory-history.sqlite"))));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("quillory-quota.json"))));
}

QTEST_GUILESS_MAIN(TestPushCommand)
#include "test_push_command.moc"
