#include "core/HttpClient.h"
#include "support/PushEnginePeer.h"
#include "support/TestCertificates.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(PeerAnswer)

namespace {

HttpResult runPost(HttpClient& client, const QUrl& url, const QByteArray& body)
{
    QSignalSpy finished(&client, &HttpClient::finished);
    client.Post(url, body);
    if (!finished.wait(20000))
        qFatal("no answer from the client");
    return finished.first().first().value<HttpResult>();
}

HttpSettings pushSettings()
{
    HttpSettings settings;
    settings.userAgent = "curl/7.12.1";
    settings.contentType = "text/plain";
    settings.connectTimeoutMs = 6000;
    settings.readTimeoutMs = 6000;
    return settings;
}

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void post_sendsHttp11WithHeadersInOrder();
    void outcome_data();
    void outcome();
    void stall_timesOutWithoutStatus_data();
    void stall_timesOutWithoutStatus();
    void refusedConnection_hasNoStatus();
    void get_returnsBodyUndecoded();
    void tls_data();
    void tls();
    void contentTypeHeader_data();
    void contentTypeHeader();
    void decodeAnswer_data();
    void decodeAnswer();
    void destroyedWhileWaiting_emitsNothing();

private:
    TestCertificates m_certificates;
};

void TestHttpClient::initTestCase()
{
    qRegisterMetaType<HttpResult>();
    QVERIFY(m_certificates.create());
}

void TestHttpClient::post_sendsHttp11WithHeadersInOrder()
{
    PushEnginePeer peer;
    QVERIFY(peer.listen());
    HttpClient client(pushSettings());
    const QString target =
        QStringLiteral("/urls?site=https://www.example.com&token=Ab12Cd34Ef56Gh78");
    const HttpResult result = runPost(client, peer.url(target), "http://a/1\r\nhttp://a/2");
    QVERIFY(result.ok);

    QCOMPARE(peer.requests.size(), 1);
    const RecordedRequest& request = peer.requests.first();
    QCOMPARE(request.requestLine, "POST " + target.toLatin1() + " HTTP/1.1");
    const QList<QByteArray> names = request.headerNames();
    QCOMPARE(names.mid(0, 6), (QList<QByteArray>{"Content-Type", "Content-Length", "Host", "Accept",
                                                 "Accept-Encoding", "User-Agent"}));
    QCOMPARE(request.header("Content-Type"), "text/plain; charset=ISO-8859-1");
    QCOMPARE(request.header("Content-Length"), "22");
    QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(peer.port()));
    QCOMPARE(request.header("Accept"),
             "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    QCOMPARE(request.header("Accept-Encoding"), "identity");
    QCOMPARE(request.header("User-Agent"), "curl/7.12.1");
    QVERIFY(!names.contains("Cookie"));
    QCOMPARE(request.body, "http://a/1\r\nhttp://a/2");
}

void TestHttpClient::outcome_data()
{
    QTest::addColumn<PeerAnswer>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("200 json") << PeerAnswer::accepted(2, 98) << true << 200
                              << "{\"remain\":98,\"success\":2}";
    PeerAnswer created = PeerAnswer::json("{\"success\":1}", 201, "Created");
    QTest::newRow("other 2xx") << created << true << 201 << "{\"success\":1}";
    PeerAnswer continued = PeerAnswer::accepted(1, 5);
    continued.continueFirst = true;
    QTest::newRow("100 skipped") << continued << true << 200 << "{\"remain\":5,\"success\":1}";
    QTest::newRow("400 over quota")
        << PeerAnswer::json("{\"error\":400,\"message\":\"over quota\"}", 400, "Bad Request")
        << false << 400 << "";
    QTest::newRow("401 token") << PeerAnswer::json(
                                      "{\"error\":401,\"message\":\"token is not valid\"}", 401,
                                      "Unauthorized")
                               << false << 401 << "";
    QTest::newRow("404") << PeerAnswer::json("{\"error\":404,\"message\":\"not found\"}", 404,
                                             "Not Found")
                         << false << 404 << "";
    QTest::newRow("500") << PeerAnswer::json(
                                "{\"error\":500,\"message\":\"internal error, please try later\"}",
                                500, "Internal Server Error")
                         << false << 500 << "";
    PeerAnswer redirect = PeerAnswer::json("", 302, "Found");
    redirect.extraHeaders = {{"Location", "/elsewhere"}};
    QTest::newRow("302 not followed") << redirect << false << 302 << "";
    QTest::newRow("closed connection") << PeerAnswer::closeConnection() << false << -1 << "";
}

