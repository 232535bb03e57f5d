#include "collector/LinkCrawl.h"
#include "core/AnsiCodePage.h"
#include "core/HandlerGuard.h"
#include "core/TextFile.h"
#include "push/sources/UrlList.h"
#include "support/FakeCrawlBrowser.h"
#include "support/RecordingMessageBoxes.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString start = QStringLiteral("http://site.test/index");
QString own(const QString& path)
{
    return QStringLiteral("http://site.test/") + path;
}

} // namespace

// The crawl over a fake browser: pages are scripted, timers run a thousand times faster.
class TestLinkCrawl : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstPage_collectsOwnLinks_labelsAndVisitsThem();
    void walk_visitsEveryPageOnce_thenSaysFinished();
    void filters_data();
    void filters();
    void stopBox_endsWalk_untickedResumesAtSameCursor();
    void stopDuringPause_takesNothingOfThePageLoadedAhead();
    void pressDuringStep_startsNothing();
    void firstPageWithOneLink_isLoadedAgain();
    void pageWithoutHtml_countsAsPageWithoutLinks();
    void nothingEverLoaded_stopsSilently();
    void pageThatNeverFinishes_givesUpAtLoadLimit();
    void addressWithoutHost_showsErrorAndStops();
    void newWindow_isRefused();
    void abandonWhileWaiting_handlesNoLateAnswer();
    void save_writesListUnderRandomName();
    void save_unwritableFolder_showsErrorLeavesNoFile();
    void save_neverReplacesAFile();

private:
    bool runUntilIdle(int timeoutMs = 5000);
    QStringList messageTexts() const { return m_boxes.texts(); }

    FakeCrawlPanel m_panel;
    RecordingMessageBoxes m_boxes;
    std::unique_ptr<HandlerGuard> m_guard;
    FakeCrawlBrowser* m_browser = nullptr;
    std::unique_ptr<LinkCrawl> m_crawl;
};

void TestLinkCrawl::init()
{
    m_panel = FakeCrawlPanel();
    m_panel.address = start;
    m_boxes.shown.clear();
    m_guard = std::make_unique<HandlerGuard>(m_boxes);
    m_browser = nullptr;
    m_crawl = std::make_unique<LinkCrawl>(LinkCrawl::Environment{
        m_panel, m_boxes, *m_guard, [this] { return m_browser = new FakeCrawlBrowser(this); }});
    m_crawl->setTimerScale(0.001);
}

void TestLinkCrawl::cleanup()
{
    m_crawl.reset();
    delete m_browser;
}

// Lets the walk run until no step is running or armed any more.
bool TestLinkCrawl::runUntilIdle(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QTest::qWait(5);
        if (!m_crawl->isStepRunning() && !m_crawl->zhua().isEnabled())
            return true;
    }
    return false;
}

