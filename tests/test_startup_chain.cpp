/*
 * Runs StartupChain end to end against a local TLS PushEnginePeer that trusts a test CA, with an
 * Ed25519 publisher key made through OpenSSL. Before each test, init builds a fresh temporary
 * program folder. It holds an empty "quillory" program, the CA as ca.pem, and a quillory.ini that
 * points config_url, ca_certificates and update_public_key at that server and key. A chain is then
 * built whose callbacks count closes and record the restart path. Each test publishes a Config.ini
 * text, routes the other addresses, starts the chain on the folder and polls with waitFor for log
 * lines, closes, restarts or disk changes. The log clock is fixed, so messages() can strip the
 * shared stamp and compare bare text.
 */
#include "core/ActivityLog.h"
#include "core/AnsiCodePage.h"
#include "core/IniFile.h"
#include "core/LogStamp.h"
#include "support/HostilePeer.h"
#include "support/PushEnginePeer.h"
#include "support/TestCertificates.h"
#include "support/TestPicture.h"
#include "update/ContentPanel.h"
#include "update/StartupChain.h"
#include "update/UpdateSignature.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>

Q_DECLARE_METATYPE(PeerAnswer)
Q_DECLARE_METATYPE(HostilePeer::Script)

namespace {

// Every log line gets the same stamp from this clock, which is what lets messages() cut it off as
// a fixed prefix.
const QDateTime fixedNow(QDate(2026, 12, 13), QTime(7, 0, 0));

// A publisher's key pair made for the test.
struct Publisher
{
    // Each Publisher generates a new key pair. A temporary Publisher() therefore signs with a key
    // the settings file does not hold, which is how the "by another key" case fails.
    Publisher()
    {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
    }
    ~Publisher() { EVP_PKEY_free(key); }

    // An Ed25519 public key is 32 raw bytes, so the settings value is 64 hex characters.
    QString publicHex() const
    {
        QByteArray raw(32, '\0');
        size_t size = 32;
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &size);
        return QString::fromLatin1(raw.toHex());
    }

    // The signature covers UpdateSignature::signedText of the version, the file name and the
    // SHA-256 of the bytes. Changing any of the three, as the update_data rows do one at a time,
    // makes verification fail. The one-shot EVP_DigestSign with no digest is the Ed25519 form and
    // yields 64 bytes, 128 hex characters.
    QString sign(const QString& version, const QString& fileName, const QByteArray& bytes) const
    {
        const QByteArray message = UpdateSignature::signedText(
            version, fileName, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        QByteArray signature(64, '\0');
        size_t size = 64;
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size()));
        EVP_MD_CTX_free(context);
        return QString::fromLatin1(signature.toHex());
    }

    EVP_PKEY* key = nullptr;
};

// Records what the chain shows instead of drawing it. changeLog starts as "Memo2", so a row that
// still reads "Memo2" afterwards proves no change log was shown.
struct RecordingContent : ContentPanel
{
    void showPicture(const QImage& shown) override { picture = shown; }
    void showChangeLog(const QStringList& shown) override { changeLog = shown; }
    QImage picture;
    QStringList changeLog{QStringLiteral("Memo2")};
};

// Builds an answer on PeerAnswer::json for status and body, then swaps in the given content type.
// Releases default to a binary type, while config, picture and change log pass their own.
PeerAnswer file(const QByteArray& body, const QByteArray& type = "application/octet-stream")
{
    PeerAnswer answer = PeerAnswer::json(body);
    answer.contentType = type;
    return answer;
}

} // namespace

// The start-up chain against a local HTTPS update server with a test CA and a test publisher.
class TestStartupChain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void configuration_data();
    void configuration();
    void versions_data();
    void versions();
    void update_data();
    void update();
    void update_sameNameAsRunningProgram_neverDeletesItself();
    void upToDate_removesWhatAnUpdateLeft();
    void releaseInstalledBefore_notInstalledAgain();
    void installedCopy_namesNewerVersion_replacesNothing_data();
    void installedCopy_namesNewerVersion_replacesNothing();
    void cleanupFile_deletesNothingButAnOldProgram_data();
    void cleanupFile_deletesNothingButAnOldProgram();
    void unreachableConfiguration_askedLessOftenAfterAMinute();
    void content_data();
    void content();
    void signReleaseScript_isAccepted();
    void hostileRelease_data();
    void hostileRelease();
    void endlessConfiguration_failsAndIsAskedAgain();

