/*
 * Runs the built program as real, separate processes to check how instances find each other
 * through MultInst's lock and server socket. Each test copies the executable into its own folder
 * under a fresh temporary root and starts it with a private runtime folder, home folder and
 * logging switched on. The test then watches the program's files, exit codes and stderr lines. The
 * runtime folder holds the lock and the socket, so every test begins with neither and can plant a
 * lock of its own before starting anything. The encoded messages the instances exchange are also
 * checked directly.
 */
#include "core/AnsiCodePage.h"
#include "core/MultInst.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Starts the real program as separate processes, each from a copy of the executable in a
// folder of its own, with a private runtime folder for the instance lock.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void message_roundTrip_data();
    void message_roundTrip();
    void firstStart_inEmptyFolder_writesOnlyTheSampleFile();
    void laterStart_bringsFirstForward_andEndsWithoutTouchingFiles();
    void startAfterFirstWasKilled_runsAsFirst();
    void startAfterFirstEnded_runsAsFirst();
    void unverifiableLock_nobodyAnswers_isTakenOver_data();
    void unverifiableLock_nobodyAnswers_isTakenOver();
    void laterStart_ownerDoesNotAnswer_saysSoInABox();
    void unverifiableLock_simultaneousStarts_oneWindowOthersHandOver();
    void signalWhileStartupBoxIsOpen_endsProgram();
    void longRuntimeFolder_laterStartStillReachesFirst();

private:
    QString copyProgramInto(const QString& folder);
    QProcess* start(const QString& program);
    void waitUntilServing(QProcess* process, const QString& folder);
    static void waitForLog(QProcess* process, const QByteArray& text, QByteArray* log);

    // Runtime folder given to every started program as XDG_RUNTIME_DIR. init sets it afresh; the
    // long-folder test replaces it before it starts anything.
    QString m_runtime;

    // Fresh temporary root for each test: the program folders, the runtime folder and home all
    // live under it. Reassigning it in init destroys the previous QTemporaryDir, which removes
    // that test's tree.
    std::unique_ptr<QTemporaryDir> m_root;
    // Every process start() made, so cleanup can end them whatever a test left running.
    QList<QProcess*> m_processes;
};

void TestSingleInstance::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    m_runtime = m_root->filePath(QStringLiteral("runtime"));
    QDir().mkpath(m_runtime);
    // Owner-only access, which the XDG base directory rules require of a runtime folder.
    QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(m_root->path()).mkpath(QStringLiteral("home"));
}

void TestSingleInstance::cleanup()
{
    // Kill first: a program still running, or one waiting behind a message box, would not end on
    // its own. Waiting for it lets the QProcess be deleted after the child is gone.
    for (QProcess* process : std::as_const(m_processes)) {
        process->kill();
        process->waitForFinished(5000);
        delete process;
    }
    m_processes.clear();
}

QString TestSingleInstance::copyProgramInto(const QString& folder)
{
    const QString dir = m_root->filePath(folder);
    QDir().mkpath(dir);
    const QString program = dir + QStringLiteral("/quillory");
    const QString built = qEnvironmentVariable("QUILLORY_EXECUTABLE");
    // QFile::copy does not overwrite, so each folder name can be copied into once per test. A test
    // that restarts the same program reuses the returned path instead.
    if (built.isEmpty() || !QFile::copy(built, program))
        qFatal("cannot copy the program from QUILLORY_EXECUTABLE");
    // Its start-up chain asks a closed local port, never the built-in address.
    QFile settings(dir + QStringLiteral("/quillory.ini"));
    settings.open(QIODevice::WriteOnly);
    settings.write("[settings]\r\nconfig_url=http://127.0.0.1:1/Config.ini\r\n");
    return program;
}

QProcess* TestSingleInstance::start(const QString& program)
{
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Offscreen platform, so windows and message boxes can open with no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The instance lock and socket live under this folder, so the programs of one test find each
    // other and nothing outside the test.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    env.insert(QStringLiteral("HOME"), m_root->filePath(QStringLiteral("home")));
    // Log output goes to stderr and the three categories' info lines are turned on. The tests read
    // stderr for lines such as "window shown" and "bringing it forward".
    env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("quillory.instance.info=true;quillory.startup.info=true;"
                              "quillory.boxes.info=true"));
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(m_root->filePath(QStringLiteral("home")));
    process->start(program, {});
    // Recorded at once, so cleanup ends the process even if a later check in the test fails.
    m_processes.append(process);
    return process;
}

