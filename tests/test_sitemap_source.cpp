/*
 * Drives SitemapSource and the quillory-push program against a local PushEnginePeer that plays a
 * web site, with a temporary directory holding local list files and the program's list file.
 * Before each test, init builds a fresh site with fixed routes and a fresh directory, and cleanup
 * drops both, so no state carries between tests. The data-driven tests go through read, which runs
 * one SitemapSource until its finished or failed signal and turns a failure into a thrown
 * QuilloryError. The later tests start the program as a separate process, point it at a second
 * peer standing in for the push engines, and check the requests that peer recorded along with the
 * program's output and exit code.
 */
#include "core/AnsiCodePage.h"
#include "core/QuilloryError.h"
#include "core/TextFile.h"
#include "push/sources/SitemapSource.h"
#include "push/sources/UrlHash.h"
#include "support/Gzip.h"
#include "support/HostilePeer.h"
#include "support/PushEnginePeer.h"
#include "support/RunEventLoop.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Every entry gets the same lastmod when one is given, so a source can only report a date for URLs
// built with it. The URL text is put into the XML as it is, without escaping.
QByteArray urlset(const QStringList& urls, const QString& lastmod = {})
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const QString& url : urls) {
        xml += "<url><loc>" + url.toUtf8() + "</loc>";
        if (!lastmod.isEmpty())
            xml += "<lastmod>" + lastmod.toUtf8() + "</lastmod>";
        xml += "</url>\n";
    }
    return xml + "</urlset>\n";
}

// Given an empty list, this yields an index with no sitemap element, which the empty-index fault
// case depends on.
QByteArray sitemapIndex(const QStringList& sitemaps)
{
    QByteArray xml = "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    for (const QString& sitemap : sitemaps)
        xml += "<sitemap><loc>" + sitemap.toUtf8() + "</loc></sitemap>";
    return xml + "</sitemapindex>";
}

// Takes the body from PeerAnswer::json and then replaces its content type, so one helper serves
// XML, gzip, plain text, HTML and feed answers.
PeerAnswer file(const QByteArray& body, const QByteArray& type = "application/xml")
{
    PeerAnswer answer = PeerAnswer::json(body);
    answer.contentType = type;
    return answer;
}

// The answer is a 301 with an empty body and the target in its Location header. A target equal to
// the redirect's own path produces the redirect-loop case.
PeerAnswer redirect(const QString& to)
{
    PeerAnswer answer = PeerAnswer::json("", 301, "Moved Permanently");
    answer.extraHeaders.append(qMakePair(QByteArray("Location"), to.toUtf8()));
    return answer;
}

} // namespace

// Sitemaps, indexes, robots.txt and feeds as list sources, from a local site; and a daily
// quillory-push run that pushes a site's new and changed pages to IndexNow and Baidu.
class TestSitemapSource : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sources_data();
    void sources();
    void faults_data();
    void faults();
    void namedAgain_isJudgedWhereverItIsNamed_data();
    void namedAgain_isJudgedWhereverItIsNamed();
    void dailyRun_pushesOnlyNewAndChangedPages_toIndexNowAndBaidu();
    void signalWhileSitemapTrickles_endsTheRunAtOnce();
    void lostConnection_sitemapReadAgain_onlyTheFailedBatchGoesAgain();
    void emptySitemap_isASuccessTheLogNames();