private:
    void publish(const QByteArray& config);
    QByteArray configText(const QString& version, const QString& fileName,
                          const QString& signature) const;
    QStringList messages() const;
    bool waitFor(const std::function<bool()>& condition, int ms = 10000);
    QStringList appDirFiles() const;

    // Created once in initTestCase and shared by every test, like the single publisher key below.
    TestCertificates m_certificates;
    Publisher m_publisher;
    // Held by pointer so init can rebuild the folder, server and chain for each test and cleanup
    // can destroy them in a set order.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PushEnginePeer> m_server;
    ActivityLog m_log;
    QStringList m_lines;
    RecordingContent m_content;
    QString m_program;
    // Number of times the chain invoked its close callback. An installed update leaves it at
    // exactly 1.
    int m_closed = 0;
    // Program path the chain handed to its restart callback; stays empty when nothing was
    // installed.
    QString m_restart;
    std::unique_ptr<StartupChain> m_chain;
};

void TestStartupChain::initTestCase()
{
    // Registered before any chain or server exists, so HttpResult can travel through Qt's
    // meta-type system.
    qRegisterMetaType<HttpResult>();
    QVERIFY(m_certificates.create());
    m_log.setClock([] { return fixedNow; });
    // The connection outlives the individual tests. init clears m_lines, so each test sees only
    // its own lines.
    connect(&m_log, &ActivityLog::lineAdded, this,
            [this](const QString& line) { m_lines << line; });
}

void TestStartupChain::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_lines.clear();
    // Restores the "Memo2" starting change log and an empty picture.
    m_content = RecordingContent();
    m_closed = 0;
    m_restart.clear();
    // The empty file stands for the running program. Several tests check that it is never deleted
    // and that its path is what a same-name update restarts.
    m_program = m_dir->filePath(QStringLiteral("quillory"));
    QFile(m_program).open(QIODevice::WriteOnly);
    m_server = std::make_unique<PushEnginePeer>();
    // The server presents the test server certificate. The chain can only accept it through the
    // ca.pem written below.
    QVERIFY(m_server->listenTls(m_certificates.server, m_certificates.serverKey));
    // Any address a test does not route, such as /pic.jpg or /changes.txt, answers 404.
    m_server->setDefaultAnswer(PeerAnswer::json("", 404, "Not Found"));
    QFile authority(m_dir->filePath(QStringLiteral("ca.pem")));
    authority.open(QIODevice::WriteOnly);
    authority.write(m_certificates.authority.toPem());
    authority.close();
    const QString settings = m_dir->filePath(QStringLiteral("quillory.ini"));
    // ca_certificates is a bare file name, resolved against the program folder that start()
    // receives.
    IniFile::setValueInFile(settings, QStringLiteral("settings"), QStringLiteral("config_url"),
                            m_server->url(QStringLiteral("/Config.ini")).toString());
    IniFile::setValueInFile(settings, QStringLiteral("settings"), QStringLiteral("ca_certificates"),
                            QStringLiteral("ca.pem"));
    IniFile::setValueInFile(settings, QStringLiteral("settings"),
                            QStringLiteral("update_public_key"), m_publisher.publicHex());
    // The environment passes the log, the content panel, the program path, a close callback and a
    // restart callback.
    m_chain = std::make_unique<StartupChain>(
        StartupChain::Environment{m_log, m_content, m_program, [this] { ++m_closed; },
                                  [this](const QString& program) { m_restart = program; }});
    // Scales the timers down so periods elapse in milliseconds. The intervals read back are still
    // compared to the unscaled values, such as RetryPeriodMs and 10000.
    m_chain->setTimerScale(0.001);
}

void TestStartupChain::cleanup()
{
    // The chain goes first so nothing it runs outlives the server or the folder. The folder goes
    // last, taking every file a test left behind with it.
    m_chain.reset();
    m_server.reset();
    m_dir.reset();
}

void TestStartupChain::publish(const QByteArray& config)
{
    // Serves the text as text/plain and replaces any earlier /Config.ini route.
    m_server->route("/Config.ini", file(config, "text/plain"));
}

QByteArray TestStartupChain::configText(const QString& version, const QString& fileName,
                                        const QString& signature) const
{
    return QStringLiteral("[配置]\r\n程序文件名=%1\r\n更新版本号=%2\r\n程序更新地址=%3\r\n"
                          "图片地址0=%4\r\n更新日志=%5\r\n更新签名=%6\r\n")
        .arg(fileName, version, m_server->url(QStringLiteral("/new")).toString(),
             m_server->url(QStringLiteral("/pic.jpg")).toString(),
             m_server->url(QStringLiteral("/changes.txt")).toString(), signature)
        .toUtf8();
}

QStringList TestStartupChain::messages() const
{
    // Lines with the fixed stamp lose it and lines without it stay whole, so expected messages
    // begin with the space that follows the stamp.
    const QString stamp = LogStamp::format(fixedNow, m_log.locale());
    QStringList result;
    for (const QString& line : m_lines)
        result << (line.startsWith(stamp) ? line.mid(stamp.size()) : line);
    return result;
}