void TestSingleInstance::waitUntilServing(QProcess* process, const QString& folder)
{
    // Serving means two things have appeared: the sample file in the program's folder and the
    // server socket under the runtime folder. Start-up can take seconds, hence up to 15 s for the
    // file.
    QVERIFY(process->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_root->filePath(folder + QStringLiteral("/接口.txt"))),
                             15000);
    QTRY_VERIFY(QFile::exists(MultInst(m_runtime).serverPath()));
}

void TestSingleInstance::waitForLog(QProcess* process, const QByteArray& text, QByteArray* log)
{
    // readAllStandardError drains what has arrived, so each poll appends to *log. If the text has
    // not shown up within 15 s, the whole log is printed with the failure.
    QTRY_VERIFY2_WITH_TIMEOUT((*log += process->readAllStandardError()).contains(text),
                              log->constData(), 15000);
}

void TestSingleInstance::message_roundTrip_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("code");
    QTest::addColumn<quint64>("handle");
    // A line made by encodeMessage must decode to the same code and handle.
    QTest::newRow("query") << MultInst::encodeMessage(2, 4242) << true << 2 << quint64(4242);
    QTest::newRow("reply") << MultInst::encodeMessage(1, 77) << true << 1 << quint64(77);
    // Invalid lines must make decodeMessage return false; their code and handle are not compared.
    QTest::newRow("garbage") << QByteArray("hello\n") << false << 0 << quint64(0);
    QTest::newRow("three fields") << QByteArray("1 2 3\n") << false << 0 << quint64(0);
}

void TestSingleInstance::message_roundTrip()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(int, code);
    QFETCH(quint64, handle);
    int decodedCode = 0;
    quint64 decodedHandle = 0;
    QCOMPARE(MultInst::decodeMessage(line, &decodedCode, &decodedHandle), valid);
    if (valid) {
        QCOMPARE(decodedCode, code);
        QCOMPARE(decodedHandle, handle);
    }
}

void TestSingleInstance::firstStart_inEmptyFolder_writesOnlyTheSampleFile()
{
    QProcess* first = start(copyProgramInto(QStringLiteral("a")));
    waitUntilServing(first, QStringLiteral("a"));
    QTest::qWait(300); // whatever start-up still does, it does now

    QFile sample(m_root->filePath(QStringLiteral("a/接口.txt")));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    // The program runs in this test's locale and writes in its code page.
    QCOMPARE(sample.readAll(), AnsiCodePage::encode(QStringLiteral(
                                   "接口1|list.txt   这是接口的格式\u3000#配置后请删除此行!"
                                   "接口文件不能有空行及空格!\r\n")));
    // Hidden files count too: in an empty folder the start adds 接口.txt and nothing else beside the
    // two copied files.
    QCOMPARE(QDir(m_root->filePath(QStringLiteral("a")))
                 .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("quillory"), QStringLiteral("quillory.ini"),
                          QStringLiteral("接口.txt")}));
    // Writing the sample file does not end the first instance.
    QCOMPARE(first->state(), QProcess::Running);
}

void TestSingleInstance::laterStart_bringsFirstForward_andEndsWithoutTouchingFiles()
{
    QProcess* first = start(copyProgramInto(QStringLiteral("a")));
    waitUntilServing(first, QStringLiteral("a"));

    QProcess* later = start(copyProgramInto(QStringLiteral("b")));
    // The later start must end on its own, normally and with code 0, after handing over to the
    // first.
    QVERIFY(later->waitForFinished(15000));
    QCOMPARE(later->exitStatus(), QProcess::NormalExit);
    QCOMPARE(later->exitCode(), 0);
    // It never opens a window of its own.
    QVERIFY(!later->readAllStandardError().contains("window shown"));
    // AllEntries covers folders as well: nothing at all is created in b.
    QCOMPARE(QDir(m_root->filePath(QStringLiteral("b")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("quillory"), QStringLiteral("quillory.ini")}));
    QByteArray firstLog;
    // The first instance logs that it was asked and brings itself forward, and it keeps running.
    QTRY_VERIFY2((firstLog += first->readAllStandardError()).contains("bringing it forward"),
                 firstLog.constData());
    QCOMPARE(first->state(), QProcess::Running);
}

