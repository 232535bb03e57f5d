#include "core/AnsiCodePage.h"
#include "core/AppDir.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Where the data files live: beside a program that may write its folder (portable use),
// else in the user's data folder. quillory-push without --dir follows the same rule.
class TestDataFolder : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void writableProgramFolder_keepsDataBeside();
    void userDataFolder_followsXdgRules_data();
    void userDataFolder_followsXdgRules();
    void pushWithoutDir_usesTheSameRule_data();
    void pushWithoutDir_usesTheSameRule();

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QByteArray m_savedXdg;
    QByteArray m_savedHome;
};

void TestDataFolder::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    m_savedXdg = qgetenv("XDG_DATA_HOME");
    m_savedHome = qgetenv("HOME");
    qputenv("XDG_DATA_HOME", m_root->filePath(QStringLiteral("xdg")).toLocal8Bit());
}

void TestDataFolder::cleanup()
{
    qputenv("XDG_DATA_HOME", m_savedXdg);
    qputenv("HOME", m_savedHome);
    m_root.reset();
}

void TestDataFolder::writableProgramFolder_keepsDataBeside()
{
    const QString program = m_root->filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(program));
    QVERIFY(!AppDir::isInstalledCopy(program));
    QCOMPARE(AppDir::dataFolderFor(program), program + u'/');
    QVERIFY(!QFileInfo::exists(m_root->filePath(QStringLiteral("xdg")))); // nothing made there
}

void TestDataFolder::userDataFolder_followsXdgRules_data()
{
    QTest::addColumn<QString>("xdgDataHome"); // relative to the temporary root; "" unset
    QTest::addColumn<QString>("expected");
    QTest::newRow("XDG_DATA_HOME") << "xdg/data"
                                   << "xdg/data/quillory/";
    QTest::newRow("unset: ~/.local/share") << ""
                                           << "home/.local/share/quillory/";
}

void TestDataFolder::userDataFolder_followsXdgRules()
{
    QFETCH(QString, xdgDataHome);
    QFETCH(QString, expected);
    qputenv("HOME", m_root->filePath(QStringLiteral("home")).toLocal8Bit());
    if (xdgDataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", m_root->filePath(xdgDataHome).toLocal8Bit());
    const QString folder = AppDir::userDataFolder();
    QCOMPARE(folder, m_root->filePath(expected));
    QVERIFY(QFileInfo(folder).isDir()); // created, with the folders above it
    // It will hold the interface lines with their tokens.
    QCOMPARE(QFileInfo(folder).permissions() & ~QFileDevice::Permissions(0x7700),
             QFileDevice::Permissions());
}

void TestDataFolder::pushWithoutDir_usesTheSameRule_data()
{
    QTest::addColumn<bool>("readOnly");        // the program's folder
    QTest::addColumn<QString>("interfacesIn"); // "beside", "user" or "" (nowhere)
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // in stdout, or stderr when it fails
    QTest::newRow("writable folder: beside the program")
        << false << "beside" << 0 << "would get URLs 1 to 2 (2)";
    QTest::newRow("read-only folder: the user's data folder")
        << true << "user" << 0 << "would get URLs 1 to 2 (2)";
    QTest::newRow("read-only folder, nothing yet: the user's folder is made and named")
        << true << "" << 3 << "xdg/quillory/接口.txt";
}

// The real program in a real read-only folder: a read-only bind mount in a private mount
// namespace, which holds for root as well.
void TestDataFolder::pushWithoutDir_usesTheSameRule()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, interfacesIn);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const QString bin = m_root->filePath(QStringLiteral("bin"));
    const QString user = m_root->filePath(QStringLiteral("xdg/quillory"));
    QVERIFY(QDir().mkpath(bin));
    const QString program = bin + QStringLiteral("/quillory-push");
    QVERIFY(QFile::copy(QStringLiteral(QUILLORY_PUSH_PROGRAM), program));
    if (!interfacesIn.isEmpty()) {
        const QString folder = interfacesIn == u"user" ? user : bin;
        QVERIFY(QDir().mkpath(folder));
        TextFile::writeLines(folder + QStringLiteral("/接口.txt"),
                             {QStringLiteral("http://127.0.0.1:1/urls?site=https://www.example."
                                             "com&token=t|list.txt")});
        TextFile::writeLines(folder + QStringLiteral("/list.txt"),
                             {QStringLiteral("https://www.example.com/1.html"),
                              QStringLiteral("https://www.example.com/2.html")});
    }
    QProcess push;
    if (readOnly) {
        if (QProcess::execute(QStringLiteral("unshare"),
                              {QStringLiteral("-rm"), QStringLiteral("true")}) != 0)
            QSKIP("no private mounts on this machine");
        push.start(QStringLiteral("unshare"),
                   {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind "
                                   "\"$1\" || exit 98; touch \"$1/probe\" 2>/dev/null && exit "
                                   "99; exec \"$2\" --dry-run"),
                    QStringLiteral("sh"), bin, program});
    } else {
        push.start(program, {QStringLiteral("--dry-run")});
    }
    QVERIFY(push.waitForFinished(30000));
    const QString out = AnsiCodePage::decode(push.readAllStandardOutput());
    const QString err = AnsiCodePage::decode(push.readAllStandardError());
    if (push.exitCode() == 98)
        QSKIP("no read-only bind mounts on this machine");
    QVERIFY2(push.exitCode() != 99, "the folder was still writable");
    QCOMPARE(push.exitCode(), exitCode);
    QVERIFY2((exitCode == 0 ? out : err).contains(said), qPrintable(out + err));
    QCOMPARE(QFileInfo(user).isDir(), readOnly);
}

QTEST_GUILESS_MAIN(TestDataFolder)
#include "test_data_folder.moc"
