#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkReply;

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
};

// One HTTP/1.1 request at a time, answered asynchronously on the calling thread.
//
// Every status other than 2xx is a failure (redirects are not followed); the body of a failed
// request is not passed on. TLS verifies the peer's certificate and host name.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(HttpSettings settings, QObject* parent = nullptr);
    // A request still out is abandoned without a finished signal.
    ~HttpClient() override;

    void Post(const QUrl& url, const QByteArray& body);
    void Get(const QUrl& url);
    int ResponseCode() const { return m_responseCode; }

    // A text/* type without charset gains "charset=ISO-8859-1".
    static QByteArray contentTypeHeader(const QByteArray& contentType);
    static QByteArray hostHeader(const QUrl& url);
    static QString decodeAnswer(const QByteArray& contentType, const QByteArray& body);

signals:
    void finished(const HttpResult& result);

private:
    enum class Phase
    {
        Idle,
        Connecting,
        Reading
    };

    void send(const QByteArray& verb, const QUrl& url, const QByteArray* body);
    QNetworkRequest makeRequest(const QUrl& url, const QByteArray* body) const;
    void enterPhase(Phase phase);
    void onTimeout();
    void onFinished();

    HttpSettings m_settings;
    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timeout;
    Phase m_phase = Phase::Idle;
    QString m_timeoutText;
    bool m_isPost = false;
    int m_responseCode = -1;
};
Q_DECLARE_METATYPE(HttpResult)
