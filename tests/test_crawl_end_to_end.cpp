#include "collector/LinkCrawl.h"
#include "core/TextFile.h"
#include "gui/TForm1.h"
#include "support/LocalSite.h"
#include "support/PushEnginePeer.h"
#include "support/RecordingMessageBoxes.h"
#include "support/RunEventLoop.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

// The real window with the real browser module: an operator walks a local site, saves the list
// and pushes it from an interface line.
class TestCrawlEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void walkSaveAndPush();

private:
    template <typename T> T* control(const char* name)
    {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }

    std::unique_ptr<TForm1> m_window;
};

void TestCrawlEndToEnd::walkSaveAndPush()
{
    LocalSite site;
    QVERIFY(site.listen());
    const auto link = [&site](const char* path) {
        return QStringLiteral("<a href=\"%1\">x</a>").arg(QString::fromLatin1(path)).toUtf8();
    };
    // Addresses that only mention the site's host are someone else's: never collected.
    const QByteArray mentions =
        link(qPrintable(u"http://other.test/?next=" + site.url(QStringLiteral("/")))) +
        link(qPrintable(u"mailto:webmaster@" + site.url(QStringLiteral("/")).mid(7)));
    site.addHtml(QStringLiteral("/"), link("/a.html") + link("/b.html") + link("/a.html#top") +
                                          link("http://other.test/x") + mentions +
                                          link("/list.txt"));
    site.addHtml(QStringLiteral("/a.html"), link("/") + link("/file.zip") + link("/c.html"));
    site.addHtml(QStringLiteral("/b.html"), link("/gone.html") + link("/more.csv"));
    site.add(QStringLiteral("/gone.html"), {404, "text/html", link("/d.html"), false});
    site.add(QStringLiteral("/file.zip"), {200, "application/zip", QByteArray(3000, 'z'), false});
    site.add(QStringLiteral("/list.txt"), {200, "text/plain", "nothing", false});

    QTemporaryDir dir;
    RecordingMessageBoxes boxes;
    WindowOptions options;
    options.appDir = dir.path() + u'/';
    options.boxes = &boxes;
    options.startupChain = false;
    options.timerScale = 0.01;
    m_window = std::make_unique<TForm1>(options);
    // Steps follow each other quickly, but a page keeps the whole load limit: the first one
    // starts the browser's helper processes, which takes a while on a busy machine.
    m_window->crawl().setLoadLimit(LinkCrawl::LoadLimitMs);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    control<QTabWidget>("PageControl1")->setCurrentIndex(2);
    auto* address = control<QLineEdit>("Edit1");
    address->selectAll();
    QTest::keyClicks(address, site.url(QStringLiteral("/")));
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    QVERIFY2(runEventLoopUntil([&] { return !boxes.shown.isEmpty(); }, 60000),
             qPrintable(site.requested.join(u' ')));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("抓取完成！")});

    // The start page "/" too, when a page links to it: every page of the site, once.
    QStringList expected;
    for (const char* path :
         {"/a.html", "/b.html", "/list.txt", "/", "/file.zip", "/c.html", "/gone.html", "/d.html"})
        expected.append(site.url(QString::fromLatin1(path)));
    QCOMPARE(m_window->crawl().CollectedList(), expected);
    QCOMPARE(control<QLabel>("Label9")->text(), QStringLiteral("采集数据:8条\n\r任务序号:7条"));

    QTest::mouseClick(control<QPushButton>("Button4"), Qt::LeftButton);
    QCOMPARE(boxes.shown.size(), 2);
    const auto saved =
        QRegularExpression(QStringLiteral("^已将 (\\w{3}\\.txt) 保存到当前程序目录!$"))
            .match(boxes.shown.last().text);
    QVERIFY(saved.hasMatch());

    // The saved list, named in an interface line, goes to the engine one URL per line.
    PushEnginePeer peer;
    QVERIFY(peer.listen());
    TextFile::writeLines(dir.filePath(QStringLiteral("接口.txt")),
                         {peer.pushUrl(QStringLiteral("urls")) + u'|' + saved.captured(1)});
    control<QTabWidget>("PageControl1")->setCurrentIndex(0);
    auto* jiekou = control<QComboBox>("jiekou");
    m_window->selector().jiazaijiekou();
    jiekou->setFocus();
    QTest::keyClick(jiekou, Qt::Key_Down);
    QCOMPARE(control<QLineEdit>("zong")->text(), QStringLiteral("8"));
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(runEventLoopUntil([&] { return !peer.requests.isEmpty(); }, 20000));
    QStringList sent;
    for (const QByteArray& line : peer.requests.first().bodyLines())
        sent.append(QString::fromUtf8(line));
    QCOMPARE(sent, expected);
    m_window->close();
}

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    TestCrawlEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_crawl_end_to_end.moc"