private:
    // Gives the absolute address on the local peer, so expected URLs carry the port it actually
    // listens on.
    QString site(const QString& path) const { return m_site->url(path).toString(); }
    QStringList pages(int from, int to) const;
    SitemapSource::Urls read(const QString& listName);

    // Replaced in every init, so routes added inside one test never reach the next.
    std::unique_ptr<PushEnginePeer> m_site;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSitemapSource::init()
{
    m_site = std::make_unique<PushEnginePeer>();
    QVERIFY(m_site->listen());
    // Any path not routed below gets this 404, which the "missing" fault row expects to see in the
    // message.
    m_site->setDefaultAnswer(PeerAnswer::json("not here", 404, "Not Found"));
    m_dir = std::make_unique<QTemporaryDir>();
    // Pages 0 to 2 go into the first sitemap and pages 3 to 4 into the second. The second also
    // repeats page 0, so reading both must drop that repeat.
    const QStringList first = pages(0, 3), second = pages(3, 5);
    // Only this sitemap carries a lastmod. Rows that reach page 0 through it therefore expect the
    // December date as the first lastModified.
    m_site->route("/sitemap.xml", file(urlset(first, QStringLiteral("2026-12-01"))));
    m_site->route("/second.xml", file(urlset(second + QStringList{first.first()})));
    m_site->route("/index.xml", file(sitemapIndex({site(QStringLiteral("/sitemap.xml")),
                                                   site(QStringLiteral("/second.xml"))})));
    m_site->route("/robots.txt", file("User-agent: *\nDisallow: /private\nSitemap: " +
                                          site(QStringLiteral("/index.xml")).toUtf8() + "\n",
                                      "text/plain"));
    // The same content is served two ways: as a .gz file here, and as plain XML under a gzip
    // content coding at /encoded.xml.
    m_site->route("/sitemap.xml.gz", file(gzip(urlset(first)), "application/gzip"));
    PeerAnswer encoded = file(gzip(urlset(second)));
    encoded.extraHeaders.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    m_site->route("/encoded.xml", encoded);
    m_site->route("/feed.rss",
                  file("<rss version=\"2.0\"><channel><item><link>" + first.at(1).toUtf8() +
                           "</link><pubDate>Tue, 01 Dec 2026 08:00:00 GMT</pubDate></item>"
                           "</channel></rss>",
                       "application/rss+xml"));
    // Reading /moved.xml must follow this redirect and produce the same three pages as
    // /sitemap.xml.
    m_site->route("/moved.xml", redirect(site(QStringLiteral("/sitemap.xml"))));
    // Relative links: against the feed's own address (after a redirect), and xml:base.
    m_site->route("/page/atom.xml",
                  file("<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><link href=\"0.html\"/>"
                       "</entry><entry><link rel=\"alternate\" href=\"/page/1.html\"/></entry>"
                       "<entry xml:base=\"sub/\"><link href=\"../2.html\"/></entry></feed>",
                       "application/atom+xml"));
    // The link 0.html resolves to /page/0.html only if it is taken against the feed's address
    // after this redirect. The entry's xml:base "sub/" followed by "../2.html" lands back in
    // /page/.
    m_site->route("/atom-moved.xml", redirect(site(QStringLiteral("/page/atom.xml"))));
    m_site->route("/page/rss.xml", file("<rss version=\"2.0\"><channel><item><link>3.html</link>"
                                        "</item></channel></rss>",
                                        "application/rss+xml"));
    // The sitemap is named by a bare path, which must resolve against the robots.txt's own site.
    m_site->route("/relative/robots.txt", file("Sitemap: /second.xml\n", "text/plain"));
    m_site->route("/loop.xml", redirect(site(QStringLiteral("/loop.xml"))));
    // The loc element is never closed before </url>, which makes the XML malformed.
    m_site->route("/broken.xml", file("<urlset><url><loc>" + first.first().toUtf8() + "</url>"));
    m_site->route("/page.html", file("<html><body>hello</body></html>", "text/html"));
    m_site->route("/no-sitemap/robots.txt",
                  file("User-agent: *\nDisallow: /private\n", "text/plain"));
    // Both lines name non-HTTP schemes. When every line is rejected, the robots.txt counts as
    // naming no sitemap.
    m_site->route(
        "/unusable/robots.txt",
        file("Sitemap: ftp://www.example.com/s.xml\nSitemap: mailto:a@b.c\n", "text/plain"));
    m_site->route("/empty-index.xml", file(sitemapIndex({})));
    m_site->route("/empty.xml", file(urlset({})));
    // An index whose only entry is another index, the case the fault table calls a sitemap index
    // inside a sitemap index.
    m_site->route("/nested.xml", file(sitemapIndex({site(QStringLiteral("/index.xml"))})));
    // gzip of two members (RFC 1952), as a content coding and as a file; a .gz file sent with
    // Content-Encoding: gzip.
    const QByteArray secondFile = urlset(second);
    const qsizetype half = secondFile.size() / 2;
    // Each half is gzipped on its own and the results are joined, giving a two-member gzip stream.
    // A reader that stops at the end of the first member would lose pages 3 and 4.
    const QByteArray members = gzip(secondFile.first(half)) + gzip(secondFile.sliced(half));
    PeerAnswer encodedMembers = file(members);
    encodedMembers.extraHeaders.append(
        qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    m_site->route("/members.xml", encodedMembers);
    m_site->route("/members.xml.gz", file(members, "application/gzip"));
    // The body is gzipped twice: the content coding should strip one layer and the .gz file the
    // other, leaving plain XML.
    PeerAnswer encodedGzipFile = file(gzip(gzip(secondFile)), "application/gzip");
    encodedGzipFile.extraHeaders.append(
        qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    m_site->route("/encoded.xml.gz", encodedGzipFile);
    PeerAnswer brotli = file(secondFile);
    // The body is plain XML but is labelled br, a coding the fault case expects to be refused.
    brotli.extraHeaders.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("br")));
    m_site->route("/brotli.xml", brotli);
    // Files named again: an index by another index or by itself, a robots.txt by itself, the
    // same index twice by a robots.txt.
    const QString ia = site(QStringLiteral("/again/ia.xml")),
                  ib = site(QStringLiteral("/again/ib.xml"));
    m_site->route("/again/ia.xml", file(sitemapIndex({site(QStringLiteral("/sitemap.xml"))})));
    // ib names ia, which is itself an index, so ia is an index inside an index whenever it is
    // reached through ib.
    m_site->route("/again/ib.xml", file(sitemapIndex({ia})));
    m_site->route(
        "/again/a-then-b/robots.txt",
        file("Sitemap: " + ia.toUtf8() + "\nSitemap: " + ib.toUtf8() + "\n", "text/plain"));
    m_site->route(
        "/again/b-then-a/robots.txt",
        file("Sitemap: " + ib.toUtf8() + "\nSitemap: " + ia.toUtf8() + "\n", "text/plain"));
    m_site->route("/again/self.xml", file(sitemapIndex({site(QStringLiteral("/sitemap.xml")),
                                                        site(QStringLiteral("/again/self.xml"))})));
    // The second Sitemap line names this same robots.txt by a relative path.
    m_site->route("/again/self/robots.txt",
                  file("Sitemap: " + site(QStringLiteral("/sitemap.xml")).toUtf8() +
                           "\nSitemap: /again/self/robots.txt\n",
                       "text/plain"));
    m_site->route(
        "/again/twice/robots.txt",
        file("Sitemap: " + ia.toUtf8() + "\nSitemap: " + ia.toUtf8() + "\n", "text/plain"));
    QStringList many;
    // The loop runs from 0 through 50000 inclusive, giving 50001 URLs, one more than the limit the
    // "oversized" fault message names.
    for (int i = 0; i <= 50000; ++i)
        many.append(QStringLiteral("http://example.test/%1").arg(i));
    m_site->route("/huge.xml", file(urlset(many)));
    TextFile::writeLines(m_dir->filePath(QStringLiteral("local.xml")), {});
    QFile local(m_dir->filePath(QStringLiteral("local.xml")));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write(urlset(second));
    local.close();
    QFile localGz(m_dir->filePath(QStringLiteral("local.xml.gz")));
    QVERIFY(localGz.open(QIODevice::WriteOnly));
    localGz.write(gzip(urlset(first)));
    // localGz and localMembers are never closed explicitly. Their QFile destructors close them
    // when init returns, before any test reads the files.
    QFile localMembers(m_dir->filePath(QStringLiteral("members.xml.gz")));
    QVERIFY(localMembers.open(QIODevice::WriteOnly));
    localMembers.write(members);
}

