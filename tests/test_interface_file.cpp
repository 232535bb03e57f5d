/*
 * Tests how InterfaceSelector::jiazaijiekou reads 接口.txt, written by PushFixture, into the
 * context's InterfaceTable and the panel's item list. Each line holds a push URL and a list file
 * name, split on a bar or blanks. The rows fix how quotes, empty lines and any # are handled,
 * which byte encodings are read, and what a malformed line leaves behind. Reading again replaces
 * the items while lastIndex limits the reachable entries. Lines beyond
 * InterfaceTable::MaxInterfaces are dropped, with a single log message.
 */
#include "core/AnsiCodePage.h"
#include "core/QuilloryError.h"
#include "support/PushFixture.h"

#include <QStringEncoder>
#include <QTest>

namespace {

// The text every notice box must show, once for each line holding a #.
const QString placeholderNotice = QStringLiteral("请删除接口.txt,默认数据并添加您自己的数据!");
// The sample line contains #, so it is treated as a placeholder and gives a notice instead of an
// item.
const QString sampleLine = QStringLiteral(
    "接口1|list.txt   这是接口的格式\u3000#配置后请删除此行!接口文件不能有空行及空格!");
const QString urlA =
    QStringLiteral("http://data.zz.baidu.com/urls?site=https://a.example&token=AAAAbbbbCCCCdddd");
const QString urlB =
    QStringLiteral("http://data.zz.baidu.com/update?site=https://b.example&token=BBBBbbbbCCCCdddd");

} // namespace

class TestInterfaceFile : public QObject
{
    Q_OBJECT
private slots:
    void reading_data();
    void reading();
    void encodings_data();
    void encodings();
    void malformedLine_data();
    void malformedLine();
    void missingFile_clearsItemsKeepsTable();
    void readingTwice_givesSameTablesAndItems();
    void moreThanMaximum_keepsFirstAndLogsOnce();
};

void TestInterfaceFile::reading_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("listNames");
    QTest::addColumn<int>("notices");

    // The sample line alone gives no items and exactly one notice.
    QTest::newRow("sample line only")
        << QStringList{sampleLine} << QStringList{} << QStringList{} << 1;
    QTest::newRow("empty file") << QStringList{} << QStringList{} << QStringList{} << 0;
    QTest::newRow("empty lines only")
        << QStringList{"", "", ""} << QStringList{} << QStringList{} << 0;
    // Empty lines are skipped without taking a position, so urlB is at index 1 and not 4.
    QTest::newRow("empty lines leave no gaps")
        << QStringList{"", urlA + "|a.txt", "", "", urlB + "|b.txt", ""} << QStringList{urlA, urlB}
        << QStringList{"a.txt", "b.txt"} << 0;
    // A third piece after the list name is dropped.
    QTest::newRow("third run ignored")
        << QStringList{urlA + "|a.txt extra"} << QStringList{urlA} << QStringList{"a.txt"} << 0;
    QTest::newRow("blanks around bar")
        << QStringList{urlA + " | a.txt"} << QStringList{urlA} << QStringList{"a.txt"} << 0;
    // A blank splits pieces just as a bar does, so U2 becomes the list name and L, the third
    // piece, is dropped.
    QTest::newRow("blank inside url cuts it")
        << QStringList{"U1 U2|L"} << QStringList{"U1"} << QStringList{"U2"} << 0;
    // The two bars enclose an empty second piece, and L is again a dropped third piece.
    QTest::newRow("double bar gives empty list name")
        << QStringList{"U||L"} << QStringList{"U"} << QStringList{""} << 0;
    QTest::newRow("final bar gives empty list name")
        << QStringList{"U|"} << QStringList{"U"} << QStringList{""} << 0;
    // A quoted piece keeps its blanks and bars, and a doubled quote inside it stands for one
    // quote.
    QTest::newRow("quoted piece") << QStringList{"\"U x|y\"|\"my \"\"list\"\".txt\""}
                                  << QStringList{"U x|y"} << QStringList{"my \"list\".txt"} << 0;
    // The # may sit anywhere in the line. Both lines with # give notices, and urlB still lands at
    // index 0.
    QTest::newRow("hash anywhere is a placeholder, no gap after it")
        << QStringList{urlA + "#frag|a.txt", urlB + "|b.txt", "x|y#"} << QStringList{urlB}
        << QStringList{"b.txt"} << 2;
}

