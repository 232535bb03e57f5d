/*
 * Checks ReleaseStart::start with small shell scripts in a temporary folder. Each script touches
 * its own marker file, so the marker that appears shows which program actually ran. Each row sets
 * whether the new program can execute and whether a previous copy sits at
 * ReleaseStart::previousOf(program). start must end with the new, previous or fallback script
 * running.
 */
#include "update/ReleaseStart.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Starting an installed release: a working program always runs afterwards.
class TestReleaseStart : public QObject
{
    Q_OBJECT
private slots:
    void start_data();
    void start();

private:
    // A shell script that leaves a file named `marker` in its folder.
    static QByteArray script(const QString& marker)
    {
        // The marker path is quoted for the shell. Its .new, .previous or .fallback suffix names
        // the script that touched it.
        return "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n";
    }
    static void write(const QString& path, const QByteArray& bytes, bool executable);
};

void TestReleaseStart::write(const QString& path, const QByteArray& bytes, bool executable)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // Without the owner execute bit neither the new program nor the fallback could be started.
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

void TestReleaseStart::start_data()
{
    QTest::addColumn<bool>("newStarts");
    QTest::addColumn<bool>("previousKept"); // the release replaced a program of its name
    QTest::addColumn<QString>("runs");      // "new", "previous", "fallback" or "" (none)
    QTest::newRow("new one starts") << true << true << "new";
    QTest::newRow("new one cannot start: the previous one back") << false << true << "previous";
    QTest::newRow("new one of another name cannot start: the installer again")
        << false << false << "fallback";
}

void TestReleaseStart::start()
{
    QFETCH(bool, newStarts);
    QFETCH(bool, previousKept);
    QFETCH(QString, runs);
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("quillory"));
    const QString fallback = dir.filePath(QStringLiteral("quillory-13"));
    const QString marker = dir.filePath(QStringLiteral("ran"));
    write(program,
          newStarts ? script(marker + u".new")
                    : QByteArray("\x7f"
                                 "ELF broken"),
          true);
    write(fallback, script(marker + u".fallback"), true);
    if (previousKept)
        write(ReleaseStart::previousOf(program), script(marker + u".previous"), true);

    // start returns true even when only the previous copy or the fallback runs; the marker wait
    // decides which one ran.
    QVERIFY(ReleaseStart::start(program, fallback));
    // The scripts run as separate processes, so the test polls for up to five seconds.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(marker + u'.' + runs); }, 5000));
    if (runs == u"previous") {
        // Put back under the program's name, nothing left beside it.
        QFile restored(program);
        QVERIFY(restored.open(QIODevice::ReadOnly));
        QCOMPARE(restored.readAll(), script(marker + u".previous"));
        // After a failed start the previous copy must be moved back, not copied, so nothing stays
        // under its previousOf name.
        QVERIFY(!QFile::exists(ReleaseStart::previousOf(program)));
    }
}

QTEST_GUILESS_MAIN(TestReleaseStart)
#include "test_release_start.moc"
