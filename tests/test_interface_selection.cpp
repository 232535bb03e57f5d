#include "push/engines/PushEngines.h"
#include "push/run/InterfaceTable.h"
#include "support/PushFixture.h"

#include <QSignalSpy>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTest>

namespace {

const QString pushA =
    QStringLiteral("http://data.zz.baidu.com/urls?site=https://a.example&token=AAAAbbbbCCCCdddd");
const QString pushB =
    QStringLiteral("http://data.zz.baidu.com/update?site=https://b.example&token=BBBBbbbbCCCCdddd");
const QString mipC = QStringLiteral(
    "http://data.zz.baidu.com/urls?site=https://c.example&token=CCCCbbbbCCCCdddd&type=mip");

QStringList urls(int count, int emptyEvery = 0)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(emptyEvery && i % emptyEvery == emptyEvery - 1
                        ? QString()
                        : QStringLiteral("https://a.example/%1.html").arg(i));
    return list;
}

} // namespace

class TestInterfaceSelection : public QObject
{
    Q_OBJECT
private slots:
    void choosing_loadsListAndLogsIndexThenKind();
    void choosingAgain_reloadsAndResetsProgress();
    void noSelection_onlyAsksToChoose();
    void kindDetection_data();
    void kindDetection();
    void selectByUrl_data();
    void selectByUrl();
    void selectByUrl_notAnItem_changesNothing();
    void missingListFile_showsErrorAndUnloadsPreviousList();
    void brokenInterfaceFile_logsIndexThenStops();
    void brokenSitemap_logsWhyShowsItOnceAndLoadsNothing();
    void sitemapAddress_secretsNeverShown();
    void listFile_readCharacterForCharacter_data();
    void listFile_readCharacterForCharacter();
    void maskedPushUrl_data();
    void maskedPushUrl();
};

void TestInterfaceSelection::choosing_loadsListAndLogsIndexThenKind()
{
    PushFixture fixture;
    fixture.writeInterfaces({pushA + u"|a.txt", pushB + u"|b.txt"});
    QStringList list = urls(120, 40); // 120 lines, 3 of them empty
    fixture.writeList(QStringLiteral("a.txt"), list);
    fixture.panel.boxes[CounterBox::Cheng] = QStringLiteral("17");
    InterfaceSelector selector(fixture.context);
    selector.jiazaijiekou();

    fixture.panel.selected = 0;
    selector.jiekouChange();

    QCOMPARE(fixture.messages(),
             (QStringList{QStringLiteral(" 当前选择的接口序号为:0"),
                          QStringLiteral(" 系统检测到当前接口为默认推送接口!")}));
    QCOMPARE(fixture.panel.boxes[CounterBox::Zong], QStringLiteral("120"));
    QCOMPARE(fixture.panel.boxes[CounterBox::Jin], QStringLiteral("0"));
    QCOMPARE(fixture.panel.boxes[CounterBox::Cheng], QStringLiteral("17"));
    QCOMPARE(fixture.context.currentIndex, 0);
    QCOMPARE(fixture.context.pushList.count(), 120);
    QCOMPARE(fixture.context.pushList.at(39), QString());
    QCOMPARE(fixture.panel.items, (QStringList{pushA, pushB}));
    QCOMPARE(fixture.panel.selectorText, pushA);
}

void TestInterfaceSelection::choosingAgain_reloadsAndResetsProgress()
{
    PushFixture fixture;
    InterfaceSelector selector(fixture.context);
    fixture.chooseOnlyInterface(selector, pushA, urls(5));
    fixture.panel.boxes[CounterBox::Jin] = QStringLiteral("3");
    fixture.writeList(QStringLiteral("list.txt"), urls(7)); // edited meanwhile

    fixture.panel.selected = 0;
    selector.jiekouChange();
    QCOMPARE(fixture.panel.boxes[CounterBox::Jin], QStringLiteral("0"));
    QCOMPARE(fixture.panel.boxes[CounterBox::Zong], QStringLiteral("7"));
    QCOMPARE(fixture.panel.items, QStringList{pushA}); // never duplicated
}

