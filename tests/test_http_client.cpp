/*
 * Drives HttpClient against local test peers. PushEnginePeer records each request and plays queued
 * answers, HostilePeer follows a byte script that stalls, floods or breaks the protocol, and
 * TunnelProxy records the targets it is asked to tunnel to. Most tests build a client from
 * settings, start one Post or Get, wait for the finished signal carrying an HttpResult, then check
 * the result, the client's state and what the peer recorded. Certificates are created once in
 * initTestCase and shared by the TLS and proxy tests. The static contentTypeHeader and
 * decodeAnswer are tested without any network.
 */
#include "core/HttpClient.h"
#include "support/Gzip.h"
#include "support/HostilePeer.h"
#include "support/PushEnginePeer.h"
#include "support/TestCertificates.h"
#include "support/TunnelProxy.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

// Registered so that rows of these types can be stored in QTest data columns and read back with
// QFETCH.
Q_DECLARE_METATYPE(PeerAnswer)
Q_DECLARE_METATYPE(HostilePeer::Script)

namespace {

// Starts a POST and waits in the event loop for finished, for up to 20 seconds. With no emission,
// qFatal ends the whole test run rather than one test. The result is the first argument of the
// first emission, which needs HttpResult registered as a metatype, as done in initTestCase.
HttpResult runPost(HttpClient& client, const QUrl& url, const QByteArray& body)
{
    QSignalSpy finished(&client, &HttpClient::finished);
    client.Post(url, body);
    if (!finished.wait(20000))
        qFatal("no answer from the client");
    return finished.first().first().value<HttpResult>();
}

// Settings shared by most tests: a fixed User-Agent and a text/plain content type that the header
// test checks byte for byte, and 6-second connect and read limits that timing tests tighten.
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
    void destroyedMidTransfer_dropsTheConnection_data();
    void destroyedMidTransfer_dropsTheConnection();
    void refusedOption_failsNamingIt_data();
    void refusedOption_failsNamingIt();
    void contentEncoding_data();
    void contentEncoding();
    void hostilePeer_data();
    void hostilePeer();
    void ipv6Literal_hostInBrackets();
    void proxy_data();
    void proxy();

private:
    // Holds the test authority and the server, self-signed and other-host certificates with their
    // keys; create() must succeed before any TLS test runs.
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
    // Header order is part of what is checked: exactly these seven names must come, in this
    // sequence, with none added.
    const QList<QByteArray> names = request.headerNames();
    QCOMPARE(names, (QList<QByteArray>{"Content-Type", "Content-Length", "Host", "Accept",
                                       "Accept-Encoding", "User-Agent", "Connection"}));
    // text/plain given without a charset gets ISO-8859-1 appended, as contentTypeHeader does on
    // its own further down.
    QCOMPARE(request.header("Content-Type"), "text/plain; charset=ISO-8859-1");
    // The body is 10 bytes, then CR LF, then 10 bytes, which is why the length must read 22.
    QCOMPARE(request.header("Content-Length"), "22");
    QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(peer.port()));
    QCOMPARE(request.header("Accept"),
             "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    QCOMPARE(request.header("Accept-Encoding"), "identity");
    QCOMPARE(request.header("User-Agent"), "curl/7.12.1");
    QCOMPARE(request.header("Connection"), "close");
    QCOMPARE(request.body, "http://a/1\r\nhttp://a/2");
}