bool TestStartupChain::waitFor(const std::function<bool()>& condition, int ms)
{
    // Keeps processing events while polling, so the chain's network replies and timers keep
    // running. Returns false if the condition does not hold within ms milliseconds.
    return QTest::qWaitFor(condition, ms);
}

QStringList TestStartupChain::appDirFiles() const
{
    // Hidden files are included so a dot-named partial download would still show up in
    // before/after comparisons.
    return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
}

void TestStartupChain::configuration_data()
{
    QTest::addColumn<PeerAnswer>("answer");
    QTest::addColumn<QString>("line");    // logged at each failed attempt
    QTest::addColumn<QString>("version"); // RemoteVersion once it arrived; "-" for never
    // A 404 is logged as "404" and a closed connection as "-1". An empty body is retried without a
    // line. A section of another name counts as arrived, but with an empty version.
    QTest::newRow("404, again every period") << PeerAnswer::json("", 404, "Not Found") << "404"
                                             << "-";
    QTest::newRow("unreachable") << PeerAnswer::closeConnection() << "-1"
                                 << "-";
    QTest::newRow("empty body: no line, again") << file("") << ""
                                                << "-";
    QTest::newRow("only the version") << file("[配置]\n更新版本号=13\n") << ""
                                      << "13";
    QTest::newRow("a section of another name") << file("[其他]\n更新版本号=14\n") << ""
                                               << "";
}

void TestStartupChain::configuration()
{
    QFETCH(PeerAnswer, answer);
    QFETCH(QString, line);
    QFETCH(QString, version);
    m_server->route("/Config.ini", answer);
    m_chain->start(m_dir->path() + u'/');
    // For "-" rows, three requests prove the chain kept retrying at RetryPeriodMs. Every logged
    // message must equal the row's line, and an empty line means nothing was logged at all.
    if (version == u"-") {
        QVERIFY(waitFor([this] { return m_server->requests.size() >= 3; }));
        QCOMPARE(m_chain->timer_config().interval(), StartupChain::RetryPeriodMs);
        for (const QString& message : messages())
            QCOMPARE(message, line);
        QCOMPARE(messages().isEmpty(), line.isEmpty());
        return;
    }
    // A non-empty CurrentVersion is the sign that the version comparison has run.
    QVERIFY(waitFor([this] { return !m_chain->CurrentVersion().isEmpty(); })); // update check ran
    QCOMPARE(m_chain->config().RemoteVersion, version);
    // These configs name no program file, and the downloaded Config.ini is never saved in the
    // folder.
    QVERIFY(m_chain->config().UpdateFileName.isEmpty());
    QVERIFY(!appDirFiles().contains(QStringLiteral("Config.ini")));
}

void TestStartupChain::versions_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("lines");
    // Versions 13 and 12 both count as up to date while 14 triggers an update. Versions that are
    // not plain numbers, like "1.14" or an empty one, log nothing.
    const QString latest = QStringLiteral(" 当前程序版本为最新版本!");
    QTest::newRow("13: up to date") << "13" << QStringList{latest};
    QTest::newRow("12: up to date too") << "12" << QStringList{latest};
    QTest::newRow("14, update address unreachable")
        << "14"
        << QStringList{QStringLiteral(" 程序发现有新版本,正在自动更新..."),
                       QStringLiteral(" 更新失败:Connection closed gracefully.")};
    QTest::newRow("1.14: no line at all") << "1.14" << QStringList{};
    QTest::newRow("empty: no line at all") << "" << QStringList{};
}

void TestStartupChain::versions()
{
    QFETCH(QString, version);
    QFETCH(QStringList, lines);
    // /new drops the connection, so the download fails before the signature over "x" is checked.
    // That is why the 14 row logs the update start and then the failure.
    publish(configText(version, QStringLiteral("quillory-14"),
                       m_publisher.sign(version, QStringLiteral("quillory-14"), "x")));
    m_server->route("/new", PeerAnswer::closeConnection());
    m_chain->start(m_dir->path() + u'/');
    QVERIFY(waitFor([this] { return !m_chain->CurrentVersion().isEmpty(); }));
    // Gives late log lines time to arrive before the exact comparison.
    QTest::qWait(200);
    QCOMPARE(messages(), lines);
    QVERIFY(m_restart.isEmpty());
    QVERIFY(!appDirFiles().contains(QStringLiteral("quillory-14")));
}

