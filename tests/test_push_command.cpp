#include "cli/PushCommand.h"
#include "core/TextFile.h"
#include "push/FolderPushLock.h"
#include "support/HostilePeer.h"
#include "support/PushEnginePeer.h"

#include <QElapsedTimer>
#include <QProcess>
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

private:
    std::unique_ptr<QProcess> start(const QStringList& arguments);
    int finish(QProcess& process);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PushEnginePeer> m_peer;
    QByteArray m_out;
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

// The peer answers on this thread: wait with the event loop running.
int TestPushCommand::finish(QProcess& process)
{
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000))
        qFatal("quillory-push did not end");
    m_out = process.readAllStandardOutput();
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
        << QByteArray("sent 3, accepted 3, refused 0, remaining quota 7");
    QTest::newRow("one interface by line number")
        << QStringList{"-i", "2"} << PeerAnswer::accepted(3, 7) << 0 << 1 << QByteArray("update?");
    // Quota-aware: the batch of 3 refused whole, then 1 refused: nothing left today.
    QTest::newRow("quota exhausted")
        << QStringList{"-i", "1"}
        << PeerAnswer::json("{\"error\":400,\"message\":\"over quota\"}", 400, "Bad Request") << 4
        << 2 << QByteArray("sent 4, accepted 0, refused 4");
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
    QVERIFY2(process->readAllStandardError().contains("timed out"), m_out.constData());

    const QByteArray accepted = "{\"remain\":7,\"success\":3}";
    HostilePeer::Script answer;
    answer.head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(accepted.size()) +
                  "\r\n\r\n" + accepted;
    engine.setScript(answer);
    const auto next = start({});
    QCOMPARE(finish(*next), 0);
    QCOMPARE(engine.requests(), 4);
}

QTEST_GUILESS_MAIN(TestPushCommand)
#include "test_push_command.moc"