void TestInterfaceFile::reading()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, items);
    QFETCH(QStringList, listNames);
    QFETCH(int, notices);

    PushFixture fixture;
    fixture.writeInterfaces(lines);
    InterfaceSelector selector(fixture.context);
    selector.jiazaijiekou();

    QCOMPARE(fixture.panel.items, items);
    // lastIndex is the count minus one, -1 for an empty file.
    QCOMPARE(fixture.context.interfaces.lastIndex(), int(items.size()) - 1);
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(fixture.context.interfaces.url(i), items.at(i));
        // url(i) and the entry's PushUrl must agree for every stored line.
        QCOMPARE(fixture.context.interfaces.entry(i).PushUrl, items.at(i));
        QCOMPARE(fixture.context.interfaces.entry(i).ListFileName, listNames.at(i));
    }
    QCOMPARE(fixture.boxes.shown.size(), notices);
    for (const MessageBoxRequest& box : std::as_const(fixture.boxes.shown)) {
        QCOMPARE(box.text, placeholderNotice);
        QCOMPARE(box.caption, QStringLiteral("接口配置提示:"));
        QCOMPARE(box.icon, MessageIcon::None);
    }
    QVERIFY(fixture.lines.isEmpty());
}

void TestInterfaceFile::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString text = urlA + u"|列表.txt\r\n" + urlB + u"|b.txt";
    // Without a mark the file is in the code page of the locale the test runs in.
    QTest::newRow("ansi crlf") << AnsiCodePage::encode(text);
    // The LF and CR variants also end with a terminator after the last line.
    QTest::newRow("ansi lf") << AnsiCodePage::encode(
        QString(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + u"\n"));
    QTest::newRow("ansi cr") << AnsiCodePage::encode(
        QString(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\r")) + u"\r"));
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF" + text.toUtf8());
    QTest::newRow("utf-16le mark") << QByteArray(
        "\xFF\xFE" + QByteArray(QStringEncoder(QStringEncoder::Utf16LE).encode(text)));
    QTest::newRow("utf-16be mark") << QByteArray(
        "\xFE\xFF" + QByteArray(QStringEncoder(QStringEncoder::Utf16BE).encode(text)));
}

void TestInterfaceFile::encodings()
{
    QFETCH(QByteArray, bytes);
    PushFixture fixture;
    fixture.writeFile(QStringLiteral("接口.txt"), bytes);
    InterfaceSelector(fixture.context).jiazaijiekou();
    QCOMPARE(fixture.panel.items, (QStringList{urlA, urlB}));
    // The non-ASCII list name must come through each encoding unchanged.
    QCOMPARE(fixture.context.interfaces.entry(0).ListFileName, QStringLiteral("列表.txt"));
    QCOMPARE(fixture.context.interfaces.entry(1).ListFileName, QStringLiteral("b.txt"));
}

void TestInterfaceFile::malformedLine_data()
{
    QTest::addColumn<QString>("badLine");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("leftPushUrl");
    // A line with only one piece fails when the missing second piece is read, after its PushUrl is
    // already stored at entry 1.
    QTest::newRow("one piece") << QStringLiteral("justaurl")
                               << QStringLiteral("List index out of bounds (1)")
                               << QStringLiteral("justaurl");
    // A line of blanks has no pieces at all, so the first read fails and entry 1 keeps an empty
    // PushUrl.
    QTest::newRow("blanks only") << QStringLiteral("   ")
                                 << QStringLiteral("List index out of bounds (0)") << QString();
}

// The lines before a malformed line are stored, the lines after it are not read.
void TestInterfaceFile::malformedLine()
{
    QFETCH(QString, badLine);
    QFETCH(QString, error);
    QFETCH(QString, leftPushUrl);

    PushFixture fixture;
    fixture.writeInterfaces({urlA + "|a.txt", badLine, urlB + "|b.txt"});
    InterfaceSelector selector(fixture.context);
    try {
        selector.jiazaijiekou();
        // Reached only if no exception was thrown.
        QFAIL("a malformed line raised no error");
    } catch (const QuilloryError& raised) {
        QCOMPARE(raised.message(), error);
    }
    // Reading stops at the bad line: urlA is kept and urlB after it is never read.
    QCOMPARE(fixture.panel.items, QStringList{urlA});
    QCOMPARE(fixture.context.interfaces.lastIndex(), 0);
    QCOMPARE(fixture.context.interfaces.entry(1).PushUrl, leftPushUrl);
    // The partly filled entry 1 does not count as an item, and url(1) stays empty.
    QCOMPARE(fixture.context.interfaces.url(1), QString());
}

void TestInterfaceFile::missingFile_clearsItemsKeepsTable()
{
    PushFixture fixture;
    fixture.writeInterfaces({urlA + "|a.txt"});
    InterfaceSelector selector(fixture.context);
    selector.jiazaijiekou();
    QFile::remove(selector.interfaceFilePath());
    QVERIFY_THROWS_EXCEPTION(QuilloryError, selector.jiazaijiekou());
    // A failed reading still clears the panel's items.
    QVERIFY(fixture.panel.items.isEmpty());
    QCOMPARE(fixture.context.interfaces.lastIndex(), 0);
    // The table's earlier entry stays in place, since lastIndex was left at 0.
    QCOMPARE(fixture.context.interfaces.url(0), urlA);
}

void TestInterfaceFile::readingTwice_givesSameTablesAndItems()
{
    PushFixture fixture;
    fixture.writeInterfaces({urlA + "|a.txt", sampleLine, urlB + "|b.txt"});
    InterfaceSelector selector(fixture.context);
    selector.jiazaijiekou();
    selector.jiazaijiekou();
    QCOMPARE(fixture.panel.items, (QStringList{urlA, urlB}));
    QCOMPARE(fixture.context.interfaces.lastIndex(), 1);
    // The sample line between the two URLs is skipped again on the second reading.
    QCOMPARE(fixture.boxes.shown.size(), 2); // the notice comes at every reading

    // A shorter file later: positions past its end are never reachable through lastIndex.
    fixture.writeInterfaces({urlB + "|b.txt"});
    selector.jiazaijiekou();
    QCOMPARE(fixture.panel.items, QStringList{urlB});
    QCOMPARE(fixture.context.interfaces.lastIndex(), 0);
}

void TestInterfaceFile::moreThanMaximum_keepsFirstAndLogsOnce()
{
    PushFixture fixture;
    QStringList lines;
    for (int i = 0; i < InterfaceTable::MaxInterfaces + 5; ++i)
        lines.append(QStringLiteral("http://h/urls?site=s%1&token=t|l.txt").arg(i));
    fixture.writeInterfaces(lines);
    InterfaceSelector(fixture.context).jiazaijiekou();
    QCOMPARE(fixture.panel.items.size(), InterfaceTable::MaxInterfaces);
    // The last item kept is s9999 at index MaxInterfaces - 1, which pins MaxInterfaces at 10000,
    // as the message states.
    QCOMPARE(fixture.panel.items.last(), QStringLiteral("http://h/urls?site=s9999&token=t"));
    QCOMPARE(fixture.context.interfaces.lastIndex(), InterfaceTable::MaxInterfaces - 1);
    // The five extra lines produce one message, not one each.
    QCOMPARE(fixture.messages(),
             QStringList{QStringLiteral(" 接口.txt超过10000行,第10000行以后的接口已忽略!")});
}

QTEST_GUILESS_MAIN(TestInterfaceFile)
#include "test_interface_file.moc"
