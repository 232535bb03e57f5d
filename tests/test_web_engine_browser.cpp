/*
 * Drives the real WebEngineBrowser without a visible desktop against a LocalSite on 127.0.0.1. A
 * browser is started with navigate; once its completion handler has run, readDocument passes back
 * a CrawlDocument with a kind and the links it found. The handler set has two parts: the first is
 * called when a load completes, and the second is called for each new window a page tries to open,
 * which is counted in m_windowsRefused. Most tests share one browser created in initTestCase, so
 * each starts from whatever page the last one left. The renewal tests make their own browsers, so
 * their page and navigation counts start at zero.
 */
#include "gui/browser/WebEngineBrowser.h"
#include "support/LocalSite.h"
#include "support/RunEventLoop.h"

#include <QApplication>
#include <QDir>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWidget>

// Registering the enum lets CrawlDocument::Kind be used as a column of test data.
Q_DECLARE_METATYPE(CrawlDocument::Kind)

namespace {

// The links cover a relative path, an absolute path with a fragment, another host, an area of an
// image map, and an anchor added by a script after parsing.
const QByteArray indexPage =
    "<html><body>\n"
    "<a href=\"a.html\">A</a> <a href=\"/b.html#part\">B</a> <a "
    "href=\"http://other.test/c\">C</a>\n"
    "<map name=\"m\"><area href=\"/area.html\" shape=\"rect\" coords=\"0,0,1,1\"></map>\n"
    "<script>\n"
    "  var late = document.createElement('a'); late.href = '/scripted.html'; "
    "document.body.appendChild(late);\n"
    "</script></body></html>";

// The page's own scripts try to hide and fake its links.
const QByteArray fakingPage =
    "<html><body><a href=\"/real.html\">real</a>\n"
    "<script>\n"
    "  Object.defineProperty(document, 'links', {get: function () { return []; }});\n"
    "  Object.defineProperty(HTMLAnchorElement.prototype, 'href', {get: function () { return "
    "'http://fake.test/'; }});\n"
    "</script></body></html>";

} // namespace

// The real WebEngine browser, headless, against a site on 127.0.0.1.
class TestWebEngineBrowser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void navigation_data();
    void navigation();
    void firstNavigationFails_isNoDocumentAtAll();
    void pageThatNeverEnds_reportsNothing_untilStoppedAndReplaced();
    void pageOpeningAWindow_isRefused();
    void longWalk_renewsThePage_everyPageStillReadRight();
    void pageThatLeavesTheRendererLarge_isFollowedByAFreshOne_data();
    void pageThatLeavesTheRendererLarge_isFollowedByAFreshOne();

private:
    CrawlDocument load(WebEngineBrowser& browser, const QString& url);
    std::unique_ptr<WebEngineBrowser> makeBrowser();

    // Serves every path that initTestCase registers.
    LocalSite m_site;
    // The shown widget that every browser is created in.
    QWidget m_place;
    // The browser shared by most tests; it lives from initTestCase to cleanupTestCase.
    std::unique_ptr<WebEngineBrowser> m_browser;
    // Counts calls to the new-window handler; pageOpeningAWindow_isRefused resets it before use.
    int m_windowsRefused = 0;
};

