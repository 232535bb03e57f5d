/*
 * Tests TextFile: readLines, which decodes a file by its byte-order mark, else as UTF-8, else in
 * the locale's ANSI code page, and splits it into lines on any kind of line break; the errors it
 * throws as QuilloryError; createNew, which must not replace any existing directory entry; and the
 * writing side, which uses the ANSI code page with CRLF after every line. Each data row writes its
 * bytes to a new numbered file in one temporary directory owned by the test object. Several tests
 * then read such files back through readLines.
 */
#include "core/AnsiCodePage.h"
#include "core/QuilloryError.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <sys/stat.h>

class TestTextFile : public QObject
{
    Q_OBJECT
private slots:
    void readLines_data();
    void readLines();
    void readLines_missingFile_throwsOpenError();
    void readLines_notARegularFile_refusedWithoutBlocking_data();
    void readLines_notARegularFile_refusedWithoutBlocking();
    void createNew_neverReplacesAnEntry_data();
    void createNew_neverReplacesAnEntry();
    void writeLines_ansiWithoutMarkAndCrLf();
    void legacyCodePage_roundTrips();

private:
    // Writes the bytes to a new file and returns its path, so each data row reads a file of its
    // own.
    QString writeBytes(const QByteArray& bytes);
    // Holds every file the tests create and is removed, with its contents, when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    // Counts the files written so far and gives each one a distinct name.
    int m_files = 0;
};

QString TestTextFile::writeBytes(const QByteArray& bytes)
{
    // The counter is incremented before use, so the first file is "1.txt".
    const QString path = m_dir.filePath(QString::number(++m_files) + QStringLiteral(".txt"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// The encoder here is given no flag to write a mark, so the rows below put the UTF-16 mark in
// front by hand.
static QByteArray utf16(const QString& text, QStringEncoder::Encoding encoding)
{
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

void TestTextFile::readLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    const QString chinese = QStringLiteral("接口1|列表.txt");
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    QTest::newRow("one line without break") << QByteArray("a") << QStringList{"a"};
    // A break at the very end closes the last line and does not start an empty one.
    QTest::newRow("final break adds no line") << QByteArray("a\r\n") << QStringList{"a"};
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\nc") << QStringList{"a", "b", "c"};
    QTest::newRow("lf") << QByteArray("a\nb\n") << QStringList{"a", "b"};
    QTest::newRow("lone cr") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    // "\n\r" is an LF followed by a lone CR, which is two breaks with an empty line between them,
    // unlike "\r\n", which is a single break.
    QTest::newRow("lf cr ends two lines") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("mixed breaks") << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
    // Empty lines are kept at the start and in the middle; only the break at the end adds no line,
    // which is why there is one trailing "" and not two.
    QTest::newRow("empty lines kept")
        << QByteArray("\r\n\r\na\r\n\r\n") << QStringList{"", "", "a", ""};
    QTest::newRow("blanks kept") << QByteArray("  a  \r\n") << QStringList{"  a  "};
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF") + chinese.toUtf8() + "\r\nb"
                                << QStringList{chinese, "b"};
    QTest::newRow("utf-16le mark")
        << QByteArray("\xFF\xFE") + utf16(chinese + u"\r\nb\r\n", QStringEncoder::Utf16LE)
        << QStringList{chinese, "b"};
    QTest::newRow("utf-16be mark")
        << QByteArray("\xFE\xFF") + utf16(chinese + u"\nb", QStringEncoder::Utf16BE)
        << QStringList{chinese, "b"};
    // A mark with no text after it gives an empty list, as an empty file does.
    QTest::newRow("utf-16le mark only") << QByteArray("\xFF\xFE") << QStringList{};
    // One byte left after the UTF-16 mark cannot form a code unit and becomes a single U+FFFD.
    QTest::newRow("utf-16le mark and one byte")
        << QByteArray("\xFF\xFE\x30") << QStringList{QStringLiteral("\uFFFD")};
    // In every locale: valid UTF-8 is UTF-8; a broken last character is U+FFFD.
    QTest::newRow("utf-8 without mark") << QStringLiteral("https://例子.cn/页").toUtf8()
                                        << QStringList{QStringLiteral("https://例子.cn/页")};
    // Without a mark, a last byte that starts a multi-byte character which never completes gives
    // U+FFFD and keeps the "a" before it.
    QTest::newRow("incomplete last character")
        << QByteArray("a\xD6") << QStringList{QStringLiteral("a\uFFFD")};
    // Broken text becomes U+FFFD, never a silent loss or a "?" that changes a URL.
    QTest::newRow("utf-16le odd last byte") << QByteArray("\xFF\xFE"
                                                          "a\0b\0c",
                                                          7)
                                            << QStringList{QStringLiteral("ab\uFFFD")};
    // Read little-endian, "\x00\xD8" is a high surrogate followed by "b", which is not a low
    // surrogate, so only the surrogate becomes U+FFFD.
    QTest::newRow("utf-16le lone surrogate") << QByteArray("\xFF\xFE"
                                                           "a\0\x00\xD8"
                                                           "b\0",
                                                           8)
                                             << QStringList{QStringLiteral("a\uFFFDb")};
    // Read big-endian, "\xDC\x00" is a low surrogate with no high surrogate before it, so it
    // becomes U+FFFD and the "a" after it survives.
    QTest::newRow("utf-16be lone low surrogate")
        << QByteArray("\xFE\xFF\xDC\x00\0a", 6) << QStringList{QStringLiteral("\uFFFDa")};
    // With a UTF-8 mark, the invalid byte 0xFF becomes U+FFFD while its neighbours are kept.
    QTest::newRow("utf-8 mark, invalid byte") << QByteArray("\xEF\xBB\xBF"
                                                            "a\xFF"
                                                            "b")
                                              << QStringList{QStringLiteral("a\uFFFDb")};
    // The mark is removed only at the very start of the file; the same bytes at the start of a
    // later line decode to the character U+FEFF.
    QTest::newRow("mark at the start of a later line is a character")
        << QByteArray("\xEF\xBB\xBF"
                      "a\r\n\xEF\xBB\xBF"
                      "b")
        << QStringList{QStringLiteral("a"), QStringLiteral("\uFEFFb")};
}

void TestTextFile::readLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    // The file is written and read through the same path that writeBytes returned.
    QCOMPARE(TextFile::readLines(writeBytes(bytes)), expected);
}

void TestTextFile::readLines_missingFile_throwsOpenError()
{
    const QString path = m_dir.filePath(QStringLiteral("missing.txt"));
    try {
        TextFile::readLines(path);
        QFAIL("no error for a missing file");
    } catch (const QuilloryError& error) {
        // Only the start of the message is fixed; what follows is the system's reason, which
        // differs by platform and language.
        QVERIFY2(error.message().startsWith(QStringLiteral("Cannot open file \"%1\".").arg(path)),
                 qPrintable(error.message()));
        // The system's reason in the user's language, readable in a legacy code page too.
        QVERIFY2(!error.message().contains(QChar::ReplacementCharacter),
                 qPrintable(error.message()));
    }
}

void TestTextFile::readLines_notARegularFile_refusedWithoutBlocking_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("device") << "device";
}

void TestTextFile::readLines_notARegularFile_refusedWithoutBlocking()
{
    QFETCH(QString, kind);
    QString path = m_dir.filePath(kind);
    // Opening a FIFO for reading waits for a writer, and none ever comes, so this row would hang
    // if readLines opened the path before checking its type. The device row uses /dev/zero, which
    // never reaches an end when read.
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); // no writer ever comes
    else if (kind == u"folder")
        QVERIFY(QDir().mkpath(path));
    else
        path = QStringLiteral("/dev/zero");
    try {
        TextFile::readLines(path);
        QFAIL("no error for a file that is not a regular file");
    } catch (const QuilloryError& error) {
        // All three kinds must give exactly the same message, with no system reason after the "Not
        // a regular file" suffix.
        QCOMPARE(error.message(),
                 QStringLiteral("Cannot open file \"%1\". Not a regular file").arg(path));
    }
}