void TestHttpClient::outcome()
{
    QFETCH(PeerAnswer, answer);
    QFETCH(bool, ok);
    QFETCH(int, code);
    QFETCH(QString, text);

    PushEnginePeer peer;
    QVERIFY(peer.listen());
    peer.enqueue(answer);
    // Whatever comes back, the request went out once: no redirect followed, nothing re-sent
    // after a dropped connection.
    peer.setDefaultAnswer(answer);
    HttpClient client(pushSettings());
    const HttpResult result =
        runPost(client, peer.url(QStringLiteral("/urls?site=s&token=t")), "u");
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.responseCode, code);
    QCOMPARE(client.ResponseCode(), code);
    QCOMPARE(result.text, text);
    QTest::qWait(100);
    QCOMPARE(peer.requests.size(), 1);
    if (!ok)
        QVERIFY(!result.errorText.isEmpty());
}

void TestHttpClient::stall_timesOutWithoutStatus_data()
{
    QTest::addColumn<bool>("silentHandshake");
    QTest::addColumn<int>("connectMs");
    QTest::addColumn<int>("readMs");
    QTest::addColumn<int>("answerDelayMs"); // -1: never
    QTest::addColumn<QString>("errorText"); // empty: the answer arrives
    // A peer that never answers the TLS handshake holds the client before its request is sent.
    QTest::newRow("stalled handshake is a connect time-out")
        << true << 300 << 6000 << -1 << "Connect timed out.";
    QTest::newRow("stalled answer is a read time-out")
        << false << 6000 << 300 << -1 << "Read timed out.";
    // The limits are never cut short: a silence a little shorter than the limit is waited out.
    QTest::newRow("answer just inside the read limit") << false << 6000 << 2000 << 1900 << "";
    QTest::newRow("answer just past the read limit")
        << false << 6000 << 2000 << 2300 << "Read timed out.";
}

void TestHttpClient::stall_timesOutWithoutStatus()
{
    QFETCH(bool, silentHandshake);
    QFETCH(int, connectMs);
    QFETCH(int, readMs);
    QFETCH(int, answerDelayMs);
    QFETCH(QString, errorText);
    PushEnginePeer peer;
    QVERIFY(silentHandshake ? peer.listenSilent() : peer.listen());
    peer.enqueue(answerDelayMs < 0
                     ? PeerAnswer::stall()
                     : PeerAnswer::delayed(PeerAnswer::accepted(1, 9), answerDelayMs));
    HttpSettings settings = pushSettings();
    settings.connectTimeoutMs = connectMs;
    settings.readTimeoutMs = readMs;
    HttpClient client(settings);
    QElapsedTimer clock;
    clock.start();
    const HttpResult result = runPost(client, peer.url(QStringLiteral("/urls")), "u");
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(result.errorText, errorText);
    QCOMPARE(result.ok, errorText.isEmpty());
    QCOMPARE(result.responseCode, errorText.isEmpty() ? 200 : -1);
    if (!errorText.isEmpty())
        QVERIFY2(elapsed >= std::min(connectMs, readMs), qPrintable(QString::number(elapsed)));
}

void TestHttpClient::refusedConnection_hasNoStatus()
{
    quint16 freePort = 0;
    {
        PushEnginePeer probe;
        QVERIFY(probe.listen());
        freePort = probe.port();
    }
    HttpClient client(pushSettings());
    const HttpResult result =
        runPost(client, QUrl(QStringLiteral("http://127.0.0.1:%1/urls").arg(freePort)), "u");
    QVERIFY(!result.ok);
    QCOMPARE(result.responseCode, -1);
}