// The peer is destroyed first, so the site stops listening before its temporary directory is
// removed.
void TestSitemapSource::cleanup()
{
    m_site.reset();
    m_dir.reset();
}

// The range is half-open, so pages(0, 3) gives /page/0.html, /page/1.html and /page/2.html.
QStringList TestSitemapSource::pages(int from, int to) const
{
    QStringList list;
    for (int i = from; i < to; ++i)
        list.append(site(QStringLiteral("/page/%1.html").arg(i)));
    return list;
}

SitemapSource::Urls TestSitemapSource::read(const QString& listName)
{
    HttpSettings settings;
    settings.connectTimeoutMs = 2000;
    settings.readTimeoutMs = 2000;
    // The source gets the temporary directory with a trailing slash. Names without a leading
    // slash, such as local.xml, are read from there.
    SitemapSource source(m_dir->path() + u'/', settings);
    bool finished = false;
    QString failure;
    connect(&source, &SitemapSource::finished, this, [&] { finished = true; });
    connect(&source, &SitemapSource::failed, this,
            [&](const QString& reason) { failure = reason; });
    source.start(listName);
    // A result must arrive only from the event loop. A signal emitted inside start() is treated as
    // fatal rather than as a test failure.
    if (finished || !failure.isEmpty())
        qFatal("the source reported from within start()");
    // The loop is bounded at 60 seconds so that a source which never reports ends the test binary
    // instead of hanging it.
    if (!runEventLoopUntil([&] { return finished || !failure.isEmpty(); }, 60000))
        qFatal("the source never reported");
    // Turning the failure into a QuilloryError lets the fault tests catch it and check its
    // message.
    if (!failure.isEmpty())
        throw QuilloryError(failure);
    return source.takeResult();
}