void TestStartupChain::update_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("signedVersion");
    QTest::addColumn<QString>("signedName");
    QTest::addColumn<QByteArray>("signedBytes");
    QTest::addColumn<QString>("signature"); // replaces the made one when not empty
    QTest::addColumn<bool>("installed");
    const QByteArray program("#!/bin/sh\necho new\n");
    const QString name = QStringLiteral("quillory-14");
    // Each rejected row changes one signed field, the key or the signature text. The chain must
    // then refuse even though the served bytes are the same.
    QTest::newRow("valid") << name << "14" << name << program << "" << true;
    QTest::newRow("over another file name") << name << "14"
                                            << "other" << program << "" << false;
    QTest::newRow("over another version") << name << "15" << name << program << "" << false;
    QTest::newRow("bytes changed after signing")
        << name << "14" << name << QByteArray("#!/bin/sh\necho evil\n") << "" << false;
    QTest::newRow("by another key") << name << "14" << name << program << "other key" << false;
    QTest::newRow("missing") << name << "14" << name << program << "missing" << false;
    QTest::newRow("malformed hex") << name << "14" << name << program << "zz12" << false;
    // Names that are empty, dots, or contain a path separator, a backslash or a tab are rejected
    // even when correctly signed.
    for (const char* bad :
         {"", ".", "..", "../quillory-14", "sub/quillory-14", "a\\b", "tab\tname"})
        QTest::newRow(qPrintable(u"file name '" + QString::fromLatin1(bad) + u"'"))
            << QString::fromLatin1(bad) << "14" << QString::fromLatin1(bad) << program << ""
            << false;
}

void TestStartupChain::update()
{
    QFETCH(QString, fileName);
    QFETCH(QString, signedVersion);
    QFETCH(QString, signedName);
    QFETCH(QByteArray, signedBytes);
    QFETCH(QString, signature);
    QFETCH(bool, installed);
    const QByteArray served("#!/bin/sh\necho new\n");
    // The signature column selects the case. "other key" signs with a fresh key, "missing"
    // publishes no signature, any other non-empty text is published as is, and empty keeps the
    // valid signature.
    QString made = m_publisher.sign(signedVersion, signedName, signedBytes);
    if (signature == u"other key")
        made = Publisher().sign(signedVersion, signedName, signedBytes);
    else if (signature == u"missing")
        made.clear();
    else if (!signature.isEmpty())
        made = signature;
    publish(configText(QStringLiteral("14"), fileName, made));
    m_server->route("/new", file(served));
    const QStringList before = appDirFiles();
    m_chain->start(m_dir->path() + u'/');
    QVERIFY(waitFor([this] { return !m_chain->CurrentVersion().isEmpty(); }));
    // An accepted update closes the chain once, restarts the new file, and writes the served bytes
    // with owner execute permission. It also leaves the cleanup file naming the old program for
    // the next start.
    if (installed) {
        QVERIFY(waitFor([this] { return m_closed == 1; }));
        const QString path = m_dir->filePath(fileName);
        QCOMPARE(m_restart, path);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), served);
        QVERIFY(written.permissions() & QFileDevice::ExeOwner);
        QCOMPARE(IniFile::valueInFile(m_dir->filePath(QStringLiteral("垃圾.ini")),
                                      QStringLiteral("配置"), QStringLiteral("垃圾路径")),
                 m_program);
        return;
    }
    // A rejection gives exactly two messages, the second being the signature refusal checked
    // below. The extra wait catches any late writes before the folder is compared.
    QVERIFY(waitFor([this] { return messages().size() == 2; }));
    QTest::qWait(100);
    QCOMPARE(messages().last(), QStringLiteral(" 新版本未通过签名校验,已拒绝本次更新!"));
    QCOMPARE(appDirFiles(), before); // nothing written, not even a temporary file
    QVERIFY(m_restart.isEmpty());
    QCOMPARE(m_closed, 0);
    // Guards the "../quillory-14" row: nothing may be written beside the program folder.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("../quillory-14"))));
}

// A new program with the running program's own name is installed in its place. The old one is
// moved to a ".previous" file, which the cleanup file then names.
void TestStartupChain::update_sameNameAsRunningProgram_neverDeletesItself()
{
    const QByteArray served("#!/bin/sh\necho same name\n");
    publish(configText(QStringLiteral("14"), QStringLiteral("quillory"),
                       m_publisher.sign(QStringLiteral("14"), QStringLiteral("quillory"), served)));
    m_server->route("/new", file(served));
    m_chain->start(m_dir->path() + u'/');
    QVERIFY(waitFor([this] { return m_closed == 1; }));
    QCOMPARE(m_restart, m_program);
    // The old program stays beside it until the new one runs, which then deletes it.
    const QString previous = m_program + QStringLiteral(".previous");
    QCOMPARE(IniFile::valueInFile(m_dir->filePath(QStringLiteral("垃圾.ini")),
                                  QStringLiteral("配置"), QStringLiteral("垃圾路径")),
             previous);
    QVERIFY(QFile::exists(previous));
    QFile installed(m_program);
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QCOMPARE(installed.readAll(), served);
}

