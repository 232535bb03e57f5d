/*
 * Checks HttpAddress's rules for recognising an http or https address. Each text row goes through
 * both the QStringView and the UTF-8 QByteArrayView overloads, so the two must agree. A row counts
 * as an address only when a host follows the scheme and no control character appears. The QUrl
 * overload is checked separately on values that are already parsed.
 */
#include "core/HttpAddress.h"

#include <QTest>
#include <QUrl>

// What counts as an http or https address, the same for bytes and for text.
class TestHttpAddress : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void parsed_data();
    void parsed();
};

void TestHttpAddress::text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("schemeLength");
    QTest::addColumn<bool>("address");
    // The scheme length includes "://": 4 letters plus 3 gives 7 for http, and 5 plus 3 gives 8
    // for https, in any letter case.
    QTest::newRow("http") << "http://a.example/x" << 7 << true;
    QTest::newRow("https in capitals") << "HTTPS://A.EXAMPLE" << 8 << true;
    QTest::newRow("mixed case") << "hTtP://a" << 7 << true;
    QTest::newRow("not ASCII") << QStringLiteral("https://例子.测试/路径") << 8 << true;
    // These rows keep a full scheme length but are not addresses, because nothing names a host or
    // a control character follows.
    QTest::newRow("scheme alone") << "https://" << 8 << false;
    QTest::newRow("no host: a path") << "http:///a" << 7 << false;
    QTest::newRow("no host: a query") << "http://?a" << 7 << false;
    QTest::newRow("no host: a fragment") << "https://#a" << 8 << false;
    QTest::newRow("tab") << "https://a.example/\tb" << 8 << false;
    QTest::newRow("line feed") << "https://a.example/\n" << 8 << false;
    QTest::newRow("delete") << "https://a.example/\x7f" << 8 << false;
    // A zero length means no http or https prefix at all: a leading space is not skipped, and a
    // single slash does not count.
    QTest::newRow("other scheme") << "ftp://a.example" << 0 << false;
    QTest::newRow("one slash") << "http:/a.example" << 0 << false;
    QTest::newRow("leading space") << " http://a.example" << 0 << false;
    QTest::newRow("relative") << "/a/b" << 0 << false;
    QTest::newRow("empty") << "" << 0 << false;
}

void TestHttpAddress::text()
{
    QFETCH(QString, text);
    QFETCH(int, schemeLength);
    QFETCH(bool, address);
    // The UTF-8 bytes of the same text must give the same answers as the text itself.
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(HttpAddress::schemeLength(QStringView(text)), schemeLength);
    QCOMPARE(HttpAddress::schemeLength(QByteArrayView(utf8)), schemeLength);
    QCOMPARE(HttpAddress::hasScheme(text), schemeLength > 0);
    QCOMPARE(HttpAddress::isAddress(QStringView(text)), address);
    QCOMPARE(HttpAddress::isAddress(QByteArrayView(utf8)), address);
}

void TestHttpAddress::parsed_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("address");
    QTest::newRow("http") << QUrl(QStringLiteral("http://a.example/x")) << true;
    QTest::newRow("https with a port") << QUrl(QStringLiteral("HTTPS://a.example:8443")) << true;
    QTest::newRow("no host") << QUrl(QStringLiteral("http:/x")) << false;
    QTest::newRow("other scheme") << QUrl(QStringLiteral("ftp://a.example")) << false;
    QTest::newRow("relative") << QUrl(QStringLiteral("/a")) << false;
    QTest::newRow("invalid") << QUrl(QStringLiteral("http://a b/")) << false;
    QTest::newRow("empty") << QUrl() << false;
}

void TestHttpAddress::parsed()
{
    QFETCH(QUrl, url);
    QFETCH(bool, address);
    QCOMPARE(HttpAddress::isAddress(url), address);
}

QTEST_GUILESS_MAIN(TestHttpAddress)
#include "test_http_address.moc"