void TestSitemapSource::sources_data()
{
    QTest::addColumn<QString>("listName"); // a path on the site, or a local file
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<qint64>("firstLastModified");
    // This is 1 December 2026 at midnight UTC, in seconds. The RSS row adds 8 * 3600 to match its
    // 08:00 GMT pubDate.
    const qint64 december = QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    QTest::newRow("sitemap") << "/sitemap.xml" << QList<int>{0, 1, 2} << december;
    // Page 0 appears in both sitemaps but is kept once, in the place where it first appears.
    QTest::newRow("index: its sitemaps in turn, a URL named twice goes once")
        << "/index.xml" << QList<int>{0, 1, 2, 3, 4} << december;
    QTest::newRow("robots.txt → index → sitemaps")
        << "/robots.txt" << QList<int>{0, 1, 2, 3, 4} << december;
    // Rows with no lastmod or pubDate in their source expect 0 as the first lastModified.
    QTest::newRow("gzip file") << "/sitemap.xml.gz" << QList<int>{0, 1, 2} << qint64(0);
    QTest::newRow("gzip as transfer encoding") << "/encoded.xml" << QList<int>{3, 4} << qint64(0);
    QTest::newRow("RSS feed") << "/feed.rss" << QList<int>{1} << december + 8 * 3600;
    QTest::newRow("redirect followed") << "/moved.xml" << QList<int>{0, 1, 2} << december;
    QTest::newRow("Atom feed, relative links, after a redirect")
        << "/atom-moved.xml" << QList<int>{0, 1, 2} << qint64(0);
    QTest::newRow("RSS feed, a relative link") << "/page/rss.xml" << QList<int>{3} << qint64(0);
    // The order 3, 4, 0 follows /second.xml exactly, where page 0 comes last.
    QTest::newRow("robots.txt naming its sitemap by a relative address")
        << "/relative/robots.txt" << QList<int>{3, 4, 0} << qint64(0);
    QTest::newRow("local file") << "local.xml" << QList<int>{3, 4} << qint64(0);
    QTest::newRow("local gzip file") << "local.xml.gz" << QList<int>{0, 1, 2} << qint64(0);
    QTest::newRow("gzip of two members as a content coding")
        << "/members.xml" << QList<int>{3, 4} << qint64(0);
    QTest::newRow("gzip of two members as a file")
        << "/members.xml.gz" << QList<int>{3, 4} << qint64(0);
    QTest::newRow("local gzip file of two members")
        << "members.xml.gz" << QList<int>{3, 4} << qint64(0);
    QTest::newRow("a gzip file sent with gzip as content coding")
        << "/encoded.xml.gz" << QList<int>{3, 4} << qint64(0);
}

