#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

class CurlTransfer;

struct HttpSettings
{
    static constexpr qint64 DefaultMaxBodyBytes = 1 << 20;

    QByteArray userAgent = QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)");
    QByteArray contentType;   // none when empty
    int connectTimeoutMs = 0; // 0: libcurl's own (300 s); covers the TLS handshake
    int readTimeoutMs = 0;    // 0: no limit; the longest silence once connected
    int totalTimeoutMs = 0;   // 0: no limit; the whole request, from start to the answer's end
    // The largest body taken, in memory or through the sink; a larger answer fails.
    qint64 maxBodyBytes = DefaultMaxBodyBytes;
    // Fails a transfer slower than this many bytes per second for lowSpeedSeconds (0: off).
    int lowSpeedBytesPerSecond = 0;
    int lowSpeedSeconds = 0;
    // "identity": the body as it came. Anything else (e.g. "gzip") is offered and decoded.
    QByteArray acceptEncoding = QByteArrayLiteral("identity");
    // false: what acceptEncoding offers is offered, but the body is passed on as it came, for
    // a caller that decodes it itself; an answer in a content coding not offered fails.
    bool decodeContent = true;
    // "host:port" or a proxy URL; empty: the environment's http_proxy, https_proxy, no_proxy.
    QByteArray proxy;
    // Redirects followed (http and https only); 0: none, a redirect is a failure.
    int maxRedirects = 0;
    // Trusted besides the system's certificate authorities (tests use their own).
    QList<QSslCertificate> extraCaCertificates;
};

struct HttpResult
{
    bool ok = false;
    int responseCode = -1;  // the status of the answer; -1 when no status line came
    QString text;           // Post: the answer decoded by its charset
    QByteArray body;        // Get: the body as it came
    QByteArray contentType; // the answer's Content-Type header, as it came
    QString errorText;
    QByteArray errorBody;     // the start of a non-2xx answer's body (at most MaxErrorBodyBytes)
    bool requestSent = false; // the connection was up and the request went out on it
    // The address itself cannot be requested: not http or https, or malformed.
    bool unusableAddress = false;
};

// One HTTP request at a time on a connection of its own (libcurl, driven by this thread's
// event loop), answered asynchronously on the calling thread.
//
// The request goes on the wire at most once: a connection that drops before the answer is a
// failure, never a reason to send again. Every status other than 2xx is a failure (redirects
// are followed only up to HttpSettings::maxRedirects; 1xx is skipped); the body of a failed request
// is not passed on. TLS verifies the peer's certificate and host name. HTTP/2 is used where an
// https server offers it.
//
// Limits, none of which fires early: the connect limit until the connection (and its TLS
// handshake) is up, the read limit for the longest silence after that, the total limit for the
// whole request; the headers of an answer are at most MaxHeaderBytes and its body at most
// HttpSettings::maxBodyBytes.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 MaxHeaderBytes = 128 * 1024;
    static constexpr qint64 MaxErrorBodyBytes = 64 * 1024;

    explicit HttpClient(HttpSettings settings, QObject* parent = nullptr);
    // A request still out is abandoned without a finished signal, and nothing of it runs after.
    ~HttpClient() override;

    void Post(const QUrl& url, const QByteArray& body);
    void Get(const QUrl& url);
    // The body of a 2xx answer to the next Get goes to the sink as it arrives, not into the
    // result; a sink that returns false ends the request as failed.
    void setBodySink(std::function<bool(QByteArrayView)> sink) { m_bodySink = std::move(sink); }
    int ResponseCode() const { return m_responseCode; }
    // While a transfer runs (e.g. from the body sink): the address it is at, after the
    // redirects followed so far.
    QUrl effectiveUrl() const;
    // The request of the current (or last) transfer went out on its connection.
    bool requestSent() const { return m_connected; }

    // A text/* type without charset gains "charset=ISO-8859-1".
    static QByteArray contentTypeHeader(const QByteArray& contentType);
    // Host and, when not the scheme's default, port; IPv6 addresses in brackets.
    static QByteArray hostHeader(const QUrl& url);
    static QString decodeAnswer(const QByteArray& contentType, const QByteArray& body);

signals:
    void finished(const HttpResult& result);

private:
    friend class CurlTransfer;

    void send(const QUrl& url, const QByteArray* body);
    // The request's header lines for libcurl, in the order they go on the wire.
    QList<QByteArray> requestHeaders(const QUrl& url, const QByteArray* body) const;
    void onConnected();
    void onActivity();
    void onSilenceTimeout();
    bool takeHeaderLine(QByteArrayView line);
    bool headersEnded();
    bool takeBody(QByteArrayView bytes);
    void onTransferDone(int curlCode, const QString& curlText);
    void fail(const QString& errorText, bool unusableAddress = false);
    void finish(HttpResult result);

    HttpSettings m_settings;
    QTimer m_silence;
    QDeadlineTimer m_silenceDeadline;
    bool m_isPost = false;
    bool m_connected = false;
    int m_responseCode = -1;
    QByteArray m_statusLine;
    QByteArray m_contentType;
    QByteArray m_contentEncoding;
    QList<QByteArray> m_contentLengths; // of the final answer
    qint64 m_headerBytes = 0;
    qint64 m_bodyBytes = 0;
    QByteArray m_body;
    QByteArray m_errorBody;
    bool m_errorBodyCut = false;
    QString m_refusal; // why a callback stopped the transfer
    std::function<bool(QByteArrayView)> m_bodySink;
    // Last, so destroyed first: its handlers reach the members above.
    std::unique_ptr<CurlTransfer> m_transfer;
};
Q_DECLARE_METATYPE(HttpResult)