void TestHttpClient::outcome_data()
{
    QTest::addColumn<PeerAnswer>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    // Only 2xx answers are ok and carry text. Error statuses keep their code but leave text empty,
    // and a dropped connection has no status, shown as -1.
    QTest::newRow("200 json") << PeerAnswer::accepted(2, 98) << true << 200
                              << "{\"remain\":98,\"success\":2}";
    PeerAnswer created = PeerAnswer::json("{\"success\":1}", 201, "Created");
    QTest::newRow("other 2xx") << created << true << 201 << "{\"success\":1}";
    PeerAnswer continued = PeerAnswer::accepted(1, 5);
    continued.continueFirst = true;
    // A 100 Continue sent ahead of the real answer is skipped, so the 200 after it is what gets
    // reported.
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
    // The Location header is not followed: the 302 itself is the outcome.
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
    // The pause gives a redirect or a re-sent request time to reach the peer before the request
    // count is checked.
    QTest::qWait(100);
    QCOMPARE(peer.requests.size(), 1);
    // Every failure, with or without a status, must explain itself in errorText.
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
    // With a prompt handshake the request goes out, and only the 300 ms read limit can end the
    // wait.
    QTest::newRow("stalled answer is a read time-out")
        << false << 6000 << 300 << -1 << "Read timed out.";
    // The limits are never cut short: a silence a little shorter than the limit is waited out.
    QTest::newRow("answer just inside the read limit") << false << 6000 << 2000 << 1900 << "";
    // 2300 ms of silence is past the 2000 ms read limit, so this row fails while the 1900 ms row
    // above succeeds.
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
    // The silent listener is used only for the connect time-out row; every other row gets a peer
    // that completes its side.
    QVERIFY(silentHandshake ? peer.listenSilent() : peer.listen());
    // A negative delay means the peer never answers; otherwise an accepted answer comes after the
    // given delay.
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
    // A timed-out request has no status line, so its code is -1; an answer that comes in time is a
    // 200.
    QCOMPARE(result.responseCode, errorText.isEmpty() ? 200 : -1);
    // The failure may not come early: for the first row min(300, 6000) requires at least 300 ms,
    // and for the read rows the read limit applies. Successful rows are not timed.
    if (!errorText.isEmpty())
        QVERIFY2(elapsed >= std::min(connectMs, readMs), qPrintable(QString::number(elapsed)));
}

void TestHttpClient::refusedConnection_hasNoStatus()
{
    // A port is taken by a peer that listens and is destroyed at the end of the block, so nothing
    // should be listening there when the client connects.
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
    // A refused connection never produced a status line, so the code is -1.
    QCOMPARE(result.responseCode, -1);
}

void TestHttpClient::get_returnsBodyUndecoded()
{
    PushEnginePeer peer;
    QVERIFY(peer.listen());
    // Five bytes including a zero byte. The length is passed explicitly so the zero does not end
    // the array, and the body must come back byte for byte with no text decoding.
    PeerAnswer picture = PeerAnswer::json(QByteArray("\xFF\xD8\xFF\x00\x01", 5));
    picture.contentType = "image/jpeg";
    peer.enqueue(picture);
    // Default settings rather than pushSettings, so the User-Agent checked below is the default
    // one.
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
    // The peer presents one of three certificates. Only the one the test authority issued for this
    // host passes, whether the URL names the host by address or by name.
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
    // Only the test authority is added as extra trust; the self-signed and other-host certificates
    // must still fail.
    settings.extraCaCertificates = {m_certificates.authority};
    HttpClient client(settings);
    const HttpResult result =
        runPost(client, peer.url(QStringLiteral("/urls?site=s&token=t"), host), "u");
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.responseCode, ok ? 200 : -1);
    // A refused certificate ends the connection before the request is written, so the peer records
    // nothing and there is no status.
    QCOMPARE(peer.requests.size(), ok ? 1 : 0);
}