// An executable left by an earlier update and named in the cleanup file is deleted on an
// up-to-date start, and the cleanup file goes with it.
void TestStartupChain::upToDate_removesWhatAnUpdateLeft()
{
    const QString old = m_dir->filePath(QStringLiteral("quillory-13"));
    QFile(old).open(QIODevice::WriteOnly);
    QFile::setPermissions(old, QFile::permissions(old) | QFileDevice::ExeOwner);
    const QString cleanup = m_dir->filePath(QStringLiteral("垃圾.ini"));
    IniFile::setValueInFile(cleanup, QStringLiteral("配置"), QStringLiteral("垃圾路径"), old);
    publish(configText(QStringLiteral("13"), QStringLiteral("quillory"), QString()));
    m_chain->start(m_dir->path() + u'/');
    // down() being enabled or any log line appearing shows the start sequence got past the update
    // check.
    QVERIFY(waitFor([this] { return m_chain->down().isEnabled() || !m_lines.isEmpty(); }));
    QVERIFY(!QFile::exists(old));
    QVERIFY(!QFile::exists(cleanup));
    QCOMPARE(messages().value(0), QStringLiteral(" 当前程序版本为最新版本!"));

    // A cleanup file that names the running program never deletes it.
    IniFile::setValueInFile(cleanup, QStringLiteral("配置"), QStringLiteral("垃圾路径"), m_program);
    // Re-enabling the update timer runs a second check, which reads the rewritten cleanup file.
    m_chain->timer_update().setEnabled(true);
    QVERIFY(waitFor([this] { return messages().size() >= 2; }));
    QVERIFY(QFile::exists(m_program));
    QVERIFY(!QFile::exists(cleanup));
}

// A release that calls itself 13 though published as 14: installed once, never again.
void TestStartupChain::releaseInstalledBefore_notInstalledAgain()
{
    const QByteArray served("#!/bin/sh\necho 13 really\n");
    const QString name = QStringLiteral("quillory-14");
    publish(configText(QStringLiteral("14"), name, m_publisher.sign("14", name, served)));
    m_server->route("/new", file(served));
    m_chain->start(m_dir->path() + u'/');
    QVERIFY(waitFor([this] { return m_closed == 1; }));
    QCOMPARE(m_restart, m_dir->filePath(name));

    // The new program starts, finds 14 published, and is that release.
    auto again = std::make_unique<StartupChain>(
        StartupChain::Environment{m_log, m_content, m_dir->filePath(name), [this] { ++m_closed; },
                                  [this](const QString& program) { m_restart = program; }});
    again->setTimerScale(0.001);
    m_restart.clear();
    m_lines.clear();
    // Requests before this count belong to the first chain. Only later ones are checked for /new.
    const qsizetype asked = m_server->requests.size();
    again->start(m_dir->path() + u'/');
    QVERIFY(waitFor([this] { return !m_lines.isEmpty(); }));
    QTest::qWait(200);
    QCOMPARE(messages(), QStringList{QStringLiteral(
                             " 发布的新版本已安装过,其版本号低于公布的版本号,不再重复更新!")});
    QVERIFY(m_restart.isEmpty());
    // Still 1 from the first run: the second chain neither closed nor restarted.
    QCOMPARE(m_closed, 1);
    for (qsizetype i = asked; i < m_server->requests.size(); ++i)
        QVERIFY(m_server->requests.at(i).target != "/new");
}

void TestStartupChain::installedCopy_namesNewerVersion_replacesNothing_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("line");
    // The %1 in the first line is filled with the /new address before comparing.
    QTest::newRow("newer: its version and address")
        << "14" << QStringLiteral(" 发现新版本14,本程序由软件包安装,不自动更新,请从 %1 获取");
    QTest::newRow("the same: up to date") << "13" << QStringLiteral(" 当前程序版本为最新版本!");
}

