#include "cli/PushCommand.h"
#include "core/TextFile.h"
#include "push/records/PushHistory.h"
#include "push/run/FolderPushLock.h"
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

private:
    std::unique_ptr<QProcess> start(const QStringList& arguments);
    // Runs on a tmpfs of its own (a private mount namespace) holding a copy of the folder;
    // `prepare` is shell run on it first ($D names it). Its output ends with a line
    // "quota file: " and the quota file as it was left. Null when this machine cannot.
    std::unique_ptr<QProcess> startOnSmallDisk(int sizeKib, const QString& prepare,
                                               const QStringList& arguments);
    int finish(QProcess& process);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PushEnginePeer> m_peer;
    std::unique_ptr<QTemporaryDir> m_disk;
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
        interfaces << m_peer->pushUrl(QString::fromLatin1(path)) + u'|' + list;
        QStringList urls;
        for (int i = 0; i < 3; ++i)
            urls << QStringLiteral("https://www.example.com/%1/%2.html")
                        .arg(QString::fromLatin1(path))
                        .arg(i);
        TextFile::writeLines(m_dir->filePath(list), urls);
    }
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")), interfaces);
}

void TestPushCommand::cleanup()
{
    m_peer.reset();
    m_dir.reset();
}

std::unique_ptr<QProcess> TestPushCommand::start(const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral(QUILLORY_PUSH_PROGRAM),
                   QStringList{QStringLiteral("--dir"), m_dir->path(), QStringLiteral("--interval"),
                               QStringLiteral("0"), QStringLiteral("--pause"),
                               QStringLiteral("0")} +
                       arguments);
    process->waitForStarted();
    return process;
}

std::unique_ptr<QProcess> TestPushCommand::startOnSmallDisk(int sizeKib, const QString& prepare,
                                                            const QStringList& arguments)
{
    if (QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("mount -t tmpfs tmpfs /mnt")}) != 0)
        return nullptr;
    m_disk = std::make_unique<QTemporaryDir>();
    const QString script =
        QStringLiteral("set -e; D=%1; mount -t tmpfs -o size=%2k tmpfs \"$D\"; "
                       "cp -a %3/. \"$D\"/; %4; set +e; \"$@\"; s=$?; "
                       "printf '\\nquota file: '; tr -d '\\n' < \"$D/quillory-quota.json\"; "
                       "echo; exit $s")
            .arg(m_disk->path())
            .arg(sizeKib)
            .arg(m_dir->path(), prepare.isEmpty() ? QStringLiteral(":") : prepare);
    auto process = std::make_unique<QProcess>();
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
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000))
        qFatal("quillory-push did not end");
    m_out = process.readAllStandardOutput();
    m_err = process.readAllStandardError();
    return process.exitCode();
}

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
    // Quota-aware: the batch of 3 refused whole, then 1 refused: nothing left today.
    QTest::newRow("quota exhausted")
        << QStringList{"-i", "1"}
        << PeerAnswer::json("{\"error\":400,\"message\":\"over quota\"}", 400, "Bad Request") << 4
        << 2 << QByteArray("sent 4, accepted 0, refused 0, over quota 4, remaining quota 0");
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
    m_peer->setDefaultAnswer(answer);
    const auto process = start(arguments);
    QCOMPARE(finish(*process), exitCode);
    QCOMPARE(m_peer->requests.size(), requests);
    if (!summaryLine.isEmpty()) {
        QVERIFY2(m_out.contains("summary:"), m_out.constData());
        QVERIFY2(m_out.contains(summaryLine), m_out.constData());
        QVERIFY(!m_out.contains("Ab12Cd34Ef56Gh78")); // the token never shows
    }
}

void TestPushCommand::dryRun_sendsNothing()
{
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
    QCOMPARE(finish(*process), 6);
    QVERIFY(m_peer->requests.isEmpty());
}

