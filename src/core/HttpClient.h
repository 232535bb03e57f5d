#pragma once

#include "core/HttpResponseParser.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>

class QSslSocket;
class QTcpSocket;

struct HttpSettings
{
    QByteArray userAgent = QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)");
    QByteArray contentType;   // none when empty
    int connectTimeoutMs = 0; // 0: no limit
    int readTimeoutMs = 0;    // 0: no limit; the longest silence while waiting for the answer
    // Trusted besides the system's certificate authorities (tests use their own).
    QList<QSslCertificate> extraCaCertificates;
};

struct HttpResult
{
    bool ok = false;
    int responseCode = -1; // the status of the answer; -1 when no status line came
    QString text;          // Post: the answer decoded by its charset
    QByteArray body;       // Get: the body as it came
    QString errorText;
    QByteArray errorBody; // the body of a non-2xx answer, apart from the answer itself
};

// One HTTP/1.1 request at a time on a connection of its own, answered asynchronously on the
// calling thread.
//
// The request goes on the wire at most once: a connection that drops before the answer is a
// failure, never a reason to send again. Every status other than 2xx is a failure (redirects
// are not followed; 1xx is skipped); the body of a failed request is not passed on. TLS
// verifies the peer's certificate and host name.
//
// Time limits: the connect limit runs until the request has been written (so it covers the
// TLS handshake), the read limit is the longest silence while waiting for the answer. Neither
// fires early.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(HttpSettings settings, QObject* parent = nullptr);
    // A request still out is abandoned without a finished signal.
    ~HttpClient() override;

    void Post(const QUrl& url, const QByteArray& body);
    void Get(const QUrl& url);
    // The body of a 2xx answer to the next Get goes to the sink as it arrives, not into the
    // result; a sink that returns false ends the request as failed.
    void setBodySink(std::function<bool(QByteArrayView)> sink) { m_bodySink = std::move(sink); }
    int ResponseCode() const { return m_responseCode; }

    // A text/* type without charset gains "charset=ISO-8859-1".
    static QByteArray contentTypeHeader(const QByteArray& contentType);
    static QByteArray hostHeader(const QUrl& url);
    static QString decodeAnswer(const QByteArray& contentType, const QByteArray& body);
    // The request as it goes on the wire: request line, headers in a fixed order, body.
    QByteArray requestBytes(const QByteArray& verb, const QUrl& url, const QByteArray* body) const;

signals:
    void finished(const HttpResult& result);

private:
    enum class Phase
    {
        Idle,
        Connecting, // until the request has been written
        Reading     // waiting for the answer
    };

    void send(const QByteArray& verb, const QUrl& url, const QByteArray* body);
    void connectEncrypted(QSslSocket& socket, const QString& host, quint16 port);
    void onConnected();
    void onBytesWritten();
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    void enterPhase(Phase phase);
    void onTimeout();
    void fail(const QString& errorText);
    void complete();
    void finish(HttpResult result);

    HttpSettings m_settings;
    std::unique_ptr<QTcpSocket> m_socket;
    HttpResponseParser m_parser;
    QByteArray m_request;
    QTimer m_timeout;
    QDeadlineTimer m_deadline;
    Phase m_phase = Phase::Idle;
    bool m_isPost = false;
    bool m_connected = false;
    QStringList m_tlsErrors;
    int m_responseCode = -1;
    std::function<bool(QByteArrayView)> m_bodySink;
};
Q_DECLARE_METATYPE(HttpResult)
