/*
 * Runs one real update end to end on Linux. A copy of the built program reads its ini, asks a
 * local TLS PushEnginePeer for a signed configuration announcing release 14, downloads the release
 * and exits with code 0. The program then running from quillory-14 must hold the single-instance
 * lock, delete the old file and 垃圾.ini, and fetch the change log. It must also leave exactly one
 * process running from the app folder. The release is the same build, so the served version is
 * switched to 13 before the new program reads the configuration again. Processes are identified
 * through /proc/<pid>/exe.
 */
#include "core/IniFile.h"
#include "core/MultInst.h"
#include "support/PushEnginePeer.h"
#include "support/TestCertificates.h"
#include "support/TestPicture.h"
#include "update/UpdateSignature.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// One whole update through two real program runs: version 13 finds 14, downloads and checks it,
// ends, and starts it; the new program cleans up after the old one and shows the content.
class TestSelfUpdate : public QObject
{
    Q_OBJECT
private slots:
    void oldEndsNewRunsAndCleansUp();
};

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened is not reported; it simply yields an empty array.
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QString exeOf(qint64 pid)
{
    // The exe link of a Linux process names its executable. For a pid that does not exist or
    // cannot be read, the target is empty.
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

} // namespace

void TestSelfUpdate::oldEndsNewRunsAndCleansUp()
{
    TestCertificates certificates;
    QVERIFY(certificates.create());
    QTemporaryDir root;
    const QString app = root.filePath(QStringLiteral("app"));
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    QDir().mkpath(app);
    QDir().mkpath(runtime);
    // The runtime folder serves as XDG_RUNTIME_DIR and holds the lock; it is made accessible to
    // the owner only.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString oldProgram = app + QStringLiteral("/quillory");
    QVERIFY(QFile::copy(qEnvironmentVariable("QUILLORY_EXECUTABLE"), oldProgram));
    const QByteArray newBytes = readAll(oldProgram); // the release is the same build

    // The publisher.
    QProcess::execute(QStringLiteral("openssl"),
                      {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                       QStringLiteral("ed25519"), QStringLiteral("-out"),
                       root.filePath(QStringLiteral("publisher.pem"))});
    QProcess publicKey;
    publicKey.start(
        QStringLiteral(QT_TESTCASE_SOURCEDIR "/../scripts/sign-release"),
        {QStringLiteral("--public-key"), root.filePath(QStringLiteral("publisher.pem"))});
    QVERIFY(publicKey.waitForFinished(10000));
    QFile release(root.filePath(QStringLiteral("quillory-14")));
    release.open(QIODevice::WriteOnly);
    release.write(newBytes);
    release.close();

    PushEnginePeer server;
    QVERIFY(server.listenTls(certificates.server, certificates.serverKey));
    QProcess sign;
    // sign-release gets the key, version 14, the release file and its download address. Its
    // standard output starts the published configuration.
    sign.start(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../scripts/sign-release"),
               {root.filePath(QStringLiteral("publisher.pem")), QStringLiteral("14"),
                release.fileName(), server.url(QStringLiteral("/quillory-14")).toString()});
    QVERIFY(sign.waitForFinished(10000));
    // The picture and change-log addresses are appended as further key=value lines, each ending in
    // a newline.
    const QByteArray published =
        sign.readAllStandardOutput() +
        "图片地址0=" + server.url(QStringLiteral("/pic.jpg")).toEncoded() +
        "\n更新日志=" + server.url(QStringLiteral("/changes.txt")).toEncoded() + "\n";
    // PeerAnswer::json only supplies the body here; each route's content type is then set to match
    // what the file really is.
    PeerAnswer config = PeerAnswer::json(published);
    config.contentType = "text/plain";
    server.route("/Config.ini", config);
    PeerAnswer program = PeerAnswer::json(newBytes);
    program.contentType = "application/octet-stream";
    server.route("/quillory-14", program);
    PeerAnswer picture = PeerAnswer::json(jpegBytes(8, 8, Qt::blue));
    picture.contentType = "image/jpeg";
    server.route("/pic.jpg", picture);
    server.route("/changes.txt", PeerAnswer::json("v14\r\n"));

    QFile authority(app + QStringLiteral("/ca.pem"));
    authority.open(QIODevice::WriteOnly);
    authority.write(certificates.authority.toPem());
    authority.close();
    const QString settings = app + QStringLiteral("/quillory.ini");
    IniFile::setValueInFile(settings, QStringLiteral("settings"), QStringLiteral("config_url"),
                            server.url(QStringLiteral("/Config.ini")).toString());
    // ca_certificates names ca.pem relative to the settings folder, so the program can verify the
    // server certificate issued by the test authority.
    IniFile::setValueInFile(settings, QStringLiteral("settings"), QStringLiteral("ca_certificates"),
                            QStringLiteral("ca.pem"));
    IniFile::setValueInFile(settings, QStringLiteral("settings"),
                            QStringLiteral("update_public_key"),
                            QString::fromLatin1(publicKey.readAllStandardOutput().trimmed()));

    // An interface file without placeholder lines: no notice box holds the start-up.
    QFile interfaces(app + QStringLiteral("/接口.txt"));
    interfaces.open(QIODevice::WriteOnly);
    interfaces.write("http://127.0.0.1:1/urls?site=s&token=t|list.txt\r\n");
    interfaces.close();

    QProcess old;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), root.path());
    old.setProcessEnvironment(env);
    old.setWorkingDirectory(root.path());
    old.start(oldProgram, {});
    QVERIFY(old.waitForStarted());
    // The server lives on this thread: wait with the event loop running.
    QVERIFY2(QTest::qWaitFor([&] { return old.state() == QProcess::NotRunning; }, 30000),
             old.readAllStandardError().constData());
    QCOMPARE(old.exitCode(), 0);

    // The new program: "quillory-14", started after the old one let go of the lock. It reads
    // the configuration again; this build calls itself 13, so the server now says 13.
    config.body = QByteArray(published).replace("更新版本号=14", "更新版本号=13");
    server.route("/Config.ini", config);
    // MultInst over the same runtime folder gives the lock path, and the lock holder's pid
    // identifies the newly started program.
    QLockFile lock(MultInst(runtime).lockPath());
    qint64 pid = 0;
    QString host;
    QString appName;
    QVERIFY(QTest::qWaitFor([&] { return lock.getLockInfo(&pid, &host, &appName); }, 15000));
    // The guard sends SIGTERM when the test leaves, passing or failing, so the new program does
    // not outlive it.
    const auto endNewProgram = qScopeGuard([pid] { ::kill(pid_t(pid), SIGTERM); });
    QCOMPARE(exeOf(pid), app + QStringLiteral("/quillory-14"));
    const auto requested = [&server] {
        QStringList targets;
        for (const RecordedRequest& request : std::as_const(server.requests))
            targets << QString::fromLatin1(request.target);
        return targets.join(u' ');
    };
    // On failure the message lists every target the server was asked for and the files left in the
    // app folder.
    QVERIFY2(QTest::qWaitFor([&] { return !QFile::exists(oldProgram); }, 20000),
             qPrintable(requested() + u" | " + QDir(app).entryList(QDir::Files).join(u' ')));
    QVERIFY(
        QTest::qWaitFor([&] { return !QFile::exists(app + QStringLiteral("/垃圾.ini")); }, 5000));
    const auto asked = [&server](const QByteArray& path) {
        for (const RecordedRequest& request : std::as_const(server.requests)) {
            if (request.target == path)
                return true;
        }
        return false;
    };
    QVERIFY(QTest::qWaitFor([&] { return asked("/changes.txt"); }, 20000));
    // A short pause after the change log is fetched gives logs.txt time to appear before the check
    // that it does not exist.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(app + QStringLiteral("/logs.txt")));
    // Exactly one copy runs, and it is the new one.
    int running = 0;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    // Non-numeric /proc entries convert to pid 0, and /proc/0/exe has no target. So only processes
    // whose executable lies in the app folder are counted.
    for (const QString& entry : processes) {
        const QString exe = exeOf(entry.toLongLong());
        if (exe.startsWith(app + u'/'))
            ++running;
    }
    QCOMPARE(running, 1);
}

QTEST_GUILESS_MAIN(TestSelfUpdate)
#include "test_self_update.moc"