void TestSingleInstance::startAfterFirstWasKilled_runsAsFirst()
{
    const QString program = copyProgramInto(QStringLiteral("a"));
    QProcess* first = start(program);
    waitUntilServing(first, QStringLiteral("a"));
    first->kill(); // leaves a stale lock and socket behind
    QVERIFY(first->waitForFinished(5000));

    // Same copy in a: the stale lock and socket left by the killed run must not make it act as a
    // later start.
    QProcess* again = start(program);
    QVERIFY(again->waitForStarted());
    // It runs as the first instance: a later start gets its answer.
    QProcess* later = start(copyProgramInto(QStringLiteral("b")));
    QVERIFY(later->waitForFinished(15000));
    QCOMPARE(later->exitCode(), 0);
    // Still running after answering the later start.
    QCOMPARE(again->state(), QProcess::Running);
    QByteArray againLog;
    QTRY_VERIFY2((againLog += again->readAllStandardError()).contains("bringing it forward"),
                 againLog.constData());
}

void TestSingleInstance::startAfterFirstEnded_runsAsFirst()
{
    const QString program = copyProgramInto(QStringLiteral("a"));
    QProcess* first = start(program);
    waitUntilServing(first, QStringLiteral("a"));
    // On Unix, terminate sends SIGTERM. The program must treat it as a normal end: exit code 0 and
    // its lock file removed.
    first->terminate();
    QVERIFY(first->waitForFinished(5000));
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
    QVERIFY(!QFile::exists(MultInst(m_runtime).lockPath()));

    QProcess* again = start(program);
    QVERIFY(again->waitForStarted());
    // Still running after 1.5 s means it did not end as a later start would.
    QTest::qWait(1500);
    QCOMPARE(again->state(), QProcess::Running);
}

void TestSingleInstance::unverifiableLock_nobodyAnswers_isTakenOver_data()
{
    QTest::addColumn<QByteArray>("lockContent");
    // Locks whose owner cannot be checked: an empty file, bytes not in the lock-file form, and an
    // owner on another host.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\x01\x02 not a lock");
    QTest::newRow("another machine") << QByteArray("4242\nquillory\nsomewhere-else\n");
}

// A crash while the lock was written, or a lock from another machine, must not lock out.
void TestSingleInstance::unverifiableLock_nobodyAnswers_isTakenOver()
{
    QFETCH(QByteArray, lockContent);
    QFile lock(MultInst(m_runtime).lockPath());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(lockContent);
    lock.close();

    QProcess* first = start(copyProgramInto(QStringLiteral("a")));
    QByteArray log;
    // Taking over must end in a shown window, and the log must say the lock was taken over.
    waitForLog(first, "window shown", &log);
    QVERIFY(log.contains("taking it over"));
    qint64 pid = 0;
    QString host;
    QString app;
    // getLockInfo reads the file without locking it. The pid stored there must now be the new
    // program's, so the file was rewritten.
    QLockFile taken(lock.fileName());
    QVERIFY(taken.getLockInfo(&pid, &host, &app));
    QCOMPARE(pid, first->processId());
}