void TestTextFile::createNew_neverReplacesAnEntry_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file") << "file";
    QTest::newRow("link loop") << "loop";
    QTest::newRow("dangling link") << "dangling";
}

void TestTextFile::createNew_neverReplacesAnEntry()
{
    QFETCH(QString, kind);
    const QString path = m_dir.filePath(QStringLiteral("new-") + kind);
    // The three rows are a regular file holding "mine", a link pointing to itself, and a link to a
    // name that does not exist.
    if (kind == u"file")
        QFile::copy(writeBytes("mine"), path);
    else if (kind == u"loop")
        QVERIFY(QFile::link(path, path));
    else
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("nowhere")), path));
    // entryExists must report the entry itself even when it is a link whose target is missing or
    // loops; a check that followed the link would see nothing there.
    QVERIFY(TextFile::entryExists(path));
    QVERIFY_THROWS_EXCEPTION(QuilloryError, TextFile::createNew(path, {QStringLiteral("x")}));
    const QFileInfo entry(path);
    // The links must still be links after the failed createNew, and the regular file must not have
    // become one.
    QCOMPARE(entry.isSymLink(), kind != u"file");
    if (kind == u"file")
        QCOMPARE(TextFile::readLines(path), QStringList{QStringLiteral("mine")});
    // createNew must not have created the missing target through the dangling link.
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("nowhere"))));
}

void TestTextFile::writeLines_ansiWithoutMarkAndCrLf()
{
    const QString path = m_dir.filePath(QStringLiteral("out.txt"));
    TextFile::writeLines(path, {QStringLiteral("接口1"), QString(), QStringLiteral("b")});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The expected bytes have no mark and put CRLF after every line, the last one included; the
    // empty line stays as a bare CRLF.
    QCOMPARE(file.readAll(), AnsiCodePage::encode(u"接口1") + "\r\n\r\nb\r\n");
    QCOMPARE(TextFile::readLines(path),
             (QStringList{QStringLiteral("接口1"), QString(), QStringLiteral("b")}));
}

// Under a GBK locale the ANSI code page is GBK: files without a mark are read and written in it.
void TestTextFile::legacyCodePage_roundTrips()
{
    // setlocale returns a pointer to storage that the next call may overwrite, so the current name
    // is copied before the locale is changed.
    const QByteArray saved = std::setlocale(LC_CTYPE, nullptr);
    // Both spellings are tried because the GBK locale name differs in case between systems.
    if (!std::setlocale(LC_CTYPE, "zh_CN.GBK") && !std::setlocale(LC_CTYPE, "zh_CN.gbk"))
        QSKIP("no GBK locale on this machine");
    // These bytes are the GBK encoding of the text in the trailing comment, and they carry no
    // mark.
    const QByteArray gbk("\xBD\xD3\xBF\xDA"); // 接口
    const QString path = writeBytes(gbk + "\r\n");
    const QStringList lines = TextFile::readLines(path);
    const QByteArray encoded = TextFile::encodeLines({QStringLiteral("接口")});
    // The locale is restored before any comparison, because a failing QCOMPARE returns at once and
    // would otherwise leave GBK in force for the tests that follow.
    std::setlocale(LC_CTYPE, saved.constData());
    QCOMPARE(lines, QStringList{QStringLiteral("接口")});
    QCOMPARE(encoded, gbk + "\r\n");
}

QTEST_GUILESS_MAIN(TestTextFile)
#include "test_text_file.moc"