// A copy the package manager installed: a newer version is named, never downloaded; no file
// beside it is written or deleted; the picture and change log come as for any copy.
void TestStartupChain::installedCopy_namesNewerVersion_replacesNothing()
{
    QFETCH(QString, version);
    QFETCH(QString, line);
    const QByteArray served("#!/bin/sh\necho new\n");
    const QString name = QStringLiteral("quillory");
    publish(configText(version, name, m_publisher.sign(version, name, served)));
    m_server->route("/new", file(served));
    m_server->route("/pic.jpg", file(jpegBytes(4, 4, Qt::red), "image/jpeg"));
    m_server->route("/changes.txt", file("v14\r\n", "text/plain"));
    // What an update of a portable copy would leave: here it is not ours to delete.
    const QString old = m_dir->filePath(QStringLiteral("quillory-12"));
    QFile(old).open(QIODevice::WriteOnly);
    QFile::setPermissions(old, QFile::permissions(old) | QFileDevice::ExeOwner);
    IniFile::setValueInFile(m_dir->filePath(QStringLiteral("垃圾.ini")), QStringLiteral("配置"),
                            QStringLiteral("垃圾路径"), old);
    const QStringList before = appDirFiles();
    // Must be set before start() so the check names the new version instead of downloading it.
    m_chain->setInstalledCopy(true);
    m_chain->start(m_dir->path() + u'/');
    // The change log arriving as "v14" marks the end of the content job, so the folder and
    // requests can be checked after it.
    QVERIFY(waitFor([this] { return m_content.changeLog == QStringList{QStringLiteral("v14")}; }));
    QCOMPARE(messages(), QStringList{line.arg(m_server->url(QStringLiteral("/new")).toString())});
    QVERIFY(!m_content.picture.isNull());
    QCOMPARE(appDirFiles(), before);
    QVERIFY(m_restart.isEmpty());
    QCOMPARE(m_closed, 0);
    // An installed copy never requests the release, even when it is newer.
    for (const RecordedRequest& request : std::as_const(m_server->requests))
        QVERIFY(request.target != "/new");
}

void TestStartupChain::cleanupFile_deletesNothingButAnOldProgram_data()
{
    QTest::addColumn<QString>("name"); // made in the program folder, or "../x" beside it
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("deleted");
    // Only an executable inside the program folder is deleted. A non-executable file, data files
    // with other names, and a file in another folder are all kept.
    QTest::newRow("an old program") << "quillory-12" << true << true;
    QTest::newRow("not executable") << "quillory-12" << false << false;
    QTest::newRow("the interface file") << "接口.txt" << true << false;
    QTest::newRow("a list") << "abc.txt" << true << false;
    QTest::newRow("the settings") << "quillory.ini" << true << false;
    QTest::newRow("the history") << "quillory-history.sqlite" << true << false;
    QTest::newRow("the browser module") << "quillory_browser.so" << true << false;
    QTest::newRow("outside the program folder") << "../quillory-12" << true << false;
}

// "垃圾.ini" may name anything: only what an update leaves is deleted.
void TestStartupChain::cleanupFile_deletesNothingButAnOldProgram()
{
    QFETCH(QString, name);
    QFETCH(bool, executable);
    QFETCH(bool, deleted);
    QTemporaryDir outside;
    // "../" names are placed in a separate temporary folder, so they lie outside the program
    // folder. That folder is removed when the test ends.
    const QString path =
        name.startsWith(u"../") ? outside.filePath(name.mid(3)) : m_dir->filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append)); // the settings keep pointing at the test server
    file.close();
    if (executable)
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    IniFile::setValueInFile(m_dir->filePath(QStringLiteral("垃圾.ini")), QStringLiteral("配置"),
                            QStringLiteral("垃圾路径"), path);
    // Version 13 keeps the chain up to date, the case in which it handles the cleanup file.
    publish(configText(QStringLiteral("13"), QStringLiteral("quillory"), QString()));
    m_chain->start(m_dir->path() + u'/');
    QVERIFY(waitFor([this] { return !m_lines.isEmpty(); }));
    QCOMPARE(!QFile::exists(path), deleted);
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("垃圾.ini"))));
}

// A minute of 5 s periods, then each twice as long, never more than 10 minutes.
void TestStartupChain::unreachableConfiguration_askedLessOftenAfterAMinute()
{
    m_server->route("/Config.ini", PeerAnswer::json("", 404, "Not Found"));
    m_chain->start(m_dir->path() + u'/');
    QList<int> periods;
    // Records one interval per attempt: wait for a new request, then for the retry timer to be
    // running again, then read its interval.
    while (periods.size() < 22) {
        const qsizetype asked = m_server->requests.size();
        QVERIFY(waitFor([&] { return m_server->requests.size() > asked; }));
        QVERIFY(waitFor([this] { return m_chain->timer_config().isEnabled(); }));
        periods.append(m_chain->timer_config().interval());
    }
    QCOMPARE(periods.mid(0, 12), QList<int>(12, StartupChain::RetryPeriodMs));
    // After the first twelve retries the period doubles from 10000. 320000 doubled would be
    // 640000, so it is held at the 600000 cap.
    QCOMPARE(periods.mid(12, 7), (QList<int>{10000, 20000, 40000, 80000, 160000, 320000, 600000}));
    QCOMPARE(periods.mid(19), QList<int>(3, 600000));
}