void TestInterfaceSelection::noSelection_onlyAsksToChoose()
{
    PushFixture fixture;
    fixture.writeInterfaces({pushA + u"|a.txt"});
    fixture.panel.boxes[CounterBox::Zong] = QStringLiteral("9");
    fixture.context.currentIndex = 4;
    InterfaceSelector selector(fixture.context);
    selector.jiekouChange();
    QCOMPARE(fixture.messages(), QStringList{QStringLiteral(" 请选择下拉列表选择要推送的接口!")});
    QCOMPARE(fixture.panel.boxes[CounterBox::Zong], QStringLiteral("9"));
    QCOMPARE(fixture.context.currentIndex, 4);
}

void TestInterfaceSelection::kindDetection_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("messages");
    const QString push = QStringLiteral(" 系统检测到当前接口为默认推送接口!");
    const QString update = QStringLiteral(" 系统检测到当前接口为默认更新接口!");
    const QString remove = QStringLiteral(" 系统检测到当前接口为默认删除接口!");
    QTest::newRow("push, three pieces") << pushA << QStringList{push};
    QTest::newRow("update") << pushB << QStringList{update};
    QTest::newRow("delete") << "http://data.zz.baidu.com/del?site=s&token=t" << QStringList{remove};
    QTest::newRow("mip, four pieces, urls? ignored")
        << mipC << QStringList{QStringLiteral(" 系统检测到当前接口为MIP接口!")};
    QTest::newRow("amp") << "http://data.zz.baidu.com/urls?site=s&token=t&type=amp"
                         << QStringList{QStringLiteral(" 系统检测到当前接口为AMP接口!")};
    QTest::newRow("batch") << "http://data.zz.baidu.com/urls?appid=1&token=t&type=batch"
                           << QStringList{QStringLiteral(" 系统检测到当前接口为狗熊号接口!")};
    QTest::newRow("fast submission (daily)")
        << "http://data.zz.baidu.com/urls?site=s&token=t&type=daily"
        << QStringList{QStringLiteral(" 系统检测到当前接口为快速收录接口!")};
    QTest::newRow("four pieces, no marker")
        << "http://data.zz.baidu.com/urls?site=s&token=t&type=other" << QStringList{};
    QTest::newRow("update and del, update first")
        << "http://h/update?x=del?&token=t" << QStringList{update, remove};
    QTest::newRow("markers are case-sensitive") << "http://h/URLS?site=s&token=t" << QStringList{};
}

void TestInterfaceSelection::kindDetection()
{
    QFETCH(QString, url);
    QFETCH(QStringList, messages);
    QCOMPARE(PushEngines::forPushUrl(url)->kindMessages(), messages);
}

void TestInterfaceSelection::selectByUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("expected");
    QTest::newRow("exact") << pushB << 1;
    QTest::newRow("ignores case") << pushB.toUpper() << 1;
    QTest::newRow("duplicate lands on first") << mipC << 2;
}

void TestInterfaceSelection::selectByUrl()
{
    QFETCH(QString, url);
    QFETCH(int, expected);
    PushFixture fixture;
    fixture.writeInterfaces(
        {pushA + u"|a.txt", pushB + u"|b.txt", mipC + u"|c.txt", mipC.toUpper() + u"|d.txt"});
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        fixture.writeList(QString::fromLatin1(name), urls(2));
    InterfaceSelector selector(fixture.context);
    selector.jiazaijiekou();
    selector.SelectInterfaceByUrl(url);
    QCOMPARE(fixture.context.currentIndex, expected);
    QCOMPARE(fixture.panel.selected, expected);
    QCOMPARE(fixture.messages().value(0), QStringLiteral(" 当前选择的接口序号为:%1").arg(expected));
    QCOMPARE(fixture.panel.boxes[CounterBox::Zong], QStringLiteral("2"));
}

void TestInterfaceSelection::selectByUrl_notAnItem_changesNothing()
{
    PushFixture fixture;
    InterfaceSelector selector(fixture.context);
    fixture.chooseOnlyInterface(selector, pushA, urls(3));

    selector.SelectInterfaceByUrl(QStringLiteral("http://elsewhere/urls?site=s&token=t"));
    QCOMPARE(fixture.panel.selected, -1);
    QCOMPARE(fixture.panel.selectorText, QString());
    QVERIFY(fixture.lines.isEmpty());
    QCOMPARE(fixture.panel.boxes[CounterBox::Zong], QStringLiteral("3"));
    QCOMPARE(fixture.context.currentIndex, 0);
    QCOMPARE(fixture.context.pushList.count(), 3);
}

