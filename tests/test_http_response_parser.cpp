/*
 * Checks HttpResponseParser against a table of raw responses. Each row gives the bytes on the
 * wire, whether the peer then closes, and the expected completeness, status and body. responses
 * feeds each row to one parser in a single call and to a second parser one byte at a time. This
 * crosses every split point inside a status line, a header, a chunk size or a body. Both parsers
 * must then report the same expected results.
 */
#include "core/HttpResponseParser.h"

#include <QTest>

class TestHttpResponseParser : public QObject
{
    Q_OBJECT
private slots:
    void responses_data();
    void responses();
};

void TestHttpResponseParser::responses_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("closedAfter"); // the peer closes after the bytes
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("content length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false << true << 200
        << QByteArray("hello");
    // Nine bytes are announced but only five arrive, so the status is already known while the
    // response stays incomplete.
    QTest::newRow("content length, more to come")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello") << false << false << 200
        << QByteArray();
    QTest::newRow("chunked with extension and trailer")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nX-T: 1\r\n\r\n")
        << false << true << 200 << QByteArray("abcde");
    QTest::newRow("body runs to the close")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nto the end") << true
        << true << 200 << QByteArray("to the end");
    // With neither Content-Length nor chunked encoding, the body can only end at the close, so
    // without closedAfter the response never completes.
    QTest::newRow("body to the close, not closed yet")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\npartial") << false << false << 200 << QByteArray();
    QTest::newRow("100 continue skipped")
        << QByteArray(
               "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok")
        << false << true << 201 << QByteArray("ok");
    // Only the interim 100 was seen, so there is no final status even after the close, and the row
    // expects -1.
    QTest::newRow("interim only") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") << true << false
                                  << -1 << QByteArray();
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << true
                                << 204 << QByteArray();
    QTest::newRow("LF only line ends")
        << QByteArray("HTTP/1.1 404 Not Found\nContent-Length: 1\n\nx") << false << true << 404
        << QByteArray("x");
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n") << false << false << -1
                              << QByteArray();
    // A non-numeric Content-Length still leaves the status line read (200), but the response never
    // completes.
    QTest::newRow("bad length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n")
                                << false << false << 200 << QByteArray();
}

// Every response is fed whole and byte by byte; both must read the same.
void TestHttpResponseParser::responses()
{
    QFETCH(QByteArray, wire);
    QFETCH(bool, closedAfter);
    QFETCH(bool, complete);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    HttpResponseParser whole;
    whole.feed(wire);
    HttpResponseParser bytewise;
    // Each byte goes in as its own one-byte view, so the parser must keep partial lines and chunk
    // headers between feeds.
    for (char byte : wire)
        bytewise.feed(QByteArrayView(&byte, 1));
    for (HttpResponseParser* parser : {&whole, &bytewise}) {
        if (closedAfter)
            parser->connectionClosed();
        QCOMPARE(parser->isComplete(), complete);
        // -1 stands for hasStatus() being false, so a single int column covers both cases.
        QCOMPARE(parser->hasStatus() ? parser->status() : -1, status);
        // Rows that are not complete carry an empty body that is never compared.
        if (complete)
            QCOMPARE(parser->body(), body);
    }
}

QTEST_GUILESS_MAIN(TestHttpResponseParser)
#include "test_http_response_parser.moc"