void TestStartupChain::content_data()
{
    QTest::addColumn<PeerAnswer>("picture");
    QTest::addColumn<QByteArray>("changeLog");
    QTest::addColumn<bool>("pictureShown");
    QTest::addColumn<QStringList>("memo2");
    const QString first = QStringLiteral("v14: 新功能");
    // Change-log bytes are the first entry, CRLF, then "v13". The ANSI row uses lone LFs and a
    // trailing LF instead, and both must give the same two lines.
    const QByteArray utf8 = QString(first + u"\r\nv13").toUtf8();
    QTest::newRow("jpeg, change log in UTF-8 with mark")
        << file(jpegBytes(40, 30, Qt::red), "image/jpeg") << QByteArray("\xEF\xBB\xBF" + utf8)
        << true << QStringList{first, QStringLiteral("v13")};
    QTest::newRow("change log in the ANSI code page, lone LFs")
        << file(jpegBytes(40, 30, Qt::red), "image/jpeg")
        << AnsiCodePage::encode(QString(first + u"\nv13\n")) << true
        << QStringList{first, QStringLiteral("v13")};
    // When an HTML page comes back instead of a picture, the content job stops before the change
    // log is shown, so Memo2 stays. A 404 picture still lets the change log through.
    QTest::newRow("an HTML page as picture ends the job")
        << file("<html>error</html>", "text/html") << utf8 << false
        << QStringList{QStringLiteral("Memo2")};
    QTest::newRow("no picture: the change log still comes")
        << PeerAnswer::json("", 404, "Not Found") << QByteArray("one") << false
        << QStringList{QStringLiteral("one")};
    QTest::newRow("empty change log leaves Memo2")
        << file(jpegBytes(40, 30, Qt::red), "image/jpeg") << QByteArray() << true
        << QStringList{QStringLiteral("Memo2")};
}

void TestStartupChain::content()
{
    QFETCH(PeerAnswer, picture);
    QFETCH(QByteArray, changeLog);
    QFETCH(bool, pictureShown);
    QFETCH(QStringList, memo2);
    publish(configText(QStringLiteral("13"), QStringLiteral("quillory"), QString()));
    m_server->route("/pic.jpg", picture);
    m_server->route("/changes.txt", file(changeLog, "text/plain"));
    m_chain->start(m_dir->path() + u'/');
    QVERIFY(waitFor([this] { return !m_lines.isEmpty(); }));
    // startsWith also matches a change-log request that carries a query string.
    const auto changeLogAsked = [this] {
        for (const RecordedRequest& request : std::as_const(m_server->requests)) {
            if (request.target.startsWith("/changes.txt"))
                return true;
        }
        return false;
    };
    // The result is ignored on purpose. Rows where the change log never changes wait out the 3 s
    // and are then judged by the comparisons below.
    waitFor([&] { return changeLogAsked() && (memo2 == m_content.changeLog); }, 3000);
    QTest::qWait(100);
    QCOMPARE(!m_content.picture.isNull(), pictureShown);
    if (pictureShown)
        QCOMPARE(m_content.picture.size(), QSize(40, 30));
    QCOMPARE(m_content.changeLog, memo2);
    QVERIFY(!appDirFiles().contains(QStringLiteral("logs.txt")));
}