void TestInterfaceSelection::missingListFile_showsErrorAndUnloadsPreviousList()
{
    PushFixture fixture;
    fixture.writeInterfaces({pushA + u"|a.txt", pushB + u"|missing.txt"});
    fixture.writeList(QStringLiteral("a.txt"), urls(4));
    InterfaceSelector selector(fixture.context);
    selector.jiazaijiekou();
    selector.SelectInterfaceByUrl(pushA);
    fixture.panel.boxes[CounterBox::Jin] = QStringLiteral("2");

    selector.SelectInterfaceByUrl(pushB); // returns normally; the error is shown
    QCOMPARE(fixture.boxes.shown.size(), 1);
    QVERIFY(fixture.boxes.shown.first().text.startsWith(
        QStringLiteral("Cannot open file \"%1\".")
            .arg(fixture.path(QStringLiteral("missing.txt")))));
    QCOMPARE(fixture.boxes.shown.first().icon, MessageIcon::Error);
    // B is current now; A's list must not stay loaded, or a start would push it to B.
    QCOMPARE(fixture.panel.boxes[CounterBox::Zong], QStringLiteral("0"));
    QCOMPARE(fixture.panel.boxes[CounterBox::Jin], QStringLiteral("0"));
    QCOMPARE(fixture.context.pushList.count(), 0);
    QCOMPARE(fixture.context.currentIndex, 1);
    QCOMPARE(fixture.panel.selectorText, pushB);
    QCOMPARE(fixture.messages().last(), QStringLiteral(" 当前选择的接口序号为:1")); // no kind line
}

void TestInterfaceSelection::brokenInterfaceFile_logsIndexThenStops()
{
    PushFixture fixture;
    fixture.writeInterfaces({pushA + u"|a.txt"});
    fixture.writeList(QStringLiteral("a.txt"), urls(4));
    InterfaceSelector selector(fixture.context);
    selector.jiazaijiekou();
    fixture.panel.selected = 0;
    fixture.guard.run([&] { selector.jiekouChange(); });
    QVERIFY(fixture.context.pushList.count() == 4); // loaded by the first choice
    fixture.writeInterfaces({QStringLiteral("broken")});
    fixture.lines.clear();
    fixture.guard.run([&] { selector.jiekouChange(); });
    QCOMPARE(fixture.messages(), QStringList{QStringLiteral(" 当前选择的接口序号为:0")});
    QCOMPARE(fixture.boxes.texts(), QStringList{QStringLiteral("List index out of bounds (1)")});
    QCOMPARE(fixture.panel.boxes[CounterBox::Zong], QStringLiteral("0"));
    QCOMPARE(fixture.panel.boxes[CounterBox::Jin], QStringLiteral("0"));
    QCOMPARE(fixture.context.pushList.count(), 0);
}

void TestInterfaceSelection::listFile_readCharacterForCharacter_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("crlf, blanks kept") << QByteArray(" http://a/1 \r\nhttp://a/2\r\n")
                                       << QStringList{" http://a/1 ", "http://a/2"};
    QTest::newRow("empty lines are items") << QByteArray("\r\nhttp://a/1\n\nhttp://a/2\r")
                                           << QStringList{"", "http://a/1", "", "http://a/2"};
    QTest::newRow("duplicates kept") << QByteArray("u\nu\n") << QStringList{"u", "u"};
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBFhttp://a/\xE4\xB8\xAD")
                                << QStringList{QStringLiteral("http://a/中")};
    QTest::newRow("utf-16le mark")
        << QByteArray("\xFF\xFE" +
                      QByteArray(QStringEncoder(QStringEncoder::Utf16LE).encode(u"u1\r\nu2")))
        << QStringList{"u1", "u2"};
    QTest::newRow("mark at the start of a later line")
        << QByteArray("\xEF\xBB\xBFu1\r\n\xEF\xBB\xBFu2")
        << QStringList{QStringLiteral("u1"), QStringLiteral("\uFEFFu2")};
}

void TestInterfaceSelection::listFile_readCharacterForCharacter()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    PushFixture fixture;
    fixture.writeFile(QStringLiteral("list.txt"), bytes);
    const UrlList list = UrlList::fromFile(fixture.path(QStringLiteral("list.txt")));
    QStringList lines;
    for (qsizetype i = 0; i < list.count(); ++i) {
        lines.append(list.at(i));
        // What the operator sees is what goes out.
        QCOMPARE(list.utf8At(i), list.at(i).toUtf8());
    }
    QCOMPARE(lines, expected);
}