void TestPushCommand::signalMidRequest_endsWithSummary()
{
    m_peer->setDefaultAnswer(PeerAnswer::stall());
    const auto process = start({});
    QVERIFY(QTest::qWaitFor([this] { return !m_peer->requests.isEmpty(); }, 10000));
    ::kill(pid_t(process->processId()), SIGTERM);
    QCOMPARE(finish(*process), 8);
    QVERIFY2(m_out.contains("summary:"), m_out.constData());
    QVERIFY2(m_out.contains("sent 3, accepted 0"), m_out.constData()); // it went out
    QCOMPARE(m_peer->requests.size(), 1);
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
    engine.setScript(HostilePeer::trickling(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"remain\":", "9", 200));
    TextFile::writeLines(
        m_dir->filePath(QStringLiteral("接口.txt")),
        {engine.url(QStringLiteral("/urls?site=https://www.example.com&token=Ab12Cd34Ef56Gh78"))
             .toString() +
         QStringLiteral("|urls.txt")});
    QElapsedTimer clock;
    clock.start();
    const auto process = start({QStringLiteral("--timeout"), QStringLiteral("2")});
    QCOMPARE(finish(*process), 5);
    QCOMPARE(engine.requests(), 3);
    QVERIFY2(clock.elapsed() >= 3 * 2000 && clock.elapsed() < 20000,
             qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(m_err.contains("timed out"), m_err.constData());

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
    QTest::addColumn<QString>("history"); // what quillory-history.sqlite is
    QTest::addColumn<QString>("quota");   // what quillory-quota.json is
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said"); // on stderr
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
        for (int i = 0; i < 3000; ++i)
            historyBytes.append(char((i * 7919 + 13) % 251));
    } else if (history == u"truncated") {
        { // a real history, then cut in the middle of its pages
            PushHistory real(m_dir->path());
            QVERIFY(real.recordAccepted(QStringLiteral("k|"), {"https://a/1", "https://a/2"}));
        }
        QFile::remove(historyPath + QStringLiteral("-wal"));
        QFile::remove(historyPath + QStringLiteral("-shm"));
        QFile file(historyPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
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
    QCOMPARE(m_peer->requests.isEmpty(), exitCode != 0);
    if (!historyBytes.isEmpty()) {
        QFile file(historyPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), historyBytes);
    }
}

void TestPushCommand::smallDisk_data()
{
    QTest::addColumn<int>("roomKib"); // the disk's room beyond the files of the folder
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<QByteArray>("said"); // the system's reason follows, in the locale's words
    QTest::addColumn<int>("maxRequests");
    QTest::newRow("read-only folder")
        << 1024 << "mount -o remount,ro \"$D\"" << QByteArray("cannot lock the folder") << 0;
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
    for (int i = 0; i < 20000; ++i)
        urls << QStringLiteral("https://www.example.com/%1/%2.html").arg(QString(120, u'p')).arg(i);
    TextFile::writeLines(m_dir->filePath(QStringLiteral("urls.txt")), urls);
    { // a history that exists already
        PushHistory history(m_dir->path());
        QVERIFY(history.isUsable());
    }
    int sizeKib = roomKib;
    for (const QFileInfo& file : QDir(m_dir->path()).entryInfoList(QDir::Files))
        sizeKib += int((file.size() + 4095) / 4096 * 4);
    m_peer->setDefaultAnswer(PeerAnswer::accepted(2000, 100000));
    const auto process =
        startOnSmallDisk(sizeKib, prepare, {QStringLiteral("-i"), QStringLiteral("1")});
    if (!process)
        QSKIP("no private mounts on this machine");
    QCOMPARE(finish(*process), 7);
    QVERIFY2(m_err.contains(said), m_err.constData());
    QVERIFY(m_peer->requests.size() <= maxRequests);
    // Stopped at the batch it could not record, and the quota file was never replaced by a
    // failed write (it holds what the engine said, or is not there).
    QVERIFY(!m_peer->requests.isEmpty() || maxRequests == 0);
    const QByteArray quotaFile = m_out.mid(m_out.lastIndexOf("quota file: ") + 12).trimmed();
    QVERIFY2(quotaFile.isEmpty() || quotaFile.contains("\"remain\""), m_out.constData());
}

// A program or picture named as a list by mistake: refused as not a text file, nothing sent.
void TestPushCommand::binaryList_refusedNothingSent()
{
    QFile list(m_dir->filePath(QStringLiteral("urls.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    list.write(QByteArray("\x7f"
                          "ELF\x02\x01\x01\0\0\0https://www.example.com/1.html\n",
                          40));
    list.close();
    const auto process = start({QStringLiteral("-i"), QStringLiteral("1")});
    QCOMPARE(finish(*process), 3);
    QVERIFY2(m_err.contains("Not a text file"), m_err.constData());
    QVERIFY(m_peer->requests.isEmpty());
}

void TestPushCommand::engineRefusal_data()
{
    QTest::addColumn<PeerAnswer>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");
    const auto refusal = [](int status, const QByteArray& message) {
        return PeerAnswer::json("{\"error\":" + QByteArray::number(status) + ",\"message\":\"" +
                                    message + "\"}",
                                status, status == 400 ? "Bad Request" : "Unauthorized");
    };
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
    QVERIFY(!m_err.contains("Ab12Cd34Ef56Gh78"));
}

void TestPushCommand::pushUrlTypo_isAConfigurationErrorAtOnce_data()
{
    QTest::addColumn<QString>("pushUrl"); // %1: the peer's port
    QTest::addColumn<int>("requests");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("a path the engine does not know")
        << "http://127.0.0.1:%1/url?site=https://www.example.com&token=Ab12Cd34Ef56Gh78" << 1
        << QByteArray("answered \"HTTP/1.1 404 Not Found\"");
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
    const QString key = QStringLiteral("0123456789abcdef");
    const QString keyFileAddress = m_peer->url(u'/' + key + u".txt").toString();
    m_peer->route("/" + key.toUtf8() + ".txt", keyFile);
    m_peer->setDefaultAnswer(PeerAnswer::json("not here", 404, "Not Found"));
    QStringList urls;
    for (int i = 0; i < 2500; ++i)
        urls.append(QStringLiteral("http://127.0.0.1:%1/%2.html").arg(m_peer->port()).arg(i));
    TextFile::writeLines(m_dir->filePath(QStringLiteral("site.txt")), urls);
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")),
                         {m_peer->url(QStringLiteral("/indexnow")).toString() +
                          QStringLiteral("?key=") + key + QStringLiteral("&keyLocation=") +
                          keyFileAddress + QStringLiteral("|site.txt")});
    const auto process = start({QStringLiteral("--dry-run")});
    QCOMPARE(finish(*process), exitCode);
    for (const RecordedRequest& request : std::as_const(m_peer->requests))
        QCOMPARE(request.method, QByteArray("GET")); // the key file, nothing submitted
    if (exitCode == 0) {
        QCOMPARE(m_peer->requests.size(), 1);
        QVERIFY2(m_out.contains("would get URLs 1 to 2500 (2500)"), m_out.constData());
        return;
    }
    for (const QByteArray& part : said.split('|'))
        QVERIFY2(m_err.contains(QString::fromUtf8(part).arg(keyFileAddress).toUtf8()),
                 m_err.constData());
    QVERIFY(!m_out.contains("would get"));
}

void TestPushCommand::dryRun_showsTheBatchesTheRunSends_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("urls");
    QTest::addColumn<QList<int>>("batches");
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
    static const QRegularExpression wouldGet(
        QStringLiteral("would get URLs \\d+ to \\d+ \\((\\d+)\\)"));
    for (auto it = wouldGet.globalMatch(QString::fromUtf8(m_out)); it.hasNext();)
        shown.append(it.next().captured(1).toInt());
    QCOMPARE(shown, batches);

    m_peer->requests.clear();
    const auto real = start({});
    QCOMPARE(finish(*real), 0);
    QList<int> sent;
    for (const RecordedRequest& request : std::as_const(m_peer->requests)) {
        if (request.method != "POST")
            continue; // the key file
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
    const QStringList skip{QStringLiteral("--skip-accepted-days"), QStringLiteral("30")};
    QTest::newRow("IndexNow: the pages gone, with what is new")
        << "indexnow" << 3 << skip << 0 << 3 << 0;
    QTest::newRow("Baidu's delete line: only the pages gone")
        << "del" << 3 << QStringList{} << 0 << 3 << 0;
    QTest::newRow("Baidu's push line: no deletion") << "urls" << 3 << QStringList{} << 0 << 0 << 47;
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
    const auto page = [this](int n) {
        return QStringLiteral("http://127.0.0.1:%1/p%2.html").arg(m_peer->port()).arg(n);
    };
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
    m_peer->setDefaultAnswer(engine == u"indexnow" ? PeerAnswer::json("", 200)
                                                   : PeerAnswer::accepted(1, 100000));
    const QString pushUrl =
        engine == u"indexnow"
            ? m_peer->url(QStringLiteral("/indexnow")).toString() + QStringLiteral("?key=") + key +
                  QStringLiteral("&keyLocation=") + m_peer->url(u'/' + key + u".txt").toString()
            : m_peer->pushUrl(engine);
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

    publish(50);
    const auto first = start(arguments);
    QCOMPARE(finish(*first), 0);
    QCOMPARE(submitted().size(), engine == u"del" ? 0 : 50); // a delete line: nothing yet

    m_peer->requests.clear();
    publish(50 - lost);
    const auto second = start(arguments);
    QCOMPARE(finish(*second), exitCode);
    const QStringList sent = submitted();
    int sentDeleted = 0;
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
    const auto third = start(arguments);
    QCOMPARE(finish(*third), exitCode);
    int againDeleted = 0;
    for (const QString& url : submitted())
        againDeleted += url == page(49) ? 1 : 0;
    QCOMPARE(againDeleted, 0);

    // Pages told as deleted that come back are new again, however lately they were accepted.
    if (engine != u"indexnow" || exitCode != 0)
        return;
    m_peer->requests.clear();
    publish(50);
    const auto fourth = start(arguments);
    QCOMPARE(finish(*fourth), 0);
    QCOMPARE(submitted().size(), lost);
    QVERIFY(submitted().contains(page(49)));
}

QTEST_GUILESS_MAIN(TestPushCommand)
#include "test_push_command.moc"