void TestLinkCrawl::firstPage_collectsOwnLinks_labelsAndVisitsThem()
{
    m_crawl->setTimerScale(1.0);
    m_crawl->Button3Click();
    QVERIFY(m_browser);
    m_browser->addPage(start, {own("a"), own("b"), QStringLiteral("http://other.test/c")});
    m_browser->addPage(own("a"), {own("c")});
    QTRY_VERIFY(m_crawl->zhua().isEnabled());
    QCOMPARE(m_crawl->CollectedList(), (QStringList{own("a"), own("b")}));
    QCOMPARE(m_crawl->CrawlCursor(), 0);
    QCOMPARE(m_panel.status, QStringLiteral("采集数据:2条\n\r任务序号:0条"));
    // The next step's page loads during the pause; its links are taken 500 ms later.
    QCOMPARE(m_browser->navigations, (QStringList{start, own("a")}));
    QTest::qWait(100);
    QVERIFY(m_crawl->zhua().remainingTime() > 250);
    QCOMPARE(m_crawl->CollectedList().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(m_crawl->CrawlCursor(), 1, 2000);
    QCOMPARE(m_crawl->CollectedList(), (QStringList{own("a"), own("b"), own("c")}));
    QCOMPARE(m_browser->navigations, (QStringList{start, own("a"), own("b")}));
}

// The stop box ticked while the next page was loaded ahead: its links are not taken, and the
// walk resumed later loads it again rather than take what it said back then.
void TestLinkCrawl::stopDuringPause_takesNothingOfThePageLoadedAhead()
{
    m_crawl->setTimerScale(1.0);
    m_crawl->Button3Click();
    m_browser->addPage(start, {own("a"), own("b")});
    m_browser->addPage(own("a"), {own("c")});
    QTRY_VERIFY(m_crawl->zhua().isEnabled());
    QTRY_COMPARE(m_browser->navigations, (QStringList{start, own("a")}));
    m_panel.stop = true;
    QTRY_COMPARE_WITH_TIMEOUT(messageTexts(), QStringList{QStringLiteral("停止抓取！")}, 2000);
    QCOMPARE(m_crawl->CollectedList(), (QStringList{own("a"), own("b")}));
    QCOMPARE(m_crawl->CrawlCursor(), 0);

    m_panel.stop = false;
    m_crawl->Button3Click();
    QTRY_COMPARE(m_crawl->CrawlCursor(), 1);
    QCOMPARE(m_browser->navigations.mid(0, 3), (QStringList{start, own("a"), own("a")}));
    QCOMPARE(m_crawl->CollectedList(), (QStringList{own("a"), own("b"), own("c")}));
}

void TestLinkCrawl::walk_visitsEveryPageOnce_thenSaysFinished()
{
    m_crawl->Button3Click();
    m_browser->addPage(start, {own("a"), own("b")});
    m_browser->addPage(own("a"), {own("b"), own("c"), start});
    m_browser->addPage(own("c"), {own("a")});
    QVERIFY(runUntilIdle());
    QCOMPARE(m_browser->navigations, (QStringList{start, own("a"), own("b"), own("c"), start}));
    QCOMPARE(m_crawl->CollectedList(), (QStringList{own("a"), own("b"), own("c"), start}));
    QCOMPARE(m_crawl->CrawlCursor(), 4);
    QCOMPARE(m_panel.status, QStringLiteral("采集数据:4条\n\r任务序号:3条"));
    QCOMPARE(messageTexts(), QStringList{QStringLiteral("抓取完成！")});
    QCOMPARE(m_boxes.shown.first().caption, QStringLiteral("提示"));
    QCOMPARE(m_boxes.shown.first().icon, MessageIcon::None);

    m_crawl->Button3Click(); // every further press says so again
    QCOMPARE(messageTexts().size(), 2);
    QCOMPARE(m_browser->navigations.size(), 5);
}

// One first page (its links become CollectedList) and one later page; the table gives the links
// of both and what CollectedList holds afterwards.
void TestLinkCrawl::filters_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("firstLinks");
    QTest::addColumn<QStringList>("laterLinks");
    QTest::addColumn<QStringList>("collected");

    const QString a = own("a"), b = own("b");
    QTest::newRow("other hosts left out")
        << start << QStringList{a, QStringLiteral("http://other.test/x"), b}
        << QStringList{QStringLiteral("https://elsewhere.test/y")} << QStringList{a, b};
    // Only the site's own pages: an address that merely mentions the host is someone else's.
    QTest::newRow("host mentioned elsewhere in an address is not the site")
        << start
        << QStringList{a,
                       QStringLiteral("https://evil.test/?next=site.test"),
                       QStringLiteral("http://site.test.evil.test/x"),
                       QStringLiteral("javascript:go('site.test')"),
                       QStringLiteral("mailto:admin@site.test"),
                       b}
        << QStringList{QStringLiteral("http://other.test/?from=site.test"),
                       QStringLiteral("mailto:webmaster@site.test:80")}
        << QStringList{a, b};
    // The host in any letter case, its port as written or by default; https is port 443.
    QTest::newRow("same host and port") << start
                                        << QStringList{a, QStringLiteral("HTTP://Site.Test/c"),
                                                       QStringLiteral("http://site.test:80/d"),
                                                       QStringLiteral("http://site.test:8080/e"),
                                                       QStringLiteral("https://site.test/f")}
                                        << QStringList{}
                                        << QStringList{a, QStringLiteral("HTTP://Site.Test/c"),
                                                       QStringLiteral("http://site.test:80/d")};
    QTest::newRow("# never taken")
        << start << QStringList{a, own("x#y"), b} << QStringList{own("c#top")} << QStringList{a, b};
    QTest::newRow(".txt and .csv left out on later pages only")
        << start << QStringList{a, own("list.txt"), b}
        << QStringList{own("more.txt"), own("data.csv"), own("UP.TXT")}
        << QStringList{a, own("list.txt"), b, own("UP.TXT")};
    // A section's page collected first never hides the section itself.
    QTest::newRow("contained in a longer collected address: still added")
        << start << QStringList{own("news/1"), b} << QStringList{own("news/"), own("")}
        << QStringList{own("news/1"), b, own("news/"), own("")};
    QTest::newRow("shorter first: both added")
        << start << QStringList{a, b} << QStringList{own("ab")} << QStringList{a, b, own("ab")};
    QTest::newRow("same address on a page taken once")
        << start << QStringList{a, a, b, b} << QStringList{own("c"), own("c")}
        << QStringList{a, b, own("c")};
    QTest::newRow("empty host collects nothing")
        << QStringLiteral("http:///index") << QStringList{a, b} << QStringList{} << QStringList{};
}