void TestHttpClient::contentTypeHeader_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("sent");
    // A charset is added only to text types that lack one; a given charset and non-text types pass
    // through unchanged.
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
    // Each row's expected text shows the decoding its content type selects: the charset parameter
    // when there is one, the XML declaration or else UTF-8 for XML types without one, and Latin-1
    // otherwise.
    const QByteArray utf8 = QStringLiteral("成功").toUtf8();
    QTest::newRow("charset utf-8")
        << QByteArray("application/json;charset=utf-8") << utf8 << QStringLiteral("成功");
    QTest::newRow("charset gbk") << QByteArray("text/html; charset=GBK")
                                 << QByteArray("\xB3\xC9\xB9\xA6") << QStringLiteral("成功");
    // A body cut inside a multibyte character keeps what decodes and ends with a replacement
    // character, instead of failing.
    QTest::newRow("charset gbk, cut in a character")
        << QByteArray("text/html; charset=GBK") << QByteArray("\xB3\xC9\xB9")
        << QStringLiteral("成\uFFFD");
    QTest::newRow("charset utf-8, cut in a character")
        << QByteArray("application/json;charset=utf-8") << QByteArray("{\xE6\x88")
        << QStringLiteral("{\uFFFD\uFFFD"); // one for each byte, as Qt decodes UTF-8
    QTest::newRow("text without charset is latin-1")
        << QByteArray("text/plain") << QByteArray("\xE9") << QStringLiteral("\u00E9");
    // Without a charset, JSON is not assumed to be UTF-8: each UTF-8 byte becomes its own Latin-1
    // character.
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
    // Counts finished emissions from a client that is destroyed while its request waits on a
    // stalled answer.
    int finishedCount = 0;
    {
        HttpClient client(pushSettings());
        connect(&client, &HttpClient::finished, this, [&finishedCount] { ++finishedCount; });
        client.Post(peer.url(QStringLiteral("/urls")), "u");
        // Waits until the request has reached the peer, so that the client is destroyed
        // mid-request rather than before sending.
        QTRY_COMPARE(peer.requests.size(), 1);
    }
    // The pause lets any emission queued during destruction run before the count is checked.
    QTest::qWait(50);
    QCOMPARE(finishedCount, 0);
}

void TestHttpClient::destroyedMidTransfer_dropsTheConnection_data()
{
    QTest::addColumn<bool>("post"); // a body too large for the connection's buffers
    QTest::addColumn<bool>("peerReadsBody");
    // The peer keeps sending: the client is never idle long, its silence timer always running.
    QTest::newRow("answer trickling in") << false << true;
    QTest::newRow("request body still going up") << true << false;
}