void TestSitemapSource::sources()
{
    QFETCH(QString, listName);
    QFETCH(QList<int>, pages);
    QFETCH(qint64, firstLastModified);
    // A name starting with '/' becomes an address on the site. Any other name is passed unchanged
    // as a local file.
    const SitemapSource::Urls urls = read(listName.startsWith(u'/') ? site(listName) : listName);
    QStringList got;
    // hashes must run parallel to list, and each entry must equal urlHash of the URL's UTF-8 form.
    QCOMPARE(qsizetype(urls.hashes.size()), urls.list.count());
    for (qsizetype i = 0; i < urls.list.count(); ++i) {
        got.append(urls.list.at(i));
        QCOMPARE(urls.hashes[std::size_t(i)], urlHash(urls.list.utf8At(i)));
    }
    QStringList expected;
    for (const int page : pages)
        expected.append(site(QStringLiteral("/page/%1.html").arg(page)));
    QCOMPARE(got, expected);
    // lastModified must hold one value per URL, and only its first value is compared.
    QCOMPARE(urls.lastModified.size(), std::size_t(expected.size()));
    QCOMPARE(urls.lastModified.front(), firstLastModified);
}

void TestSitemapSource::faults_data()
{
    QTest::addColumn<QString>("listName");
    QTest::addColumn<QString>("said");
    QTest::newRow("malformed") << "/broken.xml"
                               << "XML error at line 1";
    QTest::newRow("an HTML page") << "/page.html"
                                  << "not a sitemap";
    QTest::newRow("oversized") << "/huge.xml"
                               << "more than 50000 URLs";
    QTest::newRow("missing") << "/nothing.xml"
                             << "404";
    // /loop.xml redirects to itself, so the source must give up and report redirects.
    QTest::newRow("redirect loop") << "/loop.xml"
                                   << "redirects";
    QTest::newRow("robots.txt without a Sitemap line") << "/no-sitemap/robots.txt"
                                                       << "names no sitemap";
    QTest::newRow("robots.txt whose every Sitemap line is unusable") << "/unusable/robots.txt"
                                                                     << "names no sitemap";
    QTest::newRow("index naming no sitemap") << "/empty-index.xml"
                                             << "names no sitemap";
    QTest::newRow("index inside an index") << "/nested.xml"
                                           << "inside a sitemap index";
    QTest::newRow("local file missing") << "gone.xml"
                                        << "gone.xml";
    QTest::newRow("a content coding that was not asked for")
        << "/brotli.xml"
        << "content coding that was not asked for (br)";
}

void TestSitemapSource::faults()
{
    QFETCH(QString, listName);
    QFETCH(QString, said);
    // The address is built the same way as in sources, so the prefix check below can compare
    // against the exact name that was read.
    const QString name = listName.startsWith(u'/') ? site(listName) : listName;
    try {
        read(name);
        QFAIL("no error");
    } catch (const QuilloryError& error) {
        QVERIFY2(error.message().contains(said), qPrintable(error.message()));
        // /nested.xml is exempt from the prefix check, because an error about an index inside an
        // index names the inner index rather than the address that was read.
        if (listName.startsWith(u'/') && listName != u"/nested.xml")
            QVERIFY2(error.message().startsWith(name), qPrintable(error.message()));
    }
}