// The publishing side: what scripts/sign-release prints is what the program accepts.
void TestStartupChain::signReleaseScript_isAccepted()
{
    // The script lives beside the test sources. Generating the key needs an openssl program on the
    // PATH.
    const QString script = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../scripts/sign-release");
    const QString key = m_dir->filePath(QStringLiteral("publisher.pem"));
    QCOMPARE(QProcess::execute(QStringLiteral("openssl"),
                               {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                QStringLiteral("ed25519"), QStringLiteral("-out"), key}),
             0);
    // Returns whatever the script printed on standard output. A refused run prints nothing.
    const auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.start(script, arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    const QByteArray release("#!/bin/sh\necho 14\n");
    const QString releaseFile = m_dir->filePath(QStringLiteral("quillory-14"));
    QFile written(releaseFile);
    written.open(QIODevice::WriteOnly);
    written.write(release);
    written.close();
    // --public-key prints the key's public half in hex.
    const QString publicKey = run({QStringLiteral("--public-key"), key}).trimmed();
    // The script's output is read as a Config.ini, from key, version, release file and address
    // arguments.
    const RemoteConfig config = RemoteConfig::fromIniText(
        run({key, QStringLiteral("14"), releaseFile, QStringLiteral("https://h.example/q14")}));
    QCOMPARE(config.UpdateFileName, QStringLiteral("quillory-14"));
    QCOMPARE(config.RemoteVersion, QStringLiteral("14"));
    QCOMPARE(config.UpdateUrl, QStringLiteral("https://h.example/q14"));
    const QByteArray digest = QCryptographicHash::hash(release, QCryptographicHash::Sha256);
    // The script's signature verifies under its own key and not under the test publisher's, so
    // verification depends on the key.
    QVERIFY(UpdateSignature::verify({QByteArray::fromHex(publicKey.toLatin1())},
                                    config.RemoteVersion, config.UpdateFileName, digest,
                                    config.UpdateSignature));
    QVERIFY(!UpdateSignature::verify({QByteArray::fromHex(m_publisher.publicHex().toLatin1())},
                                     config.RemoteVersion, config.UpdateFileName, digest,
                                     config.UpdateSignature));
    // The release text is 18 bytes: "#!/bin/sh\n" is 10 and "echo 14\n" is 8.
    QCOMPARE(config.UpdateFileSize, QString::number(release.size()));

    // Published under another name than the built file's: signed for that name.
    const RemoteConfig named = RemoteConfig::fromIniText(
        run({QStringLiteral("--name"), QStringLiteral("quillory-15"), key, QStringLiteral("15"),
             releaseFile, QStringLiteral("https://h.example/q15")}));
    QCOMPARE(named.UpdateFileName, QStringLiteral("quillory-15"));
    QVERIFY(UpdateSignature::verify({QByteArray::fromHex(publicKey.toLatin1())},
                                    named.RemoteVersion, named.UpdateFileName, digest,
                                    named.UpdateSignature));
    // A version the program could never compare is refused, nothing printed.
    QVERIFY(
        run({key, QStringLiteral("1.15"), releaseFile, QStringLiteral("https://h/q")}).isEmpty());
}

void TestStartupChain::hostileRelease_data()
{
    QTest::addColumn<HostilePeer::Script>("script");
    QTest::addColumn<QString>("publishedSize"); // 程序大小; empty: not published
    // One server promises 100000 bytes and trickles "x". The other never ends its body while the
    // config publishes a size of 100000.
    QTest::newRow("slower than 1 KiB/s")
        << HostilePeer::trickling("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "x", 100)
        << "";
    QTest::newRow("never ending, larger than published")
        << HostilePeer::endlessBody("HTTP/1.1 200 OK\r\n\r\n") << "100000";
}

// A release that never ends or crawls is given up: nothing is installed, nothing stays on disk.
void TestStartupChain::hostileRelease()
{
    QFETCH(HostilePeer::Script, script);
    QFETCH(QString, publishedSize);
    HostilePeer releaseServer;
    QVERIFY(releaseServer.listen());
    releaseServer.setScript(script);
    const QString name = QStringLiteral("quillory-14");
    // The signature over "x" never matters, because no download completes. The /new address is
    // rewritten in its encoded form to point at the hostile server.
    QByteArray config = configText(QStringLiteral("14"), name, m_publisher.sign("14", name, "x"));
    config.replace(m_server->url(QStringLiteral("/new")).toEncoded(),
                   releaseServer.url(QStringLiteral("/new")).toEncoded());
    if (!publishedSize.isEmpty())
        config += "程序大小=" + publishedSize.toLatin1() + "\r\n";
    publish(config);
    // With a 2 s low-speed limit, the trickling release is dropped well within the 15 s wait
    // below.
    m_chain->setReleaseLowSpeedSeconds(2);
    const QStringList before = appDirFiles();
    m_chain->start(m_dir->path() + u'/');
    QVERIFY(waitFor([&] { return releaseServer.requests() == 1; }));
    // The folder must return to its earlier listing, so any partial download must have been
    // removed. On failure the current file names are printed.
    QVERIFY2(waitFor([&] { return appDirFiles() == before; }, 15000),
             qPrintable(appDirFiles().join(u' ')));
    // Under 8 MiB (8 << 20 bytes) were sent, so the endless body was cut off rather than read.
    QVERIFY(releaseServer.bytesSent() < (8 << 20));
    QVERIFY(m_restart.isEmpty());
    QCOMPARE(m_closed, 0);
}

void TestStartupChain::endlessConfiguration_failsAndIsAskedAgain()
{
    HostilePeer configServer;
    QVERIFY(configServer.listen());
    configServer.setScript(HostilePeer::endlessBody("HTTP/1.1 200 OK\r\n\r\n"));
    // config_url is rewritten before start() so the chain asks the endless server instead of the
    // test server.
    IniFile::setValueInFile(m_dir->filePath(QStringLiteral("quillory.ini")),
                            QStringLiteral("settings"), QStringLiteral("config_url"),
                            configServer.url(QStringLiteral("/Config.ini")).toString());
    m_chain->start(m_dir->path() + u'/');
    // A second request proves the first attempt ended and the chain retried.
    QVERIFY(waitFor([&] { return configServer.requests() >= 2; }));
    QVERIFY(m_chain->config().RemoteVersion.isEmpty());
    QVERIFY(!appDirFiles().contains(QStringLiteral("Config.ini")));
    // Each attempt stopped after the cap, not at the end of an answer that has none.
    QVERIFY(configServer.bytesSent() < 2 * (StartupChain::MaxTextBytes + (8 << 20)));
}

QTEST_GUILESS_MAIN(TestStartupChain)
#include "test_startup_chain.moc"