// Destroyed while bytes move: libcurl lets go of the transfer (calling back as it does), the
// connection is closed, and nothing is reported (AddressSanitizer sees no use of what is gone).
void TestHttpClient::destroyedMidTransfer_dropsTheConnection()
{
    QFETCH(bool, post);
    QFETCH(bool, peerReadsBody);
    HostilePeer peer;
    QVERIFY(peer.listen());
    HostilePeer::Script script = HostilePeer::trickling(
        "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", QByteArray(16, 'x'), 20, 16);
    script.readsBody = peerReadsBody;
    peer.setScript(script);
    HttpSettings settings = pushSettings();
    // Raised to the announced length so the size limit cannot end the transfer before the
    // destruction does.
    settings.maxBodyBytes = 1000000;
    auto client = std::make_unique<HttpClient>(settings);
    int finishedCount = 0;
    connect(client.get(), &HttpClient::finished, this, [&finishedCount] { ++finishedCount; });
    qint64 received = 0;
    // Counts the bytes handed over, so the GET row can wait until part of the answer has arrived.
    client->setBodySink([&received](QByteArrayView bytes) {
        received += bytes.size();
        return true;
    });
    // 32 << 20 is 32 MiB, and in this row the peer does not read the body, so the upload stays
    // unfinished.
    if (post)
        client->Post(peer.url(), QByteArray(32 << 20, 'u'));
    else
        client->Get(peer.url());
    // Under way: the peer has the request's headers, the client part of the answer.
    QTRY_COMPARE(peer.requests(), 1);
    if (!post)
        QTRY_VERIFY(received > 0);
    // Both rows must be mid-transfer here: the request is out and exactly one connection is open.
    QVERIFY(client->requestSent());
    QCOMPARE(peer.openConnections(), 1);

    // Destroying the client must close the connection and emit nothing, even after pending events
    // have run.
    client.reset();
    QTRY_COMPARE(peer.openConnections(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(finishedCount, 0);
}

void TestHttpClient::refusedOption_failsNamingIt_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("unusableAddress");
    // libcurl takes no text longer than 8,000,000 bytes.
    QTest::newRow("address") << "address"
                             << "libcurl refused CURLOPT_URL: " << true;
    QTest::newRow("proxy") << "proxy"
                           << "libcurl refused CURLOPT_PROXY: " << false;
    QTest::newRow("content coding") << "coding"
                                    << "libcurl refused CURLOPT_ACCEPT_ENCODING: " << false;
}

// An option libcurl refuses fails the request before anything is sent, and says which.
void TestHttpClient::refusedOption_failsNamingIt()
{
    QFETCH(QString, which);
    QFETCH(QString, error);
    QFETCH(bool, unusableAddress);
    HostilePeer peer;
    QVERIFY(peer.listen());
    // One byte over the 8,000,000 limit, placed in the address, the proxy or the accepted encoding
    // depending on the row.
    const QByteArray tooLong(8000001, 'a');
    HttpSettings settings = pushSettings();
    if (which == u"proxy")
        settings.proxy = "http://" + tooLong;
    if (which == u"coding")
        settings.acceptEncoding = tooLong;
    HttpClient client(settings);
    const QUrl url =
        which == u"address" ? peer.url(u'/' + QString::fromLatin1(tooLong)) : peer.url();
    QSignalSpy finished(&client, &HttpClient::finished);
    client.Get(url);
    QCOMPARE(finished.size(), 0); // from the event loop, like every outcome
    QVERIFY(finished.wait(10000));
    const auto result = finished.first().first().value<HttpResult>();
    QVERIFY(!result.ok);
    QVERIFY2(result.errorText.startsWith(error), qPrintable(result.errorText.left(200)));
    // Only the address row marks the address itself as unusable; the other rows fail on a setting.
    QCOMPARE(result.unusableAddress, unusableAddress);
    // The result and the peer agree that no request went out.
    QCOMPARE(result.requestSent, false);
    QCoreApplication::processEvents();
    // Processing further events brings no second emission.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(peer.requests(), 0);
}

void TestHttpClient::contentEncoding_data()
{
    QTest::addColumn<QByteArray>("asked");  // Accept-Encoding
    QTest::addColumn<bool>("decode");       // HttpSettings::decodeContent
    QTest::addColumn<QByteArray>("coding"); // the answer's Content-Encoding
    QTest::addColumn<QByteArray>("sent");   // the answer's body
    QTest::addColumn<QByteArray>("body");   // what the caller gets; empty: failed
    QTest::addColumn<QString>("error");     // how the error starts
    // A page of 8 + 300 + 9 = 317 bytes. Its gzip form differs from it, so each row shows whether
    // decoding took place.
    const QByteArray page = "<urlset>" + QByteArray(300, 'u') + "</urlset>";
    const QString tooLarge = QStringLiteral("The answer is larger");
    // With identity asked for, a gzip body is handed over untouched, even though decodeContent is
    // set.
    QTest::newRow("not asked: the body as it came")
        << QByteArray("identity") << true << QByteArray("gzip") << gzip(page) << gzip(page)
        << QString();
    QTest::newRow("asked: decoded")
        << QByteArray("gzip") << true << QByteArray("gzip") << gzip(page) << page << QString();
    // 8 MiB of zeros in a few kilobytes: the limit counts what it decodes to.
    QTest::newRow("decoded beyond the limit")
        << QByteArray("gzip") << true << QByteArray("gzip") << gzip(QByteArray(8 << 20, '\0'))
        << QByteArray() << tooLarge;
    // RFC 1952: a gzip file may hold several members, one after another.
    const QByteArray members = gzip(page.first(100)) + gzip(page.sliced(100));
    QTest::newRow("asked, not decoded: two members as they came")
        << QByteArray("gzip") << false << QByteArray("gzip") << members << members << QString();
    QTest::newRow("asked, not decoded: x-gzip as it came")
        << QByteArray("gzip") << false << QByteArray("x-gzip") << members << members << QString();
    QTest::newRow("asked, not decoded: identity")
        << QByteArray("gzip") << false << QByteArray("identity") << page << page << QString();
    // When not decoding, any coding that was not asked for fails the request and is named in the
    // error, even when it follows one that was asked for.
    QTest::newRow("not decoded: a coding that was not asked for")
        << QByteArray("gzip") << false << QByteArray("br") << page << QByteArray()
        << QStringLiteral("The answer came in a content coding that was not asked for (br).");
    QTest::newRow("not decoded: a coding not asked for after one that was")
        << QByteArray("gzip") << false << QByteArray("gzip, deflate") << page << QByteArray()
        << QStringLiteral("The answer came in a content coding that was not asked for (deflate).");
}

void TestHttpClient::contentEncoding()
{
    QFETCH(QByteArray, asked);
    QFETCH(bool, decode);
    QFETCH(QByteArray, coding);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    PushEnginePeer peer;
    QVERIFY(peer.listen());
    PeerAnswer answer = PeerAnswer::json(sent);
    answer.contentType = "application/xml";
    answer.extraHeaders = {{"Content-Encoding", coding}};
    peer.enqueue(answer);
    HttpSettings settings;
    settings.acceptEncoding = asked;
    settings.decodeContent = decode;
    HttpClient client(settings);
    QSignalSpy finished(&client, &HttpClient::finished);
    client.Get(peer.url(QStringLiteral("/sitemap.xml")));
    QVERIFY(finished.wait(10000));
    const auto result = finished.first().first().value<HttpResult>();
    QCOMPARE(peer.requests.first().header("Accept-Encoding"), asked);
    // An empty expected body marks a failure row, so ok is derived from it.
    QCOMPARE(result.ok, !body.isEmpty());
    QCOMPARE(result.body, body);
    if (!result.ok)
        QVERIFY2(result.errorText.startsWith(error), qPrintable(result.errorText));
}

void TestHttpClient::hostilePeer_data()
{
    QTest::addColumn<HostilePeer::Script>("script");
    QTest::addColumn<int>("totalMs");    // the request's overall limit
    QTest::addColumn<int>("code");       // -1: no status line came
    QTest::addColumn<QString>("error");  // the start of the error text
    QTest::addColumn<int>("minMs");      // the failure never comes earlier
    QTest::addColumn<qint64>("maxSent"); // what the peer got rid of before the client gave up
    // The overall limit for the timed rows; the test sets the client's read limit to 1000 ms.
    const int limit = 2000;
    // 4 << 20 is 4 MiB. The peer must have sent less than this when the client gives up, showing
    // that the client stopped reading rather than taking everything.
    const qint64 small = 4 << 20; // socket buffers of loopback and a little more

    // Every byte comes well within the read limit: only the overall limit ends it.
    const HostilePeer::Script trickle =
        HostilePeer::trickling("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", "x", 150);
    // The failure must come at the 2000 ms overall limit or later, with no status line.
    QTest::newRow("trickling peer")
        << trickle << limit << -1 << "Operation timed out" << limit << small;
    const QByteArray continued = "HTTP/1.1 100 Continue\r\n\r\n";
    // Repeats the 100 Continue interim answer, so no final status ever comes.
    const HostilePeer::Script interim =
        HostilePeer::trickling({}, continued, 150, int(continued.size()));
    QTest::newRow("interim answers for ever")
        << interim << limit << -1 << "Operation timed out" << limit << small;
    HostilePeer::Script headers;
    headers.head = "HTTP/1.1 200 OK\r\n";
    // Header lines carrying 100 filler bytes repeat without end; the 200 status is already known
    // when the header limit fails the request.
    headers.repeat = "X-Filler: " + QByteArray(100, 'h') + "\r\n";
    QTest::newRow("endless headers")
        << headers << 0 << 200 << "The answer's headers are larger" << 0 << small;
    HostilePeer::Script chunked;
    chunked.head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Chunk size 1000 is hexadecimal for 4096, matching the 4096 bytes after it. Each chunk is
    // well formed, so only the total size can stop it, at 1048576 bytes.
    chunked.repeat = "1000\r\n" + QByteArray(4096, 'c') + "\r\n";
    QTest::newRow("endless chunked body")
        << chunked << 0 << 200 << "The answer is larger than 1048576 bytes" << 0 << small;
    QTest::newRow("endless body without length")
        << HostilePeer::endlessBody("HTTP/1.1 200 OK\r\n\r\n") << 0 << 200
        << "The answer is larger than 1048576 bytes" << 0 << small;
    // An announced length of 2^63 - 1 still fails with the body limit's error.
    QTest::newRow("huge content length")
        << HostilePeer::endlessBody(
               "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n")
        << 0 << 200 << "The answer is larger than 1048576 bytes" << 0 << small;
    // 536870912 bytes is 512 MiB of error body. The error text starts with the status line, and
    // the kept error body stays within MaxErrorBodyBytes.
    QTest::newRow("huge error body")
        << HostilePeer::endlessBody(
               "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 536870912\r\n\r\n", 536870912)
        << 0 << 500 << "HTTP/1.1 500 Internal Server Error" << 0 << small;

    // Answers that say their length in more than one way, or are not HTTP/1.x at all.
    const auto malformed = [](const QByteArray& answer) {
        HostilePeer::Script script;
        script.head = answer;
        return script;
    };
    QTest::newRow("two lengths")
        << malformed("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 3\r\n\r\nabcde") << 0
        << 200 << "The answer could not be read" << 0 << small;
    QTest::newRow("unknown transfer coding")
        << malformed(
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: xchunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n")
        << 0 << 200 << "The answer could not be read" << 0 << small;
    // A chunk size with a sign fails with no fixed error start, though the 200 status is already
    // known.
    QTest::newRow("signed chunk size")
        << malformed(
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n+5\r\nabcde\r\n0\r\n\r\n")
        << 0 << 200 << "" << 0 << small;
    // An unknown HTTP version is not taken as a status line, so no code is reported.
    QTest::newRow("unknown version")
        << malformed("HTTP/1.9 200 OK\r\nContent-Length: 5\r\n\r\nabcde") << 0 << -1 << "" << 0
        << small;
}

// Peers that never finish, never stop or break the protocol: the request fails, in bounded
// time and memory, and says why.
void TestHttpClient::hostilePeer()
{
    QFETCH(HostilePeer::Script, script);
    QFETCH(int, totalMs);
    QFETCH(int, code);
    QFETCH(QString, error);
    QFETCH(int, minMs);
    QFETCH(qint64, maxSent);
    HostilePeer peer;
    QVERIFY(peer.listen());
    peer.setScript(script);
    HttpSettings settings = pushSettings();
    settings.readTimeoutMs = 1000;
    settings.totalTimeoutMs = totalMs;
    HttpClient client(settings);
    QElapsedTimer clock;
    clock.start();
    const HttpResult result = runPost(client, peer.url(), "u");
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(!result.ok, qPrintable(result.text));
    QCOMPARE(result.responseCode, code);
    QVERIFY2(result.errorText.startsWith(error), qPrintable(result.errorText));
    QVERIFY(!result.errorText.isEmpty());
    // Rows with 0 for minMs only require the failure within 10 seconds; timed rows must not end
    // before their limit.
    QVERIFY2(elapsed >= minMs && elapsed < minMs + 10000, qPrintable(QString::number(elapsed)));
    // A failed request hands over neither body nor text.
    QVERIFY(result.body.isEmpty() && result.text.isEmpty());
    QVERIFY(result.errorBody.size() <= HttpClient::MaxErrorBodyBytes);
    // bytesSent below maxSent shows that the client stopped reading early.
    QVERIFY2(peer.bytesSent() < maxSent, qPrintable(QString::number(peer.bytesSent())));
    // Exactly one request: the client did not retry.
    QCOMPARE(peer.requests(), 1);
}

void TestHttpClient::ipv6Literal_hostInBrackets()
{
    HostilePeer peer;
    // Skipped where the ::1 loopback cannot be bound.
    if (!peer.listen(QHostAddress(QHostAddress::LocalHostIPv6)))
        QSKIP("no IPv6 loopback here");
    HostilePeer::Script answer;
    answer.head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    peer.setScript(answer);
    HttpClient client(pushSettings());
    const HttpResult result = runPost(client, peer.url(), "u");
    QVERIFY2(result.ok, qPrintable(result.errorText));
    QCOMPARE(result.text, "ok");
    // An IPv6 literal must be bracketed in the Host header, ahead of the port, as in URLs.
    const QByteArray host = "\r\nHost: [::1]:" + QByteArray::number(peer.url().port()) + "\r\n";
    QVERIFY2(peer.lastRequest().contains(host), peer.lastRequest().constData());
}

void TestHttpClient::proxy_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("named"); // "setting", "environment" or "excluded"
    QTest::addColumn<bool>("throughProxy");
    // The excluded row also sets http_proxy, so only no_proxy decides that the request goes
    // direct.
    QTest::newRow("http, proxy setting") << false << "setting" << true;
    QTest::newRow("http, http_proxy variable") << false << "environment" << true;
    QTest::newRow("http, host in no_proxy") << false << "excluded" << false;
    QTest::newRow("https, tunnel through the proxy") << true << "setting" << true;
}

void TestHttpClient::proxy()
{
    QFETCH(bool, tls);
    QFETCH(QString, named);
    QFETCH(bool, throughProxy);
    PushEnginePeer engine;
    QVERIFY(tls ? engine.listenTls(m_certificates.server, m_certificates.serverKey)
                : engine.listen());
    PushEnginePeer forwardProxy; // answers in the engine's place
    QVERIFY(forwardProxy.listen());
    TunnelProxy tunnel;
    QVERIFY(tunnel.listen());
    // HTTPS goes through the tunnel proxy; plain HTTP goes through the forward one, which answers
    // in the engine's place.
    const QByteArray proxyUrl =
        "http://127.0.0.1:" + QByteArray::number(tls ? tunnel.port() : forwardProxy.port());

    // Both spellings of no_proxy are saved and cleared so that the machine's own setting cannot
    // send the request direct.
    const QByteArray savedNoProxy = qgetenv("no_proxy");
    const QByteArray savedUpperNoProxy = qgetenv("NO_PROXY");
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    HttpSettings settings = pushSettings();
    settings.extraCaCertificates = {m_certificates.authority};
    if (named == u"setting")
        settings.proxy = proxyUrl;
    else
        qputenv("http_proxy", proxyUrl);
    if (named == u"excluded")
        qputenv("no_proxy", "127.0.0.1");
    HttpClient client(settings);
    const QUrl target = engine.url(QStringLiteral("/urls?site=s&token=t"));
    const HttpResult result = runPost(client, target, "u");
    // The environment is restored before the checks, because a failing QCOMPARE returns from the
    // test early.
    qunsetenv("http_proxy");
    qputenv("no_proxy", savedNoProxy);
    qputenv("NO_PROXY", savedUpperNoProxy);

    QVERIFY2(result.ok, qPrintable(result.errorText));
    if (tls) {
        // The tunnel must have been asked for the engine's host and port, and the engine got the
        // request through it over TLS.
        QCOMPARE(tunnel.targets,
                 QList<QByteArray>{"127.0.0.1:" + QByteArray::number(engine.port())});
        QCOMPARE(engine.requests.size(), 1);
        return;
    }
    QCOMPARE(forwardProxy.requests.size(), throughProxy ? 1 : 0);
    QCOMPARE(engine.requests.size(), throughProxy ? 0 : 1);
    if (throughProxy) {
        const RecordedRequest& request = forwardProxy.requests.first();
        // A forward proxy receives the full absolute address as the request target, along with the
        // engine's Host header.
        QCOMPARE(request.target, target.toEncoded());
        QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(engine.port()));
        QCOMPARE(request.body, "u");
    }
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