void TestWebEngineBrowser::initTestCase()
{
    // The server must be listening before m_site.url can give addresses for the paths added below.
    QVERIFY(m_site.listen());
    m_site.addHtml(QStringLiteral("/index.html"), indexPage);
    m_site.addHtml(QStringLiteral("/faking.html"), fakingPage);
    // A 404 response that still carries an HTML page, which is read like any other page.
    m_site.add(
        QStringLiteral("/missing.html"),
        {404, "text/html", "<html><body><a href=\"/home.html\">home</a></body></html>", false});
    // A body WebEngine would offer for download and not display, used to check that no file gets
    // written.
    m_site.add(QStringLiteral("/file.zip"), {200, "application/zip", QByteArray(4000, 'z'), false});
    m_site.add(QStringLiteral("/file.pdf"), {200, "application/pdf", "%PDF-1.4\n%%EOF\n", false});
    m_site.add(QStringLiteral("/image.png"),
               {200, "image/png",
                QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4"
                                       "nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg=="),
                false});
    // Plain text containing an address must give no links; only HTML pages are searched for links.
    m_site.add(QStringLiteral("/notes.txt"), {200, "text/plain", "http://127.0.0.1/x", false});
    // The only entry with its last field set to true; the never-ending-page test waits on it and
    // never sees the load complete.
    m_site.add(QStringLiteral("/slow.html"),
               {200, "text/html", "<html><body><a href=\"/s\">", true});
    m_site.addHtml(
        QStringLiteral("/popup.html"),
        "<html><body><a href=\"/p\">p</a><script>window.open('/b.html');</script></body></html>");
    // Leaves its renderer 48 MiB larger for as long as the page is shown.
    m_site.addHtml(QStringLiteral("/huge.html"),
                   "<html><body><a href=\"/h\">h</a><script>"
                   "window.kept = new Float64Array(6 * 1024 * 1024).fill(1);"
                   "</script></body></html>");
    // The widget is sized and shown before the browser is created inside it.
    m_place.resize(400, 300);
    m_place.show();
    m_browser = makeBrowser();
}

void TestWebEngineBrowser::cleanupTestCase()
{
    // Ends the shared browser within the test run rather than when the test object is destroyed.
    m_browser.reset();
}

std::unique_ptr<WebEngineBrowser> TestWebEngineBrowser::makeBrowser()
{
    auto browser = std::make_unique<WebEngineBrowser>(&m_place);
    // There is no completion handler here; load installs one of its own for each load. The window
    // handler counts each request and returns true.
    browser->setHandlers({nullptr, [this] {
                              ++m_windowsRefused;
                              return true;
                          }});
    return browser;
}

CrawlDocument TestWebEngineBrowser::load(WebEngineBrowser& browser, const QString& url)
{
    bool complete = false;
    // Handlers are replaced on every load, so the completion flag belongs to this call alone and a
    // late signal from an earlier load cannot set it.
    browser.setHandlers({[&complete] { complete = true; },
                         [this] {
                             ++m_windowsRefused;
                             return true;
                         }});
    browser.navigate(url);
    // QFAIL cannot be used in a function that returns a document, so a load that never completes
    // aborts the whole run with qFatal.
    if (!runEventLoopUntil([&] { return complete; }, 20000))
        qFatal("no completion for %s", qPrintable(url));
    std::optional<CrawlDocument> answer;
    // The document arrives through a callback, so the event loop runs until the optional is
    // filled, for up to 10 s.
    browser.readDocument([&answer](const CrawlDocument& document) { answer = document; });
    if (!runEventLoopUntil([&] { return answer.has_value(); }, 10000))
        qFatal("no document answer for %s", qPrintable(url));
    return *answer;
}

void TestWebEngineBrowser::navigation_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<CrawlDocument::Kind>("kind");
    QTest::addColumn<QStringList>("links"); // paths on the site, or whole addresses
    using Kind = CrawlDocument::Kind;
    // Links come back resolved to full addresses in document order, with the fragment kept and the
    // script-made link last.
    QTest::newRow("html page: resolved links in document order, script-made ones too")
        << "/index.html" << Kind::Html
        << QStringList{"/a.html", "/b.html#part", "http://other.test/c", "/area.html",
                       "/scripted.html"};
    // A page was loaded just before, so a download gives WithoutLinks rather than None, and the
    // earlier page's links are not reported.
    QTest::newRow("a zip is no page (the previous one stays, but is not read)")
        << "/file.zip" << Kind::WithoutLinks << QStringList{};
    QTest::newRow("a pdf") << "/file.pdf" << Kind::WithoutLinks << QStringList{};
    QTest::newRow("an image") << "/image.png" << Kind::WithoutLinks << QStringList{};
    QTest::newRow("plain text") << "/notes.txt" << Kind::WithoutLinks << QStringList{};
    QTest::newRow("the site's own 404 page is read")
        << "/missing.html" << Kind::Html << QStringList{"/home.html"};
    QTest::newRow("a page cannot fake its links")
        << "/faking.html" << Kind::Html << QStringList{"/real.html"};
    // A failed connection also gives WithoutLinks here, because a page was already in place;
    // compare firstNavigationFails_isNoDocumentAtAll.
    QTest::newRow("refused connection") << "refused" << Kind::WithoutLinks << QStringList{};
}