void TestSitemapSource::namedAgain_isJudgedWhereverItIsNamed_data()
{
    QTest::addColumn<QString>("listName");
    QTest::addColumn<QString>("failedAt"); // the file the error names; empty: read
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QList<int>>("pages");
    // robots.txt names both ia and ib, and ib also names ia, so ia is the one judged to be an
    // index inside an index, whichever order the lines come in.
    const QString insideIndex = QStringLiteral("a sitemap index inside a sitemap index");
    // robots.txt → ia, ib; ib → ia: ia is an index inside an index, whichever comes first.
    QTest::newRow("an index, then an index naming it")
        << "/again/a-then-b/robots.txt"
        << "/again/ia.xml" << insideIndex << QList<int>();
    QTest::newRow("an index naming another, then that one")
        << "/again/b-then-a/robots.txt"
        << "/again/ia.xml" << insideIndex << QList<int>();
    QTest::newRow("an index naming itself") << "/again/self.xml"
                                            << "/again/self.xml" << insideIndex << QList<int>();
    QTest::newRow("a robots.txt naming itself")
        << "/again/self/robots.txt"
        << "/again/self/robots.txt" << QStringLiteral("a robots.txt is no sitemap") << QList<int>();
    // The same index is named twice; it must be read only once, giving pages 0 to 2 without
    // repeats.
    QTest::newRow("a robots.txt naming an index twice: read once")
        << "/again/twice/robots.txt" << QString() << QString() << QList<int>{0, 1, 2};
}

void TestSitemapSource::namedAgain_isJudgedWhereverItIsNamed()
{
    QFETCH(QString, listName);
    QFETCH(QString, failedAt);
    QFETCH(QString, reason);
    QFETCH(QList<int>, pages);
    try {
        const SitemapSource::Urls urls = read(site(listName));
        // A successful read is a failure whenever the row expects an error.
        QVERIFY2(failedAt.isEmpty(), "no error");
        QStringList expected;
        for (const int page : pages)
            expected.append(site(QStringLiteral("/page/%1.html").arg(page)));
        QStringList got;
        for (qsizetype i = 0; i < urls.list.count(); ++i)
            got.append(urls.list.at(i));
        QCOMPARE(got, expected);
    } catch (const QuilloryError& error) {
        // The message must be exactly the offending file's address, a colon and a space, then the
        // reason.
        QCOMPARE(error.message(), site(failedAt) + u": " + reason);
    }
}