// Three starts at once over an empty lock: one takes it over, the others ask that one.
void TestSingleInstance::unverifiableLock_simultaneousStarts_oneWindowOthersHandOver()
{
    QFile lock(MultInst(m_runtime).lockPath());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    // An empty lock file: none of the three starts can tell who owns it.
    lock.close();
    QList<QProcess*> starts;
    for (const char* folder : {"a", "b", "c"})
        starts.append(start(copyProgramInto(QString::fromLatin1(folder))));
    QList<QByteArray> logs(starts.size());
    int ended = 0;
    // Waits up to 20 s for exactly two starts to end. ended is recounted from zero on each poll,
    // and every poll also gathers each program's stderr into logs.
    QVERIFY(QTest::qWaitFor(
        [&] {
            ended = 0;
            for (qsizetype i = 0; i < starts.size(); ++i) {
                logs[i] += starts.at(i)->readAllStandardError();
                ended += starts.at(i)->state() == QProcess::NotRunning ? 1 : 0;
            }
            return ended == 2;
        },
        20000));
    int windows = 0;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // No start may report an unanswered owner: the two that ended reached the one that took
        // the lock over.
        QVERIFY2(!logs.at(i).contains("did not answer"), logs.at(i).constData());
        if (starts.at(i)->state() == QProcess::NotRunning)
            QCOMPARE(starts.at(i)->exitCode(), 0);
        else
            ++windows;
    }
    // Exactly one program still runs, the one that showed the window.
    QCOMPARE(windows, 1);
}

// The owner lives but never answers: the later start tells the desktop user, not only stderr.
void TestSingleInstance::laterStart_ownerDoesNotAnswer_saysSoInABox()
{
    QLockFile held(MultInst(m_runtime).lockPath()); // this test process is the silent owner
    // tryLock(0) takes the lock without waiting. The owner, this test process, is alive, so the
    // lock is valid, but nothing serves its socket.
    QVERIFY(held.tryLock(0));
    QProcess* later = start(copyProgramInto(QStringLiteral("b")));
    QByteArray log;
    waitForLog(later, "message box shown:", &log);
    QVERIFY(log.contains("did not answer"));
    // The later start shows only the box, never the main window.
    QVERIFY(!log.contains("window shown"));
    later->terminate(); // the box is open; a signal still ends the program
    QVERIFY(later->waitForFinished(5000));
    // Ended by a signal while its box is open, the later start reports exit code 1, unlike the
    // code 0 of a first instance that ends normally.
    QCOMPARE(later->exitCode(), 1);
    // The lock still belongs to the test: the later start did not take it.
    QVERIFY(held.isLocked());
}

void TestSingleInstance::signalWhileStartupBoxIsOpen_endsProgram()
{
    const QString program = copyProgramInto(QStringLiteral("a"));
    // Two placeholder lines: two notices in a row during start-up.
    QFile interfaces(m_root->filePath(QStringLiteral("a/接口.txt")));
    QVERIFY(interfaces.open(QIODevice::WriteOnly));
    // Written before the start, so the program reads these lines during start-up.
    interfaces.write("#one|a.txt\r\n#two|b.txt\r\n");
    interfaces.close();
    QProcess* first = start(program);
    QByteArray log;
    waitForLog(first, "message box shown:", &log);
    // SIGTERM while the first box is open must still end normally with code 0 and remove the lock.
    first->terminate();
    QVERIFY(first->waitForFinished(5000));
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
    QVERIFY(!QFile::exists(MultInst(m_runtime).lockPath()));
}

// A socket address holds 108 bytes; a deep runtime folder must not cut the two instances off.
void TestSingleInstance::longRuntimeFolder_laterStartStillReachesFirst()
{
    // About 100 characters deeper than the usual runtime folder. start() passes this new value to
    // the programs.
    m_runtime = m_root->filePath(QStringLiteral("runtime-") + QString(90, u'x'));
    QVERIFY(QDir().mkpath(m_runtime));
    QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // 107 bytes leave room for the terminating zero in the 108 a socket address holds. MultInst
    // must keep its server path that short even under this folder.
    QVERIFY(QFile::encodeName(MultInst(m_runtime).serverPath()).size() <= 107);

    QProcess* first = start(copyProgramInto(QStringLiteral("a")));
    waitUntilServing(first, QStringLiteral("a"));
    QProcess* later = start(copyProgramInto(QStringLiteral("b")));
    QVERIFY(later->waitForFinished(15000));
    QCOMPARE(later->exitCode(), 0);
    QByteArray log;
    // The first instance must be reached, and it brings itself forward.
    waitForLog(first, "bringing it forward", &log);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