void TestWebEngineBrowser::navigation()
{
    QFETCH(QString, path);
    QFETCH(CrawlDocument::Kind, kind);
    QFETCH(QStringList, links);
    // Loading the index first gives every row the same starting point: a page is already shown.
    load(*m_browser, m_site.url(QStringLiteral("/index.html"))); // a page is in place before
    QString url = m_site.url(path);
    if (path == u"refused") {
        QTcpServer probe; // a port nobody listens on any more
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
    }
    // The download folder is listed before and after, so the check covers only files written by
    // this load.
    const QStringList downloadsBefore =
        QDir(m_browser->page()->profile()->downloadPath()).entryList(QDir::Files);
    const CrawlDocument document = load(*m_browser, url);
    QCOMPARE(document.kind, kind);
    QStringList expected;
    for (const QString& link : links)
        expected.append(link.startsWith(u'/') ? m_site.url(link) : link);
    QCOMPARE(document.links, expected);
    QCOMPARE(QDir(m_browser->page()->profile()->downloadPath()).entryList(QDir::Files),
             downloadsBefore); // nothing offered for download is written
}

void TestWebEngineBrowser::firstNavigationFails_isNoDocumentAtAll()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
    // Closing the server frees the port, so connecting to it is refused.
    probe.close();
    auto fresh = makeBrowser();
    // A fresh browser whose first load fails has no document at all. After it has shown one page,
    // the same failure gives WithoutLinks.
    QCOMPARE(load(*fresh, refused).kind, CrawlDocument::Kind::None);
    QCOMPARE(load(*fresh, m_site.url(QStringLiteral("/missing.html"))).kind,
             CrawlDocument::Kind::Html);
    QCOMPARE(load(*fresh, refused).kind, CrawlDocument::Kind::WithoutLinks);
}

void TestWebEngineBrowser::pageThatNeverEnds_reportsNothing_untilStoppedAndReplaced()
{
    bool complete = false;
    m_browser->setHandlers({[&complete] { complete = true; }, nullptr});
    m_browser->navigate(m_site.url(QStringLiteral("/slow.html")));
    // The condition is never true, so the event loop simply runs for 1.5 s while the slow page
    // keeps loading.
    runEventLoopUntil([] { return false; }, 1500);
    QVERIFY(!complete);
    // Stopped and replaced at once, as a walk does when a page overruns its time: the stopped
    // load's end must not pass for the next page's, nor the next page's end go unnoticed.
    m_browser->stop();
    const CrawlDocument next = load(*m_browser, m_site.url(QStringLiteral("/missing.html")));
    QCOMPARE(next.links, QStringList{m_site.url(QStringLiteral("/home.html"))});
}

void TestWebEngineBrowser::pageOpeningAWindow_isRefused()
{
    m_windowsRefused = 0;
    const CrawlDocument document = load(*m_browser, m_site.url(QStringLiteral("/popup.html")));
    QCOMPARE(document.links, QStringList{m_site.url(QStringLiteral("/p"))});
    // The refusal may arrive after the load completes, so the test waits up to 5 s for exactly
    // one.
    QVERIFY(runEventLoopUntil([this] { return m_windowsRefused == 1; }, 5000));
}