// The cron line of an operator: the site's sitemap to IndexNow and to Baidu, new and changed
// pages only. Run twice with one page changed in between: the second run pushes that page.
void TestSitemapSource::dailyRun_pushesOnlyNewAndChangedPages_toIndexNowAndBaidu()
{
    // One peer stands in for both engines; requests to /indexnow are told apart from the others by
    // their target.
    PushEnginePeer engines;
    QVERIFY(engines.listen());
    const QString key = QStringLiteral("k0k1k2k3k4k5");
    // The key file is served on the site itself, at the address given as keyLocation.
    m_site->route("/" + key.toUtf8() + ".txt", file(key.toUtf8(), "text/plain"));
    engines.route("/indexnow", PeerAnswer::json("", 200));
    // IndexNow requests get an empty 200. Any other request gets an accepted answer built from the
    // number of body lines it carried and 1000 minus that number.
    engines.responder = [](const RecordedRequest& request) {
        if (request.target.startsWith("/indexnow"))
            return PeerAnswer::json("", 200);
        const int count = int(request.bodyLines().size());
        return PeerAnswer::accepted(count, 1000 - count);
    };
    const QString indexNow = engines.url(QStringLiteral("/indexnow")).toString() +
                             QStringLiteral("?key=") + key + QStringLiteral("&keyLocation=") +
                             site(u'/' + key + u".txt");
    // Each line of the list file pairs an engine address with a list source, separated by '|'.
    // Both lines start from robots.txt, which leads through the index to pages 0 to 4.
    TextFile::writeLines(
        m_dir->filePath(QStringLiteral("接口.txt")),
        {indexNow + u'|' + site(QStringLiteral("/robots.txt")),
         engines.pushUrl(QStringLiteral("urls")) + u'|' + site(QStringLiteral("/robots.txt"))});
    // Zero interval and pause keep the runs fast, and --skip-accepted-days 30 lets the second run
    // leave out pages the engines accepted in the first. Standard output and standard error are
    // merged into one buffer for the checks.
    const auto runOnce = [this](const QStringList& extra) {
        QProcess process;
        process.start(QStringLiteral(QUILLORY_PUSH_PROGRAM),
                      QStringList{QStringLiteral("--dir"), m_dir->path(),
                                  QStringLiteral("--interval"), QStringLiteral("0"),
                                  QStringLiteral("--pause"), QStringLiteral("0"),
                                  QStringLiteral("--skip-accepted-days"), QStringLiteral("30")} +
                          extra);
        process.waitForStarted();
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000))
            qFatal("quillory-push did not end");
        const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
        return std::make_pair(process.exitCode(), output);
    };
    // Returns the URLs each engine received and clears the recorded requests, so every check sees
    // only the run just before it.
    const auto pushed = [&engines] {
        QStringList indexNowUrls, baiduUrls;
        for (const RecordedRequest& request : std::as_const(engines.requests)) {
            if (request.target.startsWith("/indexnow")) {
                const QJsonArray list = QJsonDocument::fromJson(request.body)
                                            .object()
                                            .value(QStringLiteral("urlList"))
                                            .toArray();
                for (const QJsonValue& url : list)
                    indexNowUrls.append(url.toString());
            } else {
                for (const QByteArray& line : request.bodyLines())
                    baiduUrls.append(QString::fromUtf8(line));
            }
        }
        engines.requests.clear();
        return std::make_pair(indexNowUrls, baiduUrls);
    };

    auto [code, output] = runOnce({});
    QVERIFY2(code == 0, output.constData());
    auto [toIndexNow, toBaidu] = pushed();
    QCOMPARE(toIndexNow, pages(0, 5));
    QCOMPARE(toBaidu, pages(0, 5));
    // The IndexNow key must never appear in the program's output.
    QVERIFY2(!output.contains(key.toUtf8()), output.constData());

    // A day later one page of the second sitemap has changed; the first sitemap is as it was.
    m_site->route("/second.xml", file("<urlset><url><loc>" + pages(3, 4).first().toUtf8() +
                                      "</loc><lastmod>2099-01-01</lastmod></url><url><loc>" +
                                      pages(4, 5).first().toUtf8() + "</loc></url></urlset>"));
    // In the new /second.xml, page 3 has a lastmod of 2099-01-01 and page 4 has none. Only page 3
    // counts as changed, and page 0 is still listed in /sitemap.xml.
    std::tie(code, output) = runOnce({QStringLiteral("--dry-run"), QStringLiteral("--show-urls")});
    QCOMPARE(code, 0);
    QVERIFY2(output.contains(QByteArray("dry run: would push " + pages(3, 4).first().toUtf8())),
             output.constData());
    QVERIFY2(output.contains("left out, accepted"), output.constData());
    // A dry run must send nothing to IndexNow.
    QVERIFY(pushed().first.isEmpty());
    // The real run after the dry run still pushes page 3, which shows the dry run did not record
    // it as pushed.
    std::tie(code, output) = runOnce({});
    QVERIFY2(code == 0, output.constData());
    std::tie(toIndexNow, toBaidu) = pushed();
    QCOMPARE(toIndexNow, pages(3, 4));
    QCOMPARE(toBaidu, pages(3, 4));
}

