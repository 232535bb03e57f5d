/*
 * Tests IniFile's reading and writing. value looks up a key in text that is already decoded, and
 * the value rows fix its rules. Section and key names are trimmed and compared without regard to
 * letter case, only the first matching section is consulted, and its first matching key wins. One
 * pair of matching quotes is stripped, values are cut at 2047 UTF-16 units without splitting a
 * surrogate pair, and CR, LF and CRLF all end lines. decode must recover the same text from each
 * byte encoding shown, and setValueInFile must rewrite one key while keeping everything else in
 * the file.
 */
#include "core/IniFile.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

class TestIniFile : public QObject
{
    Q_OBJECT
private slots:
    void value_data();
    void value();
    void decode_data();
    void decode();
    void setValue_keepsTheRest();
    void decode_incompleteLastCharacterIsReplaced();
};

void TestIniFile::value_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const QString config = QStringLiteral("[配置]\r\n更新版本号=14\r\n程序文件名=new.exe\r\n");
    QTest::newRow("plain") << config << "配置"
                           << "更新版本号"
                           << "14";
    QTest::newRow("names in any letter case") << "[Main]\nKey=v\n"
                                              << "MAIN"
                                              << "KEY"
                                              << "v";
    QTest::newRow("blanks around names and values") << "  [ s ]  \n  k  =  v w  \n"
                                                    << "s"
                                                    << "k"
                                                    << "v w";
    QTest::newRow("first section and first key win") << "[s]\nk=1\nk=2\n[s]\nk=3\n"
                                                     << "s"
                                                     << "k"
                                                     << "1";
    // The second [s] holds the key, but it is never searched because the first [s] matched
    // already; the result is empty.
    QTest::newRow("only the first matching section is read") << "[s]\na=1\n[s]\nk=3\n"
                                                             << "s"
                                                             << "k"
                                                             << "";
    // Only the outer pair of quotes goes, so ""v"" becomes "v".
    QTest::newRow("double quotes removed once") << "[s]\nk=\"\"v\"\"\n"
                                                << "s"
                                                << "k"
                                                << "\"v\"";
    QTest::newRow("single quotes removed") << "[s]\nk='v'\n"
                                           << "s"
                                           << "k"
                                           << "v";
    // A quote with no partner at the other end is kept as part of the value.
    QTest::newRow("unbalanced quote kept") << "[s]\nk=\"v\n"
                                           << "s"
                                           << "k"
                                           << "\"v";
    // A semicolon inside a value does not start a comment.
    QTest::newRow("semicolon inside value kept") << "[s]\nk=a;b\n"
                                                 << "s"
                                                 << "k"
                                                 << "a;b";
    QTest::newRow("line without = ignored") << "[s]\nk\nk=v\n"
                                            << "s"
                                            << "k"
                                            << "v";
    QTest::newRow("= inside value") << "[s]\nk=a=b\n"
                                    << "s"
                                    << "k"
                                    << "a=b";
    QTest::newRow("value cut at 2047") << "[s]\nk=" + QString(3000, u'x') << "s"
                                       << "k" << QString(2047, u'x');
    // A character outside the basic plane across the cut is left out whole, not halved.
    QTest::newRow("cut before a surrogate pair")
        << "[s]\nk=" + QString(2046, u'x') + QStringLiteral("😀yy") << "s"
        << "k" << QString(2046, u'x');
    QTest::newRow("missing key") << config << "配置"
                                 << "更新日志"
                                 << "";
    QTest::newRow("section of another name") << "[其他]\n更新版本号=14\n"
                                             << "配置"
                                             << "更新版本号"
                                             << "";
    // A key above the first header belongs to no section, so [s] is empty.
    QTest::newRow("key before any section") << "k=v\n[s]\n"
                                            << "s"
                                            << "k"
                                            << "";
    // A lone CR ends a line just as LF does, so a=b is read as its own line.
    QTest::newRow("lone LF and CR") << "[s]\rk=v\ra=b"
                                    << "s"
                                    << "a"
                                    << "b";
}

void TestIniFile::value()
{
    QFETCH(QString, text);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(IniFile::value(text, section, key), expected);
}

void TestIniFile::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString text = QStringLiteral("[配置]\r\n更新版本号=14\r\n");
    QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF" + text.toUtf8());
    QTest::newRow("utf-8 without mark") << text.toUtf8();
    QTest::newRow("utf-16le") << QByteArray("\xFF\xFE") +
                                     QByteArray(
                                         QStringEncoder(QStringEncoder::Utf16LE).encode(text));
    QTest::newRow("utf-16be") << QByteArray("\xFE\xFF") +
                                     QByteArray(
                                         QStringEncoder(QStringEncoder::Utf16BE).encode(text));
    // This row has no byte-order mark, so decode must recognise the GB18030 bytes without one.
    QTest::newRow("gb18030 (a file from a Chinese system)")
        << QByteArray(QStringEncoder("GB18030").encode(text));
}

void TestIniFile::decode()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(IniFile::value(IniFile::decode(bytes), QStringLiteral("配置"),
                            QStringLiteral("更新版本号")),
             QStringLiteral("14"));
}

void TestIniFile::decode_incompleteLastCharacterIsReplaced()
{
    const QByteArray gb18030 = QStringEncoder("GB18030").encode(QStringLiteral("[s]\nk=成"));
    // A trailing 0x81 starts a GB18030 multibyte character that never finishes, so it becomes
    // U+FFFD right after 成 instead of being dropped.
    QCOMPARE(
        IniFile::value(IniFile::decode(gb18030 + "\x81"), QStringLiteral("s"), QStringLiteral("k")),
        QStringLiteral("成\uFFFD"));
}

void TestIniFile::setValue_keepsTheRest()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("垃圾.ini"));
    // The file does not exist yet, so this first call has to create it.
    IniFile::setValueInFile(path, QStringLiteral("配置"), QStringLiteral("垃圾路径"),
                            QStringLiteral("/a/old"));
    QCOMPARE(IniFile::valueInFile(path, QStringLiteral("配置"), QStringLiteral("垃圾路径")),
             QStringLiteral("/a/old"));
    QFile file(path);
    // A foreign section is appended by hand; the next two writes must keep it.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("[other]\r\nx=1\r\n");
    file.close();
    IniFile::setValueInFile(path, QStringLiteral("配置"), QStringLiteral("垃圾路径"),
                            QStringLiteral("/b/new"));
    // A key that is not yet in the section is added there.
    IniFile::setValueInFile(path, QStringLiteral("配置"), QStringLiteral("more"),
                            QStringLiteral("y"));
    QCOMPARE(IniFile::valueInFile(path, QStringLiteral("配置"), QStringLiteral("垃圾路径")),
             QStringLiteral("/b/new"));
    QCOMPARE(IniFile::valueInFile(path, QStringLiteral("配置"), QStringLiteral("more")),
             QStringLiteral("y"));
    QCOMPARE(IniFile::valueInFile(path, QStringLiteral("other"), QStringLiteral("x")),
             QStringLiteral("1"));
    // Reading from a file that does not exist gives an empty string.
    QVERIFY(IniFile::valueInFile(dir.filePath(QStringLiteral("none.ini")), QStringLiteral("s"),
                                 QStringLiteral("k"))
                .isEmpty());
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "test_ini_file.moc"
