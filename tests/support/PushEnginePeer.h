#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// One request as it came over the wire.
struct RecordedRequest
{
    QByteArray requestLine;
    QByteArray method;
    QByteArray target;                            // path and query, as sent
    QList<QPair<QByteArray, QByteArray>> headers; // in wire order
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    QList<QByteArray> headerNames() const;
    QList<QByteArray> bodyLines() const; // split at CR LF; empty body gives no lines
};

// How the peer answers one request.
struct PeerAnswer
{
    enum class Kind
    {
        Reply,
        CloseConnection,
        Stall
    };

    Kind kind = Kind::Reply;
    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType = "application/json;charset=utf-8";
    QByteArray body;
    bool continueFirst = false; // send "100 Continue" before the answer
    int delayMs = 0;            // silence before the answer
    QList<QPair<QByteArray, QByteArray>> extraHeaders;

    static PeerAnswer json(const QByteArray& body, int status = 200,
                           const QByteArray& reason = "OK");
    static PeerAnswer accepted(int success, int remain);
    static PeerAnswer closeConnection();
    static PeerAnswer stall();
    static PeerAnswer delayed(const PeerAnswer& answer, int delayMs);
};

// A local HTTP(S) server on 127.0.0.1 that plays the search engine's push service: it records
// each request and answers from a queue of scripted answers (then from a default answer).
class PushEnginePeer : public QObject
{
    Q_OBJECT
public:
    explicit PushEnginePeer(QObject* parent = nullptr);
    ~PushEnginePeer() override;

    // Plain HTTP.
    bool listen();
    // HTTPS with the given server certificate.
    bool listenTls(const QSslCertificate& certificate, const QSslKey& key);
    // Accepts TCP connections but never answers: a TLS client waits in its handshake.
    bool listenSilent();

    quint16 port() const;
    QUrl url(const QString& pathAndQuery, const QString& host = QStringLiteral("127.0.0.1")) const;
    QString pushUrl(const QString& path, const QString& extraQuery = {}) const;

    void enqueue(const PeerAnswer& answer) { m_queue.append(answer); }
    // Answers made from the request itself, before everything else (an engine with a quota).
    std::function<PeerAnswer(const RecordedRequest&)> responder;
    // A fixed answer for one path (without query), before the queue and the default.
    void route(const QByteArray& path, const PeerAnswer& answer) { m_routes.insert(path, answer); }
    void setDefaultAnswer(const PeerAnswer& answer) { m_default = answer; }

    QList<RecordedRequest> requests;

private:
    void accept();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const PeerAnswer& answer);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QList<PeerAnswer> m_queue;
    QHash<QByteArray, PeerAnswer> m_routes;
    PeerAnswer m_default = PeerAnswer::accepted(0, 0);
};