// A site that sends its sitemap a byte at a time, for ever: a signal ends the run at once,
// with the summary and the status of an interrupted run, not when the fetch gives up.
void TestSitemapSource::signalWhileSitemapTrickles_endsTheRunAtOnce()
{
    HostilePeer site;
    QVERIFY(site.listen());
    site.setScript(
        HostilePeer::trickling("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n\r\n<urlset>",
                               "<url><loc>http://127.0.0.1/x</loc></url>", 100, 4));
    PushEnginePeer engine;
    QVERIFY(engine.listen());
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")),
                         {engine.pushUrl(QStringLiteral("urls")) + u'|' +
                          site.url(QStringLiteral("/sitemap.xml")).toString()});
    QProcess process;
    process.start(QStringLiteral(QUILLORY_PUSH_PROGRAM), {QStringLiteral("--dir"), m_dir->path()});
    QVERIFY(process.waitForStarted());
    // Waits for the single sitemap request and then lets the trickle run for 300 ms, so the signal
    // lands while the fetch is under way.
    QVERIFY(QTest::qWaitFor([&] { return site.requests() == 1; }, 10000));
    QTest::qWait(300);
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    // The process must end within 5 seconds of the signal rather than waiting out the fetch.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
    QCOMPARE(process.exitCode(), 8);
    QVERIFY2(output.contains("summary:"), output.constData());
    // Since the sitemap never finished, no batch may reach the engine.
    QVERIFY(engine.requests.isEmpty());
}

// After a lost connection the list is read again (the sitemap fetched anew, in the
// background): the batch that failed goes again, not the batches the engine already took.
void TestSitemapSource::lostConnection_sitemapReadAgain_onlyTheFailedBatchGoesAgain()
{
    const QStringList all = pages(0, 2500);
    m_site->route("/big.xml", file(urlset(all)));
    PushEnginePeer engine;
    QVERIFY(engine.listen());
    // The engine answers in order: it accepts the first request, drops the connection on the
    // second, and accepts the third.
    engine.enqueue(PeerAnswer::accepted(2000, 1000));
    engine.enqueue(PeerAnswer::closeConnection());
    engine.enqueue(PeerAnswer::accepted(500, 500));
    TextFile::writeLines(
        m_dir->filePath(QStringLiteral("接口.txt")),
        {engine.pushUrl(QStringLiteral("urls")) + u'|' + site(QStringLiteral("/big.xml"))});
    QProcess process;
    process.start(QStringLiteral(QUILLORY_PUSH_PROGRAM),
                  {QStringLiteral("--dir"), m_dir->path(), QStringLiteral("--interval"),
                   QStringLiteral("0"), QStringLiteral("--pause"), QStringLiteral("0")});
    QVERIFY(process.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
    QVERIFY2(process.exitCode() == 0, output.constData());
    // Exactly three requests must arrive: the two queued answers around the dropped connection,
    // plus one retry.
    QVERIFY2(engine.requests.size() == 3, output.constData());
    QStringList sent;
    for (const RecordedRequest& request : std::as_const(engine.requests)) {
        for (const QByteArray& line : request.bodyLines())
            sent.append(QString::fromUtf8(line));
    }
    // The expected URLs are pages 0 to 2499 followed by pages 2000 to 2499 again. That fits a
    // first batch of 2000, a second batch of 500 lost to the dropped connection, and a third that
    // repeats only those 500.
    QCOMPARE(sent, all + all.mid(2000));
}

// A site may have no page to list today: that is no fault, but the log says so.
void TestSitemapSource::emptySitemap_isASuccessTheLogNames()
{
    PushEnginePeer engine;
    QVERIFY(engine.listen());
    TextFile::writeLines(
        m_dir->filePath(QStringLiteral("接口.txt")),
        {engine.pushUrl(QStringLiteral("urls")) + u'|' + site(QStringLiteral("/empty.xml"))});
    QProcess process;
    process.start(QStringLiteral(QUILLORY_PUSH_PROGRAM), {QStringLiteral("--dir"), m_dir->path()});
    QVERIFY(process.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
    QVERIFY2(process.exitCode() == 0, output.constData());
    // The output goes through AnsiCodePage::decode before the empty-sitemap phrase is searched
    // for.
    QVERIFY2(AnsiCodePage::decode(output).contains(QStringLiteral(" 站点地图中没有网址")),
             output.constData());
    // An empty list must still end in success, with no request sent to the engine.
    QVERIFY(engine.requests.isEmpty());
}

// Runs the tests under a non-GUI application object, which provides the event loop that the peers
// and QProcess depend on.
QTEST_GUILESS_MAIN(TestSitemapSource)
#include "test_sitemap_source.moc"