void TestHttpClient::get_returnsBodyUndecoded()
{
    PushEnginePeer peer;
    QVERIFY(peer.listen());
    PeerAnswer picture = PeerAnswer::json(QByteArray("\xFF\xD8\xFF\x00\x01", 5));
    picture.contentType = "image/jpeg";
    peer.enqueue(picture);
    HttpClient client(HttpSettings{});
    QSignalSpy finished(&client, &HttpClient::finished);
    client.Get(peer.url(QStringLiteral("/a.jpg")));
    QVERIFY(finished.wait(10000));
    const auto result = finished.first().first().value<HttpResult>();
    QVERIFY(result.ok);
    QCOMPARE(result.body, QByteArray("\xFF\xD8\xFF\x00\x01", 5));
    QCOMPARE(peer.requests.first().method, "GET");
    QCOMPARE(peer.requests.first().header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
}

void TestHttpClient::tls_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("ok");
    QTest::newRow("trusted, by address") << "server"
                                         << "127.0.0.1" << true;
    QTest::newRow("trusted, by name") << "server"
                                      << "localhost" << true;
    QTest::newRow("self-signed refused") << "rogue"
                                         << "127.0.0.1" << false;
    QTest::newRow("other host refused") << "other"
                                        << "127.0.0.1" << false;
}

void TestHttpClient::tls()
{
    QFETCH(QString, which);
    QFETCH(QString, host);
    QFETCH(bool, ok);
    PushEnginePeer peer;
    if (which == u"server")
        QVERIFY(peer.listenTls(m_certificates.server, m_certificates.serverKey));
    else if (which == u"rogue")
        QVERIFY(peer.listenTls(m_certificates.selfSigned, m_certificates.selfSignedKey));
    else
        QVERIFY(peer.listenTls(m_certificates.otherHost, m_certificates.otherHostKey));
    HttpSettings settings = pushSettings();
    settings.extraCaCertificates = {m_certificates.authority};
    HttpClient client(settings);
    const HttpResult result =
        runPost(client, peer.url(QStringLiteral("/urls?site=s&token=t"), host), "u");
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.responseCode, ok ? 200 : -1);
    QCOMPARE(peer.requests.size(), ok ? 1 : 0);
}

void TestHttpClient::contentTypeHeader_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("text without charset")
        << QByteArray("text/plain") << QByteArray("text/plain; charset=ISO-8859-1");
    QTest::newRow("text with charset")
        << QByteArray("text/plain; charset=utf-8") << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("not text") << QByteArray("application/json") << QByteArray("application/json");
}

void TestHttpClient::contentTypeHeader()
{
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, sent);
    QCOMPARE(HttpClient::contentTypeHeader(given), sent);
}

void TestHttpClient::decodeAnswer_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    const QByteArray utf8 = QStringLiteral("成功").toUtf8();
    QTest::newRow("charset utf-8")
        << QByteArray("application/json;charset=utf-8") << utf8 << QStringLiteral("成功");
    QTest::newRow("charset gbk") << QByteArray("text/html; charset=GBK")
                                 << QByteArray("\xB3\xC9\xB9\xA6") << QStringLiteral("成功");
    QTest::newRow("text without charset is latin-1")
        << QByteArray("text/plain") << QByteArray("\xE9") << QStringLiteral("\u00E9");
    QTest::newRow("json without charset byte per char")
        << QByteArray("application/json") << utf8 << QString::fromLatin1(utf8);
    QTest::newRow("xml declaration")
        << QByteArray("application/xml")
        << QByteArray("<?xml version=\"1.0\" encoding=\"GBK\"?><a>\xB3\xC9</a>")
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?><a>成</a>");
    QTest::newRow("xml default utf-8")
        << QByteArray("text/xml") << QByteArray("<a>" + utf8 + "</a>")
        << QStringLiteral("<a>成功</a>");
}

void TestHttpClient::decodeAnswer()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QCOMPARE(HttpClient::decodeAnswer(contentType, body), text);
}

void TestHttpClient::destroyedWhileWaiting_emitsNothing()
{
    PushEnginePeer peer;
    QVERIFY(peer.listen());
    peer.enqueue(PeerAnswer::stall());
    int finishedCount = 0;
    {
        HttpClient client(pushSettings());
        connect(&client, &HttpClient::finished, this, [&finishedCount] { ++finishedCount; });
        client.Post(peer.url(QStringLiteral("/urls")), "u");
        QTRY_COMPARE(peer.requests.size(), 1);
    }
    QTest::qWait(50);
    QCOMPARE(finishedCount, 0);
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