void TestLinkCrawl::filters()
{
    QFETCH(QString, address);
    QFETCH(QStringList, firstLinks);
    QFETCH(QStringList, laterLinks);
    QFETCH(QStringList, collected);
    m_panel.address = address;
    m_panel.stopAfterSteps = 2; // the first page and one later page
    m_crawl->Button3Click();
    m_browser->addPage(address, firstLinks);
    if (!firstLinks.isEmpty())
        m_browser->addPage(firstLinks.first(), laterLinks);
    QVERIFY(runUntilIdle());
    QCOMPARE(m_crawl->CollectedList(), collected);
}

void TestLinkCrawl::stopBox_endsWalk_untickedResumesAtSameCursor()
{
    m_panel.stopAfterSteps = 1;
    m_crawl->Button3Click();
    m_browser->addPage(start, {own("a"), own("b")});
    QVERIFY(runUntilIdle());
    QCOMPARE(messageTexts(), QStringList{QStringLiteral("停止抓取！")});
    QCOMPARE(m_boxes.shown.first().caption, QStringLiteral("抓取提示:"));
    QCOMPARE(m_browser->navigations, QStringList{start});

    m_crawl->Button3Click(); // still ticked: the box again, nothing else
    QCOMPARE(messageTexts().size(), 2);
    m_panel.stop = false;
    m_crawl->Button3Click();
    QTRY_COMPARE(m_browser->navigations, (QStringList{start, own("a")}));
}