void TestInterfaceSelection::maskedPushUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("token in middle") << "http://h/urls?site=s&token=Ab12Cd34Ef56Gh78&type=mip"
                                     << "http://h/urls?site=s&token=Ab****78&type=mip";
    QTest::newRow("token last") << "http://h/urls?site=s&token=Ab12Cd34"
                                << "http://h/urls?site=s&token=Ab****34";
    QTest::newRow("short token fully hidden") << "http://h/urls?token=abc&site=s"
                                              << "http://h/urls?token=***&site=s";
    QTest::newRow("name case ignored") << "http://h/urls?site=s&TOKEN=Ab12Cd34"
                                       << "http://h/urls?site=s&TOKEN=Ab****34";
    QTest::newRow("no token") << "http://h/urls?site=s"
                              << "http://h/urls?site=s";
}

void TestInterfaceSelection::maskedPushUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(PushEngines::maskedPushUrl(url), shown);
}

// A sitemap that cannot be read is said in the log as well as the box: an unattended run goes
// on past it, and the log is what the operator reads the next morning.
void TestInterfaceSelection::brokenSitemap_logsWhyShowsItOnceAndLoadsNothing()
{
    PushFixture fixture;
    InterfaceSelector selector(fixture.context);
    fixture.writeFile(QStringLiteral("good.txt"), "https://www.example.com/a.html\r\n");
    fixture.writeFile(QStringLiteral("broken.xml"), "<urlset><url><loc>https://www.example.com/");
    fixture.writeInterfaces(
        {QStringLiteral("http://data.zz.baidu.com/urls?site=s&token=t|good.txt"),
         QStringLiteral("http://data.zz.baidu.com/del?site=s&token=t|broken.xml")});
    selector.jiazaijiekou();
    fixture.panel.selected = 0;
    selector.jiekouChange();
    QCOMPARE(fixture.context.pushList.count(), 1);
    fixture.lines.clear();
    QSignalSpy finished(&selector, &InterfaceSelector::loadFinished);
    fixture.panel.selected = 1;
    selector.jiekouChange();
    QVERIFY(selector.isLoading());
    QCOMPARE(fixture.context.pushList.count(), 0); // nothing of the line before stays loaded
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY(!selector.isLoading());
    const QStringList messages = fixture.messages();
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(1), QStringLiteral(" 正在读取站点地图:broken.xml"));
    QVERIFY2(messages.at(2).startsWith(QStringLiteral(" 站点地图读取失败:") +
                                       fixture.path(QStringLiteral("broken.xml"))),
             qPrintable(messages.at(2)));
    QCOMPARE(fixture.boxes.shown.size(), 1);
    QCOMPARE(fixture.panel.boxes.value(CounterBox::Zong), QStringLiteral("0"));
}

// A sitemap's address may carry a password and the line's own token: the log, the box and
// the summaries show neither.
void TestInterfaceSelection::sitemapAddress_secretsNeverShown()
{
    PushFixture fixture;
    InterfaceSelector selector(fixture.context);
    QTcpServer closed; // a port nothing answers on once closed
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString sitemap =
        QStringLiteral("http://operator:Pa55w0rdXyz@127.0.0.1:%1/sitemap.xml?t=ToKeN12345678")
            .arg(port);
    const InterfaceEntry entry{
        QStringLiteral("http://data.zz.baidu.com/urls?site=s&token=ToKeN12345678"), sitemap};
    fixture.writeInterfaces({entry.PushUrl + u'|' + sitemap});
    selector.jiazaijiekou();
    QSignalSpy finished(&selector, &InterfaceSelector::loadFinished);
    fixture.panel.selected = 0;
    selector.jiekouChange();
    QVERIFY(finished.wait(5000));
    QCOMPARE(fixture.boxes.shown.size(), 1);
    const QString shown = fixture.messages().join(u'\n') + fixture.boxes.shown.first().text +
                          InterfaceSelector::shownList(entry, fixture.context.appDir);
    QVERIFY2(shown.contains(QStringLiteral("127.0.0.1")), qPrintable(shown));
    QVERIFY2(!shown.contains(QStringLiteral("Pa55w0rdXyz")), qPrintable(shown));
    QVERIFY2(!shown.contains(QStringLiteral("ToKeN12345678")), qPrintable(shown));
}

QTEST_GUILESS_MAIN(TestInterfaceSelection)
#include "test_interface_selection.moc"