void TestWebEngineBrowser::longWalk_renewsThePage_everyPageStillReadRight()
{
    auto browser = makeBrowser();
    const QString index = m_site.url(QStringLiteral("/index.html"));
    const QString missing = m_site.url(QStringLiteral("/missing.html"));
    QSet<qint64> renderers;
    QSet<QWebEnginePage*> pages;
    // The loop does 2 × RenewPageAfterNavigations + 1 loads, alternating between the index (5
    // links) and the 404 page (1 link). That gives one full set of loads on each of two pages and
    // one load on a third.
    for (int i = 0; i < 2 * WebEngineBrowser::RenewPageAfterNavigations + 1; ++i) {
        const bool even = i % 2 == 0;
        const CrawlDocument document = load(*browser, even ? index : missing);
        QCOMPARE(document.kind, CrawlDocument::Kind::Html);
        QCOMPARE(document.links.size(), even ? 5 : 1);
        renderers.insert(browser->page()->renderProcessPid());
        pages.insert(browser->page());
    }
    // Three pages and three renderer process IDs show that each renewal brought a new page in a
    // new renderer.
    QCOMPARE(pages.size(), 3);
    QCOMPARE(renderers.size(), 3);
    // A download right after a renewal leaves no earlier page to read, and is no page itself.
    for (int i = browser->pageNavigations(); i < WebEngineBrowser::RenewPageAfterNavigations; ++i)
        load(*browser, index);
    // The loop above brings the current page up to the renewal limit, so this download is the
    // first navigation of a new page. It still gives WithoutLinks rather than None, and leaves the
    // navigation count at 1.
    QCOMPARE(load(*browser, m_site.url(QStringLiteral("/file.zip"))).kind,
             CrawlDocument::Kind::WithoutLinks);
    QCOMPARE(browser->pageNavigations(), 1);
}

void TestWebEngineBrowser::pageThatLeavesTheRendererLarge_isFollowedByAFreshOne_data()
{
    QTest::addColumn<int>("renewAfter");
    QTest::addColumn<QList<int>>("navigations"); // the page's, after each load of the walk
    // The walk: index, missing, huge, index.
    QTest::newRow("a page grows the renderer")
        << int(WebEngineBrowser::RenewPageAfterNavigations) << QList<int>{1, 2, 3, 1};
    // With a limit of 2, huge.html is already the first load of a new page. Its growth then forces
    // yet another new page for the final load.
    QTest::newRow("a fresh page's first load is huge") << 2 << QList<int>{1, 2, 1, 1};
}

void TestWebEngineBrowser::pageThatLeavesTheRendererLarge_isFollowedByAFreshOne()
{
    QFETCH(int, renewAfter);
    QFETCH(QList<int>, navigations);
    auto browser = makeBrowser();
    // Growth, not size: a fresh renderer alone is far larger than this.
    browser->setRenewal(renewAfter, 24 * 1024 * 1024);
    QCOMPARE(load(*browser, m_site.url(QStringLiteral("/index.html"))).links.size(), 5);
    QCOMPARE(browser->pageNavigations(), navigations.at(0));
    QCOMPARE(load(*browser, m_site.url(QStringLiteral("/missing.html"))).links.size(), 1);
    QCOMPARE(browser->pageNavigations(), navigations.at(1));
    QCOMPARE(load(*browser, m_site.url(QStringLiteral("/huge.html"))).links,
             QStringList{m_site.url(QStringLiteral("/h"))});
    QCOMPARE(browser->pageNavigations(), navigations.at(2));
    // The renderer's process ID is kept so the next load can be shown to use a different one.
    const qint64 huge = browser->page()->renderProcessPid();
    QCOMPARE(load(*browser, m_site.url(QStringLiteral("/index.html"))).links.size(), 5);
    QCOMPARE(browser->pageNavigations(), navigations.at(3));
    QVERIFY(browser->page()->renderProcessPid() != huge);
}

int main(int argc, char* argv[])
{
    // WebEngine needs shared OpenGL contexts, and this attribute must be set before the
    // application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A QApplication and not a QCoreApplication, because the browsers are placed in a widget.
    QApplication application(argc, argv);
    TestWebEngineBrowser test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_web_engine_browser.moc"