void TestLinkCrawl::pressDuringStep_startsNothing()
{
    m_crawl->setTimerScale(1.0);
    m_crawl->Button3Click();
    m_browser->hanging.insert(start);
    m_browser->navigations.clear();
    m_browser->addPage(start, {own("a"), own("b")});
    m_crawl->Button3Click(); // waiting for the page
    QVERIFY(m_browser->navigations.isEmpty());

    m_browser->hanging.clear();
    emit m_browser->documentComplete();
    QTRY_VERIFY(m_crawl->zhua().isEnabled());
    QCOMPARE(m_browser->navigations, QStringList{own("a")}); // loaded ahead of its step
    m_crawl->Button3Click();                                 // the next step is due
    QCOMPARE(m_browser->navigations, QStringList{own("a")});
    QCOMPARE(m_crawl->CrawlCursor(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_crawl->CrawlCursor(), 1, 2000);
}

void TestLinkCrawl::firstPageWithOneLink_isLoadedAgain()
{
    m_crawl->Button3Click();
    m_browser->addPage(start, {own("only")});
    QTRY_VERIFY(m_browser->navigations.size() >= 3);
    QCOMPARE(m_browser->navigations.mid(0, 3), (QStringList{start, start, start}));
    QCOMPARE(m_crawl->CollectedList(), QStringList{own("only")});
}

// A file, an image or a dead link among the pages: the walk goes past it.
void TestLinkCrawl::pageWithoutHtml_countsAsPageWithoutLinks()
{
    m_crawl->Button3Click();
    m_browser->addPage(start, {own("file.zip"), own("b")});
    m_browser->addPage(own("b"), {own("c")});
    QVERIFY(runUntilIdle());
    QCOMPARE(m_browser->navigations, (QStringList{start, own("file.zip"), own("b"), own("c")}));
    QCOMPARE(m_crawl->CrawlCursor(), 3);
    QCOMPARE(messageTexts(), QStringList{QStringLiteral("抓取完成！")});
}

void TestLinkCrawl::nothingEverLoaded_stopsSilently()
{
    m_crawl->Button3Click();
    m_browser->nothingLoaded = true;
    QVERIFY(runUntilIdle());
    QCOMPARE(m_browser->navigations, QStringList{start});
    QVERIFY(m_boxes.shown.isEmpty());
    QVERIFY(m_panel.status.isEmpty());
}

void TestLinkCrawl::pageThatNeverFinishes_givesUpAtLoadLimit()
{
    m_crawl->setLoadLimit(50);
    m_crawl->Button3Click();
    m_browser->addPage(start, {own("slow"), own("b")});
    m_browser->hanging.insert(own("slow"));
    m_browser->addPage(own("b"), {own("c")});
    QVERIFY(runUntilIdle());
    QCOMPARE(m_browser->navigations, (QStringList{start, own("slow"), own("b"), own("c")}));
    QCOMPARE(m_browser->stops, 1);
    QCOMPARE(messageTexts(), QStringList{QStringLiteral("抓取完成！")});
}

void TestLinkCrawl::addressWithoutHost_showsErrorAndStops()
{
    m_panel.address = QStringLiteral("site.test");
    m_crawl->Button3Click();
    m_browser->addPage(m_panel.address, {own("a"), own("b")});
    QVERIFY(runUntilIdle());
    QCOMPARE(messageTexts(), QStringList{QStringLiteral("List index out of bounds (2)")});
    QCOMPARE(m_boxes.shown.first().icon, MessageIcon::Error);
    QVERIFY(m_crawl->CollectedList().isEmpty());
}

void TestLinkCrawl::newWindow_isRefused()
{
    m_crawl->Button3Click();
    bool cancel = false;
    emit m_browser->newWindowRequested(&cancel);
    QVERIFY(cancel);
}

void TestLinkCrawl::abandonWhileWaiting_handlesNoLateAnswer()
{
    m_crawl->Button3Click();
    m_browser->addPage(start, {own("a"), own("b")});
    m_crawl->abandon(); // the window closes while the page loads
    QTest::qWait(50);
    QVERIFY(m_crawl->CollectedList().isEmpty());
    QVERIFY(!m_crawl->zhua().isEnabled());
    QVERIFY(!m_crawl->isStepRunning());
}

void TestLinkCrawl::save_writesListUnderRandomName()
{
    QTemporaryDir dir;
    const QString appDir = dir.path() + u'/';
    m_crawl->Button4Click(appDir); // before any crawl: an empty file
    m_panel.stopAfterSteps = 1;
    m_crawl->Button3Click();
    m_browser->addPage(start, {own("a"), own("中文"), own("b")});
    QVERIFY(runUntilIdle());
    m_boxes.shown.removeLast(); // the stop box
    m_crawl->Button4Click(appDir);

    QCOMPARE(m_boxes.shown.size(), 2);
    const QRegularExpression saved(
        QStringLiteral("^已将 ([A-Za-z0-9]{3}\\.txt) 保存到当前程序目录!$"));
    QStringList names;
    for (const MessageBoxRequest& box : std::as_const(m_boxes.shown)) {
        const auto match = saved.match(box.text);
        QVERIFY2(match.hasMatch(), qPrintable(box.text));
        QCOMPARE(box.caption, QStringLiteral("保存提示:"));
        names.append(match.captured(1));
    }
    QCOMPARE(QFile(appDir + names.at(0)).size(), 0);
    QFile list(appDir + names.at(1));
    QVERIFY(list.open(QIODevice::ReadOnly));
    QCOMPARE(list.readAll(), AnsiCodePage::encode(QString(own("a") + u"\r\n" + own("中文") +
                                                          u"\r\n" + own("b") + u"\r\n")));
    // The push side reads it back with one URL per line.
    const UrlList reread = UrlList::fromFile(appDir + names.at(1));
    QCOMPARE(reread.count(), 3);
    QCOMPARE(reread.at(1), own("中文"));
}

void TestLinkCrawl::save_unwritableFolder_showsErrorLeavesNoFile()
{
    QTemporaryDir dir;
    // A program folder that cannot take a file, also for root: its path names a file.
    const QString notAFolder = dir.filePath(QStringLiteral("plain"));
    QFile(notAFolder).open(QIODevice::WriteOnly);
    m_guard->run([&] { m_crawl->Button4Click(notAFolder + u'/'); });
    QCOMPARE(m_boxes.shown.size(), 1);
    QVERIFY2(m_boxes.shown.first().text.startsWith(QStringLiteral("Cannot create file")),
             qPrintable(m_boxes.shown.first().text));
    QCOMPARE(m_boxes.shown.first().icon, MessageIcon::Error);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("plain")});
}

// The random name of a list that exists already (or the interface file's) is passed over.
void TestLinkCrawl::save_neverReplacesAFile()
{
    QTemporaryDir dir;
    const QString appDir = dir.path() + u'/';
    TextFile::writeLines(appDir + QStringLiteral("abc.txt"), {QStringLiteral("keep me")});
    QStringList names{QStringLiteral("abc.txt"), QStringLiteral("abc.txt"),
                      QStringLiteral("xyz.txt")};
    const QString saved =
        LinkCrawl::saveList({own("a")}, appDir, [&names] { return names.takeFirst(); });
    QCOMPARE(saved, QStringLiteral("xyz.txt"));
    QCOMPARE(TextFile::readLines(appDir + QStringLiteral("abc.txt")),
             QStringList{QStringLiteral("keep me")});
    QCOMPARE(TextFile::readLines(appDir + saved), QStringList{own("a")});
}

QTEST_GUILESS_MAIN(TestLinkCrawl)
#include "test_link_crawl.moc"
